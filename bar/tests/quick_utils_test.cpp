// The quickutils module on a fake clock and loop: pomodoro announcements
// (pulses, notification bodies and ids), the capture tool's arguments and
// outcomes through a recording fake, fresh capture names, and the plan.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "modules/quick_utils_module.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/user_notifications.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace quick_utils_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CapturePlanTest, ArgumentsNamesAndTheRepeatWindow) {
  velmora::testing::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(CapturePlan::savePath(99.9), "/home/someone/Downloads/capture-99.png");
  EXPECT_EQ(CapturePlan::region({10.7, 20.2, 300.9, 200.5}, "/p"), (std::vector<std::string>{"-R", "10,20,300,200", "/p"}));
  EXPECT_EQ(CapturePlan::interactive("/p"), (std::vector<std::string>{"-i", "-x", "/p"}));
  EXPECT_EQ(CapturePlan::fullScreen("/p"), (std::vector<std::string>{"-x", "/p"}));
  EXPECT_TRUE(CapturePlan::canRepeat(100, 160));
  EXPECT_FALSE(CapturePlan::canRepeat(100, 160.001));
  EXPECT_FALSE(CapturePlan::canRepeat(std::nullopt, 100));
}

class QuickUtilsTest : public velmora::bar::testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    clock.set_wall(std::chrono::seconds(2'000'000));
    ui::UserNotificationCenter::current().resetForTesting();
    pulses_ = ui::NotificationCenter::defaultCenter().addObserver(
        kIslandPulseNotification, nullptr, ui::NotificationQueue::posting, [this](const ui::Notification& n) {
          pulses.push_back(std::get<int64_t>(n.userInfo.at("pulses")));
        });
    fs::create_directories(tmp / "home/Downloads");
    fs::create_directories(tmp / "bin");
  }
  void TearDown() override {
    ui::NotificationCenter::defaultCenter().removeObserver(pulses_);
    ui::setMainBundleIdentifierForTesting(std::nullopt);
    ViewTest::TearDown();
  }
  void advance(Nanos d) {
    clock.advance(d);
    RunLoop& main = ui::Application::shared().mainLoop();
    for (int i = 0; i < 3; ++i) {
      while (main.run_once(Nanos(0))) {
      }
      while (loop.run_once(Nanos(0))) {
      }
    }
  }
  // The capture tool's stand-in: records its arguments, exits with `code`.
  void fakeTool(int code) {
    const fs::path tool = tmp / "bin/screencapture";
    std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> " << (tmp / "args.log").string() << "\nexit " << code << "\n";
    fs::permissions(tool, fs::perms::owner_all);
  }
  std::string args() const {
    std::ifstream in(tmp / "args.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool waitFor(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      loop.run_once(Nanos(20ms));
      if (done()) return true;
    }
    return false;
  }

  FakeClock clock;
  RunLoop loop{clock};
  velmora::testing::TempDir tmp;
  std::vector<int64_t> pulses;
  uint64_t pulses_ = 0;
};

TEST_F(QuickUtilsTest, PomodoroAnnouncesEachPhase) {
  ui::setMainBundleIdentifierForTesting(std::optional<std::string>("dev.brackmoor.velmora-bar"));
  auto m = std::make_shared<QuickUtilsModule>(&loop);
  m->start();
  advance(0ms);
  ASSERT_TRUE(m->systemNotificationsAuthorized);
  m->userTogglePomodoro();
  EXPECT_TRUE(m->hasDisplayTimer());
  advance(1500s);
  advance(300s);
  const auto& sent = ui::UserNotificationCenter::current().deliveredRequests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body, "집중 시작");
  EXPECT_EQ(sent[1].body, "집중 완료 — 휴식 시작");
  EXPECT_EQ(sent[2].body, "휴식 완료 — 집중 재개");
  EXPECT_EQ(sent[0].title, "Velmora 뽀모도로");
  EXPECT_EQ(sent[0].identifier, "velmora.pomo.2000000.0");
  EXPECT_FALSE(sent[0].sound);
  EXPECT_EQ(pulses, (std::vector<int64_t>{3, 3, 3}));
  m->userTogglePomodoro();
  EXPECT_FALSE(m->hasDisplayTimer());
  EXPECT_EQ(pulses.size(), 3u) << "stopping announces nothing";
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(QuickUtilsTest, TheLongBreakEndsIdleAndStopsTheTimer) {
  auto m = std::make_shared<QuickUtilsModule>(&loop);
  m->userTogglePomodoro();
  for (int i = 0; i < 4; ++i) advance(1500s), advance(i < 3 ? 300s : 0s);
  EXPECT_EQ(m->machine.phase, PomodoroStateMachine::Phase::longBreak);
  pulses.clear();
  advance(900s);
  EXPECT_EQ(m->machine.phase, PomodoroStateMachine::Phase::idle);
  EXPECT_EQ(m->machine.completedFocusCount, 4);
  EXPECT_FALSE(m->hasDisplayTimer());
  EXPECT_TRUE(pulses.empty());
  EXPECT_TRUE(ui::UserNotificationCenter::current().deliveredRequests().empty()) << "not authorised";
}

