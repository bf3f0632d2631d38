// Window discovery: an application's windows entering the model and being
// tiled, a snapshot that drops a window, a window back under a new id, the
// refresh of known windows, the main window's focus, the stale cleanup's
// two-source rule, the manageability heuristic and the rules' workspaces.
#include <algorithm>

#include "actor/drag/drag_motion.hpp"
#include "model/workspace_assignment.hpp"
#include "reactor_discovery_world.hpp"

namespace reactor_test {
namespace reactor_discovery_test {
namespace {

using quarn_wm::config::AppWorkspaceRule;
using quarn_wm::model::AppRuleEngine;
using quarn_wm::model::RecordedWindowInfo;
using quarn_wm::model::RuleAssignmentRequest;
using quarn_wm::model::Unmanaged;
using quarn_wm::model::VirtualWorkspaceId;
using quarn_wm::model::WorkspaceError;
using quarn_protocol::WorkspaceSelector;

class Discovery : public DiscoveryWorld {
 protected:
  void SetUp() override {
    DiscoveryWorld::SetUp();
    run_app(501);
  }

  // Three windows on space 7, launched and tiled; the events of the launch consumed.
  std::vector<Described> launched_three(FakeApp*& app) {
    show({screen(0, 0, 1440, 900, 7, "UUID-A")});
    std::vector<Described> ws = {open(501, 1, {0, 0, 700, 500}), open(501, 2, {50, 50, 700, 500}),
                                 open(501, 3, {90, 90, 700, 500})};
    app = &launch_with(501, ws);
    layout_events();
    return ws;
  }

