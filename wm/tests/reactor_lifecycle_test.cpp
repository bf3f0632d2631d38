// The life of single windows and applications: created, destroyed,
// minimized and back, frame reports (echoes of the reactor's own writes,
// stale writes, requested changes, resizes and moves between spaces),
// retitled, the window server's own appearances and disappearances, launch
// and thread exit, spaces created and destroyed.
#include "reactor_discovery_world.hpp"

namespace reactor_test {
namespace reactor_lifecycle_test {
namespace {

using quarn_wm::model::RecordedWindowInfo;
using quarn_wm::model::TxRecord;
using quarn_protocol::LayoutCommand;
using FrameChanged = Event::WindowFrameChanged;

class Lifecycle : public DiscoveryWorld {
 protected:
  void SetUp() override {
    DiscoveryWorld::SetUp();
    run_app(501);
  }
  // A tiled window of 501 on space 7 with its sim window.
  Described tiled(std::uint32_t idx, CGRect frame = {100, 100, 800, 600}) {
    Described w = open(501, idx, frame);
    tile(w.first, *w.second.sys_id, space(7), frame);
    reactor().window_store.windows.at(w.first).info->info = w.second;
    layout_events();
    return w;
  }
  void target(WindowServerId ws, TransactionId txid, std::optional<CGRect> frame) {
    reactor().tx_store.with_entry(ws, [&](std::optional<TxRecord>& r) { r = TxRecord{txid, frame}; });
  }
};

TEST_F(Lifecycle, CreatedWindowIsLinkedCachedAndAssigned) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  launch(501, "com.example.mail");
  Reactor& r = reactor();
  Described w = open(501, 4);
  const WindowServerId ws = *w.second.sys_id;
  r.window_store.window_server_record_mut(ws).appeared = true;
  target(ws, 9, std::nullopt);
  HandlerResult out = r.handle_window_created(Event::WindowCreated{w.first, w.second, server_info(w, 501), MouseState::Up});
  ASSERT_TRUE(out);
  ASSERT_TRUE(known(w.first));
  EXPECT_EQ(out->assign_windows, std::vector<WindowId>{w.first});
  EXPECT_EQ(out->layout_passes, 1);
  EXPECT_EQ(r.window_store.tracked_window_id(ws), w.first);
  EXPECT_FALSE(r.window_store.window_server_records.at(ws).appeared);
  EXPECT_TRUE(r.window_store.get_window_server_info(ws));
  EXPECT_EQ(r.tx_store.get(ws), (TxRecord{9, w.second.frame}));  // the old number kept
  EXPECT_TRUE(r.window_store.windows.at(w.first).info->manageable);
  r.run_workflows(std::move(*out));
  ASSERT_TRUE(r.window_store.windows.at(w.first).workspace);
  EXPECT_EQ(r.window_store.windows.at(w.first).workspace->space, space(7));
}

TEST_F(Lifecycle, DestroyedUnknownPlaceholderAndKnown) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  const WindowServerId ws = *w.second.sys_id;
  target(ws, 3, w.second.frame);
  r.window_store.windows[win(501, 8)].rule_floating = true;  // a placeholder record

