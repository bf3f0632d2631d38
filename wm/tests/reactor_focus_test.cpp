// Focus follows mouse, the automatic workspace switch on activation, and
// the menu-open state that holds focus still.
#include <functional>

#include "reactor_topology_world.hpp"

namespace reactor_test {
namespace reactor_focus_test {
namespace {

using E = Event;

class Focus : public TopologyWorld {
 protected:
  // App 501 with a window tiled on space 11 (display A), in the desktop too.
  FakeApp& one_window() {
    desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11})}, {{501, "com.example.mail"}});
    open(901, 501, {100, 100, 400, 300}, {11});
    FakeApp& app = launch(501, "com.example.mail");
    deliver(snapshot());
    tile(win(501, 1), wsid(901), space(11), {100, 100, 400, 300});
    reactor().window_store.mark_window_visible(wsid(901));
    return app;
  }
  static std::size_t raises(const HandlerResult& r) { return r ? r->raise_manager_events.size() : 0; }
};

TEST_F(Focus, OneRaisePerWindowPerSecondUntilItCompletes) {
  one_window();
  Reactor& r = reactor();
  HandlerResult first = r.handle_mouse_focus(wsid(901));
  ASSERT_EQ(raises(first), 1u);
  const auto& request = std::get<quarn_wm::actor::raise_manager::RaiseRequest>(first->raise_manager_events[0]);
  EXPECT_EQ(request.raise_windows, (std::vector<std::vector<WindowId>>{{win(501, 1)}}));
  ASSERT_TRUE(request.focus_window);
  EXPECT_EQ(request.focus_window->first, win(501, 1));
  EXPECT_TRUE(request.app_handles.contains(501));
  const LayoutEvent::Value focused = LayoutEvent::WindowFocused{space(11), win(501, 1)};
  EXPECT_EQ(values(first->layout_events), std::vector<LayoutEvent::Value>{focused});

  clock.advance(std::chrono::milliseconds(999));
  EXPECT_EQ(raises(r.handle_mouse_focus(wsid(901))), 0u) << "still under way";
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(raises(r.handle_mouse_focus(wsid(901))), 1u) << "a second later it is asked again";

  r.process_event(E::RaiseCompleted{win(501, 1), 1});
  EXPECT_FALSE(r.mouse_focus_pending);
  EXPECT_EQ(raises(r.handle_mouse_focus(wsid(901))), 1u) << "completed: considered at once";
}

TEST_F(Focus, AnUntrackedWindowUnderThePointer) {
  desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11})}, {{501, "com.example.mail"}});
  open(301, 501, {0, 0, 300, 300}, {11});
  vp::WindowSpec bar;
  bar.id = 302;
  bar.pid = 501;
  bar.level = 25;
  bar.spaces = {11};
  ASSERT_EQ(desk().openWindow(bar), 302u);
  FakeApp& app = launch(501, "com.example.mail");
  deliver(snapshot());
  app.requests();
  Reactor& r = reactor();
  r.pending_inventory_tokens.clear();

  EXPECT_EQ(raises(r.handle_mouse_focus(wsid(302))), 0u);
  EXPECT_TRUE(only<Request::RefreshWindowInventory>(app.requests()).empty()) << "another layer: nothing";

  EXPECT_EQ(raises(r.handle_mouse_focus(wsid(301))), 0u);
  EXPECT_EQ(only<Request::RefreshWindowInventory>(app.requests()).size(), 1u);
  EXPECT_EQ(logged("Mouse hit window missing from inventory").size(), 2u);
  r.handle_mouse_focus(wsid(301));
  EXPECT_TRUE(app.requests().empty()) << "one inventory request in flight is enough";
}

TEST_F(Focus, TheDecisionSkipsAndWhy) {
  one_window();
  Reactor& r = reactor();
  auto& recorded = *r.window_store.windows.at(win(501, 1)).info;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::optional<SpaceId> space;
    bool focus;
    const char* line;
  };
  const auto other_workspace = [&] {
    auto& store = r.layout_engine.virtual_workspace_manager;
    auto listed = store.list_workspaces(space(11));
    store.set_active_workspace(space(11), listed[1].first);
  };
  const std::vector<Case> cases = {
      {"a managed window on its active workspace", [] {}, space(11), true, nullptr},
      {"minimized", [&] { recorded.info.is_minimized = true; }, space(11), false,
       "Skipping mouse focus for a window outside admission policy"},
      {"unmanaged", [&] { recorded.manageable_override = false; }, space(11), false,
       "Skipping mouse focus for a window outside admission policy"},
      {"unmanaged but floating",
       [&] {
         recorded.manageable_override = false;
         r.layout_engine.floating.add_floating(win(501, 1));
       },
       space(11), true, nullptr},
      {"a menu is open", [&] { r.menu_open_owner = 777; }, space(11), false, "Skipping autoraise while menu open"},
      {"no space", [] {}, std::nullopt, false, "Skipping mouse focus without a resolved space"},
      {"an unmanaged space", [] {}, space(55), false, "Skipping mouse focus on an inactive space"},
      {"another workspace shows", other_workspace, space(11), false,
       "Ignoring mouse over window WindowId { pid: 501, idx: 1 } - not in active workspace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto saved = recorded;
    const auto active = r.layout_engine.virtual_workspace_manager.active_workspace(space(11));
    sink->records.clear();
    c.arrange();
    EXPECT_EQ(r.should_focus_window_under_mouse(c.space, win(501, 1)), c.focus);
    if (c.line) {
      EXPECT_EQ(logged(c.line).size(), 1u);
    }
    recorded = saved;
    r.menu_open_owner.reset();
    r.layout_engine.floating.floating_windows.clear();
    r.layout_engine.virtual_workspace_manager.set_active_workspace(space(11), *active);
  }
}