  // After a layout pass the last frames asked of the windows tile them as the workspace's layout does.
  void expect_tiled(FakeApp& app, std::vector<WindowId> windows) {
    reactor().update_layout(false, false, std::nullopt);
    auto frames = engine_frames(space(7), {0, 0, 1440, 900});
    ASSERT_EQ(frames.size(), windows.size());
    auto& sent = requested(app);
    for (auto& [w, f] : frames) {
      EXPECT_NE(std::find(windows.begin(), windows.end(), w), windows.end()) << text(w);
      ASSERT_TRUE(sent.contains(w)) << text(w);
      EXPECT_EQ(sent[w], whole_point_frame(f)) << text(w);
    }
  }
};

TEST_F(Discovery, LaunchTilesItsWindowsInOrder) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  layout_events();
  std::vector<Described> ws = {open(501, 3, {90, 90, 700, 500}), open(501, 1, {0, 0, 700, 500}),
                               open(501, 2, {50, 50, 700, 500})};
  FakeApp& app = launch_with(501, ws);
  EXPECT_EQ(layout_events({"WindowObserved", "WindowDiscoveryCompleted"}),
            (std::vector<std::string>{observed(7, win(501, 1)), observed(7, win(501, 2)), observed(7, win(501, 3)),
                                      "WindowDiscoveryCompleted(pid 501, 1 native spaces)"}));
  for (auto& [w, info] : ws) {
    EXPECT_TRUE(known(w));
    EXPECT_EQ(reactor().window_store.windows.at(w).workspace->space, space(7));
  }
  expect_tiled(app, {win(501, 1), win(501, 2), win(501, 3)});
}

TEST_F(Discovery, SnapshotRemovesOnlyWindowsTheWindowServerNoLongerShows) {
  FakeApp* app = nullptr;
  auto ws = launched_three(app);
  // Window 2 is closed; window 3 is merely missing from the snapshot.
  desk().closeWindow(ws[1].second.sys_id->value);
  discover(501, {ws[0]});
  EXPECT_EQ(layout_events({"WindowRemoved"}), (std::vector<std::string>{removed(win(501, 2))}));
  EXPECT_FALSE(known(win(501, 2)));
  EXPECT_TRUE(known(win(501, 3)));
  expect_tiled(*app, {win(501, 1), win(501, 3)});
}

TEST_F(Discovery, WindowBackUnderNewIdKeepsItsPlace) {
  FakeApp* app = nullptr;
  auto ws = launched_three(app);
  Reactor& r = reactor();
  const auto before = r.window_store.windows.at(win(501, 2)).workspace;
  Described again = ws[1];
  again.first = win(501, 9);
  discover(501, {ws[0], again, ws[2]});
  const auto events = layout_events();
  EXPECT_NE(std::find(events.begin(), events.end(), removed_keeping_floating(win(501, 2))), events.end());
  EXPECT_FALSE(r.window_store.windows.contains(win(501, 2)));
  ASSERT_TRUE(known(win(501, 9)));
  EXPECT_EQ(r.window_store.windows.at(win(501, 9)).workspace, before);
  EXPECT_EQ(r.window_store.tracked_window_id(*ws[1].second.sys_id), win(501, 9));
  // The frame asked under the old id is still in flight for the same window-server window.
  auto& sent = requested(*app);
  ASSERT_TRUE(sent.contains(win(501, 2)));
  sent[win(501, 9)] = sent[win(501, 2)];
  expect_tiled(*app, {win(501, 1), win(501, 9), win(501, 3)});
}

TEST_F(Discovery, KnownWindowsFollowTheReport) {
  FakeApp* app = nullptr;
  auto ws = launched_three(app);
  Reactor& r = reactor();
  const CGRect kept = recorded(win(501, 1));

  // A 0 × 0 frame keeps the stored one; a minimized report runs the
  // minimized routine alone; a window no longer standard leaves the layout.
  // The others are reported where they are.
  Described zero = ws[0], minimized = ws[1], dialog = ws[2];
  minimized.second.frame = recorded(win(501, 2));
  dialog.second.frame = recorded(win(501, 3));
  zero.second.frame = {0, 0, 0, 0};
  zero.second.title = "Renamed";
  minimized.second.is_minimized = true;
  dialog.second.is_standard = false;
  discover(501, {zero, minimized, dialog});

  // The 0 x 0 report is not taken; the window then takes the room the
  // minimized one and the dialog left.
  EXPECT_EQ(recorded(win(501, 1)).height, kept.height);
  EXPECT_GT(recorded(win(501, 1)).width, kept.width);
  EXPECT_EQ(r.window_store.windows.at(win(501, 1)).info->info.title, "Renamed");
  EXPECT_TRUE(r.window_store.windows.at(win(501, 2)).info->info.is_minimized);
  EXPECT_EQ(layout_events({"WindowRemoved", "WindowObserved"}),
            (std::vector<std::string>{removed(win(501, 2)), removed(win(501, 3)), observed(7, win(501, 1)),
                                      removed(win(501, 3))}));  // still placed when its turn came
  const auto lines = logged("Window minimize state reconciled from discovery");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "wid"), text(win(501, 2)));
  EXPECT_EQ(field(lines[0], "was_minimized"), "false");
  EXPECT_EQ(field(lines[0], "is_minimized"), "true");

  // Reported again unchanged: the dialog stays out, nothing is removed twice.
  discover(501, {zero, minimized, dialog});
  EXPECT_EQ(layout_events({"WindowRemoved"}), std::vector<std::string>{});
}

// Frame reports are held back while the displays change: an inventory that
// finds a window elsewhere than the reactor last saw it puts it back in its
// place, and leaves the windows that are in place alone.
TEST_F(Discovery, AWindowFoundAwayFromItsPlaceIsLaidOutAgain) {
  FakeApp* app = nullptr;
  std::vector<Described> ws = launched_three(app);
  Reactor& r = reactor();
  r.update_layout(false, false, std::nullopt);
  for (auto& [w, f] : requested(*app)) {  // the application did as it was asked
    r.window_store.windows.at(w).info->frame = f;
    r.tx_store.clear_target(*r.window_store.windows.at(w).info->info.sys_id);
  }
  forget_requested(*app);
  std::map<WindowId, CGRect, quarn_wm::model::WindowIdLess> placed;
  for (Described& w : ws) w.second.frame = placed[w.first] = recorded(w.first);

  discover(501, ws);
  EXPECT_TRUE(requested(*app).empty()) << "every window where it belongs";

  ws[0].second.frame = {0, 0, 1440, 900};
  discover(501, ws);
  auto& sent = requested(*app);
  EXPECT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent.contains(ws[0].first));
  EXPECT_EQ(sent[ws[0].first], whole_point_frame(placed[ws[0].first]));
}