  struct Case {
    WindowId window;
    bool logs_unknown;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {win(501, 7), true, {}},
      {win(501, 8), false, {removed(win(501, 8))}},
      {w.first, false, {removed(w.first)}},
  };
  for (const Case& c : cases) {
    const std::size_t before = logged("Received WindowDestroyed for unknown window - ignoring").size();
    r.process_event(Event::WindowDestroyed{c.window});
    EXPECT_EQ(layout_events({"WindowRemoved"}), c.events) << text(c.window);
    EXPECT_EQ(logged("Received WindowDestroyed for unknown window - ignoring").size(), before + c.logs_unknown);
    EXPECT_FALSE(r.window_store.windows.contains(c.window));
  }
  EXPECT_FALSE(r.tx_store.get(ws));
  EXPECT_FALSE(r.window_store.tracked_window_id(ws));
}

// Windows opened and closed leave nothing behind in the reactor's stores:
// each closed as the desktop reports a close (the accessibility destroy,
// then the window server's disappearance of its id), every map of the
// window store keyed by window or window-server id, and the transaction
// store, are back to their sizes before the churn.
TEST_F(Lifecycle, ClosedWindowsLeaveNothingInTheStores) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const auto sizes = [&] {
    const auto& s = r.window_store;
    return std::vector<std::size_t>{s.windows.size(),
                                    s.windows_by_pid.size(),
                                    s.window_server_records.size(),
                                    s.windows_by_workspace.size(),
                                    s.native_fullscreen.size(),
                                    s.native_fullscreen_by_window.size(),
                                    s.native_fullscreen_by_window_server_id.size()};
  };
  const Described stays = tiled(1);
  const auto baseline = sizes();
  for (std::uint32_t idx = 2; idx < 40; ++idx) {
    SCOPED_TRACE(idx);
    const Described w = tiled(idx);
    const WindowServerId ws = *w.second.sys_id;
    r.process_event(Event::WindowDestroyed{w.first});
    r.process_event(Event::WindowServerDestroyed{ws, space(7)});
    (void)layout_events();
    EXPECT_FALSE(r.tx_store.get(ws));
    EXPECT_FALSE(r.window_store.window_server_records.contains(ws));
  }
  EXPECT_EQ(sizes(), baseline);
  EXPECT_TRUE(known(stays.first));
}

TEST_F(Lifecycle, MinimizedTwiceAndBack) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  r.process_event(Event::WindowDeminiaturized{w.first});  // not minimized: nothing
  r.process_event(Event::WindowMinimized{w.first});
  r.process_event(Event::WindowMinimized{w.first});
  EXPECT_EQ(layout_events({"WindowRemoved", "WindowAdded"}), std::vector<std::string>{removed(w.first)});
  EXPECT_EQ(r.window_store.windows.at(w.first).visibility, quarn_wm::model::WindowVisibility::Minimized);
  EXPECT_FALSE(r.window_store.windows.at(w.first).info->manageable);
  r.process_event(Event::WindowDeminiaturized{w.first});
  EXPECT_EQ(layout_events({"WindowRemoved", "WindowAdded"}),
            std::vector<std::string>{"WindowAdded(SpaceId(7), " + text(w.first) + ")"});
  EXPECT_TRUE(r.window_store.windows.at(w.first).info->manageable);
  r.process_event(Event::WindowMinimized{win(501, 9)});
  EXPECT_EQ(logged("Received WindowMinimized for unknown window - ignoring").size(), 1u);
}

// A window minimised from a workspace that is not shown is restored onto
// that workspace and into its layout, the shown one staying shown; restored
// on another space, or after its workspace is gone, it joins the shown one.
TEST_F(Lifecycle, RestoredWindowGoesBackToItsWorkspace) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A"), screen(1440, 0, 1440, 900, 8, "UUID-B")});
  Reactor& r = reactor();
  expose(space(8));
  auto& store = r.layout_engine.virtual_workspace_manager;
  struct Case {
    const char* name;
    SpaceId back_on;
    bool workspace_gone;
    std::size_t workspace;  // its index on back_on once restored
  };
  const std::vector<Case> cases = {
      {"its own space", space(7), false, 1},
      {"another space", space(8), false, 0},
      {"its workspace gone", space(7), true, 0},
  };
  std::uint32_t idx = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Described w = tiled(idx++);
    r.process_event(Event::Command{quarn_protocol::Command{LayoutCommand{LayoutCommand::MoveWindowToWorkspace{
        quarn_protocol::WorkspaceSelector::index(1), false, w.first.idx}}}});
    ASSERT_EQ(r.window_store.windows.at(w.first).workspace->workspace, store.list_workspaces(space(7))[1].first);
    r.process_event(Event::WindowMinimized{w.first});
    // The workspaces of space 7 replaced by those of space 8.
    if (c.workspace_gone) r.layout_engine.remap_space(r.window_store, space(8), space(7));
    HandlerResult out = r.handle_window_deminiaturized(w.first, c.back_on, true);
    ASSERT_TRUE(out);
    r.run_workflows(std::move(*out));
    const auto& assigned = r.window_store.windows.at(w.first).workspace;
    ASSERT_TRUE(assigned);
    const quarn_wm::model::VirtualWorkspaceId home = store.list_workspaces(c.back_on)[c.workspace].first;
    EXPECT_EQ(assigned->space, c.back_on);
    EXPECT_EQ(assigned->workspace, home);
    EXPECT_EQ(store.active_workspace(c.back_on), store.list_workspaces(c.back_on)[0].first);
    const std::optional<quarn_wm::layout::LayoutId> layout = r.layout_engine.workspace_layouts.active(c.back_on, home);
    ASSERT_TRUE(layout);
    EXPECT_EQ(r.layout_engine.workspace_tree(home).contains_window(*layout, w.first), true);
    r.process_event(Event::WindowDestroyed{w.first});
    (void)layout_events();
  }
}

