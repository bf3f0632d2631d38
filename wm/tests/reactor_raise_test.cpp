// Raise and focus: the drag guard, the groups of the raise request, the
// focus after a workspace switch and its fallbacks under the pointer, the
// space waiting for its focus, the pointer warp and the swipe that becomes a
// workspace switch.
#include <algorithm>

#include "platform/input/event_system.hpp"
#include "reactor_layout_world.hpp"

namespace reactor_test {
namespace reactor_raise_test {
namespace {

namespace raise = quarn_wm::actor::raise_manager;
using quarn_wm::layout::EventResponse;
using quarn_wm::layout::StripOverscroll;

class RaiseFocus : public LayoutWorld {
 protected:
  void SetUp() override {
    LayoutWorld::SetUp();
    auto displays = desk().displays();
    shown_space = displays.at(0).currentSpace;
    uuid = displays.at(0).uuid;
    bounds = displays.at(0).bounds;
  }
  void start() {
    Reactor& r = reactor();
    auto [tx, rx] = velmora::channel<raise::Event>();
    r.raise_manager_tx = std::move(tx);
    raises.emplace(std::move(rx));
    show({screen(bounds.x, bounds.y, bounds.width, bounds.height, shown_space, uuid)});
  }
  SpaceId S() const { return space(shown_space); }
  // A window the reactor knows, visible on the shown space's active workspace.
  void visible(WindowId w, WindowServerId ws, CGRect frame = {200, 200, 300, 200}) {
    tile(w, ws, S(), frame);
    reactor().window_store.mark_window_visible(ws);
    reactor().window_store.set_window_server_space(ws, S());
  }
  std::vector<raise::RaiseRequest> requests() {
    std::vector<raise::RaiseRequest> out;
    for (auto& e : drain(*raises))
      if (auto* r = std::get_if<raise::RaiseRequest>(&e)) out.push_back(std::move(*r));
    return out;
  }
  static void point_at(Point p) { velmora::platform::input::EventSystem::shared().warpCursor(p); }

  std::uint64_t shown_space = 0;
  std::string uuid;
  CGRect bounds;
  std::optional<velmora::Receiver<raise::Event>> raises;
};

TEST_F(RaiseFocus, NothingIsRaisedDuringADrag) {
  launch(501);
  start();
  visible(win(501, 1), wsid(11));
  reactor().drag_state = quarn_wm::actor::drag::DragState{};
  reactor().workspace_switch.workspace_switched = true;
  reactor().raise_and_focus(EventResponse{{win(501, 1)}, win(501, 1), false, std::nullopt}, S());
  EXPECT_TRUE(requests().empty());
  EXPECT_FALSE(reactor().workspace_switch.workspace_switched);
}

TEST_F(RaiseFocus, GroupsByApplicationAndSpaceAndDropsUnmanagedSpaces) {
  launch(501);
  launch(502);
  start();
  visible(win(501, 1), wsid(11));
  visible(win(502, 1), wsid(21));
  visible(win(501, 2), wsid(12));
  // A window of 501 the window server shows on a space that is not managed.
  add_window(win(501, 3), wsid(13));
  reactor().window_store.set_window_server_space(wsid(13), space(999));
  reactor().raise_and_focus(
      EventResponse{{win(501, 1), win(502, 1), win(501, 3), win(501, 2)}, win(502, 1), false, std::nullopt},
      std::nullopt);
  auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].raise_windows,
            (std::vector<std::vector<WindowId>>{{win(501, 1), win(501, 2)}, {win(502, 1)}}));
  ASSERT_TRUE(sent[0].focus_window);
  EXPECT_EQ(sent[0].focus_window->first, win(502, 1));
  EXPECT_EQ(sent[0].app_handles.size(), 2u);
  EXPECT_FALSE(sent[0].quiet);
}

// An app rule focuses a window its application reported before the window
// server showed it (the two report on their own threads, in either order):
// the focus is not dropped as going to an invisible window but given once
// the window server shows the window.
TEST_F(RaiseFocus, ARuleFocusWaitsForTheWindowServerToShowTheWindow) {
  launch(812);  // the desktop's application
  launch(502);
  start();
  visible(win(502, 1), wsid(21));
  focus(win(502, 1));
  Reactor& r = reactor();
  auto& store = r.layout_engine.virtual_workspace_manager;
  const auto second = store.space_workspaces(S()).at(1);
  const CGRect frame{100, 100, 400, 300};
  add_window(win(812, 2), wsid(12), std::nullopt, frame);
  r.window_store.assign_window_to_workspace(win(812, 2), {second, S()});
  requests();
  quarn_wm::layout::ResolvedWindow resolved;
  resolved.info.window_id = win(812, 2);
  resolved.info.is_resizable = true;
  resolved.info.current_size = {frame.width, frame.height};
  resolved.effects.workspace_id = second;
  resolved.effects.focus = true;
  r.apply_layout_event(LayoutEvent{LayoutEvent::WindowObserved{S(), std::move(resolved)}});
  EXPECT_EQ(store.active_workspace(S()), second) << "the rule shows its workspace at once";
  const auto focuses = [](const std::vector<raise::RaiseRequest>& sent, WindowId w) {
    return std::any_of(sent.begin(), sent.end(),
                       [&](const raise::RaiseRequest& q) { return q.focus_window && q.focus_window->first == w; });
  };
  EXPECT_FALSE(focuses(requests(), win(812, 2))) << "not shown yet";

  velmora::platform::WindowSpec spec;
  spec.id = 12;
  spec.pid = 812;
  spec.frame = frame;
  ASSERT_NE(desk().openWindow(spec), 0u);
  r.process_event(Event::WindowServerAppeared{wsid(12), S(), SpaceKind::User});
  EXPECT_TRUE(focuses(requests(), win(812, 2)));
  EXPECT_FALSE(r.rule_focus_awaiting_server);
}

// Several applications raise side by side; the focused window, when it is
// among the raised, is raised last so it stays in front, and the pointer
// stays where it is. A focused window that is not raised, or one
// application's raise, changes nothing.
TEST_F(RaiseFocus, ARaiseWithoutFocusKeepsTheFocusedWindowInFront) {
  config.settings.mouse_follows_focus = true;
  launch(501);
  launch(502);
  start();
  visible(win(501, 1), wsid(11));
  visible(win(502, 1), wsid(21));
  visible(win(501, 2), wsid(12));
  struct Case {
    WindowId focused;
    std::vector<WindowId> raised;
    bool kept;
  };
  for (const Case& c : {Case{win(501, 1), {win(501, 1), win(502, 1)}, true},
                        Case{win(501, 2), {win(501, 1), win(502, 1)}, false},
                        Case{win(501, 1), {win(501, 1), win(501, 2)}, false}}) {
    const WindowId focused = c.focused;
    const bool kept = c.kept;
    reactor().layout_engine.focused_window = focused;
    reactor().raise_and_focus(EventResponse{c.raised, std::nullopt, true, std::nullopt}, std::nullopt);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].focus_window.has_value(), kept);
    if (kept) {
      EXPECT_EQ(sent[0].focus_window->first, focused);
      EXPECT_FALSE(sent[0].focus_window->second) << "the pointer was moved";
    }
  }
}