// A window the window server moves to a space not shown: the application's
// report, taken after the move, and the window server's word of it reach the
// reactor in either order, and either way the space it left tiles without it.
class MovedToAHiddenSpace : public Discovery, public ::testing::WithParamInterface<bool> {};

TEST_P(MovedToAHiddenSpace, LeavesTheLayoutOfTheSpaceItLeft) {
  const bool report_first = GetParam();
  FakeApp* app = nullptr;
  std::vector<Described> ws = launched_three(app);
  const WindowServerId moved = *ws[2].second.sys_id;
  ASSERT_TRUE(desk().moveWindowToSpaces(moved.value, {8}));
  auto appears = [&] { reactor().process_event(Event::WindowServerAppeared{moved, space(8), SpaceKind::User}); };
  if (!report_first) appears();
  discover(501, ws);
  if (report_first) appears();
  EXPECT_EQ(reactor().window_store.windows.at(ws[2].first).workspace->space, space(8));
  expect_tiled(*app, {ws[0].first, ws[1].first});
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, MovedToAHiddenSpace, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReportFirst" : "WindowServerFirst"; });

TEST_F(Discovery, NoActivatedSpaceObservesNothing) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  reactor().activated_spaces.clear();
  layout_events();
  launch_with(501, {open(501, 1)});
  EXPECT_EQ(layout_events({"WindowObserved", "WindowDiscoveryCompleted"}),
            std::vector<std::string>{"WindowDiscoveryCompleted(pid 501, 0 native spaces)"});
  EXPECT_TRUE(known(win(501, 1)));
}

TEST_F(Discovery, ApplicationWithoutWindowsCompletesNothing) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  launch_with(501, {});
  EXPECT_EQ(layout_events({"WindowDiscoveryCompleted"}), std::vector<std::string>{});
}

TEST_F(Discovery, MainWindowTakesFocusOnlyOnTheActiveSpace) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  auto w1 = open(501, 1), w2 = open(501, 2);
  launch_with(501, {w1});
  layout_events();
  focus(win(501, 1));
  const std::string focused = "WindowFocused(SpaceId(7), " + text(win(501, 1)) + ")";

  // Nothing new: the main window takes the focus.
  discover(501, {w1});
  EXPECT_EQ(layout_events({"WindowFocused"}), std::vector<std::string>{focused});
  // A new manageable window that is not the main window: no focus.
  discover(501, {w1, w2});
  EXPECT_EQ(layout_events({"WindowFocused"}), std::vector<std::string>{});
  // The main window's space is not the current active one: no focus.
  r.space_state.active_spaces.clear();
  r.activated_spaces.clear();
  discover(501, {w1, w2});
  EXPECT_EQ(layout_events({"WindowFocused"}), std::vector<std::string>{});
}

// ---- stale cleanup ----

