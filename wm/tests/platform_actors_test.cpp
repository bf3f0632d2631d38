// The notification centre, the process actor and the Dock observer on a
// simulated desktop.
#include <gtest/gtest.h>

#include "actor/mission_control_observer/mission_control_observer.hpp"
#include "actor/notification_center/notification_center.hpp"
#include "actor/process/process_actor.hpp"
#include "platform/dock_mission_control.hpp"
#include "sim_fixture.hpp"
#include "sys/low_power.hpp"
#include "sys/main_queue.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::actor {
namespace platform_actors_test {
namespace {

using velmora::platform::AppSpec;
using velmora::platform::WorkspaceEvent;
namespace policy = velmora::platform::policy;

using quarn_wm::testing::drain;

template <class T>
size_t index_of() {
  return spaces::Event(T{}).value.index();
}

class CentreTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    centre = notification_center::NotificationCenter::make(
        wm.first, spaces.first, [this](std::function<void()> job) { main_jobs.push_back(std::move(job)); });
  }
  void TearDown() override {
    centre.reset();
    SimDesktopTest::TearDown();
  }
  std::vector<size_t> spaces_events() {
    std::vector<size_t> out;
    for (auto& e : drain(spaces.second)) out.push_back(e.value.index());
    return out;
  }
  std::pair<velmora::Sender<wm_controller::WmEvent>, velmora::Receiver<wm_controller::WmEvent>> wm =
      velmora::channel<wm_controller::WmEvent>();
  std::pair<velmora::Sender<spaces::Event>, velmora::Receiver<spaces::Event>> spaces =
      velmora::channel<spaces::Event>();
  std::vector<std::function<void()>> main_jobs;
  std::shared_ptr<notification_center::NotificationCenter> centre;
};

TEST_F(CentreTest, LockAndUnlockReportTheSessionOnce) {
  desk().postNotification({"com.apple.screenIsLocked"});
  desk().postNotification({"com.apple.screenIsLocked"});
  desk().postNotification({"com.apple.screenIsUnlocked"});
  desk().postNotification({"com.apple.screenIsUnlocked"});
  EXPECT_EQ(spaces_events(), (std::vector<size_t>{index_of<spaces::Event::SessionResignedActive>(),
                                                  index_of<spaces::Event::SessionBecameActive>()}));
}

TEST_F(CentreTest, TheLoginWindowInFrontMakesTheSessionInactiveUntilTheFrontAppIsActivated) {
  AppSpec login;
  login.bundleId = "com.apple.loginwindow";
  login.activationPolicy = policy::accessory;
  const int lw = desk().launchApp(login);
  AppSpec other;
  other.bundleId = "com.example.other";
  const int o = desk().launchApp(other);
  drain(spaces.second);
  desk().activateApp(lw);
  EXPECT_EQ(spaces_events(), std::vector<size_t>{index_of<spaces::Event::SessionResignedActive>()});
  EXPECT_TRUE(centre->session_inactive());

  // An activation of an application that is not the frontmost one.
  notification_center::Notification n{"NSWorkspaceDidActivateApplicationNotification", true,
                                      desk().runningApplication(o)};
  centre->recv_app_event(n);
  EXPECT_TRUE(spaces_events().empty());
  EXPECT_TRUE(centre->session_inactive());

  desk().activateApp(o);
  EXPECT_EQ(spaces_events(), std::vector<size_t>{index_of<spaces::Event::SessionBecameActive>()});
  auto wm_events = drain(wm.second);
  ASSERT_FALSE(wm_events.empty());
  EXPECT_TRUE(std::holds_alternative<wm_controller::AppGloballyDeactivated>(wm_events.back()));
}

TEST_F(CentreTest, AppNotificationsWithoutUserInfoOrAppObjectAreLoggedAndIgnored) {
  desk().postNotification({"NSWorkspaceDidDeactivateApplicationNotification"});
  desk().postNotification({"NSWorkspaceDidDeactivateApplicationNotification", 4242});  // no such app
  EXPECT_TRUE(drain(wm.second).empty());
  int no_info = 0, no_app = 0;
  for (auto& r : sink->records) {
    no_info += r.message.rfind("Got app notification without user info: ", 0) == 0;
    no_app += r.message.rfind("Got app notification without app object: ", 0) == 0;
  }
  EXPECT_EQ(no_info, 1);
  EXPECT_EQ(no_app, 1);
}