TEST_F(Lifecycle, FramePreCheck) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  const WindowServerId ws = *w.second.sys_id;
  const CGRect stored = recorded(w.first);
  const CGRect moved{stored.x + 30, stored.y, stored.width, stored.height};

  struct Case {
    const char* name;
    FrameChanged change;
    std::optional<CGRect> target_after;  // the transaction's target afterwards
    CGRect recorded_after;
  };
  const std::vector<Case> cases = {
      {"stale write", {w.first, moved, 4, {false}, MouseState::Up}, stored, stored},
      {"echo of the write", {w.first, stored, 5, {false}, MouseState::Up}, std::nullopt, stored},
      {"answered elsewhere", {w.first, moved, 5, {false}, MouseState::Up}, std::nullopt, moved},
      {"requested", {w.first, moved, std::nullopt, {true}, MouseState::Up}, std::nullopt, moved},
  };
  for (const Case& c : cases) {
    target(ws, 5, stored);
    r.window_store.windows.at(w.first).info->frame = stored;
    HandlerResult out = r.handle_window_frame_changed(c.change);
    ASSERT_TRUE(out) << c.name;
    EXPECT_TRUE(out->layout_events.empty()) << c.name;
    EXPECT_FALSE(out->synthetic_mouse_up_requested) << c.name;
    EXPECT_EQ(r.tx_store.get(ws)->target, c.target_after) << c.name;
    EXPECT_EQ(recorded(w.first), c.recorded_after) << c.name;
  }

  // Mission Control showing: the drag is cancelled and the change ignored;
  // a button released during a drag still asks for the mouse-up.
  r.window_store.windows.at(w.first).info->frame = stored;
  r.drag_state.emplace();
  r.mission_control_active = true;
  HandlerResult out = r.handle_window_frame_changed(FrameChanged{w.first, moved, std::nullopt, {false}, MouseState::Up});
  ASSERT_TRUE(out);
  EXPECT_FALSE(r.drag_state);
  EXPECT_TRUE(out->synthetic_mouse_up_requested);
  EXPECT_EQ(recorded(w.first), stored);
}

TEST_F(Lifecycle, MouseProbeAsksAtMostOnce) {
  std::optional<MouseState> cache;
  EXPECT_EQ(Reactor::probe_mouse_state(MouseState::Down, cache), MouseState::Down);
  EXPECT_FALSE(cache);  // a pressed button needs no question
  EXPECT_EQ(Reactor::probe_mouse_state(std::nullopt, cache), MouseState::Up);
  ASSERT_TRUE(cache);
  cache = MouseState::Down;  // the answer is kept for the rest of the event
  EXPECT_EQ(Reactor::probe_mouse_state(MouseState::Up, cache), MouseState::Down);
}

TEST_F(Lifecycle, ScreensTravelOnlyWithASizeChange) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  const CGRect f = recorded(w.first);
  struct Case {
    CGRect frame;
    bool screens;
  };
  const std::vector<Case> cases = {
      {{f.x, f.y, f.width + 0.05, f.height + 0.05}, false},
      {{f.x, f.y, f.width + 0.1, f.height}, true},
      {{f.x + 200, f.y, f.width, f.height}, false},
  };
  for (const Case& c : cases) {
    const auto context = r.frame_change_context(FrameChanged{w.first, c.frame, std::nullopt, {false}, MouseState::Up});
    EXPECT_EQ(context.screens != nullptr, c.screens);
    if (c.screens) {
      EXPECT_EQ(context.screens->size(), 1u);
    }
  }
}