class StaleCleanup : public DiscoveryWorld {
 protected:
  // A window of a fresh application the reactor knows on space 7; the
  // snapshot that follows does not list it.
  Described known_window(Pid pid, velmora::platform::WindowSpec spec = {}) {
    run_app(pid);
    launch(pid);
    Described w = open(pid, 1, {100, 100, 800, 600}, spec);
    add_window(w.first, *w.second.sys_id, space(7));
    return w;
  }
  void cache(WindowServerId id, Pid pid, CGRect frame, int layer = 0) {
    WindowServerInfo info;
    info.id = id;
    info.pid = pid;
    info.frame = frame;
    info.layer = layer;
    reactor().window_store.window_server_record_mut(id).info = info;
  }
  // How many of `n` injected failures of `call` are still pending.
  int left(const std::string& call, int n) {
    int remaining = 0;
    while (desk().takeFailure(call)) ++remaining;
    EXPECT_LE(remaining, n);
    return remaining;
  }
};

TEST_F(StaleCleanup, OnlyWindowsBothSourcesCallGoneLeave) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  struct Case {
    const char* name;
    std::function<std::vector<WindowId>(Pid, Described&)> arrange;  // the snapshot's known-visible ids
    bool removed;
  };
  velmora::platform::WindowSpec invisible;
  invisible.alpha = 0.0f;
  const std::vector<Case> cases = {
      {"closed", [&](Pid, Described& w) { desk().closeWindow(w.second.sys_id->value); return std::vector<WindowId>{}; }, true},
      {"still open", [&](Pid, Described&) { return std::vector<WindowId>{}; }, false},
      {"known visible", [&](Pid, Described& w) { desk().closeWindow(w.second.sys_id->value); return std::vector<WindowId>{w.first}; }, false},
      {"minimized", [&](Pid, Described& w) {
         desk().closeWindow(w.second.sys_id->value);
         reactor().window_store.windows.at(w.first).info->info.is_minimized = true;
         return std::vector<WindowId>{}; }, false},
      {"no window-server id", [&](Pid, Described& w) {
         desk().closeWindow(w.second.sys_id->value);
         reactor().window_store.remove_window_server_state(*w.second.sys_id);
         return std::vector<WindowId>{}; }, false},
      {"on an inactive space", [&](Pid, Described& w) {
         desk().closeWindow(w.second.sys_id->value);
         auto& store = reactor().layout_engine.virtual_workspace_manager;
         store.ensure_space_workspaces(space(9));
         reactor().window_store.assign_window_to_workspace(w.first, {*store.active_workspace(space(9)), space(9)});
         return std::vector<WindowId>{}; }, false},
      {"1 x 1 point frame", [&](Pid pid, Described& w) { cache(*w.second.sys_id, pid, {5, 5, 1, 1}); return std::vector<WindowId>{}; }, true},
      {"2 x 2 point frame", [&](Pid pid, Described& w) { cache(*w.second.sys_id, pid, {5, 5, 2, 2}); return std::vector<WindowId>{}; }, false},
      {"another layer", [&](Pid pid, Described& w) { cache(*w.second.sys_id, pid, {5, 5, 800, 600}, 3); return std::vector<WindowId>{}; }, true},
      {"ordered out", [&](Pid, Described& w) { desk().setWindowOrderedIn(w.second.sys_id->value, false); return std::vector<WindowId>{}; }, true},
      {"query failed alone", [&](Pid pid, Described& w) {
         cache(*w.second.sys_id, pid, {5, 5, 800, 600});
         desk().closeWindow(w.second.sys_id->value);
         desk().failNext("SLSWindowQueryWindows", -1);
         return std::vector<WindowId>{}; }, false},
  };
  Pid pid = 600;
  for (const Case& c : cases) {
    ++pid;
    Described w = known_window(pid);
    std::vector<WindowId> visible = c.arrange(pid, w);
    discover(pid, {}, visible);
    EXPECT_EQ(!known(w.first), c.removed) << c.name;
    desk().clearFailures();
  }

  // A window the window server cannot describe (neither cached nor read) stays.
  ++pid;
  Described unreadable = known_window(pid, invisible);
  discover(pid, {});
  EXPECT_TRUE(known(unreadable.first));
  EXPECT_FALSE(logged("Skipping stale cleanup for window without server info").empty());
}

