#include <gtest/gtest.h>

#include <vector>

#include "actor/wm_event.hpp"
#include "sim_fixture.hpp"
#include "sys/app.hpp"
#include "sys/carbon.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::sys {
namespace app_observer_test {
namespace {

using app::AppInfo;
using velmora::platform::policy::accessory;
using velmora::platform::policy::regular;

class AppObserverTest : public testing::SimDesktopTest {
 protected:
  void TearDown() override {
    for (auto& a : desk().apps()) app::remove_application_observer(a.pid);
    app::clear_default_launch_callback();
    SimDesktopTest::TearDown();
  }
  // Installs a default callback that records each launch and, with `inspect`,
  // whether the observation was already removed when it was called (only
  // where the call does not run under the registry's lock, which a launch
  // callback must never take).
  void install_recorder(bool inspect = false) {
    app::set_default_launch_callback([this, inspect](int32_t pid, AppInfo info) {
      bool observing = false;
      if (inspect)
        if (auto o = app::application_observer(pid))
          observing = o->observing_activation_policy() || o->observing_finished_launching();
      launches.push_back({pid, info, observing});
    });
  }
  struct Launch {
    int32_t pid;
    AppInfo info;
    bool still_observing;
  };
  std::vector<Launch> launches;
};

TEST_F(AppObserverTest, AccessoryAppIsWatchedUntilItBecomesRegular) {
  int helper = desk().launchApp({.pid = 900, .bundleId = "com.example.helper", .name = "Helper",
                                 .activationPolicy = accessory});
  install_recorder(true);
  auto listed = app::running_apps();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, 812);
  EXPECT_EQ(listed[0].second, (AppInfo{"com.example.editor", "Editor"}));
  auto obs = app::application_observer(helper);
  ASSERT_TRUE(obs);
  EXPECT_TRUE(obs->observing_activation_policy());
  EXPECT_TRUE(launches.empty());

  desk().setActivationPolicy(helper, regular);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].pid, helper);
  EXPECT_EQ(launches[0].info, (AppInfo{"com.example.helper", "Helper"}));
  EXPECT_FALSE(launches[0].still_observing);  // removed before the call
  // Reported once only, and the observer stays registered until removed.
  desk().setActivationPolicy(helper, accessory);
  desk().setActivationPolicy(helper, regular);
  app::running_apps();
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_EQ(app::application_observer_count(), 1u);
  app::remove_application_observer(helper);
  EXPECT_EQ(app::application_observer_count(), 0u);
}

TEST_F(AppObserverTest, ReleasingRemovesOnlyTheObservationsItInstalled) {
  install_recorder();
  struct Case {
    bool policy, finished;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  int pid = 901;
  for (const Case& c : cases) {
    // Accessory and still launching: a change of either would be reported.
    int helper = desk().launchApp({.pid = pid++, .bundleId = "com.example.helper", .name = "Helper",
                                   .activationPolicy = accessory, .finishedLaunching = false});
    {
      auto observer = app::ApplicationObserver::create(helper, *desk().runningApplication(helper), AppInfo{},
                                                       app::default_launch_callback());
      if (c.policy) observer->observe_activation_policy();
      if (c.finished) observer->observe_finished_launching();
      EXPECT_EQ(observer->observing_activation_policy(), c.policy);
      EXPECT_EQ(observer->observing_finished_launching(), c.finished);
    }
    // Released: whatever it had installed is gone, so nothing reaches it.
    desk().setActivationPolicy(helper, regular);
    desk().finishLaunching(helper);
    EXPECT_TRUE(launches.empty()) << c.policy << c.finished;
  }
}

TEST_F(AppObserverTest, ListingAndFilters) {
  desk().launchApp({.pid = 77, .bundleId = std::string(app::kLoginWindowBundleId), .activationPolicy = 2});
  desk().launchApp({.pid = 78, .name = "No bundle"});
  auto all = app::running_apps();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].first, 77);  // the login window whatever its policy
  EXPECT_EQ(all[2].second.bundle_id, std::nullopt);
  auto filtered = app::running_apps("example");
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].first, 812);
  EXPECT_TRUE(app::is_bundle_running("com.example.editor"));
  EXPECT_FALSE(app::is_bundle_running("com.example"));
  // Without a default callback nothing is ever observed.
  desk().launchApp({.pid = 79, .activationPolicy = accessory});
  app::running_apps();
  EXPECT_EQ(app::application_observer_count(), 0u);
  EXPECT_EQ(AppInfo({"a", std::nullopt}).debug_text(), "AppInfo { bundle_id: Some(\"a\"), localized_name: None }");
}

