// One layout event and its follow-ups: rule placements and resizes, the
// switch a rule asks for, the space focus settles on, the hide-mouse
// request and the desktop focus of an emptied workspace.
#include "reactor_layout_world.hpp"

namespace reactor_test {
namespace reactor_layout_event_test {
namespace {

using quarn_wm::config::AppRulePosition;
using quarn_wm::config::AppRuleSize;
using quarn_wm::layout::AppRuleEffects;
using quarn_wm::layout::ResolvedWindow;

class LayoutEvents : public LayoutWorld {
 protected:
  void start() {
    app = &launch(501);
    // The simulated display's own identity, so its desktop window can take focus.
    show({screen(0, 0, 1000, 800, 7, desk().displays().at(0).uuid)});
    expose(space(7));
  }
  quarn_wm::model::VirtualWorkspaceId workspace_at(std::size_t i) {
    return reactor().layout_engine.virtual_workspace_manager.space_workspaces(space(7)).at(i);
  }
  void observe(WindowId w, AppRuleEffects fx, std::optional<WindowServerId> ws = std::nullopt) {
    if (!reactor().window_store.windows.contains(w)) {
      add_window(w, ws.value_or(wsid(w.idx + 100)), std::nullopt, {100, 100, 400, 300});
      reactor().window_store.assign_window_to_workspace(w, {*fx.workspace_id, space(7)});
    }
    ResolvedWindow resolved;
    resolved.info.window_id = w;
    resolved.info.is_resizable = true;
    resolved.info.current_size = {400, 300};
    resolved.effects = std::move(fx);
    reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowObserved{space(7), std::move(resolved)}});
  }
  AppRuleEffects rule(std::optional<AppRulePosition> position, std::optional<AppRuleSize> size, bool floating = true) {
    AppRuleEffects fx;
    fx.workspace_id = workspace_at(0);
    fx.floating = floating;
    fx.position = position;
    fx.size = size;
    return fx;
  }
  static AppRuleSize size(std::optional<double> w, std::optional<double> h) {
    AppRuleSize s;
    s.w = w;
    s.h = h;
    return s;
  }
  FakeApp* app = nullptr;
};

TEST_F(LayoutEvents, RulePositionsPlaceWithinTheFreeRoomOfTheScreen) {
  struct Case {
    AppRulePosition at;
    std::optional<AppRuleSize> size;
    CGRect frame;
  };
  const std::vector<Case> cases = {
      {{0.5, 0.5}, std::nullopt, {300, 250, 400, 300}},
      {{0, 0}, std::nullopt, {0, 0, 400, 300}},
      {{1, 1}, std::nullopt, {600, 500, 400, 300}},
      {{0.7, 0.5}, size(1200, std::nullopt), {0, 250, 1200, 300}},  // wider than the screen
  };
  start();
  std::uint32_t idx = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(idx);
    const WindowId w = win(501, idx++);
    observe(w, rule(c.at, c.size));
    auto writes = only<Request::SetWindowFrame>(app->requests());
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].frame, c.frame);
    EXPECT_EQ(writes[0].txid, reactor().tx_store.get(wsid(w.idx + 100))->txid);
    EXPECT_EQ(reactor().tx_store.get(wsid(w.idx + 100))->target, c.frame);
  }
}

TEST_F(LayoutEvents, RuleSizeAloneKeepsTheOriginAndNeedsNoScreen) {
  start();
  observe(win(501, 1), rule(std::nullopt, size(std::nullopt, 500)));
  auto writes = only<Request::SetWindowFrame>(app->requests());
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].frame, (CGRect{100, 100, 400, 500}));
  EXPECT_TRUE(logged("could not apply app-rule position without screen geometry").empty());
  // On a tiled workspace nothing is kept as a floating frame.
  EXPECT_TRUE(reactor().layout_engine.floating_positions.workspace_positions(space(7), workspace_at(0)).empty());
}

TEST_F(LayoutEvents, RulePositionWithoutScreenIsSkippedWithAWarning) {
  start();
  show({screen(0, 0, 1000, 800, 8, "UUID-A")});  // space 7 is no longer shown
  observe(win(501, 1), rule(AppRulePosition{0.5, 0.5}, std::nullopt));
  EXPECT_TRUE(only<Request::SetWindowFrame>(app->requests()).empty());
  auto lines = logged("could not apply app-rule position without screen geometry");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "window"), "WindowId { pid: 501, idx: 1 }");
  EXPECT_EQ(field(lines[0], "space"), "SpaceId(7)");
}

TEST_F(LayoutEvents, RuleResizeOfATiledWindowKeepsTheSelection) {
  start();
  tile(win(501, 1), wsid(11), space(7));
  Reactor& r = reactor();
  auto [ws, layout] = *r.layout_engine.active_workspace_and_layout(space(7));
  ASSERT_TRUE(r.layout_engine.workspace_tree(ws).select_window(layout, win(501, 1)));
  observe(win(501, 2), rule(std::nullopt, size(300, std::nullopt), false));
  auto selected = r.layout_engine.workspace_tree(ws).selected_window(layout);
  ASSERT_TRUE(selected);
  EXPECT_EQ(*selected, win(501, 1));
  EXPECT_EQ(r.layout_engine.window_constraints.at(win(501, 2)).current_size.width, 300);
}