TEST_F(StaleCleanup, ReportedWindowServerIdProtectsItsBoundWindow) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Described w = known_window(700);
  // The snapshot lists the same window-server window under another id, and
  // the stored id without a window-server id: neither makes it a candidate
  // the window server could remove.
  desk().setWindowOrderedIn(w.second.sys_id->value, false);
  Described renamed = w;
  renamed.first = win(700, 5);
  discover(700, {renamed});
  EXPECT_TRUE(known(win(700, 5)));
  EXPECT_EQ(layout_events({"WindowRemoved"}), std::vector<std::string>{});
}

TEST_F(StaleCleanup, NothingIsRemovedWhileThePictureIsUnsettled) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  const std::vector<std::pair<const char*, std::function<void(bool)>>> flags = {
      {"drag", [&](bool on) { if (on) reactor().drag_state.emplace(); else reactor().drag_state.reset(); }},
      {"Mission Control", [&](bool on) { reactor().mission_control_active = on; }},
      {"no space known", [&](bool on) { reactor().no_screen_has_space = on; }},
  };
  Pid pid = 800;
  for (const auto& [name, set] : flags) {
    Described w = known_window(++pid);
    desk().closeWindow(w.second.sys_id->value);
    set(true);
    discover(pid, {});
    set(false);
    EXPECT_TRUE(known(w.first)) << name;
  }
}

TEST_F(StaleCleanup, CompleteSnapshotAsksTheWindowServerNothing) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  run_app(501);
  auto w1 = open(501, 1), w2 = open(501, 2);
  launch_with(501, {w1, w2});
  desk().failNext("SLSWindowIsOrderedIn", -1, 50);
  discover(501, {w1, w2});
  EXPECT_EQ(left("SLSWindowIsOrderedIn", 50), 50);
  // Without window 2 in the snapshot it is asked about once.
  desk().failNext("SLSWindowIsOrderedIn", -1, 50);
  discover(501, {w1});
  EXPECT_EQ(left("SLSWindowIsOrderedIn", 50), 49);
  EXPECT_TRUE(known(win(501, 2)));  // a failed query removes nothing
}

// ---- manageability ----

class Manageability : public DiscoveryWorld {};

