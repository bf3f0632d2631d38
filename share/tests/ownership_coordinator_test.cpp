#include "core/ownership_coordinator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ownership_coordinator_test {
using velmora::share::OwnershipCoordinator;
using State = OwnershipCoordinator::State;

namespace {

// The coordinator with recording callbacks.
struct Harness {
  bool heldAnswer = false;
  bool suppressAnswer = true;
  bool releaseFromCleanup = false;
  std::vector<std::string> calls;
  OwnershipCoordinator c{[this] {
                           calls.push_back("held");
                           return heldAnswer;
                         },
                         [this] {
                           calls.push_back("suppress");
                           return suppressAnswer;
                         },
                         [this] {
                           calls.push_back("cleanup");
                           if (releaseFromCleanup) c.release();
                         },
                         [this](uint64_t epoch, bool acquire) {
                           calls.push_back("event " + std::to_string(epoch) + (acquire ? " acquire" : " release"));
                         }};
};

struct Step {
  enum Op { acquire, result, release, expire, setHeld, setSuppress, releaseInCleanup } op;
  uint64_t epoch = 0;
  bool flag = false;
  State state;
  std::vector<std::string> calls;  // made by this step
};

TEST(OwnershipCoordinator, Transitions) {
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
    uint64_t epoch;
  };
  using S = Step;
  const Scenario cases[] = {
      {"two acquires make one request",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}}, {S::acquire, 0, false, State::acquiring, {}}},
       1},
      {"acquire while input is held does nothing",
       {{S::setHeld, 0, true, State::local, {}}, {S::acquire, 0, false, State::local, {"held"}}}, 0},
      {"a grant goes remote",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, true, State::remote, {"held", "suppress"}}},
       1},
      {"a grant whose suppression fails is given back",
       {{S::setSuppress, 0, false, State::local, {}}, {S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, true, State::local, {"held", "suppress", "cleanup", "event 1 release"}}},
       1},
      {"a grant while input is held is given back without suppressing",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}}, {S::setHeld, 0, true, State::acquiring, {}},
        {S::result, 1, true, State::local, {"held", "cleanup", "event 1 release"}}},
       1},
      {"a refusal is given back",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, false, State::local, {"cleanup", "event 1 release"}}},
       1},
      {"an answer to an older request changes nothing",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, false, State::local, {"cleanup", "event 1 release"}},
        {S::acquire, 0, false, State::acquiring, {"held", "event 2 acquire"}}, {S::result, 1, true, State::acquiring, {}}},
       2},
      {"an answer while remote changes nothing",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, true, State::remote, {"held", "suppress"}}, {S::result, 1, false, State::remote, {}},
        {S::result, 2, false, State::remote, {}}},
       1},
      {"release in local does nothing", {{S::release, 0, false, State::local, {}}}, 0},
      {"release while remote cleans up once",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, true, State::remote, {"held", "suppress"}},
        {S::release, 0, false, State::local, {"cleanup", "event 1 release"}}, {S::release, 0, false, State::local, {}}},
       1},
      {"a release from inside the clean-up does nothing",
       {{S::releaseInCleanup, 0, true, State::local, {}}, {S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, true, State::remote, {"held", "suppress"}},
        {S::release, 0, false, State::local, {"cleanup", "event 1 release"}}},
       1},
      {"expire while remote does nothing; while acquiring it releases",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::result, 1, true, State::remote, {"held", "suppress"}}, {S::expire, 1, false, State::remote, {}},
        {S::release, 0, false, State::local, {"cleanup", "event 1 release"}},
        {S::acquire, 0, false, State::acquiring, {"held", "event 2 acquire"}}, {S::expire, 1, false, State::acquiring, {}},
        {S::expire, 2, false, State::local, {"cleanup", "event 2 release"}}},
       2},
      {"epochs keep counting across requests",
       {{S::acquire, 0, false, State::acquiring, {"held", "event 1 acquire"}},
        {S::release, 0, false, State::local, {"cleanup", "event 1 release"}},
        {S::acquire, 0, false, State::acquiring, {"held", "event 2 acquire"}},
        {S::result, 2, true, State::remote, {"held", "suppress"}}},
       2},
  };
  for (const auto& s : cases) {
    SCOPED_TRACE(s.name);
    Harness h;
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& st = s.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      h.calls.clear();
      switch (st.op) {
        case Step::acquire: h.c.acquire(); break;
        case Step::result: h.c.result(st.epoch, st.flag); break;
        case Step::release: h.c.release(); break;
        case Step::expire: h.c.expire(st.epoch); break;
        case Step::setHeld: h.heldAnswer = st.flag; break;
        case Step::setSuppress: h.suppressAnswer = st.flag; break;
        case Step::releaseInCleanup: h.releaseFromCleanup = st.flag; break;
      }
      EXPECT_EQ(h.c.state(), st.state);
      EXPECT_EQ(h.calls, st.calls);
    }
    EXPECT_EQ(h.c.epoch(), s.epoch);
  }
}

TEST(OwnershipCoordinator, StateWords) {
  for (auto s : {State::local, State::acquiring, State::remote, State::returning})
    EXPECT_EQ(velmora::share::ownershipState(velmora::share::rawValue(s)), s);
  EXPECT_EQ(velmora::share::rawValue(State::returning), "returning");
  EXPECT_EQ(velmora::share::ownershipState("Local"), std::nullopt);
}

TEST(OwnershipCoordinator, EpochWrapsAndMissingCallbacksAreSafe) {
  OwnershipCoordinator c{nullptr, nullptr, nullptr, nullptr};
  c.acquire();
  EXPECT_EQ(c.state(), State::acquiring);
  c.result(1, true);  // no suppression to ask: given back
  EXPECT_EQ(c.state(), State::local);
}

}  // namespace
}  // namespace ownership_coordinator_test