TEST_F(Focus, AFloatingPaletteInsideItsDocumentKeepsFocusOffTheDocument) {
  one_window();
  Reactor& r = reactor();
  // The palette, in front of the document, at its level.
  open(902, 501, {150, 150, 100, 100}, {11});
  add_window(win(501, 2), wsid(902), space(11), {150, 150, 100, 100});
  r.layout_engine.floating.add_floating(win(501, 2));
  EXPECT_FALSE(r.should_focus_window_under_mouse(space(11), win(501, 1)));

  // Partly outside the document it is a window of its own.
  r.window_store.windows.at(win(501, 2)).info->frame = {450, 150, 100, 100};
  EXPECT_TRUE(r.should_focus_window_under_mouse(space(11), win(501, 1)));
  // Inside again, but on another level.
  r.window_store.windows.at(win(501, 2)).info->frame = {150, 150, 100, 100};
  desk().setWindowLevel(902, 3);
  EXPECT_TRUE(r.should_focus_window_under_mouse(space(11), win(501, 1)));
}

TEST_F(Focus, TheMainWindowThatIsAlsoTheFocusTargetGetsNothing) {
  one_window();
  Reactor& r = reactor();
  focus(win(501, 1));
  HandlerResult out = r.handle_mouse_focus(wsid(901));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->raise_manager_events.empty());
  EXPECT_TRUE(out->layout_events.empty());
  // The main window, though not the layout's focus: only the layout hears of it.
  r.layout_engine.focused_window.reset();
  out = r.handle_mouse_focus(wsid(901));
  EXPECT_TRUE(out->raise_manager_events.empty());
  EXPECT_EQ(out->layout_events.size(), 1u);
}

// ---- the automatic switch ----

class AutoSwitch : public Focus {
 protected:
  // The window lives on the third workspace of space 11, which is not shown.
  void hidden_window() {
    one_window();
    Reactor& r = reactor();
    auto& store = r.layout_engine.virtual_workspace_manager;
    third = store.list_workspaces(space(11)).at(2).first;
    r.window_store.assign_window_to_workspace(win(501, 1), {third, space(11)});
    r.awaiting_user_input = false;
  }
  quarn_wm::model::VirtualWorkspaceId third;
};

struct SwitchCase {
  const char* name;
  std::function<void(Reactor&)> arrange;
  bool switches;
  const char* line;  // the line that tells why not, when one is logged
};