TEST_F(Lifecycle, ResizeOnItsSpaceSkipsTheAnimation) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  CGRect f = recorded(w.first);
  f.width -= 100;
  HandlerResult out = r.handle_window_frame_changed(FrameChanged{w.first, f, std::nullopt, {false}, MouseState::Up});
  ASSERT_TRUE(out);
  ASSERT_EQ(out->layout_events.size(), 1u);
  const auto* resized = std::get_if<quarn_wm::layout::LayoutEvent::WindowResized>(&out->layout_events[0].value);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->new_frame, f);
  EXPECT_TRUE(resized->screens);
  EXPECT_TRUE(out->layout_skip_animation);
  // One pass on that space lets the neighbours follow the new size.
  EXPECT_EQ(out->layout_passes, 1);
  EXPECT_EQ(out->layout_space, space(7));
  EXPECT_EQ(recorded(w.first), f);
  // The same frame again (within 0.1 point) is no change.
  f.x += 0.05;
  out = r.handle_window_frame_changed(FrameChanged{w.first, f, std::nullopt, {false}, MouseState::Up});
  EXPECT_TRUE(out && out->layout_events.empty());
}

// A tiled window squeezed to nothing on the bottom edge and then sized by
// hand from there has its centre below every display; it stays tiled on its
// space and is laid out again, where one moved off the screens leaves it.
TEST_F(Lifecycle, GrownOffTheBottomEdgeStaysTiled) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  struct Case {
    const char* name;
    CGRect now;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"resized from its origin", {700, 900, 188, 157}, true},
      {"moved off the screens", {700, 1100, 188, 157}, false},
  };
  for (const Case& c : cases) {
    r.layout_engine.handle_event(r.window_store, {quarn_wm::layout::LayoutEvent::WindowAdded{space(7), w.first}});
    r.window_store.windows.at(w.first).info->frame = {700, 900, 0, 0};
    HandlerResult out = r.handle_window_frame_changed(FrameChanged{w.first, c.now, std::nullopt, {false}, MouseState::Up});
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(r.layout_engine.space_for_window(w.first), c.stays ? std::optional(space(7)) : std::nullopt) << c.name;
    EXPECT_EQ(out->layout_passes, 1) << c.name;
    EXPECT_EQ(!out->layout_events.empty() && std::holds_alternative<quarn_wm::layout::LayoutEvent::WindowResized>(
                                                 out->layout_events[0].value),
              c.stays)
        << c.name;
  }
}

TEST_F(Lifecycle, MoveToAnotherSpace) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A"), screen(1440, 0, 1440, 900, 8, "UUID-B")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  const WindowServerId ws = *w.second.sys_id;
  const CGRect onto8{1600, 100, 800, 600};
  auto context = [&](bool scrolling, std::optional<SpaceId> pending) {
    Reactor::FrameChangeContext c;
    c.window = w.first;
    c.new_frame = onto8;
    c.old_space = space(7);
    c.new_space = space(8);
    c.old_space_active = c.new_space_active = c.resolved_space_active = true;
    c.assigned_space = space(7);
    c.pending_space = pending;
    c.scrolling_on_old_space = scrolling;
    c.mouse_state = MouseState::Up;
    return c;
  };
  struct Case {
    const char* name;
    Reactor::FrameChangeContext context;
    bool moves;
  };
  const std::vector<Case> cases = {
      {"scrolling layout parks it off screen", context(true, std::nullopt), false},
      {"a write towards its own space in flight", context(false, space(7)), false},
      {"moved by the user", context(false, std::nullopt), true},
  };
  for (const Case& c : cases) {
    HandlerResult out = r.handle_window_frame_changed(c.context);
    ASSERT_TRUE(out) << c.name;
    // Taken out of its old layout at once; only its place on the new space is left to the workflows.
    EXPECT_EQ(out->layout_events.size(), c.moves ? 1u : 0u) << c.name;
    EXPECT_EQ(r.layout_engine.space_for_window(w.first), c.moves ? std::nullopt : std::optional(space(7))) << c.name;
    // A window moved to another space is tiled there and leaves its gap closed.
    EXPECT_EQ(out->layout_passes, c.moves ? 1u : 0u) << c.name;
    r.window_store.windows.at(w.first).info->frame = w.second.frame;
  }
  EXPECT_EQ(r.window_store.windows.at(w.first).workspace->space, space(8));
  EXPECT_EQ(r.window_store.window_server_records.at(ws).space, space(8));
}

