#include "caps_lock_delay.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace caps_lock_delay_test {

using velmora::keyboard::CapsLockDelayOverride;

namespace {

// Keyboards made up for the test: what each reads, whether writes succeed,
// and every value written.
struct FakeKeyboards {
  struct Keyboard {
    std::optional<int64_t> value;
    bool writeFails = false;
    bool readBackWrong = false;
    std::vector<int64_t> writes;
  };
  std::map<uint64_t, Keyboard> present;

  CapsLockDelayOverride::Services services() {
    return [this] {
      std::vector<CapsLockDelayOverride::Service> list;
      for (auto& [id, kb] : present) {
        Keyboard* k = &kb;
        list.push_back({id, [k] { return k->value; },
                        [k](int64_t v) {
                          k->writes.push_back(v);
                          if (k->writeFails) return false;
                          k->value = k->readBackWrong ? v + 1 : v;
                          return true;
                        }});
      }
      return list;
    };
  }
};

struct Step {
  enum Op { activate, refresh, restore, set, unplug, plug, failWrites, workWrites } op;
  uint64_t id = 0;
  std::optional<int64_t> value;
  bool result = true;
};

Step Activate(bool r) { return {Step::activate, 0, {}, r}; }
Step Refresh(bool r) { return {Step::refresh, 0, {}, r}; }
Step Restore(bool r) { return {Step::restore, 0, {}, r}; }
Step Set(uint64_t id, std::optional<int64_t> v) { return {Step::set, id, v, true}; }
Step Unplug(uint64_t id) { return {Step::unplug, id, {}, true}; }
Step Plug(uint64_t id, std::optional<int64_t> v) { return {Step::plug, id, v, true}; }
Step FailWrites(uint64_t id) { return {Step::failWrites, id, {}, true}; }
Step WorkWrites(uint64_t id) { return {Step::workWrites, id, {}, true}; }

struct Scenario {
  const char* name;
  std::map<uint64_t, std::optional<int64_t>> keyboards;
  std::vector<Step> steps;
  std::map<uint64_t, std::vector<int64_t>> writes;  // per keyboard still present
  std::map<uint64_t, int64_t> originals;
};

TEST(CapsLockDelayOverride, Scenarios) {
  const Scenario cases[] = {
      {"no keyboards", {}, {Activate(true), Refresh(true), Restore(true)}, {}, {}},
      {"a delay is set to 0 and put back", {{1, 200}}, {Activate(true), Restore(true)}, {{1, {0, 200}}}, {}},
      {"a keyboard already at 0 is left alone", {{1, 0}}, {Activate(true), Restore(true)}, {{1, {}}}, {}},
      {"an unreadable value is remembered as -1 and written back", {{1, std::nullopt}},
       {Activate(true), Restore(true)}, {{1, {0, -1}}}, {}},
      {"a later refresh that still reads 0 counts as applied and writes nothing", {{1, 50}},
       {Activate(true), Refresh(true)}, {{1, {0}}}, {{1, 50}}},
      {"a keyboard reset by the system fails the refresh without a second write", {{1, 50}},
       {Activate(true), Set(1, 75), Refresh(false), Restore(true)}, {{1, {0}}}, {}},
      {"a refused write fails activation and remembers nothing", {{1, 50}},
       {FailWrites(1), Activate(false)}, {{1, {0}}}, {}},
      {"an unplugged keyboard is forgotten and does not fail the restore", {{1, 50}, {2, 30}},
       {Activate(true), Unplug(2), Restore(true)}, {{1, {0, 50}}}, {}},
      {"a keyboard plugged in later gets the override on refresh", {{1, 0}},
       {Activate(true), Plug(2, 40), Refresh(true), Restore(true)}, {{1, {}}, {2, {0, 40}}}, {}},
      {"a failed restore keeps the value for the next restore", {{1, 50}},
       {Activate(true), FailWrites(1), Restore(false), WorkWrites(1), Restore(true)}, {{1, {0, 50, 50}}}, {}},
      {"after restore, refresh does nothing until the next activate", {{1, 50}},
       {Activate(true), Restore(true), Refresh(true), Activate(true)}, {{1, {0, 50, 0}}}, {{1, 50}}},
  };
  for (const auto& s : cases) {
    SCOPED_TRACE(s.name);
    FakeKeyboards fake;
    for (auto [id, v] : s.keyboards) fake.present[id].value = v;
    CapsLockDelayOverride o(fake.services());
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& st = s.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (st.op) {
        case Step::activate: EXPECT_EQ(o.activate(), st.result); break;
        case Step::refresh: EXPECT_EQ(o.refresh(), st.result); break;
        case Step::restore: EXPECT_EQ(o.restore(), st.result); break;
        case Step::set: fake.present[st.id].value = st.value; break;
        case Step::unplug: fake.present.erase(st.id); break;
        case Step::plug: fake.present[st.id].value = st.value; break;
        case Step::failWrites:
          if (fake.present.contains(st.id)) fake.present[st.id].writeFails = true;
          break;
        case Step::workWrites: fake.present[st.id].writeFails = false; break;
      }
    }
    for (const auto& [id, writes] : s.writes) EXPECT_EQ(fake.present.at(id).writes, writes) << "keyboard " << id;
    EXPECT_EQ(o.originals(), s.originals);
  }
}

TEST(CapsLockDelayOverride, ReadBackMismatchIsKeptForLater) {
  FakeKeyboards fake;
  fake.present[1].value = 50;
  CapsLockDelayOverride o(fake.services());
  EXPECT_TRUE(o.activate());
  fake.present[1].readBackWrong = true;  // the system stores something else
  EXPECT_FALSE(o.restore());
  EXPECT_EQ(o.originals(), (std::map<uint64_t, int64_t>{{1, 50}}));
  EXPECT_FALSE(o.active());
}

}  // namespace

}  // namespace caps_lock_delay_test