TEST_F(Manageability, HeuristicAndOverride) {
  run_app(501);
  velmora::platform::WindowSpec level3, sticky;
  level3.level = 3;
  sticky.spaces = {7, 8};
  Described plain = open(501, 1), raised = open(501, 2, {100, 100, 800, 600}, level3),
            everywhere = open(501, 3, {100, 100, 800, 600}, sticky);
  const auto ib = [&](WindowInfo i, double w, double h) {
    i.ax_subrole = "AXDialog";
    i.is_standard = false;
    i.path = "file:///Applications/IBKR%20Desktop.app/";
    i.bundle_id = "com.install4j.1234-5678";
    i.frame = {0, 0, w, h};
    return i;
  };
  struct Case {
    const char* name;
    WindowInfo info;
    std::optional<bool> override_flag;
    bool cached_layer3 = false;
    bool manageable;
  };
  WindowInfo no_id = plain.second;
  no_id.sys_id.reset();
  WindowInfo sheet = plain.second, not_root = plain.second, nonstandard = plain.second, minimized = plain.second;
  sheet.ax_role = "AXSheet";
  not_root.is_root = false;
  nonstandard.is_standard = false;
  minimized.is_minimized = true;
  WindowInfo upper = ib(raised.second, 1280, 800), short_prefix = ib(raised.second, 1280, 800),
             zulu = ib(raised.second, 1280, 800), limited = ib(raised.second, 950, 800);
  upper.path = "/Applications/ibkr DESKTOP.app";
  short_prefix.bundle_id = "com.install4j";
  zulu.bundle_id = "com.azul.zulu.java";
  limited.max_size = velmora::platform::Size{1300, 800};
  const std::vector<Case> cases = {
      {"standard root window", plain.second, std::nullopt, false, true},
      {"without window-server id", no_id, std::nullopt, false, true},
      {"sheet", sheet, std::nullopt, false, false},
      {"not a root window", not_root, std::nullopt, false, false},
      {"not standard", nonstandard, std::nullopt, false, false},
      {"level 3", raised.second, std::nullopt, false, false},
      {"cached layer 3, level 0", plain.second, std::nullopt, true, false},
      {"sticky", everywhere.second, std::nullopt, false, false},
      // The quirk: large enough dialogs of the application skip the layer and level tests.
      {"quirk at 1280 x 800", ib(raised.second, 1280, 800), std::nullopt, false, true},
      {"quirk at 950 x 800", ib(raised.second, 950, 800), std::nullopt, false, false},
      {"quirk at 1100 x 800 (minimum width from the frame)", ib(raised.second, 1100, 800), std::nullopt, false, true},
      {"quirk by its maximum width", limited, std::nullopt, false, true},
      {"quirk, any letter case and a plain space", upper, std::nullopt, false, true},
      {"quirk, 13-character prefix", short_prefix, std::nullopt, false, false},
      {"quirk, Zulu launcher", zulu, std::nullopt, false, true},
      {"quirk, sticky", ib(everywhere.second, 1280, 800), std::nullopt, false, false},
      {"override on", nonstandard, true, false, true},
      {"override off", plain.second, false, false, false},
      {"minimized, override on", minimized, true, false, false},
  };
  Reactor& r = reactor();
  for (const Case& c : cases) {
    const WindowId w = win(501, 40);
    r.window_store.windows[w].info = RecordedWindowInfo{c.info, c.info.frame, !c.manageable, c.override_flag};
    r.window_store.window_server_records.clear();
    if (c.cached_layer3) {
      WindowServerInfo cached;
      cached.id = *c.info.sys_id;
      cached.layer = 3;
      r.window_store.window_server_record_mut(cached.id).info = cached;
    }
    const auto change = r.refresh_window_manageability(w);
    ASSERT_TRUE(change) << c.name;
    EXPECT_EQ(change->after, c.manageable) << c.name;
    if (c.info.is_minimized) {
      EXPECT_FALSE(change->before) << c.name;
      EXPECT_EQ(r.window_store.windows.at(w).info->manageable_override, c.override_flag) << c.name;
    }
  }
  EXPECT_FALSE(r.refresh_window_manageability(win(501, 41)));
}

// ---- workspace assignment ----

class Assignment : public DiscoveryWorld {
 protected:
  void SetUp() override {
    DiscoveryWorld::SetUp();
    config.virtual_workspaces.default_workspace_count = 5;
    config.virtual_workspaces.workspace_names = {"One", "Mail", "Three", "Four", "Five"};
  }
  void rules(std::vector<AppWorkspaceRule> list) { reactor().layout_engine.app_rules = AppRuleEngine(list); }
  static AppWorkspaceRule rule(std::optional<WorkspaceSelector> workspace) {
    AppWorkspaceRule r;
    r.app_id = "com.example.mail";
    r.workspace = std::move(workspace);
    return r;
  }
  // A known, manageable window of 501 on space 7 without an assignment.
  WindowId window(std::uint32_t idx, std::string title = "Inbox") {
    WindowInfo info;
    info.title = std::move(title);
    info.is_standard = info.is_root = true;
    info.frame = {0, 0, 640, 480};
    const WindowId w = win(501, idx);
    reactor().window_store.windows[w].info = RecordedWindowInfo{info, info.frame, true, std::nullopt};
    return w;
  }
  auto assign(WindowId w, bool title_changed = false) {
    return quarn_wm::model::assign_window_from_rules(
        reactor().layout_engine, reactor().window_store,
        RuleAssignmentRequest{w, space(7), "com.example.mail", "Mail", std::nullopt, std::nullopt, std::nullopt,
                              title_changed});
  }
  std::vector<VirtualWorkspaceId> order() {
    auto& store = reactor().layout_engine.virtual_workspace_manager;
    store.ensure_space_workspaces(space(7));
    return store.space_workspaces(space(7));
  }
  VirtualWorkspaceId active() {
    return *reactor().layout_engine.virtual_workspace_manager.ensure_active_workspace(space(7));
  }
  std::optional<VirtualWorkspaceId> placed(WindowId w) {
    auto& rec = reactor().window_store.windows.at(w);
    return rec.workspace ? std::optional(rec.workspace->workspace) : std::nullopt;
  }
};