TEST_F(Lifecycle, TitleChange) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = tiled(1);
  HandlerResult same = r.handle_window_title_changed(w.first, w.second.title);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->title_broadcasts.empty() && same->assign_windows_forced.empty());
  HandlerResult out = r.handle_window_title_changed(w.first, "Drafts");
  ASSERT_TRUE(out);
  ASSERT_EQ(out->title_broadcasts.size(), 1u);
  EXPECT_EQ(out->title_broadcasts[0], (WindowTitleBroadcast{w.second.title, "Drafts", w.first}));
  EXPECT_EQ(out->assign_windows_forced, std::vector<WindowId>{w.first});
  EXPECT_EQ(r.window_store.windows.at(w.first).info->info.title, "Drafts");
}

TEST_F(Lifecycle, WindowServerAppearance) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  auto info = [](std::uint32_t id, double w, double h, int layer = 0) {
    WindowServerInfo i;
    i.id = WindowServerId{id};
    i.pid = 501;
    i.frame = {0, 0, w, h};
    i.layer = layer;
    return i;
  };
  auto context = [&](std::optional<WindowServerInfo> server, bool app_known) {
    Reactor::WindowServerEventContext c;
    c.active_space_set = {space(7)};
    c.server_info = std::move(server);
    c.app_known = app_known;
    if (!app_known) c.app_info = quarn_wm::sys::app::AppInfo{std::string("com.example.mail"), std::string("Mail")};
    return c;
  };
  struct Case {
    const char* name;
    WindowServerInfo server;
    bool app_known;
    bool taken;
    bool launches;
  };
  const std::vector<Case> cases = {
      {"49 points wide", info(901, 49, 400), true, false, false},
      {"50 by 50 points", info(902, 50, 50), true, true, false},
      {"another layer", info(903, 400, 400, 25), true, false, false},
      {"of an unknown application", info(904, 400, 400), false, true, true},
  };
  for (const Case& c : cases) {
    HandlerResult out = r.handle_window_server_appeared(c.server.id, space(7), SpaceKind::User, context(c.server, c.app_known));
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->appeared_windows.size(), c.taken ? 1u : 0u) << c.name;
    EXPECT_EQ(r.window_store.window_server_records.contains(c.server.id), c.taken) << c.name;
    EXPECT_EQ(out->inventory_refresh_pids.size(), c.taken && c.app_known ? 1u : 0u) << c.name;
    ASSERT_EQ(out->wm_events.size(), c.launches ? 1u : 0u) << c.name;
    if (c.launches) {
      const auto* launch = std::get_if<quarn_wm::actor::wm_controller::AppLaunch>(&out->wm_events[0]);
      ASSERT_TRUE(launch);
      EXPECT_EQ(launch->pid, 501);
      EXPECT_EQ(launch->info.bundle_id, "com.example.mail");
      // Reported as the process is: the controller applies one rule to it,
      // whether the application was running before or launched since.
      EXPECT_EQ(launch->source, quarn_wm::actor::wm_controller::LaunchSource::Process);
    }
  }
  EXPECT_EQ(logged("Ignoring tiny window (49x400) - likely tooltip").size(), 1u);
  EXPECT_EQ(logged("Ignoring non-normal window").size(), 1u);

  // The window server places a tracked window on another space than reported.
  const Described w = tiled(1);
  auto stronger = context(std::nullopt, true);
  stronger.resolved_space = space(8);
  HandlerResult out = r.handle_window_server_appeared(*w.second.sys_id, space(7), SpaceKind::User, stronger);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->workspace_assignments, (std::vector<std::tuple<WindowId, SpaceId, bool>>{{w.first, space(8), false}}));
  EXPECT_EQ(out->layout_passes, 1);
  EXPECT_EQ(r.window_store.window_server_records.at(*w.second.sys_id).space, space(8));
  EXPECT_FALSE(r.window_store.window_server_records.at(*w.second.sys_id).visible);
  EXPECT_EQ(logged("Resolved user-space appearance to stronger native membership").size(), 1u);
}