TEST_F(CentreTest, ScreenSpacePowerAndPreferenceNotifications) {
  struct Case {
    const char* name;
    size_t event;
  } cases[] = {
      {"NSWorkspaceActiveDisplayDidChangeNotification", index_of<spaces::Event::ActiveDisplayDidChange>()},
      {"NSWorkspaceActiveSpaceDidChangeNotification", index_of<spaces::Event::ActiveSpaceDidChange>()},
      {"NSApplicationDidChangeScreenParametersNotification", index_of<spaces::Event::ScreenParametersDidChange>()},
      {"com.apple.dock.prefchanged", index_of<spaces::Event::ScreenParametersDidChange>()},
      {"AppleInterfaceMenuBarHidingChangedNotification", index_of<spaces::Event::ScreenParametersDidChange>()},
      {"NSWorkspaceDidWakeNotification", index_of<spaces::Event::DidWake>()},
      {"NSWorkspaceWillSleepNotification", index_of<spaces::Event::WillSleep>()},
  };
  for (const auto& c : cases) {
    desk().postNotification({c.name});
    EXPECT_EQ(spaces_events(), std::vector<size_t>{c.event}) << c.name;
  }
  centre->recv_screen_changed_event({"SomethingElse", false, std::nullopt});
  EXPECT_EQ(sink->count("Unexpected screen changed event: NSConcreteNotification {name = SomethingElse; userInfo = nil}"),
            1);

  desk().postNotification({"com.apple.Carbon.TISNotifySelectedKeyboardInputSourceChanged"});
  desk().setLowPower(true);
  desk().postNotification({"NSProcessInfoPowerStateDidChangeNotification"});  // unchanged: nothing
  auto got = drain(wm.second);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<wm_controller::KeyboardLayoutChanged>(got[0]));
  EXPECT_TRUE(std::get<wm_controller::PowerStateChanged>(got[1]).low_power);
  EXPECT_TRUE(sys::low_power::enabled());
  desk().setLowPower(false);
  sys::low_power::set_enabled(false);
}

TEST_F(CentreTest, DisplayReconfigurationsGoThroughTheMainQueueWithUnknownBitsCleared) {
  notification_center::NotificationCenter::display_reconfiguration_callback(3, 0x10 | 0x80000, centre.get());
  notification_center::NotificationCenter::display_reconfiguration_callback(3, 0x10, nullptr);
  EXPECT_TRUE(drain(spaces.second).empty()) << "nothing before the main queue runs";
  ASSERT_EQ(main_jobs.size(), 1u);
  main_jobs[0]();
  auto got = drain(spaces.second);
  ASSERT_EQ(got.size(), 1u);
  auto* r = got[0].get<spaces::Event::DisplayReconfigured>();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->display, 3u);
  EXPECT_EQ(r->flags.bits(), 0x10u);
}

class ProcessActorTest : public testing::SimDesktopTest {
 protected:
  std::pair<velmora::Sender<wm_controller::WmEvent>, velmora::Receiver<wm_controller::WmEvent>> wm =
      velmora::channel<wm_controller::WmEvent>();
  std::pair<velmora::Sender<spaces::Event>, velmora::Receiver<spaces::Event>> spaces =
      velmora::channel<spaces::Event>();
};

TEST_F(ProcessActorTest, LaunchFrontSwitchAndTermination) {
  process::ProcessActor actor(wm.first, spaces.first);
  AppSpec login;
  login.bundleId = "com.apple.loginwindow";
  const int lw = desk().launchApp(login);
  desk().activateApp(lw);
  desk().quitApp(lw);
  std::vector<std::string> names;
  for (auto& e : drain(wm.second)) names.emplace_back(wm_controller::event_name(e));
  // Quitting the front application brings the next regular one forward.
  EXPECT_EQ(names, (std::vector<std::string>{"AppLaunch", "AppGloballyActivated", "AppTerminated",
                                             "AppGloballyActivated"}));
  // The login window in front: the session resigns before the activation.
  auto sp = drain(spaces.second);
  ASSERT_FALSE(sp.empty());
  EXPECT_TRUE(sp.front().is<spaces::Event::SessionResignedActive>());
}

TEST_F(ProcessActorTest, ALaunchEventForAnExitedProcessReportsEmptyInformation) {
  const int pid = desk().launchApp({.bundleId = "com.example.brief"});
  velmora::platform::Psn psn;
  ASSERT_EQ(desk().getProcessForPid(pid, &psn), 0);
  desk().quitApp(pid);
  drain(wm.second);
  process::handle_carbon_event({velmora::platform::kCarbonClassApplication, process::kAppLaunched, psn}, wm.first,
                               spaces.first);
  auto got = drain(wm.second);
  ASSERT_EQ(got.size(), 1u);
  auto& launch = std::get<wm_controller::AppLaunch>(got[0]);
  EXPECT_EQ(launch.pid, pid);
  EXPECT_EQ(launch.info, sys::app::AppInfo{});
  EXPECT_EQ(launch.source, wm_controller::LaunchSource::Process);
  EXPECT_EQ(sink->count(fmt::format("Carbon event: failed to resolve NSRunningApplication for pid {}, falling back", pid)),
            1);
  // An event without a process serial number, or one nobody knows, is ignored.
  process::handle_carbon_event({velmora::platform::kCarbonClassApplication, process::kAppLaunched, std::nullopt},
                               wm.first, spaces.first);
  process::handle_carbon_event(
      {velmora::platform::kCarbonClassApplication, process::kAppLaunched, velmora::platform::Psn{9, 9}}, wm.first,
      spaces.first);
  EXPECT_TRUE(drain(wm.second).empty());
}

