#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "sim_fixture.hpp"
#include "sys/accessibility.hpp"
#include "sys/main_queue.hpp"
#include "sys/observer.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/current_loop.hpp"

namespace quarn_wm::sys {
namespace ax_observer_test {
namespace {

using axuielement::AXUIElement;
using axuielement::Error;
using namespace std::chrono_literals;

constexpr std::string_view kMoved = "AXWindowMoved";
constexpr std::string_view kResized = "AXWindowResized";
constexpr std::string_view kCreated = "AXWindowCreated";

class AxObserverTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    main_queue::set_main_loop(&loop);
  }
  void TearDown() override {
    main_queue::set_main_loop(nullptr);
    SimDesktopTest::TearDown();
  }
  void pump() {
    while (loop.run_once(velmora::Nanos(0))) {
    }
  }
  AXUIElement window() { return AXUIElement(desk().axWindowElement(40571)); }

  velmora::FakeClock clock;
  velmora::RunLoop loop{clock};
  velmora::testing::CurrentLoop current{loop};  // where an observer delivers
};

TEST_F(AxObserverTest, DeliversOnTheCreatingThreadsLoopWithTheLatestData) {
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  auto obs = observer::Observer::create(812, [&](AXUIElement e, uint64_t data) {
    seen.emplace_back(e.window_id().value_or(0), data);
  });
  ASSERT_TRUE(obs);
  ASSERT_TRUE(obs->add_notification_with_data(window(), kMoved, 7));
  desk().moveWindow(40571, {5, 5});
  EXPECT_TRUE(seen.empty());  // nothing runs until the loop does
  pump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<uint32_t, uint64_t>{40571, 7}));
  // A second add replaces the data; the table keeps one entry.
  (void)obs->add_notification_with_data(window(), kMoved, 9);
  EXPECT_EQ(obs->subscription_count(), 1u);
  desk().moveWindow(40571, {6, 6});
  pump();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].second, 9u);
  // Notifications of the application element cover its windows.
  ASSERT_TRUE(obs->add_notification_with_data(AXUIElement::application(812), kCreated, 3));
  uint32_t second = desk().openWindow({.pid = 812});
  pump();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], (std::pair<uint32_t, uint64_t>{second, 3}));
}

// Callbacks of several windows and of the application run in the order the
// changes posted them, and what a callback's own write posts runs after them,
// even when that callback runs the loop itself.
TEST_F(AxObserverTest, CallbacksRunInPostingOrderAndWhatTheyCauseAfterThem) {
  const uint32_t other = desk().openWindow({.pid = 812});
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  bool moved_from_callback = false;
  auto obs = observer::Observer::create(812, [&](AXUIElement e, uint64_t data) {
    seen.emplace_back(e.window_id().value_or(0), data);
    if (std::exchange(moved_from_callback, true)) return;
    desk().moveWindow(other, {30, 30});
    pump();
  });
  ASSERT_TRUE(obs);
  ASSERT_TRUE(obs->add_notification_with_data(window(), kMoved, 1));
  ASSERT_TRUE(obs->add_notification_with_data(window(), kResized, 2));
  ASSERT_TRUE(obs->add_notification_with_data(AXUIElement(desk().axWindowElement(other)), kMoved, 3));
  ASSERT_TRUE(obs->add_notification_with_data(AXUIElement::application(812), kCreated, 4));
  desk().setWindowFrame(40571, {0, 0, 10, 10});
  desk().moveWindow(other, {20, 20});
  const uint32_t third = desk().openWindow({.pid = 812});
  pump();
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint64_t>>{
                      {40571, 1}, {40571, 2}, {other, 3}, {third, 4}, {other, 3}}));
}

TEST_F(AxObserverTest, NotificationKindGetsTheNameAndRemovalStopsIt) {
  std::vector<std::string> names;
  auto obs = observer::Observer::create_with_notification(
      812, [&](AXUIElement, std::string_view name) { names.emplace_back(name); });
  ASSERT_TRUE(obs);
  ASSERT_TRUE(obs->add_notification(window(), kMoved));
  ASSERT_TRUE(obs->add_notification(window(), kResized));
  desk().setWindowFrame(40571, {0, 0, 10, 10});
  pump();
  ASSERT_EQ(names, (std::vector<std::string>{"AXWindowMoved", "AXWindowResized"}));
  EXPECT_EQ(obs->remove_notification(window(), kMoved), 0);
  EXPECT_EQ(obs->remove_notification(window(), kMoved), -25210);  // the system's code, for the caller to log
  desk().setWindowFrame(40571, {1, 1, 20, 20});
  pump();
  EXPECT_EQ(names.back(), "AXWindowResized");
  EXPECT_EQ(names.size(), 3u);
}

// Windows opened and closed leave no subscription behind: a closed window's
// subscriptions go with remove_element (one taken back first with
// remove_notification goes too), the table is back to its size after the
// churn, and a notification the desktop queued before the removal is
// dropped rather than delivered for a subscription that has gone.
TEST_F(AxObserverTest, AClosedWindowsSubscriptionsGoWithIt) {
  std::vector<uint64_t> seen;
  auto obs = observer::Observer::create(812, [&](AXUIElement, uint64_t data) { seen.push_back(data); });
  ASSERT_TRUE(obs);
  ASSERT_TRUE(obs->add_notification_with_data(AXUIElement::application(812), kCreated, 1));
  const size_t baseline = obs->subscription_count();
  for (uint64_t i = 0; i < 50; ++i) {
    const uint32_t id = desk().openWindow({.pid = 812});
    AXUIElement element(desk().axWindowElement(id));
    ASSERT_TRUE(obs->add_notification_with_data(element, kMoved, 100 + i));
    ASSERT_TRUE(obs->add_notification_with_data(element, kResized, 200 + i));
    desk().setWindowFrame(id, {5, 5, 300, 200});  // queued, not yet delivered
    if (i % 2) {
      EXPECT_EQ(obs->remove_notification(element, kResized), 0);
    }
    obs->remove_element(element);
    desk().closeWindow(id);
  }
  pump();
  EXPECT_EQ(obs->subscription_count(), baseline);
  EXPECT_EQ(seen, std::vector<uint64_t>(50, 1)) << "only the application's window-created notifications";
}