TEST_F(RaiseFocus, GivenSpaceCommitsTheFocusAndRaisesQuietly) {
  launch(501);
  start();
  visible(win(501, 1), wsid(11));
  visible(win(501, 2), wsid(12));
  reactor().raise_and_focus(EventResponse{{}, win(501, 2), false, std::nullopt}, S());
  auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].quiet);
  EXPECT_EQ(reactor().layout_engine.focused_window, win(501, 2));
}

TEST_F(RaiseFocus, PointerFollowsFocusAfterTheLayoutDuringASwitch) {
  config.settings.mouse_follows_focus = true;
  launch(501);
  start();
  visible(win(501, 1), wsid(11), {200, 200, 300, 200});
  reactor().raise_and_focus(EventResponse{{}, win(501, 1), false, std::nullopt}, std::nullopt);
  auto plain = requests();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].focus_window->second, (Point{350, 300}));

  reactor().workspace_switch.workspace_switched = true;
  reactor().raise_and_focus(EventResponse{{}, win(501, 1), false, std::nullopt}, S());
  auto switching = requests();
  ASSERT_EQ(switching.size(), 1u);
  EXPECT_EQ(switching[0].focus_window->second, std::nullopt);
  EXPECT_EQ(reactor().workspace_switch.pending_warp_window, win(501, 1));
}

TEST_F(RaiseFocus, AfterASwitchTheWindowUnderThePointerGetsFocus) {
  launch(812);
  launch(501);
  start();
  visible(win(501, 1), wsid(11), {900, 600, 100, 100});
  visible(win(812, 1), wsid(40571), {100, 100, 800, 600});
  focus(win(501, 1));
  point_at({150, 150});
  reactor().workspace_switch.workspace_switched = true;
  reactor().raise_and_focus(EventResponse{}, std::nullopt);
  auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].focus_window);
  EXPECT_EQ(sent[0].focus_window->first, win(812, 1));
  EXPECT_TRUE(sent[0].app_handles.contains(812)) << "the fallback's application can be reached";

  // Over the window that already is the main window: an empty request still goes.
  focus(win(812, 1));
  reactor().workspace_switch.workspace_switched = true;
  reactor().raise_and_focus(EventResponse{}, std::nullopt);
  sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].focus_window);
  EXPECT_TRUE(sent[0].raise_windows.empty());
}