TEST_F(ProcessActorTest, AFailedListenerStopsStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        desk().failNext("InstallEventHandler", -50);
        process::ProcessActor actor(wm.first, spaces.first);
      },
      "Failed to create Carbon application event listener: InstallEventHandler failed: status=-50");
}

class DockObserverTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    sys::main_queue::set_main_loop(&loop);
  }
  void TearDown() override {
    sys::main_queue::set_main_loop(nullptr);
    SimDesktopTest::TearDown();
  }
  // The observer delivers on this thread's current loop.
  void pump() {
    auto& current = velmora::RunLoop::current();
    while (loop.run_once(velmora::Nanos(0)) || current.run_once(velmora::Nanos(0))) {
    }
  }
  std::vector<std::string> reactor_events() {
    std::vector<std::string> out;
    for (auto& e : drain(reactor.second)) out.emplace_back(reactor::event_name(e));
    return out;
  }
  int launch_dock() {
    AppSpec dock;
    dock.bundleId = "com.apple.dock";
    dock.activationPolicy = policy::prohibited;
    return desk().launchApp(dock);
  }
  velmora::FakeClock clock;
  velmora::RunLoop loop{clock};
  std::pair<velmora::Sender<reactor::Event>, velmora::Receiver<reactor::Event>> reactor =
      velmora::channel<reactor::Event>();
  std::pair<velmora::Sender<mission_control_observer::Request>, velmora::Receiver<mission_control_observer::Request>>
      requests = velmora::channel<mission_control_observer::Request>();
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(DockObserverTest, ReportsNativeMissionControlShownAndDismissed) {
  const int dock = launch_dock();
  mission_control_observer::NativeMissionControl mc(std::move(requests.second), reactor.first, active);
  mc.observe();
  ASSERT_TRUE(mc.observing());
  auto element = desk().axCreateApplication(dock);
  ASSERT_TRUE(velmora::platform::dockMissionControl(desk(), "all"));
  ASSERT_TRUE(velmora::platform::dockMissionControl(desk(), "desktop"));
  pump();
  EXPECT_TRUE(active->load());
  ASSERT_TRUE(velmora::platform::dockMissionControl(desk(), "exit"));
  pump();
  EXPECT_FALSE(active->load());
  EXPECT_EQ(reactor_events(), (std::vector<std::string>{"MissionControlNativeEntered", "MissionControlNativeEntered",
                                                        "MissionControlNativeExited"}));

  // Stopped while showing: inactive without an exit report.
  ASSERT_TRUE(velmora::platform::dockMissionControl(desk(), "front"));
  EXPECT_FALSE(velmora::platform::dockMissionControl(desk(), "sideways"));
  pump();
  reactor_events();
  mc.unobserve();
  EXPECT_FALSE(active->load());
  EXPECT_TRUE(reactor_events().empty());
  EXPECT_EQ(desk().axRegistrationCount(element, "AXExposeExit"), 0);
}

TEST_F(DockObserverTest, AMissingOrDoubledDockLeavesTheObserverOff) {
  for (int docks : {0, 2}) {
    for (int i = 0; i < docks; ++i) launch_dock();
    auto [tx, rx] = velmora::channel<mission_control_observer::Request>();
    mission_control_observer::NativeMissionControl mc(std::move(rx), reactor.first, active);
    mc.observe();
    EXPECT_FALSE(mc.observing()) << docks;
  }
  EXPECT_EQ(sink->count("Could not find the Dock process; Mission Control observer disabled"), 2);
}

TEST_F(DockObserverTest, UnknownDockNotificationsAreErrors) {
  mission_control_observer::NativeMissionControl::State state{reactor.first, active};
  state.on_notification("AXSomethingElse");
  EXPECT_TRUE(reactor_events().empty());
  EXPECT_EQ(sink->count("Unhandled notification from Dock"), 1);
}

}  // namespace
}  // namespace platform_actors_test
}  // namespace quarn_wm::actor