TEST_F(QuickUtilsTest, PermissionLines) {
  struct Case {
    std::optional<std::string> bundle;
    bool granted;
    std::string line;
  } cases[] = {
      {std::nullopt, true, "ATTENTION: UNUserNotificationCenter unavailable — 번들 없는 베어 실행, in-band 펄스만 유지\n"},
      {"dev.brackmoor.velmora-bar", false, "ATTENTION: 시스템 알림 권한 거부 — in-band 펄스만 유지(스킵 아님)\n"},
      {"dev.brackmoor.velmora-bar", true, ""},
  };
  for (const Case& c : cases) {
    ui::setMainBundleIdentifierForTesting(c.bundle);
    ui::UserNotificationCenter::current().setAuthorizationGranted(c.granted);
    auto m = std::make_shared<QuickUtilsModule>(&loop);
    ::testing::internal::CaptureStderr();
    m->start();
    advance(0ms);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(m->systemNotificationsDenied, c.bundle && !c.granted);
  }
}

TEST_F(QuickUtilsTest, CapturesRunTheToolAndTakeFreshNames) {
  velmora::testing::ScopedEnv home("HOME", (tmp / "home").c_str());
  velmora::testing::ScopedEnv bin("VELMORA_OUTSIDE_BIN", (tmp / "bin").c_str());
  const std::string shot = (tmp / "home/Downloads/capture-2000000").string();
  auto m = std::make_shared<QuickUtilsModule>(&loop);

  ::testing::internal::CaptureStderr();
  m->runInteractiveCapture();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("ATTENTION: screencapture 실행 실패 ", 0), 0u);
  EXPECT_FALSE(m->lastInteractiveAt);

  fakeTool(0);
  m->runInteractiveCapture();
  EXPECT_EQ(m->lastInteractiveAt, 2'000'000);
  // A second capture within the second, while the first may still run.
  m->runFullScreenCapture();
  ASSERT_TRUE(waitFor([&] { return pulses.size() == 2; }));
  // The two runs may end in either order.
  const std::string both = args();
  EXPECT_NE(both.find("-i -x " + shot + ".png\n"), std::string::npos) << both;
  EXPECT_NE(both.find("-x " + shot + "-2.png\n"), std::string::npos) << both;
  std::ofstream(shot + ".png") << "png";
  std::ofstream(shot + "-2.png") << "png";
  EXPECT_EQ(m->freshCapturePath(2'000'000.5), shot + "-3.png");

  fakeTool(1);
  ::testing::internal::CaptureStderr();
  m->runFullScreenCapture();
  const bool ended = waitFor([&] { return m->capturesInFlight() == 0; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_EQ(err, "ATTENTION: screencapture exit=1 — 화면 기록 권한(시스템 설정 > 개인정보 보호 및 보안) 필요\n");
  EXPECT_EQ(pulses.size(), 2u);

  ::testing::internal::CaptureStderr();
  m->runRepeatCapture(2'000'010);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ATTENTION: repeat capture unavailable — 직전 대화형 캡처 없음/60s 창 초과\n");
}

TEST_F(QuickUtilsTest, SelfCheckPasses) {
  velmora::testing::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(QuickUtilsModule(&loop).statusLine(), kQuickUtilsPassLine);
}

}  // namespace quick_utils_test
}  // namespace velmora::bar