TEST_F(RaiseFocus, UnmanagedSurfacesUnderThePointer) {
  config.settings.mouse_follows_focus = true;
  launch(501);
  start();
  // A window of the workspace that is not visible: no focus candidate.
  tile(win(501, 1), wsid(11), S(), {1200, 700, 100, 100});
  point_at({150, 150});  // over window 40571, which the reactor does not know
  reactor().workspace_switch.workspace_switched = true;
  reactor().raise_and_focus(EventResponse{}, S());
  EXPECT_TRUE(requests().empty()) << "made key directly: handled";
  EXPECT_FALSE(reactor().workspace_switch.workspace_switched);

  // A surface on another layer is skipped and the pointer goes to the space's screen.
  velmora::platform::WindowSpec panel;
  panel.pid = 812;
  panel.level = 25;
  panel.frame = {0, 0, 1440, 900};
  const std::uint32_t id = desk().openWindow(panel);
  drain(*input);
  reactor().workspace_switch.workspace_switched = true;
  reactor().raise_and_focus(EventResponse{}, S());
  EXPECT_TRUE(requests().empty());
  auto lines = logged("Skipping non-application surface under cursor");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "wsid"), std::to_string(id));
  auto warps = drain(*input);
  ASSERT_EQ(warps.size(), 1u);
  EXPECT_EQ(std::get<quarn_wm::actor::input::Request::WarpMouse>(warps[0].value).point,
            (Point{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2}));
}

TEST_F(RaiseFocus, SpaceWaitingForFocusIsSettledAtTheNextRaise) {
  launch(501);
  start();
  visible(win(501, 1), wsid(11));
  reactor().workspace_switch.pending_focus_space = S();
  reactor().raise_and_focus(EventResponse{}, std::nullopt);
  auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].focus_window->first, win(501, 1));
  EXPECT_FALSE(reactor().workspace_switch.pending_focus_space);

  // Kept when a response of its own made it unnecessary.
  reactor().workspace_switch.pending_focus_space = S();
  reactor().raise_and_focus(EventResponse{{}, win(501, 1), false, std::nullopt}, std::nullopt);
  EXPECT_EQ(reactor().workspace_switch.pending_focus_space, S());
}

// A window filed on the space's second workspace, still where it stood
// before the layout parks it (as when a saved layout is restored at start):
// neither the space waiting for its focus nor a response naming it gives it
// the focus, which would activate its application and switch the display;
// once that workspace is shown, it may have it.
TEST_F(RaiseFocus, AWindowOnAWorkspaceNotShownGetsNoFocus) {
  launch(812);
  start();
  expose(S());
  const WindowId waiting = win(812, 1);
  add_window(waiting, wsid(40571), std::nullopt, {100, 100, 800, 600});
  reactor().window_store.mark_window_visible(wsid(40571));
  reactor().window_store.set_window_server_space(wsid(40571), S());
  auto& store = reactor().layout_engine.virtual_workspace_manager;
  ASSERT_TRUE(
      store.assign_window_to_workspace(reactor().window_store, S(), waiting, store.space_workspaces(S()).at(1)));
  point_at({150, 150});  // over it
  struct Case {
    const char* name;
    bool space_waiting;
    std::optional<WindowId> named;
  };
  for (const Case& c : {Case{"the space waits for its focus", true, std::nullopt},
                        Case{"the response names it", false, waiting}}) {
    SCOPED_TRACE(c.name);
    if (c.space_waiting) reactor().workspace_switch.pending_focus_space = S();
    reactor().raise_and_focus(EventResponse{{}, c.named, false, std::nullopt}, std::nullopt);
    for (const raise::RaiseRequest& sent : requests())
      EXPECT_FALSE(sent.focus_window && sent.focus_window->first == waiting);
  }
  // Once its workspace is the one shown, the response's focus goes through.
  store.set_active_workspace(S(), store.space_workspaces(S()).at(1));
  reactor().raise_and_focus(EventResponse{{}, waiting, false, std::nullopt}, std::nullopt);
  auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].focus_window);
  EXPECT_EQ(sent[0].focus_window->first, waiting);
}

TEST_F(RaiseFocus, SwipePastTheStripEndSwitchesWorkspace) {
  struct Case {
    StripOverscroll end;
    bool invert;
    std::size_t expected_index;
  };
  const std::vector<Case> cases = {
      {StripOverscroll::end, false, 2},
      {StripOverscroll::end, true, 0},
      {StripOverscroll::start, false, 0},
      {StripOverscroll::start, true, 2},
  };
  config.settings.layout.scrolling.gestures.propagate_to_workspace_swipe = true;
  config.settings.gestures.haptics_enabled = false;
  config.settings.gestures.skip_empty = false;
  launch(501);
  start();
  expose(S());
  auto& store = reactor().layout_engine.virtual_workspace_manager;
  const auto listed = store.space_workspaces(S());
  ASSERT_GE(listed.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.end) << " invert " << c.invert);
    reactor().config.settings.layout.scrolling.gestures.invert_horizontal = c.invert;
    store.set_active_workspace(S(), listed[1]);
    reactor().raise_and_focus(EventResponse{{}, std::nullopt, false, c.end}, S());
    EXPECT_EQ(store.active_workspace_idx(S()), c.expected_index);
  }
  // Without propagation the swipe stays inside the strip.
  reactor().config.settings.layout.scrolling.gestures.propagate_to_workspace_swipe = false;
  store.set_active_workspace(S(), listed[1]);
  reactor().raise_and_focus(EventResponse{{}, std::nullopt, false, StripOverscroll::end}, S());
  EXPECT_EQ(store.active_workspace_idx(S()), 1u);
}

}  // namespace
}  // namespace reactor_raise_test
}  // namespace reactor_test