class AutoSwitchTable : public AutoSwitch, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AutoSwitchTable, SwitchesToTheActivatedWindowsWorkspaceUnlessAskedNotTo) {
  const SwitchCase& c = GetParam();
  hidden_window();
  Reactor& r = reactor();
  c.arrange(r);
  if (std::string(c.name) == "unmanaged_under_pointer") {
    // Another window of the application, unmanaged, covers the display.
    open(903, 501, {0, 0, 1000, 800}, {11});
    add_window(win(501, 3), wsid(903), space(11), {0, 0, 1000, 800});
    r.window_store.windows.at(win(501, 3)).info->manageable_override = false;
  }
  HandlerResult out = r.auto_switch_workspace_for_activation(501, win(501, 1));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->raise_requests.size(), c.switches ? 1u : 0u);
  EXPECT_EQ(r.layout_engine.virtual_workspace_manager.active_workspace(space(11)) == third, c.switches);
  if (c.line) {
    EXPECT_EQ(logged(c.line).size(), 1u);
  }
  if (c.switches) {
    EXPECT_EQ(out->layout_passes, 1);
    EXPECT_TRUE(out->layout_modes_resync_requested);
    EXPECT_EQ(r.workspace_switch.workspace_switch_pending, r.workspace_switch.workspace_switch_counter);
    EXPECT_TRUE(r.workspace_switch.workspace_switch_automatic.value_or(false));
    EXPECT_EQ(logged("Auto-switching to workspace 2 for activated app (pid: 501)").size(), 1u)
        << "the index counts from 0 in list order";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, AutoSwitchTable,
    ::testing::Values(
        SwitchCase{"plain", [](Reactor&) {}, true, nullptr},
        SwitchCase{"after_wake_before_input", [](Reactor& r) { r.awaiting_user_input = true; }, false,
                   "Skipping auto workspace switch for lifecycle-restored activation before user input"},
        SwitchCase{"switch_settling", [](Reactor& r) { r.workspace_switch.workspace_switch_pending = 4; }, false,
                   "Skipping auto workspace switch for pid 501 because a workspace switch is in progress"},
        SwitchCase{"manual_switch",
                   [](Reactor& r) {
                     r.workspace_switch.workspace_switched = true;
                     r.workspace_switch.workspace_switch_automatic = false;
                   },
                   false, "Skipping auto workspace switch for pid 501 because a manual switch is in progress"},
        SwitchCase{"fullscreen_command_space",
                   [](Reactor& r) {
                     r.space_state.command_space = space(11);
                     r.space_state.fullscreen_spaces = {space(11)};
                   },
                   false, "Skipping auto workspace switch for pid 501 because the active space is fullscreen"},
        SwitchCase{"unmanaged_under_pointer", [](Reactor&) {}, false,
                   "Skipping auto workspace switch for pid 501 because the activated window is not manageable"},
        SwitchCase{"no_bundle_id", [](Reactor& r) { r.apps.at(501).info.bundle_id.reset(); }, false, nullptr},
        SwitchCase{"blacklisted",
                   [](Reactor& r) { r.config.settings.auto_focus_blacklist = {"com.example.mail"}; }, false,
                   "App com.example.mail is blacklisted for auto-focus workspace switching, ignoring activation"},
        SwitchCase{"blacklisted_in_another_case",
                   [](Reactor& r) { r.config.settings.auto_focus_blacklist = {"com.example.MAIL"}; }, true,
                   nullptr},
        SwitchCase{"hint_unmanaged",
                   [](Reactor& r) { r.window_store.windows.at(win(501, 1)).info->manageable_override = false; },
                   false, nullptr}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(AutoSwitch, AWindowAlreadyShownNeedsNoSwitch) {
  hidden_window();
  Reactor& r = reactor();
  auto& store = r.layout_engine.virtual_workspace_manager;
  store.set_active_workspace(space(11), third);
  HandlerResult out = r.auto_switch_workspace_for_activation(501, win(501, 1));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->raise_requests.empty());
  EXPECT_TRUE(logged("Auto-switching to workspace 2 for activated app (pid: 501)").empty());
  EXPECT_FALSE(r.workspace_switch.workspace_switch_pending);
}

TEST_F(AutoSwitch, ActivationThroughTheDispatcher) {
  hidden_window();
  Reactor& r = reactor();
  r.main_window_tracker.apps[501].main_window = win(501, 1);
  HandlerResult quiet = r.dispatch_event(E::ApplicationActivated{501, Quiet::Yes});
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->raise_requests.empty());
  EXPECT_EQ(logged("Skipping auto workspace switch for quiet app activation (initiated by Quarn)").size(), 1u);
}

// ---- menus ----

TEST_F(Focus, MenuOwnership) {
  Reactor& r = reactor();
  HandlerResult opened = r.handle_menu_opened(501);
  EXPECT_TRUE(opened->focus_follows_mouse_resync_requested);
  EXPECT_EQ(logged("menu opened").size(), 1u);
  r.handle_menu_opened(502);
  EXPECT_EQ(r.menu_open_owner, 502);
  auto stale = logged("menu-open owner changed without a close notification; replacing stale state");
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(field(stale[0], "owner"), "501");
  EXPECT_EQ(field(stale[0], "pid"), "502");

  HandlerResult foreign = r.handle_menu_closed(501);
  EXPECT_FALSE(foreign->focus_follows_mouse_resync_requested);
  EXPECT_EQ(r.menu_open_owner, 502) << "only the owner closes it";
  EXPECT_EQ(logged("ignoring menu-closed notification for non-owning app").size(), 1u);

  EXPECT_TRUE(r.handle_menu_closed(502)->focus_follows_mouse_resync_requested);
  EXPECT_FALSE(r.menu_open_owner);
  EXPECT_TRUE(r.handle_menu_closed(502)->focus_follows_mouse_resync_requested) << "no menu: resync still";
  EXPECT_EQ(logged("menu closed while no menu was marked open").size(), 1u);
}

}  // namespace
}  // namespace reactor_focus_test
}  // namespace reactor_test