TEST_F(LayoutEvents, FocusRuleSwitchesToTheWindowsWorkspace) {
  start();
  AppRuleEffects fx = rule(std::nullopt, std::nullopt, false);
  fx.workspace_id = workspace_at(1);
  fx.focus = true;
  const auto counter = reactor().workspace_switch.workspace_switch_counter;
  observe(win(501, 1), fx);
  const auto& sw = reactor().workspace_switch;
  EXPECT_EQ(sw.workspace_switch_counter, counter + 1);
  EXPECT_EQ(sw.workspace_switch_pending, counter + 1);
  EXPECT_EQ(reactor().layout_engine.virtual_workspace_manager.active_workspace_idx(space(7)), 1u);
  // The pass after the switch is the switch's: positions and batches, no animation.
  auto requests = app->requests();
  EXPECT_EQ(only<Request::SetBatchWindowFrame>(requests).size() +
                only<Request::SetWorkspaceSwitchPositions>(requests).size(),
            1u);
  EXPECT_TRUE(only<Request::SetWindowFrame>(requests).empty());
}

TEST_F(LayoutEvents, FocusSettlesWhereTheFocusedWindowWas) {
  start();
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  focus(win(501, 1));
  // During a drag the raise leaves the space waiting, so it can be seen here.
  reactor().drag_state = quarn_wm::actor::drag::DragState{};
  reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowRemoved{win(501, 2)}});
  EXPECT_FALSE(reactor().workspace_switch.pending_focus_space) << "another window left";
  reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowRemoved{win(501, 1)}});
  EXPECT_EQ(reactor().workspace_switch.pending_focus_space, space(7));

  // A window arriving on a workspace not shown: focus settles there later.
  reactor().workspace_switch.pending_focus_space.reset();
  add_window(win(501, 3), wsid(13), std::nullopt);
  reactor().window_store.assign_window_to_workspace(win(501, 3), {workspace_at(2), space(7)});
  reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowAdded{space(7), win(501, 3)}});
  EXPECT_EQ(reactor().workspace_switch.pending_focus_space, space(7));
}

TEST_F(LayoutEvents, HideMouseOnlyWhenFocusMoved) {
  start();
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  reactor().layout_engine.focused_window = win(501, 1);
  drain(*input);
  auto hides = [&] {
    int n = 0;
    for (auto& q : drain(*input)) n += std::holds_alternative<quarn_wm::actor::input::Request::HideMouse>(q.value);
    return n;
  };
  reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 1)}});
  EXPECT_EQ(hides(), 0);
  reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowFocused{space(7), win(501, 2)}});
  EXPECT_EQ(hides(), 1);
}

TEST_F(LayoutEvents, RemovingTheLastFocusedWindowFocusesTheDesktop) {
  start();
  tile(win(501, 1), wsid(11), space(7));
  focus(win(501, 1));
  auto& store = reactor().layout_engine.virtual_workspace_manager;
  store.workspace(workspace_at(0))->last_focused = win(501, 1);
  reactor().window_store.remove_window_assignment(win(501, 1));
  reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowRemoved{win(501, 1)}});
  EXPECT_FALSE(reactor().layout_engine.focused_window);
  EXPECT_FALSE(store.workspace(workspace_at(0))->last_focused);
}

}  // namespace
}  // namespace reactor_layout_event_test
}  // namespace reactor_test

namespace reactor_test {
namespace reactor_layout_event_test {
namespace {

// Scrolling columns of resizable windows keep the window's own width within
// the column ratios; the reactor passes the engine's widths on unchanged.
class ScrollingWidths : public LayoutEvents {
 protected:
  std::vector<double> widths(bool preserve, const std::vector<double>& sizes) {
    config.settings.layout.mode = quarn_protocol::LayoutMode::scrolling;
    config.settings.layout.scrolling.preserve_window_sizes = preserve;
    start();
    std::uint32_t idx = 1;
    for (double w : sizes) {
      const WindowId id = win(501, idx++);
      add_window(id, wsid(id.idx + 100), std::nullopt, {0, 0, w, 600});
      reactor().window_store.assign_window_to_workspace(id, {workspace_at(0), space(7)});
      ResolvedWindow resolved;
      resolved.info.window_id = id;
      resolved.info.is_resizable = true;
      resolved.info.current_size = {w, 600};
      resolved.effects.workspace_id = workspace_at(0);
      reactor().apply_layout_event(LayoutEvent{LayoutEvent::WindowObserved{space(7), std::move(resolved)}});
    }
    reactor().workspace_switch.workspace_switch_pending = 1;
    reactor().update_layout(false, false, std::nullopt);
    std::vector<double> out;
    for (std::uint32_t i = 1; i < idx; ++i) out.push_back(recorded(win(501, i)).width);
    return out;
  }
};

TEST_F(ScrollingWidths, OneWindowColumnsKeepTheirWindowsWidth) {
  EXPECT_EQ(widths(true, {200, 300, 500}), (std::vector<double>{300, 300, 500}));
}

TEST_F(ScrollingWidths, WithoutPreservingColumnsTakeTheRatio) {
  EXPECT_EQ(widths(false, {200, 300, 500}), (std::vector<double>{700, 700, 700}));
}

TEST_F(ScrollingWidths, ALoneColumnTakesTheFullWidth) {
  EXPECT_EQ(widths(false, {400}), (std::vector<double>{1000}));
}

}  // namespace
}  // namespace reactor_layout_event_test
}  // namespace reactor_test
