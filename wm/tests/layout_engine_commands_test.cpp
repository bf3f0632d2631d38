#include <gtest/gtest.h>

#include <algorithm>

#include "layout_engine/engine_state.hpp"
#include "layout_engine_command_fixture.hpp"
#include "quarn_protocol/layout_command.hpp"

namespace layout_engine_commands_test {
namespace {
using namespace quarn_wm::layout;
using namespace model_test;
using EngineFixture = engine_test::CommandFixture;
using quarn_protocol::FloatingWindowDimensions;
using quarn_protocol::FloatingWindowSizePreset;
using quarn_protocol::LayoutCommand;
using quarn_protocol::ToggleWindowFloatingOptions;
using quarn_wm::LayoutMode;
using C = LayoutCommand;

// A window floats or is tiled in exactly one layout of its space's systems, never both or neither.
void expect_floating_xor_tiled(EngineFixture& f, WindowId w) {
  const bool floating = f.engine.floating.is_floating(w);
  std::size_t tiled = 0;
  for (auto id : f.engine.virtual_workspace_manager.workspaces.handles()) {
    const LayoutSystemKind& sys = f.engine.workspace_tree(id);
    for (const auto& [key, info] : f.engine.workspace_layouts.layouts)
      if (key.second == id)
        for (const auto& [size, layout] : info.configurations) tiled += sys.contains_window(layout, w).value_or(false);
  }
  EXPECT_NE(floating, tiled > 0) << "floating " << floating << ", in " << tiled << " layouts";
  EXPECT_LE(tiled, 1u);
}

TEST(LayoutCommands, NextAndPrevWindowCycleThroughTheVisibleWindows) {
  struct Case {
    std::vector<std::uint32_t> windows;
    std::optional<std::uint32_t> focused;
    bool next;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {{1, 2, 3}, 3, true, 1},  {{1, 2, 3}, 1, false, 3}, {{1, 2, 3}, 2, true, 3},
      {{1}, 1, true, 1},        {{1}, 1, false, 1},
      // Focus outside the list: the layout's selection (the last added window).
      {{1, 2, 3}, 9, true, 3},  {{1, 2, 3}, std::nullopt, false, 3},
      {{}, 9, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    f.show(space(1));
    for (std::uint32_t i : c.windows) f.add(space(1), win(1, i));
    if (c.focused) f.engine.focused_window = win(1, *c.focused);
    const EventResponse r = f.run(c.next ? LayoutCommand{C::NextWindow{}} : LayoutCommand{C::PrevWindow{}});
    SCOPED_TRACE(testing::Message() << c.windows.size() << " windows, focused " << c.focused.value_or(0));
    EXPECT_TRUE(r.needs_layout);
    if (!c.expected) {
      EXPECT_EQ(r.focus_window, std::nullopt);
      EXPECT_TRUE(r.raise_windows.empty());
      continue;
    }
    EXPECT_EQ(r.focus_window, win(1, *c.expected));
    EXPECT_EQ(r.raise_windows, std::vector<WindowId>{win(1, *c.expected)});
    EXPECT_EQ(f.engine.focused_window, win(1, *c.expected));
    EXPECT_EQ(f.selected(space(1)), win(1, *c.expected));
    EXPECT_EQ(f.engine.workspace(f.active(space(1))).last_focused, win(1, *c.expected));
  }
}

TEST(LayoutCommands, ToggleFloatingPlacesTheWindowAsAsked) {
  struct Case {
    const char* name;
    ToggleWindowFloatingOptions options;
    std::optional<CGRect> stored;
  } cases[] = {
      {"smart and centred", {true, FloatingWindowSizePreset::smart}, CGRect{100, 28, 800, 744}},
      {"dimensions in place", {false, FloatingWindowDimensions{640, 480}}, CGRect{30, 40, 640, 480}},
      {"centred at its size", {true, std::nullopt}, CGRect{350, 250, 300, 300}},
      {"plain", {false, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    f.show(space(1), {500, 400}, {1000, 800});
    f.add(space(1), win(1, 1));
    f.add(space(1), win(1, 2), CGRect{30, 40, 300, 300});
    f.engine.focused_window = win(1, 2);
    const EventResponse r = f.run(C::ToggleWindowFloatingWithOptions{c.options});
    EXPECT_EQ(r, EventResponse{});
    EXPECT_TRUE(f.engine.floating.is_floating(win(1, 2)));
    EXPECT_EQ(f.engine.floating.last_floating_focus, win(1, 2));
    EXPECT_EQ(f.engine.floating.active_floating_windows_in(space(1)), std::vector<WindowId>{win(1, 2)});
    EXPECT_EQ(f.tiled(space(1)), std::vector<WindowId>{win(1, 1)});
    const auto positions = f.engine.floating_positions.workspace_positions(space(1), f.active(space(1)));
    if (c.stored) {
      ASSERT_EQ(positions.size(), 1u);
      EXPECT_EQ(positions[0].second, *c.stored);
    } else {
      EXPECT_TRUE(positions.empty());
    }
    expect_floating_xor_tiled(f, win(1, 2));
  }
}

TEST(LayoutCommands, ToggleFloatingBackToTiledClearsEveryFloatingTrace) {
  EngineFixture f;
  f.show(space(1));
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  f.engine.focused_window = win(1, 2);
  f.run(C::ToggleWindowFloating{});
  f.engine.floating.floating_fullscreen[win(1, 2)] = quarn_wm::model::FloatingFullscreenKind::fullscreen;
  f.engine.floating.last_floating_focus = win(7, 7);  // names another window: cleared all the same

  EXPECT_EQ(f.run(C::ToggleWindowFloating{}), EventResponse{});
  EXPECT_FALSE(f.engine.floating.is_floating(win(1, 2)));
  EXPECT_FALSE(f.engine.floating.floating_fullscreen.contains(win(1, 2)));
  EXPECT_TRUE(f.engine.floating.active_floating_windows_in(space(1)).empty());
  EXPECT_EQ(f.engine.floating.last_floating_focus, std::nullopt);
  EXPECT_EQ(f.tiled(space(1)), (std::vector<WindowId>{win(1, 1), win(1, 2)}));
}

TEST(LayoutCommands, ToggleFloatingInAFloatingModeWorkspaceChangesNothing) {
  EngineFixture f(LayoutMode::floating);
  f.show(space(1));
  f.add(space(1), win(1, 1));
  f.engine.focused_window = win(1, 1);
  EXPECT_EQ(f.run(C::ToggleWindowFloating{}), EventResponse{});
  EXPECT_FALSE(f.engine.floating.is_floating(win(1, 1)));
  EXPECT_EQ(f.tiled(space(1)), std::vector<WindowId>{win(1, 1)});
}

TEST(LayoutCommands, ToggleFloatingWithoutASpaceKeepsAWindowInExactlyOnePlace) {
  EngineFixture f;
  f.show(space(1));
  f.show(space(2), {1500, 400});
  f.add(space(1), win(1, 1));
  f.add(space(2), win(2, 1));
  f.add(space(2), win(2, 2));
  f.engine.focused_window = win(2, 2);

  // Tiled to floating: out of its layout, floating on its own space.
  f.run(C::ToggleWindowFloating{}, std::nullopt);
  EXPECT_TRUE(f.engine.floating.is_floating(win(2, 2)));
  EXPECT_EQ(f.engine.floating.active_floating_windows_in(space(2)), std::vector<WindowId>{win(2, 2)});
  EXPECT_EQ(f.tiled(space(2)), std::vector<WindowId>{win(2, 1)});
  expect_floating_xor_tiled(f, win(2, 2));

  // And back: in its own space's layout again, nowhere floating.
  f.run(C::ToggleWindowFloating{}, std::nullopt);
  EXPECT_FALSE(f.engine.floating.is_floating(win(2, 2)));
  EXPECT_EQ(f.tiled(space(2)), (std::vector<WindowId>{win(2, 1), win(2, 2)}));
  EXPECT_EQ(f.tiled(space(1)), std::vector<WindowId>{win(1, 1)});
  expect_floating_xor_tiled(f, win(2, 2));

  // A window the engine places nowhere stays as it is.
  f.engine.floating.add_floating(win(9, 9));
  f.engine.focused_window = win(9, 9);
  f.run(C::ToggleWindowFloating{}, std::nullopt);
  EXPECT_TRUE(f.engine.floating.is_floating(win(9, 9)));
}

TEST(LayoutCommands, FloatingWindowWithNoLayoutToJoinStaysFloating) {
  EngineFixture f;
  const auto ws = *f.engine.virtual_workspace_manager.ensure_active_workspace(space(1));  // never shown: no layout
  f.engine.virtual_workspace_manager.assign_window_to_workspace(f.windows, space(1), win(1, 1), ws);
  f.engine.floating.add_floating(win(1, 1));
  f.engine.floating.add_active(space(1), 1, win(1, 1));
  f.engine.focused_window = win(1, 1);
  EXPECT_EQ(f.run(C::ToggleWindowFloating{}), EventResponse{});
  EXPECT_TRUE(f.engine.floating.is_floating(win(1, 1)));
  EXPECT_EQ(f.engine.floating.active_floating_windows_in(space(1)), std::vector<WindowId>{win(1, 1)});
}

TEST(LayoutCommands, FullscreenOfAFloatingWindowIsAFloatingState) {
  using quarn_wm::model::FloatingFullscreenKind;
  EngineFixture f;
  f.show(space(1));
  f.add(space(1), win(1, 1), CGRect{10, 20, 300, 200});
  f.engine.focused_window = win(1, 1);
  f.run(C::ToggleWindowFloating{});
  const auto ws = f.active(space(1));
  auto stored = [&] { return f.engine.floating_positions.workspace_positions(space(1), ws); };

  EventResponse r = f.run(C::ToggleFullscreen{});
  EXPECT_EQ(r.raise_windows, std::vector<WindowId>{win(1, 1)});
  EXPECT_EQ(r.focus_window, win(1, 1));
  EXPECT_TRUE(r.needs_layout);
  EXPECT_EQ(f.engine.floating.floating_fullscreen.at(win(1, 1)), FloatingFullscreenKind::fullscreen);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].second, (CGRect{10, 20, 300, 200}));

  // The window now covers the screen; switching kinds keeps the frame from before.
  f.windows.windows[win(1, 1)].info->frame = {0, 0, 1440, 900};
  f.run(C::ToggleFullscreenWithinGaps{});
  EXPECT_EQ(f.engine.floating.floating_fullscreen.at(win(1, 1)), FloatingFullscreenKind::within_gaps);
  EXPECT_EQ(stored()[0].second, (CGRect{10, 20, 300, 200}));
  f.run(C::ToggleFullscreenWithinGaps{});
  EXPECT_FALSE(f.engine.floating.floating_fullscreen.contains(win(1, 1)));
  EXPECT_TRUE(f.tiled(space(1)).empty()) << "never reached the layout";
}

TEST(LayoutCommands, ToggleFocusFloatingSwitchesBetweenTheSets) {
  EngineFixture f;
  f.show(space(1));
  for (std::uint32_t i : {1, 2, 3, 4}) f.add(space(1), win(1, i));
  for (std::uint32_t i : {3, 4}) {
    f.engine.focused_window = win(1, i);
    f.run(C::ToggleWindowFloating{});
  }
  f.engine.floating.last_floating_focus.reset();
  f.engine.focused_window = win(1, 1);
  f.run(C::NextWindow{});  // focus 2, the tiled selection
  EventResponse r = f.run(C::ToggleFocusFloating{});
  EXPECT_EQ(r.focus_window, win(1, 4)) << "the last active floating window";
  EXPECT_EQ(r.raise_windows, std::vector<WindowId>{win(1, 3)});
  EXPECT_EQ(f.engine.floating.last_floating_focus, win(1, 4));

  r = f.run(C::ToggleFocusFloating{});
  EXPECT_EQ(r.focus_window, win(1, 2)) << "the layout's selection";
  EXPECT_EQ(r.raise_windows, (std::vector<WindowId>{win(1, 1), win(1, 2)}));
  EXPECT_TRUE(r.needs_layout);

  r = f.run(C::ToggleFocusFloating{});
  EXPECT_EQ(r.focus_window, win(1, 4)) << "the floating window focused last";
  EXPECT_EQ(r.raise_windows, std::vector<WindowId>{win(1, 3)});
}

TEST(LayoutCommands, NextSpaceForDirection) {
  const SpaceCenters centers{{space(1), {500, 400}}, {space(2), {1500, 400}}, {space(3), {2500, 400}},
                             {space(4), {500, 1200}}};
  struct Case {
    std::vector<std::uint64_t> visible;
    std::uint64_t from;
    Direction d;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {{1, 2, 3}, 1, Direction::right, 2},  {{1, 2, 3}, 3, Direction::left, 2},
      {{3, 1, 2}, 1, Direction::right, 2},  // nearest, not first in the list
      {{1, 2, 3}, 3, Direction::right, 1},  {{1, 2, 3}, 1, Direction::left, 3},  // wrap
      {{1, 2, 3}, 2, Direction::up, std::nullopt},
      {{1, 4}, 1, Direction::down, 4},      {{1, 4}, 4, Direction::up, 1},
      // Same x: no horizontal candidate, right takes the first other entry.
      {{4, 1}, 1, Direction::right, 4},     {{1, 4}, 1, Direction::left, 4},
      {{1}, 1, Direction::right, std::nullopt},
      {{1, 9}, 9, Direction::right, std::nullopt},  // no centre of its own
  };
  for (const Case& c : cases) {
    std::vector<SpaceId> visible;
    for (auto n : c.visible) visible.push_back(space(n));
    const auto got = LayoutEngine().next_space_for_direction(space(c.from), c.d, visible, centers);
    const auto expected = c.expected ? std::optional<SpaceId>(space(*c.expected)) : std::nullopt;
    EXPECT_EQ(got, expected) << "from " << c.from << " direction " << int(c.d);
  }
  EXPECT_EQ(LayoutEngine().next_space_for_direction(space(1), Direction::right, std::vector{space(1), space(2)}, {}),
            std::nullopt);
}

TEST(LayoutCommands, MoveNodeAtTheEdgeCrossesToTheNextSpace) {
  const velmora::platform::Point beside{1500, 400}, below{500, 1200};
  struct Case {
    LayoutMode mode;
    Direction d;
    velmora::platform::Point second;  // the centre of space 2
  } cases[] = {
      {LayoutMode::bsp, Direction::right, beside},         {LayoutMode::bsp, Direction::left, beside},  // left wraps
      {LayoutMode::traditional, Direction::right, beside}, {LayoutMode::traditional, Direction::left, beside},
      {LayoutMode::traditional, Direction::down, below},
      {LayoutMode::stack, Direction::down, below},  // the stack runs downwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", direction " << int(c.d));
    EngineFixture f(c.mode);
    f.show(space(1));
    f.show(space(2), c.second);
    f.add(space(1), win(1, 1));
    f.add(space(1), win(1, 2));
    f.add(space(2), win(2, 1));
    if (c.mode == LayoutMode::traditional && c.d == Direction::down) f.run(C::ToggleOrientation{});
    const WindowId moving = c.d == Direction::left ? win(1, 1) : win(1, 2);
    const WindowId staying = c.d == Direction::left ? win(1, 2) : win(1, 1);
    f.select(space(1), moving);
    f.engine.focused_window = moving;
    EXPECT_EQ(f.run(C::MoveNode{c.d}), EventResponse{});
    EXPECT_EQ(f.tiled(space(1)), std::vector<WindowId>{staying});
    EXPECT_EQ(f.tiled(space(2)), (std::vector<WindowId>{win(2, 1), moving}));
    EXPECT_EQ(f.windows.windows.at(moving).workspace->space, space(2));
    EXPECT_EQ(f.engine.focused_window, moving) << "focus unchanged";
  }
}

// In a tree layout a move that regroups windows within the display stays
// there: display 2 lies below, and the first move down turns the horizontal
// root into a column; only the window at the column's foot crosses.
TEST(LayoutCommands, MoveNodeInATreeLayoutCrossesOnlyFromItsEdge) {
  EngineFixture f;
  f.show(space(1));
  f.show(space(2), {500, 1200});
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  f.add(space(2), win(2, 1));
  f.engine.focused_window = win(1, 2);
  f.run(C::MoveNode{Direction::down});
  EXPECT_EQ(f.tiled(space(1)), (std::vector<WindowId>{win(1, 1), win(1, 2)}));
  const WindowFrames column = f.frames(space(1));
  ASSERT_EQ(column.size(), 2u);
  const CGRect& top = column[0].first == win(1, 1) ? column[0].second : column[1].second;
  const CGRect& foot = column[0].first == win(1, 2) ? column[0].second : column[1].second;
  EXPECT_EQ(top.x, foot.x);
  EXPECT_LT(top.y, foot.y) << "the moved window at the foot";
  f.run(C::MoveNode{Direction::up});
  EXPECT_EQ(f.tiled(space(1)), (std::vector<WindowId>{win(1, 2), win(1, 1)})) << "up takes its neighbour's place";
  f.run(C::MoveNode{Direction::up});
  EXPECT_EQ(f.tiled(space(1)), (std::vector<WindowId>{win(1, 2), win(1, 1)})) << "no display above: it stays";
  f.run(C::MoveNode{Direction::down});
  f.run(C::MoveNode{Direction::down});
  EXPECT_EQ(f.tiled(space(1)), std::vector<WindowId>{win(1, 1)});
  EXPECT_EQ(f.tiled(space(2)), (std::vector<WindowId>{win(2, 1), win(1, 2)}));
  EXPECT_EQ(f.engine.focused_window, win(1, 2));
}

TEST(LayoutCommands, MoveNodeWithoutAnAdjacentLayoutMovesNothing) {
  EngineFixture f;
  f.show(space(1));
  f.visible.push_back(space(2));
  f.centers[space(2)] = {1500, 400};  // shown but never laid out
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  f.run(C::MoveNode{Direction::right});
  EXPECT_EQ(f.tiled(space(1)), (std::vector<WindowId>{win(1, 1), win(1, 2)}));
}

TEST(LayoutCommands, GuardsMarkTheLayoutAndSkipFloatingFocus) {
  struct Case {
    const char* name;
    LayoutCommand command;
    bool focused_floats;
    bool marks;
  } cases[] = {
      {"resize grow", C::ResizeWindowGrow{quarn_protocol::ResizeOrientation::horizontal}, false, true},
      {"resize grow, floating", C::ResizeWindowGrow{quarn_protocol::ResizeOrientation::horizontal}, true, false},
      {"resize by, floating", C::ResizeWindowBy{0.1}, true, false},
      {"join", C::JoinWindow{Direction::left}, true, true},
      {"unjoin", C::UnjoinWindows{}, false, true},
      {"toggle orientation", C::ToggleOrientation{}, false, true},
      {"master ratio on a tree", C::AdjustMasterRatio{0.1}, false, true},
      {"swap", C::SwapWindows{win(1, 1), win(1, 2)}, false, false},
      {"scroll on a tree", C::ScrollStrip{0.5}, false, false},
      {"descend", C::Descend{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    f.show(space(1));
    f.add(space(1), win(1, 1));
    f.add(space(1), win(1, 2));
    if (c.focused_floats) {
      f.add(space(1), win(1, 3));
      f.engine.focused_window = win(1, 3);
      f.run(C::ToggleWindowFloating{});
    }
    const SpaceLayoutInfo& info = f.engine.workspace_layouts.layouts.at({space(1), f.active(space(1))});
    ASSERT_EQ(info.last_saved, std::nullopt);
    EXPECT_EQ(f.run(c.command), EventResponse{});
    EXPECT_EQ(info.last_saved.has_value(), c.marks);
  }
}

TEST(LayoutCommands, AscendIsSkippedForAFloatingFocusButDescendIsNot) {
  EngineFixture f;
  f.show(space(1));
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  f.add(space(1), win(1, 3));
  f.engine.focused_window = win(1, 3);
  f.run(C::ToggleWindowFloating{});
  EXPECT_FALSE(f.run(C::Ascend{}).needs_layout);
  f.engine.focused_window = win(1, 2);
  EXPECT_TRUE(f.run(C::Ascend{}).needs_layout) << "the selection climbs to the root";
  f.engine.focused_window = win(1, 3);
  EXPECT_TRUE(f.run(C::Descend{}).needs_layout);
}

TEST(LayoutCommands, StripCommandsActOnScrollingLayoutsOnly) {
  EngineFixture scrolling(LayoutMode::scrolling);
  scrolling.show(space(1));
  scrolling.add(space(1), win(1, 1));
  scrolling.add(space(1), win(1, 2));
  scrolling.frames(space(1));  // the strip learns its geometry
  EXPECT_EQ(scrolling.run(C::ScrollStrip{50.0}).strip_overscroll, StripOverscroll::end);
  EXPECT_EQ(scrolling.run(C::ScrollStrip{-50.0}).strip_overscroll, StripOverscroll::start);

  EngineFixture tree;
  tree.show(space(1));
  tree.add(space(1), win(1, 1));
  EXPECT_EQ(tree.run(C::ScrollStrip{50.0}), EventResponse{});
  EXPECT_EQ(tree.run(C::SnapStrip{}), EventResponse{});
}

TEST(LayoutCommands, FullscreenOfTheSelectionRaisesWhatTheLayoutAnswers) {
  EngineFixture f;
  f.show(space(1));
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  const EventResponse r = f.run(C::ToggleFullscreen{});
  EXPECT_EQ(r.raise_windows, std::vector<WindowId>{win(1, 2)});
  EXPECT_TRUE(r.needs_layout);
  EXPECT_TRUE(f.engine.active_workspace_for_space_has_fullscreen(space(1)));
}

TEST(LayoutCommands, ToggleStackAndOrientationPerKind) {
  // Raising, when it happens, brings the windows the layout shows afterwards to the front.
  struct Case {
    LayoutMode mode;
    LayoutCommand command;
    bool raises;
  } cases[] = {
      {LayoutMode::traditional, C::ToggleStack{}, true},     {LayoutMode::traditional, C::ToggleOrientation{}, false},
      {LayoutMode::bsp, C::ToggleStack{}, true},             {LayoutMode::bsp, C::ToggleOrientation{}, false},
      {LayoutMode::stack, C::ToggleStack{}, true},           {LayoutMode::stack, C::ToggleOrientation{}, true},
      {LayoutMode::master_stack, C::ToggleStack{}, true},    {LayoutMode::master_stack, C::ToggleOrientation{}, false},
      {LayoutMode::scrolling, C::ToggleOrientation{}, false},  // one window per column
      {LayoutMode::floating, C::ToggleStack{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.command.name());
    EngineFixture f(c.mode);
    f.show(space(1));
    for (std::uint32_t i : {1, 2, 3}) f.add(space(1), win(1, i));
    const EventResponse r = f.run(c.command);
    const auto shown = f.engine.workspace_tree(f.active(space(1))).visible_windows_in_layout(*f.active_layout(space(1)));
    EXPECT_EQ(r.raise_windows, c.raises ? *shown : std::vector<WindowId>{});
    EXPECT_EQ(r.needs_layout, c.raises);
  }
}

TEST(LayoutCommands, StackLayoutOrientationFlipsItsRoot) {
  EngineFixture f(LayoutMode::stack);
  f.show(space(1));
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  const auto& sys = *f.engine.workspace_tree(f.active(space(1))).get<StackLayoutSystem>();
  const LayoutId l = *f.engine.workspace_layouts.active(space(1), f.active(space(1)));
  const LayoutKind before = sys.tree.tree.data.info(sys.tree.root(l)).kind;
  f.run(C::ToggleOrientation{});
  const LayoutKind after = sys.tree.tree.data.info(sys.tree.root(l)).kind;
  EXPECT_NE(before, after);
  EXPECT_TRUE(is_stack_kind(after));
  EXPECT_EQ(f.tiled(space(1)), (std::vector<WindowId>{win(1, 1), win(1, 2)}));
}

TEST(LayoutCommands, MasterStackCommandsReachOnlyMasterStackLayouts) {
  EngineFixture f(LayoutMode::master_stack);
  f.show(space(1));
  for (std::uint32_t i : {1, 2, 3}) f.add(space(1), win(1, i));
  const auto& ms = *f.engine.workspace_tree(f.active(space(1))).get<MasterStackLayoutSystem>();
  const auto count = ms.settings.master_count;
  f.run(C::AdjustMasterCount{1});
  EXPECT_EQ(ms.settings.master_count, count + 1);
  f.select(space(1), win(1, 3));
  f.run(C::PromoteToMaster{});
  EXPECT_EQ(ms.ordered_windows(*f.engine.workspace_layouts.active(space(1), f.active(space(1)))).front(), win(1, 3));
}

TEST(LayoutCommands, MissingWorkspaceOrLayoutAnswersEmpty) {
  ScopedLogCapture log;
  EngineFixture f;
  EXPECT_EQ(f.run(C::NextWindow{}), EventResponse{});
  EXPECT_EQ(f.run(C::NextWindow{}, std::nullopt), EventResponse{});
  (void)f.engine.virtual_workspace_manager.ensure_active_workspace(space(1));
  EXPECT_EQ(f.run(C::ToggleStack{}), EventResponse{});
  const auto warnings = log->messages(velmora::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "No active virtual workspace for space SpaceId(1)");
  EXPECT_EQ(warnings[1].find("No active layout for workspace VirtualWorkspaceId("), 0u);
  EXPECT_NE(warnings[1].find("on space SpaceId(1); command ignored"), std::string::npos);
}

}  // namespace
}  // namespace layout_engine_commands_test