TEST_F(AppObserverTest, RegularAppReportsDuringRegistration) {
  install_recorder();
  auto a = *desk().runningApplication(812);
  app::ensure_activation_policy_observer(812, a, AppInfo::from(a));
  app::ensure_activation_policy_observer(812, a, AppInfo::from(a));  // one observer, one observation
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].pid, 812);
  EXPECT_EQ(app::application_observer_count(), 1u);
  EXPECT_FALSE(app::application_observer(812)->observing_activation_policy());
}

TEST_F(AppObserverTest, FinishedLaunchingCallbacks) {
  install_recorder();
  // Already finished: the given callback at once, nothing registered.
  std::vector<int32_t> own;
  auto finished = *desk().runningApplication(812);
  app::ensure_finished_launching_observer(812, finished, AppInfo::from(finished),
                                          [&](int32_t pid, AppInfo) { own.push_back(pid); });
  EXPECT_EQ(own, std::vector<int32_t>{812});
  EXPECT_EQ(app::application_observer_count(), 0u);
  // Still launching: the given callback once it has finished, in place of the default.
  int late = desk().launchApp({.pid = 901, .finishedLaunching = false});
  auto starting = *desk().runningApplication(late);
  app::ensure_finished_launching_observer(late, starting, AppInfo::from(starting),
                                          [&](int32_t pid, AppInfo) { own.push_back(pid); });
  EXPECT_TRUE(app::application_observer(late)->observing_finished_launching());
  desk().finishLaunching(late);
  EXPECT_EQ(own, (std::vector<int32_t>{812, late}));
  EXPECT_TRUE(launches.empty());
  // Without a callback of its own the default one reports it.
  int other = desk().launchApp({.pid = 902, .finishedLaunching = false});
  auto o = *desk().runningApplication(other);
  app::ensure_finished_launching_observer(other, o, AppInfo::from(o));
  desk().finishLaunching(other);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].pid, other);
}

TEST_F(AppObserverTest, LaunchCallbackFeedsTheControllerInbox) {
  auto [tx, rx] = velmora::channel<actor::wm_controller::WmEvent>();
  app::set_default_launch_callback(actor::wm_controller::launch_callback(tx));
  int helper = desk().launchApp({.pid = 903, .bundleId = "com.example.later", .activationPolicy = accessory});
  app::running_apps();
  desk().setActivationPolicy(helper, regular);
  auto env = rx.try_recv();
  ASSERT_TRUE(env);
  auto& launch = std::get<actor::wm_controller::AppLaunch>(env->message);
  EXPECT_EQ(launch.pid, helper);
  EXPECT_EQ(launch.info.bundle_id, "com.example.later");
  EXPECT_EQ(launch.source, actor::wm_controller::LaunchSource::Process);
}

TEST_F(AppObserverTest, CarbonListener) {
  std::vector<std::pair<uint32_t, int>> events;
  {
    auto listener = carbon::CarbonListener::install_impl(
        carbon::Target::application(),
        {{velmora::platform::kCarbonClassApplication, 5}, {velmora::platform::kCarbonClassApplication, 6}},
        [&](const carbon::CarbonEvent& e) {
          int pid = 0;
          if (e.psn) desk().getProcessPid(*e.psn, &pid);
          events.emplace_back(e.kind, pid);
          return 0;
        });
    ASSERT_TRUE(listener);
    int pid = desk().launchApp({.pid = 904});
    desk().activateApp(pid);  // kind 7: not listened to
    desk().quitApp(pid);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::pair<uint32_t, int>{5, 904}));
    EXPECT_EQ(events[1].first, 6u);
    ASSERT_TRUE(listener->remove());
    EXPECT_FALSE(listener->installed());
  }
  desk().launchApp({});
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(carbon::CarbonListener::install_impl(carbon::Target::raw(nullptr), {}, nullptr).error(),
            "Target::Raw was null");
  desk().failNext("InstallEventHandler", -9860);
  EXPECT_EQ(carbon::CarbonListener::install_impl(carbon::Target::application(), {}, nullptr).error(),
            "InstallEventHandler failed: status=-9860");
  auto listener = carbon::CarbonListener::install_impl(carbon::Target::application(), {}, nullptr);
  desk().failNext("RemoveEventHandler", -9876);
  EXPECT_EQ(listener->remove().error(), "RemoveEventHandler failed: status=-9876");
  EXPECT_TRUE(listener->installed());  // left as it was
}

}  // namespace
}  // namespace app_observer_test
}  // namespace quarn_wm::sys
