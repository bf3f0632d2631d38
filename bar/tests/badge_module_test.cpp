// The badge pulse on a fake clock and fake power sources: screen lock and
// unlock, charging changes after the first reading, a pulse replacing the
// held one, a stop and start reading again, the hold's end, and the status
// line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "modules/badge_module.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/notification.hpp"
#include "power_fixture.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace badge_module_test {
namespace {

using testing::FakePowerSources;

struct Pulse {
  std::string colorHex;
  int64_t pulses, pulseMs, holdMs;
  const void* object;
  bool operator==(const Pulse&) const = default;
};

class BadgeModuleTest : public testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    sources->set(50, 100, false);
    observer = ui::NotificationCenter::defaultCenter().addObserver(
        kBadgePulseNotification, nullptr, ui::NotificationQueue::posting, [this](const ui::Notification& n) {
          auto number = [&](const char* key) { return std::get<int64_t>(n.userInfo.at(key)); };
          pulses.push_back({std::get<std::string>(n.userInfo.at("colorHex")), number("pulses"), number("pulseMs"),
                            number("holdMs"), n.object});
        });
  }
  void TearDown() override {
    ui::NotificationCenter::defaultCenter().removeObserver(observer);
    ViewTest::TearDown();
  }
  // Distributed notifications arrive on the application's main loop.
  void postDistributed(const char* name) {
    ui::NotificationCenter::distributedCenter().post(name);
    for (int i = 0; i < 3; ++i) ui::Application::shared().mainLoop().run_once(Nanos(0));
  }
  Pulse attention() const { return {"#FF7B72", 2, 300, 3000, badge.get()}; }
  Pulse power() const { return {"#E5C07B", 2, 300, 3000, badge.get()}; }

  FakeClock fake;
  RunLoop loop{fake};
  std::shared_ptr<FakePowerSources> sources = std::make_shared<FakePowerSources>();
  std::shared_ptr<BadgeModule> badge = std::make_shared<BadgeModule>(sources, &loop);
  std::vector<Pulse> pulses;
  uint64_t observer = 0;
};

TEST_F(BadgeModuleTest, LockUnlockAndChargingChangesPulse) {
  sources->set(50, 100, true);
  badge->start();
  EXPECT_EQ(badge->lastCharging, true);
  EXPECT_TRUE(pulses.empty()) << "the first reading is no change";
  sources->set(51, 100, true);
  EXPECT_TRUE(pulses.empty()) << "a change that keeps charging is no pulse";
  sources->set(51, 100, false);
  EXPECT_EQ(pulses, std::vector<Pulse>{power()});
  postDistributed(kScreenLockedNotification);
  postDistributed(kScreenUnlockedNotification);
  postDistributed("com.apple.screensaver.didstart");
  EXPECT_EQ(pulses, (std::vector<Pulse>{power(), attention(), attention()}));
  EXPECT_EQ(badge->pulseEventsReceived, 3);
  EXPECT_TRUE(badge->pod()->items().empty());
}

TEST_F(BadgeModuleTest, ASecondPulseReplacesTheHeldOne) {
  badge->start();
  fake.advance(std::chrono::milliseconds(1200));
  postDistributed(kScreenLockedNotification);
  ASSERT_TRUE(badge->pulseMachine.active);
  EXPECT_EQ(badge->pulseMachine.active->startedMs, 1200);
  fake.advance(std::chrono::milliseconds(500));
  sources->set(50, 100, true);
  ASSERT_TRUE(badge->pulseMachine.active);
  EXPECT_EQ(badge->pulseMachine.active->spec.colorHex, "#E5C07B");
  EXPECT_EQ(badge->pulseMachine.active->startedMs, 1700);
  EXPECT_EQ(badge->pulseEventsReceived, 2);
  EXPECT_FALSE(badge->pulseMachine.expireIfDue(1700 + 2999));
  EXPECT_TRUE(badge->pulseMachine.expireIfDue(1700 + 3000));
  EXPECT_FALSE(badge->pulseMachine.active);
  EXPECT_FALSE(badge->pulseMachine.expireIfDue(99999)) << "an idle machine has nothing to end";
}

TEST_F(BadgeModuleTest, AStopAndStartReadsTheChargingStateAgain) {
  badge->start();
  badge->stop();
  EXPECT_FALSE(badge->isObserving());
  EXPECT_FALSE(badge->isListeningToPower());
  sources->set(50, 100, true);  // while stopped: heard by nobody
  postDistributed(kScreenLockedNotification);
  EXPECT_TRUE(pulses.empty());
  EXPECT_EQ(badge->lastCharging, false) << "kept while stopped";
  badge->start();
  EXPECT_EQ(badge->lastCharging, true);
  EXPECT_TRUE(pulses.empty());
  badge->start();  // a second start observes once
  postDistributed(kScreenLockedNotification);
  EXPECT_EQ(pulses.size(), 1u);
}

TEST_F(BadgeModuleTest, WithoutAPowerNoticeTheScreenStillPulses) {
  sources->notifiable = false;
  sources->list.reset();  // no information: not charging
  badge->start();
  EXPECT_EQ(badge->lastCharging, false);
  EXPECT_FALSE(badge->isListeningToPower());
  postDistributed(kScreenUnlockedNotification);
  EXPECT_EQ(pulses, std::vector<Pulse>{attention()});
}

TEST_F(BadgeModuleTest, StatusLineAndTheUnobservableSources) {
  const std::string line = badge->statusLine();
  std::string want = kBadgeStatusPass;
  want += "sources=A=distributed(com.apple.screenIsLocked/com.apple.screenIsUnlocked) ";
  want += "B=IOPSNotificationCreateRunLoopSource C=ATTENTION(앱 배지 카운트/서드파티 앱 알림):공개API없음";
  EXPECT_EQ(line, want);
  ::testing::internal::CaptureStderr();
  BadgeModule::logUnobservableRequest("앱 배지 카운트");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ATTENTION: notification source 앱 배지 카운트 not observable — 공개 API 없음(TCC/비공개), v3 범위 제외\n");
}

}  // namespace
}  // namespace badge_module_test
}  // namespace velmora::bar
