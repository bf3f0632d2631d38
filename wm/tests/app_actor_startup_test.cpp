// The application actor's start, its rejections and retries, what it first
// reports, and which windows it admits.
#include <set>

#include "app_actor_support.hpp"

namespace quarn_wm::testing {
namespace app_actor_startup_test {
namespace {

using actor::app::app_thread_name;
using actor::app::kFirstCounterIndex;

TEST(AppThreadName, BundleAndPid) {
  EXPECT_EQ(app_thread_name({"com.example.Editor", "Editor"}, 812), "com.example.Editor(812)");
  EXPECT_EQ(app_thread_name({std::nullopt, "Editor"}, 812), "(812)");
}

TEST(WindowIdSet, RemoveAllForPidTakesOnlyThatProcess) {
  std::set<WindowId> windows{{5, 1}, {5, 9}, {7, 2}, {7, 40571}, {9, 3}, {-1, 4}};
  auto removed = quarn_protocol::remove_all_for_pid(windows, 7);
  EXPECT_EQ(removed, (std::set<WindowId>{{7, 2}, {7, 40571}}));
  EXPECT_EQ(windows, (std::set<WindowId>{{-1, 4}, {5, 1}, {5, 9}, {9, 3}}));
  EXPECT_TRUE(quarn_protocol::remove_all_for_pid(windows, 8).empty());
}

TEST(WindowIdDebugText, ReadsBackAsTheTableSays) {
  struct Case {
    const char* text;
    std::optional<WindowId> want;
  } cases[] = {
      {"WindowId { pid: 812, idx: 40571 }", WindowId{812, 40571}},
      {"WindowId { pid: -1, idx: 3 }", WindowId{-1, 3}},
      {"WindowId { pid: +7, idx: +9 }", WindowId{7, 9}},
      {"WindowId { pid: 2147483647, idx: 4294967295 }", WindowId{2147483647, 4294967295u}},
      {"WindowId { pid: 1, idx: 0 }", std::nullopt},
      {"WindowId { pid: -, idx: 3 }", std::nullopt},
      {"WindowId { pid: 1, idx: + }", std::nullopt},
      {"WindowId { pid: 1, idx: -3 }", std::nullopt},
      {"WindowId { pid: 1, idx: 3", std::nullopt},
      {"WindowId { pid: 1,  idx: 3 }", std::nullopt},
      {"WindowId {pid: 1, idx: 3 }", std::nullopt},
      {"WindowId { pid: 2147483648, idx: 3 }", std::nullopt},
      {"WindowId { pid: 1, idx: 4294967296 }", std::nullopt},
      {"WindowId { pid: 1 , idx: 3 }", std::nullopt},
      {"WindowId { pid: }", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = quarn_protocol::window_id_from_debug_text(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST_F(AppActorTest, LaunchReportsTheApplicationAndItsWindows) {
  auto app = app_spec();
  app.name = "Editor Pro";
  load({window_spec(40571), window_spec(40572, kPid, {900, 100, 400, 300})}, app, kPid);
  start(kPid, {"com.example.editor", std::nullopt});
  auto launched = take<Event::ApplicationLaunched>();
  ASSERT_TRUE(launched);
  EXPECT_EQ(launched->pid, kPid);
  EXPECT_EQ(launched->info.bundle_id, "com.example.editor");
  EXPECT_EQ(launched->info.localized_name, "Editor Pro");  // completed from the running application
  EXPECT_TRUE(launched->is_frontmost);
  EXPECT_TRUE(launched->handle.same_thread(handle));
  ASSERT_EQ(launched->visible_windows.size(), 2u);
  std::set<WindowId> ids;
  for (auto& [id, info] : launched->visible_windows) {
    ids.insert(id);
    EXPECT_TRUE(info.is_standard);
    EXPECT_TRUE(info.is_root);
    EXPECT_EQ(info.bundle_id, "com.example.editor");
  }
  EXPECT_EQ(ids, (std::set<WindowId>{wid(40571), wid(40572)}));
  EXPECT_EQ(launched->window_server_info.size(), 2u);
  ASSERT_TRUE(launched->main_window);
  EXPECT_TRUE(ids.count(*launched->main_window));
  // The thread carries its application's name in the logs.
  send(Request::WindowMaybeDestroyed{wid(40571)});
  ASSERT_TRUE(take<Event::WindowInventoryRefreshRequested>());
  auto got = log->find("Got request");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->thread, "com.example.editor(812)");
}

TEST_F(AppActorTest, RejectedApplicationsEndWithoutALaunch) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int pid;
    const char* message;
  } cases[] = {
      {"no running application", [] {}, 999, "Making NSRunningApplication failed; exiting app thread"},
      {"process information fails", [] { desk().failNext("GetProcessInformation", -600); }, kPid,
       "Could not get ProcessInfo; exiting app thread"},
      {"XPC service", [] {}, 813, "Filtering out XPC process"},
      {"no observer", [] { desk().failNext("AXObserverCreate", -25200); }, kPid,
       "Making observer failed; exiting app thread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = app_spec(813, "com.example.helper");
    service.processType = "XPC!";
    plat::Scenario sc;
    sc.apps = {app_spec(), service};
    desk().load(sc);
    c.arrange();
    auto [h, rx] = AppThreadHandle::channel();
    handle = h;
    requests_rx = std::move(rx);
    start(c.pid);
    EXPECT_TRUE(exited());
    EXPECT_FALSE(sent<Event::ApplicationLaunched>());
    EXPECT_EQ(log->count(c.message), 1);
  }
}

TEST_F(AppActorTest, OneFailedRegistrationEndsAnOrdinaryApplication) {
  load({window_spec(40571)});
  desk().failNext("AXObserverAddNotification", -25200, 1, "AXApplicationHidden");
  start();
  EXPECT_TRUE(exited());
  EXPECT_FALSE(sent<Event::ApplicationLaunched>());
  EXPECT_EQ(log->count("Watching app for AXApplicationHidden failed"), 1);
}

TEST_F(AppActorTest, AlreadyRegisteredCountsAsRegistered) {
  load({window_spec(40571)});
  desk().failNext("AXObserverAddNotification", -25209, 1, "AXMenuOpened");
  launch();
  EXPECT_EQ(log->count("Watching app for AXMenuOpened was already registered; continuing"), 1);
}

TEST_F(AppActorTest, ListedApplicationsRetryWithDoublingWaits) {
  load({window_spec(40571)}, app_spec(kPid, "com.jetbrains.intellij"));
  desk().failNext("AXObserverAddNotification", -25200, 3, "AXMainWindowChanged");
  start();
  auto attempts = [&] { return log->count("Watching app for AXMainWindowChanged failed"); };
  // Once n attempts are seen, whatever the actor does before time moves on.
  auto wait_attempts = [&](int n) {
    for (int i = 0; i < 200 && attempts() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(velmora::testing::settle(clock)) << "the actor did not settle";
    return attempts();
  };
  ASSERT_EQ(wait_attempts(1), 1);
  for (auto [wait, attempt] : {std::pair{20, 2}, std::pair{40, 3}}) {
    advance(std::chrono::milliseconds(wait - 1));
    EXPECT_EQ(attempts(), attempt - 1) << "retried before " << wait << " ms";
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(wait_attempts(attempt), attempt) << "no retry after " << wait << " ms";
  }
  advance(std::chrono::milliseconds(79));
  EXPECT_FALSE(sent<Event::ApplicationLaunched>());
  advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(take<Event::ApplicationLaunched>());
}

TEST_F(AppActorTest, ListedApplicationsGiveUpAfterSixtySeconds) {
  load({window_spec(40571)}, app_spec(kPid, "org.gnu.Emacs"));
  desk().failNext("AXObserverAddNotification", -25200, 1000, "AXWindowCreated");
  start();
  // Its loop exists once it has tried.
  for (int i = 0; i < 200 && log->count("Watching app for AXWindowCreated failed") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int s = 0; s < 55; s += 5) ASSERT_TRUE(advance(std::chrono::seconds(5))) << "gave up after " << s + 5 << " s";
  for (int i = 0; i < 4 && started; ++i) {
    if (!advance(std::chrono::seconds(5))) {
      EXPECT_TRUE(exited()) << "its loop ended, the actor did not";
    }
  }
  EXPECT_FALSE(started) << "still retrying after 75 s";
  EXPECT_FALSE(sent<Event::ApplicationLaunched>());
}

// Window admission: what each kind of window becomes.
struct AdmissionCase {
  const char* name;
  std::function<void(plat::AppSpec&, std::vector<plat::WindowSpec>&)> arrange;
  bool admitted;
  bool is_root = true;
  bool is_standard = true;
  std::function<void()> before_start = {};
};

TEST_F(AppActorTest, AdmissionAtStartUp) {
  const AdmissionCase cases[] = {
      {"standard window", [](auto&, auto&) {}, true},
      {"widget, any case", [](auto& a, auto&) { a.bundleId = "com.example.Clock.WIDGET"; }, false},
      {"widget in the middle", [](auto& a, auto&) { a.bundleId = "com.example.widget.clock"; }, false},
      {"app extension",
       [](auto& a, auto&) { a.bundleUrl = "file:///Applications/Editor.app/Contents/PlugIns/Share.appex/"; }, false},
      {"ordinary bundle URL", [](auto& a, auto&) { a.bundleUrl = "file:///Applications/Editor.app/"; }, true},
      {"menu", [](auto&, auto& w) { w[0].role = "AXMenu"; }, false},
      {"popover", [](auto&, auto& w) { w[0].role = "AXPopover"; }, false},
      {"dialog", [](auto&, auto& w) { w[0].subrole = "AXDialog"; }, true, true, false},
      {"ordered out", [](auto&, auto& w) { w[0].orderedIn = false; }, false},
      {"Chrome, neither standard nor resizable",
       [](auto& a, auto& w) {
         a.bundleId = "com.google.Chrome";
         w[0].subrole = "AXDialog";
         w[0].settable = false;
       },
       true, false, false},
      {"iTerm2 without a title element",
       [](auto& a, auto&) { a.bundleId = "com.googlecode.iterm2"; }, true, true, false},
      {"child of a 1-point window",
       [](auto&, auto& w) {
         w[0].subrole = "AXDialog";
         w[0].parentId = 40600;
         auto parent = window_spec(40600, kPid, {0, 0, 1, 1});
         parent.accessible = false;
         w.push_back(parent);
       },
       true, true, false},
      {"child of an ordinary window",
       [](auto&, auto& w) {
         w[0].subrole = "AXDialog";
         w[0].parentId = 40600;
         auto parent = window_spec(40600, kPid, {0, 0, 500, 500});
         parent.accessible = false;
         w.push_back(parent);
       },
       true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = app_spec();
    std::vector<plat::WindowSpec> windows{window_spec(40571)};
    c.arrange(app, windows);
    load(windows, app);
    auto [h, rx] = AppThreadHandle::channel();
    handle = h;
    requests_rx = std::move(rx);
    auto launched = launch();
    ASSERT_TRUE(launched);
    bool found = false;
    for (auto& [id, info] : launched->visible_windows) {
      if (id != wid(40571)) continue;
      found = true;
      EXPECT_EQ(info.is_root, c.is_root);
      EXPECT_EQ(info.is_standard, c.is_standard);
      EXPECT_EQ(info.path, app.bundleUrl);
    }
    EXPECT_EQ(found, c.admitted);
    stop();
  }
}

TEST_F(AppActorTest, DialogHoldingAMenuIsIgnored) {
  auto dialog = window_spec(40571);
  dialog.subrole = "AXDialog";
  auto menu = window_spec(40572);
  menu.role = "AXMenu";
  menu.accessible = false;
  load({dialog, menu});
  auto menu_element = desk().axWindowElement(40572);
  desk().setAttributeOverride(desk().axWindowElement(40571), "AXChildren",
                              plat::AxValue(plat::AxArray{plat::AxValue(menu_element)}));
  auto launched = launch();
  ASSERT_TRUE(launched);
  EXPECT_TRUE(launched->visible_windows.empty());
  EXPECT_EQ(log->count("Ignoring non-standard AX window"), 1);
}

TEST_F(AppActorTest, CreatedWindowsNeedAWindowServerRecordUnlessMinimised) {
  load({window_spec(40571)});
  launch();
  // The window server has no record of the next two windows.
  desk().failNext("SLSWindowQueryWindows", 1000, 2);
  auto hidden = window_spec(40580);
  hidden.minimized = true;
  desk().openWindow(hidden);
  auto created = take<Event::WindowCreated>();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->window, wid(40580));
  EXPECT_TRUE(created->info.is_minimized);
  desk().clearFailures();
  desk().failNext("SLSWindowQueryWindows", 1000, 1);
  desk().openWindow(window_spec(40581));
  settle(wid(40571));
  EXPECT_TRUE(all<Event::WindowCreated>().empty());
  EXPECT_GE(log->count("Ignoring AX window without a visible CG window"), 1);
}

// Windows without a window-server number take indices from a range of their
// own, so a later window whose number equals a counter value is still managed.
TEST_F(AppActorTest, CounterIndicesNeverCollideWithWindowServerNumbers) {
  load({window_spec(40571)});
  launch();
  desk().failNext("_AXUIElementGetWindow", -25200, 3);
  desk().openWindow(window_spec(2));
  auto first = take<Event::WindowCreated>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->window, wid(kFirstCounterIndex));
  EXPECT_FALSE(first->info.sys_id);
  desk().openWindow(window_spec(1));
  auto second = take<Event::WindowCreated>([](auto& e) { return e.window.idx == 1; });
  ASSERT_TRUE(second) << "a window numbered 1 was refused";
  EXPECT_EQ(log->count("Window already registered; skipping duplicate"), 0);
}

}  // namespace
}  // namespace app_actor_startup_test
}  // namespace quarn_wm::testing