TEST_F(Assignment, RuleWorkspaceByIndexAndExactName) {
  struct Case {
    const char* name;
    WorkspaceSelector selector;
    std::optional<std::size_t> position;  // none: the active workspace, with the WARN
  };
  const std::vector<Case> cases = {
      {"index 2", WorkspaceSelector::index(2), 2},
      {"index 7", WorkspaceSelector::index(7), std::nullopt},
      {"exact name", WorkspaceSelector::name("Mail"), 1},
      {"name in another case", WorkspaceSelector::name("mail"), std::nullopt},
  };
  std::uint32_t idx = 0;
  for (const Case& c : cases) {
    rules({rule(c.selector)});
    const WindowId w = window(++idx);
    const std::size_t warned = logged("App rule workspace was not found; preserving assignment").size();
    auto result = assign(w);
    ASSERT_TRUE(result) << c.name;
    const auto* effects = std::get_if<quarn_wm::layout::AppRuleEffects>(&*result);
    ASSERT_TRUE(effects) << c.name;
    const VirtualWorkspaceId want = c.position ? order()[*c.position] : active();
    EXPECT_EQ(effects->workspace_id, want) << c.name;
    EXPECT_EQ(placed(w), want) << c.name;
    EXPECT_EQ(logged("App rule workspace was not found; preserving assignment").size(), warned + (c.position ? 0 : 1))
        << c.name;
  }
}

TEST_F(Assignment, ExistingAssignmentMovesOnlyOnTitleChange) {
  const WindowId w = window(1);
  rules({});
  ASSERT_TRUE(assign(w));
  EXPECT_EQ(placed(w), active());
  AppWorkspaceRule titled = rule(WorkspaceSelector::index(3));
  titled.title_substring = "Inbox";
  rules({titled});
  ASSERT_TRUE(assign(w));
  EXPECT_EQ(placed(w), active());
  ASSERT_TRUE(assign(w, true));
  EXPECT_EQ(placed(w), order()[3]);
}

// With auto_assign_windows off the rules send no window to a workspace: the
// window goes to the active one, and the rule's other effects still hold. A
// new configuration turns it back on.
TEST_F(Assignment, AutoAssignOffKeepsWindowsOnTheActiveWorkspace) {
  config.virtual_workspaces.auto_assign_windows = false;
  Reactor& r = reactor();
  AppWorkspaceRule sending = rule(WorkspaceSelector::index(2));
  sending.floating = true;
  rules({sending});
  const WindowId w = window(1);
  auto kept = assign(w);
  ASSERT_TRUE(kept);
  EXPECT_EQ(placed(w), active());
  EXPECT_EQ(std::get<quarn_wm::layout::AppRuleEffects>(*kept).workspace_id, active());
  EXPECT_TRUE(std::get<quarn_wm::layout::AppRuleEffects>(*kept).floating);

  quarn_wm::config::VirtualWorkspaceSettings on = config.virtual_workspaces;
  on.auto_assign_windows = true;
  on.app_rules = {sending};
  r.layout_engine.update_virtual_workspace_settings(r.window_store, on);
  const WindowId v = window(2);
  auto sent = assign(v);
  ASSERT_TRUE(sent);
  EXPECT_EQ(placed(v), order()[2]);
}

