// The permission controller over a scripted system: refresh and its
// notifications, prompting only when needed, and polling on a fake clock.
#include <gtest/gtest.h>

#include <vector>

#include "input_capability/input_capability.hpp"
#include "platform/input/event_system.hpp"

namespace input_capability_test {
using namespace velmora;
using namespace velmora::share;
using namespace std::chrono_literals;

namespace {

struct FakeSystem : InputCapabilitySystem {
  bool trusted = false, listening = false;
  bool grantOnPrompt = false;
  int accessibilityPrompts = 0, listenPrompts = 0, reads = 0;
  bool accessibilityTrusted() override {
    ++reads;
    return trusted;
  }
  void requestAccessibility() override {
    ++accessibilityPrompts;
    if (grantOnPrompt) trusted = true;
  }
  bool listenEventAccessGranted() override { return listening; }
  void requestListenEventAccess() override {
    ++listenPrompts;
    if (grantOnPrompt) listening = true;
  }
};

struct Rig {
  FakeClock clock;
  RunLoop loop{clock};
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
  std::shared_ptr<InputCapabilityController> controller;
  std::vector<InputCapabilitySnapshot> changes;
  void make() {
    controller = InputCapabilityController::create(system, loop);
    controller->onChange = [this](const InputCapabilitySnapshot& s) { changes.push_back(s); };
  }
  void pass(Nanos d) {
    clock.advance(d);
    while (loop.run_once(Nanos(0))) {
    }
  }
};

}  // namespace

TEST(InputCapability, RefreshNotifiesOnlyWhenThePairChanges) {
  Rig rig;
  rig.system->trusted = true;
  rig.make();
  EXPECT_EQ(rig.controller->snapshot(), (InputCapabilitySnapshot{true, false}));
  EXPECT_TRUE(rig.changes.empty());  // construction tells nobody
  rig.controller->refresh();
  rig.controller->refresh();
  EXPECT_TRUE(rig.changes.empty());
  rig.system->listening = true;
  EXPECT_EQ(rig.controller->refresh(), (InputCapabilitySnapshot{true, true}));
  rig.controller->refresh();
  EXPECT_EQ(rig.changes, (std::vector<InputCapabilitySnapshot>{{true, true}}));
}

TEST(InputCapability, RequestsPromptOnlyForAMissingGrant) {
  Rig rig;
  rig.system->trusted = true;
  rig.system->grantOnPrompt = true;
  rig.make();
  EXPECT_TRUE(rig.controller->requestAccessibility().accessibilityGranted);
  EXPECT_EQ(rig.system->accessibilityPrompts, 0);
  // A grant given by the prompt shows in the second refresh.
  EXPECT_EQ(rig.controller->requestInputMonitoring(), (InputCapabilitySnapshot{true, true}));
  EXPECT_EQ(rig.system->listenPrompts, 1);
  EXPECT_EQ(rig.controller->requestInputMonitoring(), (InputCapabilitySnapshot{true, true}));
  EXPECT_EQ(rig.system->listenPrompts, 1);
  // A prompt the user has not answered yet leaves the grant missing.
  rig.system->trusted = false;
  rig.system->grantOnPrompt = false;
  EXPECT_FALSE(rig.controller->requestAccessibility().accessibilityGranted);
  EXPECT_EQ(rig.system->accessibilityPrompts, 1);
}

TEST(InputCapability, PollingHasAFloorKeepsItsFirstPeriodAndStops) {
  Rig rig;
  rig.make();
  rig.controller->startMonitoring(0);
  rig.controller->startMonitoring(5);  // already polling: keeps 0.1 s
  const int readsAtStart = rig.system->reads;
  rig.pass(99ms);
  EXPECT_EQ(rig.system->reads, readsAtStart);
  rig.system->trusted = true;
  rig.pass(1ms);
  EXPECT_EQ(rig.changes, (std::vector<InputCapabilitySnapshot>{{true, false}}));
  rig.pass(100ms);
  EXPECT_EQ(rig.system->reads, readsAtStart + 2);

  rig.controller->stopMonitoring();
  EXPECT_FALSE(rig.controller->isMonitoring());
  rig.system->listening = true;
  rig.pass(1s);
  EXPECT_EQ(rig.changes.size(), 1u);

  rig.controller->startMonitoring(0.5);
  rig.pass(500ms);
  EXPECT_EQ(rig.changes.size(), 2u);
}

TEST(InputCapability, AControllerLetGoWhilePollingStopsItsTask) {
  Rig rig;
  rig.make();
  rig.controller->startMonitoring(0.1);
  auto system = rig.system;
  rig.controller.reset();
  const int reads = system->reads;
  rig.pass(1s);
  EXPECT_EQ(system->reads, reads);
}

TEST(InputCapability, TheDesktopsPermissionsAreReadAtEachRefresh) {
  platform::SimDesktop desk;
  platform::input::EventSystem events(desk);
  auto controller =
      InputCapabilityController::create(std::make_shared<SystemInputCapabilitySystem>(events), RunLoop::current());
  EXPECT_EQ(controller->snapshot(), (InputCapabilitySnapshot{true, true}));
  events.setPermissions(false, std::nullopt);
  EXPECT_EQ(controller->refresh(), (InputCapabilitySnapshot{false, true}));
  const int prompts = desk.trustPromptCount();
  controller->requestAccessibility();
  EXPECT_EQ(desk.trustPromptCount(), prompts + 1);
  events.setPermissions(true, false);
  controller->requestInputMonitoring();
  EXPECT_EQ(events.listenAccessRequests(), 1);
  EXPECT_EQ(controller->snapshot(), (InputCapabilitySnapshot{true, false}));
}
}  // namespace input_capability_test