TEST_F(Lifecycle, UnknownApplicationsWindowReachesTheController) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  run_app(902, "com.example.notes");
  const Described w = open(902, 1);
  auto [tx, rx] = velmora::channel<quarn_wm::actor::wm_controller::WmEvent>();
  r.process_event(Event::RegisterWmSender{std::move(tx)});
  r.process_event(Event::WindowServerAppeared{*w.second.sys_id, space(7), SpaceKind::User});
  const auto sent = drain(rx);
  ASSERT_EQ(sent.size(), 1u);
  const auto* launch = std::get_if<quarn_wm::actor::wm_controller::AppLaunch>(&sent[0]);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->pid, 902);
  EXPECT_EQ(launch->info.bundle_id, "com.example.notes");
  EXPECT_EQ(launch->source, quarn_wm::actor::wm_controller::LaunchSource::Process);
}

// A configuration accepted while the window manager starts, before the
// controller is registered (a `config set` or reload from quarn-cli as soon as
// the IPC answers): the controller, and the hotkeys behind it, get it once
// they can, not only with the next change.
TEST_F(Lifecycle, ConfigurationTakenBeforeTheControllerReachesItOnRegistration) {
  namespace wmc = quarn_wm::actor::wm_controller;
  Reactor& r = reactor();
  auto added = quarn_wm::config::Config::parse("[settings]\n[keys]\n\"Alt + G\" = { exec = \"true\" }\n");
  ASSERT_TRUE(added) << added.error();
  quarn_wm::config::Config reloaded = config;
  reloaded.keys.push_back(added->keys.front());
  reloaded.binding_mode_specs.front().second.push_back(added->binding_mode_specs.front().second.front());
  r.process_event(Event::ConfigUpdated{reloaded});

  auto [tx, rx] = velmora::channel<wmc::WmEvent>();
  r.process_event(Event::RegisterWmSender{std::move(tx)});
  auto sent = drain(rx);
  ASSERT_EQ(sent.size(), 1u);
  const auto* update = std::get_if<wmc::ConfigUpdated>(&sent[0]);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->config.binding_mode_specs, reloaded.binding_mode_specs);

  // Handed over once: a later change goes on its own, as ever.
  reloaded.settings.animation_fps = 60;
  r.process_event(Event::ConfigUpdated{reloaded});
  sent = drain(rx);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<wmc::ConfigUpdated>(sent[0]));
  EXPECT_EQ(std::get<wmc::ConfigUpdated>(sent[0]).config.settings.animation_fps, 60);
}

// Commands for the controller that quarn-cli sends while the window manager
// starts, before the controller is registered: answered as carried out, so
// they are, in the order they came, once the controller is there.
TEST_F(Lifecycle, ControllerCommandsTakenBeforeItRegistersReachItInOrder) {
  namespace wmc = quarn_wm::actor::wm_controller;
  using quarn_protocol::ReactorCommand;
  using quarn_protocol::WmCmd;
  Reactor& r = reactor();
  auto send = [&](ReactorCommand c) {
    EXPECT_TRUE(r.process_event_with_result(Event::Command{quarn_protocol::Command{std::move(c)}}).ok());
  };
  // The names of the window-manager commands among what the controller got.
  auto forwarded = [](const std::vector<wmc::WmEvent>& sent) {
    std::vector<std::string_view> out;
    for (const wmc::WmEvent& e : sent)
      if (const auto* c = std::get_if<wmc::Command>(&e))
        if (const auto* wm = std::get_if<WmCmd>(&c->command.value)) out.push_back(wm->name());
    return out;
  };
  send(ReactorCommand{ReactorCommand::ShowMissionControlAll{}});
  send(ReactorCommand{ReactorCommand::DismissMissionControl{}});
  send(ReactorCommand{ReactorCommand::ShowMissionControlCurrent{}});

  auto [tx, rx] = velmora::channel<wmc::WmEvent>();
  r.process_event(Event::RegisterWmSender{std::move(tx)});
  EXPECT_EQ(forwarded(drain(rx)), (std::vector<std::string_view>{"show_mission_control_all", "dismiss_mission_control",
                                                                 "show_mission_control_current"}));

  // Handed over once: a later command goes on its own, as ever.
  send(ReactorCommand{ReactorCommand::DismissMissionControl{}});
  EXPECT_EQ(forwarded(drain(rx)), (std::vector<std::string_view>{"dismiss_mission_control"}));
}