TEST_F(Assignment, RestoredPlaceWinsOverTheRuleWorkspace) {
  Reactor& r = reactor();
  const WindowId w = window(1);
  // A restored layout expects this window on workspace 4.
  const VirtualWorkspaceId restored = order()[4];
  r.window_store.assign_window_to_workspace(w, {restored, space(7)});
  quarn_wm::layout::WindowFingerprint fp;
  fp.title = "Inbox";
  fp.app_id = "com.example.mail";
  fp.width = 640;
  fp.height = 480;
  r.layout_engine.restore_state.persisted_windows[w] = fp;
  r.layout_engine.restore_state.pending_restore_windows.insert(w);
  // A title rule would move it on this title change; the restored place holds.
  AppWorkspaceRule floating = rule(WorkspaceSelector::index(1));
  floating.title_substring = "Inbox";
  floating.floating = true;
  floating.focus = true;
  rules({floating});
  auto result = assign(w, true);
  ASSERT_TRUE(result);
  const auto& effects = std::get<quarn_wm::layout::AppRuleEffects>(*result);
  EXPECT_EQ(effects.workspace_id, restored);
  EXPECT_TRUE(effects.floating);
  EXPECT_TRUE(effects.focus);  // the floating state changed
}

TEST_F(Assignment, ManageFalseFingerprintAndFocus) {
  Reactor& r = reactor();
  // A rule's manage = false wins over the heuristic, and the refresh keeps it.
  AppWorkspaceRule unmanaged = rule(std::nullopt);
  unmanaged.manage = false;
  rules({unmanaged});
  const WindowId w = window(1, "  \t ");
  auto result = assign(w);
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<Unmanaged>(*result), Unmanaged{false});
  EXPECT_FALSE(r.refresh_window_manageability(w)->after);
  // Its fingerprint has no title.
  const auto& fp = r.layout_engine.restore_state.persisted_windows.at(w);
  EXPECT_FALSE(fp.title);
  EXPECT_EQ(fp.app_id, "com.example.mail");
  EXPECT_EQ(fp.width, 640);

  // focus only when the workspace or the rule-floating state changed.
  AppWorkspaceRule focusing = rule(std::nullopt);
  focusing.focus = true;
  rules({focusing});
  const WindowId v = window(2);
  auto first = assign(v);
  auto second = assign(v);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::get<quarn_wm::layout::AppRuleEffects>(*first).focus);
  EXPECT_FALSE(std::get<quarn_wm::layout::AppRuleEffects>(*second).focus);
}

TEST_F(Assignment, ErrorsAreNamedAndClearTheOverride) {
  EXPECT_EQ(WorkspaceError{WorkspaceError::InvalidWorkspaceIndex{7}}.debug_text(), "InvalidWorkspaceIndex(7)");
  Reactor& r = reactor();
  const WindowId w = window(3);
  r.window_store.windows.at(w).info->manageable_override = true;
  // A space left without workspaces.
  r.layout_engine.virtual_workspace_manager.workspaces_by_space[space(9)] = {};
  bool still_placed = true;
  EXPECT_FALSE(r.assign_window_workspace(space(9), w, std::nullopt, false, still_placed));
  EXPECT_FALSE(still_placed);
  EXPECT_FALSE(r.window_store.windows.at(w).info->manageable_override);
  EXPECT_EQ(logged("Failed to assign window " + text(w) + " to workspace: NoWorkspacesAvailable").size(), 1u);
  // A window gone before its turn is reported as a failed assignment.
  r.window_store.windows.at(w).info.reset();
  EXPECT_FALSE(r.assign_window_workspace(space(7), w, std::nullopt, false, still_placed));
  EXPECT_EQ(logged("Failed to assign window " + text(w) + " to workspace: AssignmentFailed").size(), 1u);
}

}  // namespace
}  // namespace reactor_discovery_test
}  // namespace reactor_test
