#include "modifier_remaps.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace modifier_remaps_test {

namespace mr = velmora::keyboard::ModifierRemaps;
using velmora::keyboard::ModifierDecision;

namespace {

constexpr uint64_t kCtrl = 0x40000, kAlt = 0x80000, kShift = 0x20000, kCmd = 0x100000;

struct Step {
  enum Op { down, up, other, logical } op;
  std::string name;
  uint64_t flags = 0;
  ModifierDecision expect;  // down, up
  uint64_t logicalFlags = 0;
};

Step Down(std::string n, uint64_t f, ModifierDecision d = {}) { return {Step::down, std::move(n), f, std::move(d), 0}; }
Step Up(std::string n, uint64_t f, ModifierDecision d = {}) { return {Step::up, std::move(n), f, std::move(d), 0}; }
Step Other() { return {Step::other, "", 0, {}, 0}; }
Step Logical(uint64_t in, uint64_t out) { return {Step::logical, "", in, {}, out}; }
ModifierDecision Consume(uint64_t flags) { return {true, flags, std::nullopt}; }
ModifierDecision Tap(std::string action) { return {false, 0, std::move(action)}; }

struct Scenario {
  const char* name;
  std::map<std::string, std::string> mods;
  std::vector<Step> steps;
};

TEST(ModifierRemaps, Scenarios) {
  const Scenario cases[] = {
      {"no remaps: nothing consumed, flags unchanged", {},
       {Down("left_command", kCmd), Logical(kCmd | kShift, kCmd | kShift), Up("left_command", 0)}},
      {"mod target swaps the family bit for the target's", {{"left_command", "mod:ctrl"}},
       {Down("left_command", kCmd | kShift, Consume(kCtrl | kShift)), Logical(kCmd | kShift, kCtrl | kShift),
        Up("left_command", kShift | kCtrl, Consume(kShift)), Logical(kCmd, kCmd)}},
      {"press and release of a mod target", {{"left_command", "mod:ctrl"}},
       {Down("left_command", kCmd, Consume(kCtrl)), Up("left_command", 0, Consume(0))}},
      {"solo tap runs the action", {{"right_option", "terminal"}},
       {Down("right_option", kAlt), Logical(kAlt, kAlt), Up("right_option", 0, Tap("terminal"))}},
      {"other activity between cancels the tap", {{"right_option", "terminal"}},
       {Down("right_option", kAlt), Other(), Up("right_option", 0)}},
      {"another configured modifier between keeps the tap",
       {{"right_option", "terminal"}, {"left_shift", "mod:cmd"}},
       {Down("right_option", kAlt), Down("left_shift", kAlt | kShift, Consume(kAlt | kCmd)),
        Up("left_shift", kAlt | kCmd, Consume(kAlt)), Up("right_option", 0, Tap("terminal"))}},
      {"the first key of a family keeps it", {{"left_shift", "mod:ctrl"}, {"right_shift", "mod:cmd"}},
       {Down("left_shift", kShift, Consume(kCtrl)), Down("right_shift", kShift), Logical(kShift, kCtrl),
        Up("right_shift", kShift), Up("left_shift", 0, Consume(0))}},
      {"a repeated press report neither consumes nor restarts the solo mark", {{"right_option", "english"}},
       {Down("right_option", kAlt), Other(), Down("right_option", kAlt), Up("right_option", 0)}},
      {"a release while not held changes nothing", {{"left_command", "mod:alt"}},
       {Up("left_command", 0), Down("left_command", kCmd, Consume(kAlt))  , Up("left_command", kAlt, Consume(0)),
        Up("left_command", 0)}},
      {"unconfigured keys are not remapped", {{"left_command", "mod:alt"}},
       {Down("right_command", kCmd), Up("right_command", 0)}},
      {"logical flags walk names in order: a later remap clears an earlier bit",
       {{"left_command", "mod:ctrl"}, {"left_control", "mod:cmd"}},
       {Down("left_command", kCmd, Consume(kCtrl)), Down("left_control", kCmd | kCtrl, Consume(kCmd)),
        Logical(kCmd | kCtrl, kCmd), Up("left_control", kCmd, Consume(0)), Logical(kCtrl, kCtrl),
        Up("left_command", kCtrl, Consume(0))}},
  };
  for (const auto& s : cases) {
    SCOPED_TRACE(s.name);
    mr::State state;
    state.reload(s.mods);
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& st = s.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (st.op) {
        case Step::down: EXPECT_EQ(state.down(st.name, st.flags), st.expect); break;
        case Step::up: EXPECT_EQ(state.up(st.name, st.flags), st.expect); break;
        case Step::other: state.otherActivity(); break;
        case Step::logical: EXPECT_EQ(state.logicalFlags(st.flags), st.logicalFlags); break;
      }
    }
    EXPECT_FALSE(state.hasHeld());
  }
}

TEST(ModifierRemaps, ReloadAndResetDropMarks) {
  mr::State state;
  state.reload({{"right_option", "terminal"}});
  state.down("right_option", kAlt);
  EXPECT_TRUE(state.hasHeld());
  state.reset();
  EXPECT_FALSE(state.hasHeld());
  EXPECT_EQ(state.up("right_option", 0), ModifierDecision::none());  // forgotten: no tap
  state.down("right_option", kAlt);
  state.reload({{"right_option", "english"}});
  EXPECT_FALSE(state.hasHeld());
  EXPECT_EQ(state.configuration().at("right_option"), "english");
}

TEST(ModifierRemaps, LookupTables) {
  const std::pair<uint16_t, const char*> names[] = {{54, "right_command"}, {55, "left_command"}, {56, "left_shift"},
                                                    {58, "left_option"},   {59, "left_control"}, {60, "right_shift"},
                                                    {61, "right_option"},  {62, "right_control"}};
  for (auto [code, name] : names) {
    EXPECT_EQ(mr::nameForCode(code), name);
    EXPECT_EQ(mr::codeForName(name), code);
  }
  for (uint16_t code : {0, 53, 57, 63, 64}) EXPECT_EQ(mr::nameForCode(code), std::nullopt) << code;
  EXPECT_EQ(mr::codeForName("caps_lock"), std::nullopt);

  struct Word {
    const char* word;
    uint64_t bit;
    uint16_t code;
  };
  for (auto w : {Word{"cmd", kCmd, 55}, Word{"ctrl", kCtrl, 59}, Word{"alt", kAlt, 58}, Word{"shift", kShift, 56},
                 Word{"caps", 0, 0}, Word{"option", 0, 0}, Word{"", 0, 0}}) {
    EXPECT_EQ(mr::bitForModifier(w.word), w.bit) << w.word;
    EXPECT_EQ(mr::codeForModifier(w.word), w.code) << w.word;
  }
  EXPECT_EQ(mr::bitForName("right_command"), kCmd);
  EXPECT_EQ(mr::bitForName("left_option"), kAlt);
  EXPECT_EQ(mr::bitForName("right_control"), kCtrl);
  EXPECT_EQ(mr::bitForName("left_shift"), kShift);
  EXPECT_EQ(mr::bitForName("cmd"), 0u);
  EXPECT_TRUE(mr::isDown("right_shift", kShift | kCmd));
  EXPECT_FALSE(mr::isDown("right_shift", kCmd));
}

}  // namespace

}  // namespace modifier_remaps_test