TEST_F(Lifecycle, WindowServerDisappearance) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  auto& app = launch(501, "com.example.mail");
  const Described kept = tiled(1), gone = tiled(2);
  // Still ordered in: checked on, not removed.
  r.process_event(Event::WindowServerDestroyed{*kept.second.sys_id, space(7), SpaceKind::User});
  EXPECT_TRUE(known(kept.first));
  const auto asked = only<Request::WindowMaybeDestroyed>(app.requests());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].window, kept.first);
  EXPECT_EQ(layout_events({"WindowRemovedPreserveFloating", "WindowRemoved"}),
            std::vector<std::string>{removed_keeping_floating(kept.first)});
  // Gone from the window server: promoted to a destruction.
  desk().closeWindow(gone.second.sys_id->value);
  r.process_event(Event::WindowServerDestroyed{*gone.second.sys_id, space(7), SpaceKind::User});
  EXPECT_FALSE(known(gone.first));
  EXPECT_EQ(layout_events({"WindowRemoved"}), std::vector<std::string>{removed(gone.first)});
  EXPECT_EQ(logged("Promoting WindowServer disappearance to immediate WindowDestroyed").size(), 1u);
  // An id without a window.
  r.process_event(Event::WindowServerDestroyed{WindowServerId{99999}, space(7), SpaceKind::User});
  EXPECT_EQ(logged("Received WindowServerDestroyed for unknown window - ignoring").size(), 1u);
}

TEST_F(Lifecycle, LaunchAndThreadExit) {
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  Reactor& r = reactor();
  const Described w = open(501, 1);
  launch_with(501, {w});
  ASSERT_TRUE(r.apps.contains(501));
  EXPECT_EQ(r.apps.at(501).info.bundle_id, "com.example.mail");
  EXPECT_TRUE(r.window_store.window_server_records.at(*w.second.sys_id).visible);  // the launch's appeared windows
  layout_events();
  r.process_event(Event::ApplicationThreadTerminated{501});
  EXPECT_FALSE(r.apps.contains(501));
  EXPECT_EQ(layout_events({"AppClosed"}), std::vector<std::string>{"AppClosed(pid 501)"});
  // Also for an application the table never held.
  r.process_event(Event::ApplicationThreadTerminated{777});
  EXPECT_EQ(layout_events({"AppClosed"}), std::vector<std::string>{"AppClosed(pid 777)"});
}

TEST_F(Lifecycle, SpacesCreatedAndDestroyed) {
  Reactor& r = reactor();
  HandlerResult made = r.handle_space_created(space(12));
  ASSERT_TRUE(made);
  EXPECT_TRUE(r.space_activation_policy.known_spaces.contains(space(12)));
  EXPECT_EQ(made->layout_passes, 1);
  EXPECT_TRUE(made->refresh_active_spaces_requested && made->layout_modes_resync_requested);
  HandlerResult gone = r.handle_space_destroyed(space(12));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(r.space_activation_policy.known_spaces.contains(space(12)));
  EXPECT_TRUE(gone->refresh_active_spaces_requested);
}

}  // namespace
}  // namespace reactor_lifecycle_test
}  // namespace reactor_test