TEST_F(AxObserverTest, BusyApplicationIsRetriedOnceAfterTenMilliseconds) {
  auto obs = observer::Observer::create(812, [](AXUIElement, uint64_t) {});
  ASSERT_TRUE(obs);
  desk().failNext("AXObserverAddNotification", -25204, 1);
  EXPECT_TRUE(obs->add_notification_with_data(window(), kMoved, 1));  // reported as success
  EXPECT_EQ(desk().axRegistrationCount(window().raw(), "AXWindowMoved"), 0);
  pump();
  clock.advance(9ms);
  pump();
  EXPECT_EQ(desk().axRegistrationCount(window().raw(), "AXWindowMoved"), 0);
  clock.advance(1ms);
  pump();
  EXPECT_EQ(desk().axRegistrationCount(window().raw(), "AXWindowMoved"), 1);
  EXPECT_EQ(desk().axAddNotificationCalls(), 2);
}

TEST_F(AxObserverTest, FailuresAreReturned) {
  auto obs = observer::Observer::create(812, [](AXUIElement, uint64_t) {});
  ASSERT_TRUE(obs);
  desk().failNext("AXObserverAddNotification", -25207, 1);
  EXPECT_EQ(obs->add_notification_with_data(window(), kMoved, 1).error(), Error::ax(-25207));
  AXUIElement gone = window();
  desk().closeWindow(40571);
  EXPECT_EQ(obs->add_notification_with_data(gone, kMoved, 1).error(), Error::ax(-25202));
  desk().failNext("AXObserverCreate", -25211);
  EXPECT_EQ(observer::Observer::create(812, [](AXUIElement, uint64_t) {}).error(), -25211);
}

TEST_F(AxObserverTest, NothingArrivesOnceTheObserverIsGone) {
  int calls = 0;
  {
    auto obs = observer::Observer::create(812, [&](AXUIElement, uint64_t) { ++calls; });
    ASSERT_TRUE(obs->add_notification_with_data(window(), kMoved, 1));
    desk().moveWindow(40571, {1, 1});  // queued for the loop, observer then dropped
  }
  desk().moveWindow(40571, {2, 2});
  pump();
  EXPECT_EQ(calls, 0);
}

// ---- permission --------------------------------------------------------------

struct WaitRig {
  velmora::FakeClock clock;
  std::vector<std::string> printed;
  int exit_status = -1;
  std::function<void()> on_sleep;
  accessibility::PermissionWait wait() {
    return {clock, [this](velmora::Nanos d) {
              clock.advance(d);
              if (on_sleep) on_sleep();
            },
            [this](std::string_view line) { printed.emplace_back(line); },
            [this](int status) { exit_status = status; }};
  }
};

TEST_F(AxObserverTest, PermissionAlreadyTrusted) {
  WaitRig rig;
  accessibility::ensure_accessibility_permission(rig.wait());
  EXPECT_TRUE(accessibility::ax_is_trusted());
  EXPECT_EQ(desk().trustPromptCount(), 0);
  EXPECT_TRUE(sink->records.empty());
  EXPECT_EQ(rig.exit_status, -1);
}

TEST_F(AxObserverTest, PermissionGrantedWhileWaiting) {
  desk().setAccessibilityTrusted(false);
  WaitRig rig;
  auto start = rig.clock.monotonic();
  rig.on_sleep = [&] {
    if (rig.clock.monotonic() - start >= 10s) desk().setAccessibilityTrusted(true);
  };
  accessibility::ensure_accessibility_permission(rig.wait());
  EXPECT_EQ(desk().trustPromptCount(), 1);
  EXPECT_EQ(sink->count(accessibility::kPromptingMessage), 1);
  EXPECT_EQ(sink->count(accessibility::kGrantedMessage), 1);
  EXPECT_EQ(rig.exit_status, -1);
  EXPECT_TRUE(rig.printed.empty());
}

TEST_F(AxObserverTest, PermissionNeverGrantedEndsAfterThirtySeconds) {
  desk().setAccessibilityTrusted(false);
  WaitRig rig;
  auto start = rig.clock.monotonic();
  velmora::Nanos ended_after{0};
  bool exited = false;
  accessibility::PermissionWait wait = rig.wait();
  wait.exit = [&](int status) {
    rig.exit_status = status;
    ended_after = rig.clock.monotonic() - start;
    exited = true;
  };
  accessibility::ensure_accessibility_permission(wait);
  ASSERT_TRUE(exited);
  EXPECT_EQ(rig.exit_status, 1);
  EXPECT_EQ(ended_after, 30s);
  ASSERT_EQ(rig.printed.size(), 1u);
  EXPECT_EQ(rig.printed[0], accessibility::kStillMissingMessage);
  EXPECT_EQ(sink->count(accessibility::kGrantedMessage), 0);
}

}  // namespace
}  // namespace ax_observer_test
}  // namespace quarn_wm::sys
