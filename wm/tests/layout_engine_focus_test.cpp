#include <gtest/gtest.h>

#include "layout_engine/engine_state.hpp"
#include "layout_engine_command_fixture.hpp"
#include "layout_test_support.hpp"

namespace layout_engine_focus_test {
namespace {
using namespace quarn_wm::layout;
using namespace model_test;
using engine_test::CommandFixture;
using quarn_protocol::LayoutCommand;
using quarn_wm::LayoutMode;
using C = LayoutCommand;

EventResponse focus(CommandFixture& f, Direction d, SpaceId s = space(1)) { return f.run(C::MoveFocus{d}, s); }

TEST(FocusNavigation, FloatingWindowsCycleSidewaysAndDropToTiledUpOrDown) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> floating;
    std::uint32_t focused;
    Direction d;
    std::uint32_t expected;
    bool raises_tiled;
  } cases[] = {
      {"right from the last wraps", {3, 4, 5}, 5, Direction::right, 3, false},
      {"left from the first wraps", {3, 4, 5}, 3, Direction::left, 5, false},
      {"right to the next", {3, 4, 5}, 3, Direction::right, 4, false},
      {"one floating window: to the tiled ones", {3}, 3, Direction::left, 1, true},
      {"up goes to the tiled ones", {3, 4}, 3, Direction::up, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    f.show(space(1));
    f.add(space(1), win(1, 1));
    f.add(space(1), win(1, 2));
    for (std::uint32_t i : c.floating) {
      f.add(space(1), win(1, i));
      f.engine.focused_window = win(1, i);
      f.run(C::ToggleWindowFloating{});
    }
    f.engine.focused_window = win(1, c.focused);
    const EventResponse r = focus(f, c.d);
    EXPECT_EQ(r.focus_window, win(1, c.expected));
    EXPECT_TRUE(r.needs_layout);
    const std::vector<WindowId> tiled{win(1, 1), win(1, 2)};
    EXPECT_EQ(r.raise_windows, c.raises_tiled ? tiled : std::vector<WindowId>{});
    EXPECT_EQ(f.engine.focused_window, win(1, c.expected));
  }
}

TEST(FocusNavigation, TiledMovesStayInTheLayoutWhileTheyCan) {
  CommandFixture f;
  f.show(space(1));
  for (std::uint32_t i : {1, 2, 3}) f.add(space(1), win(1, i));
  EXPECT_EQ(focus(f, Direction::left).focus_window, win(1, 2));
  EXPECT_EQ(f.selected(space(1)), win(1, 2));
  EXPECT_EQ(f.engine.workspace(f.active(space(1))).last_focused, win(1, 2));
  EXPECT_EQ(focus(f, Direction::left).focus_window, win(1, 1));
}

TEST(FocusNavigation, CrossingEntersTheAdjacentLayoutAtItsNearEnd) {
  // Whatever the selection, the first window of the layout's tree when
  // moving right, the last when moving left.
  struct Case {
    LayoutMode mode;
    Direction d;
  } cases[] = {
      {LayoutMode::traditional, Direction::right}, {LayoutMode::traditional, Direction::left},
      {LayoutMode::bsp, Direction::right},         {LayoutMode::bsp, Direction::left},
      {LayoutMode::stack, Direction::right},       {LayoutMode::master_stack, Direction::right},
      {LayoutMode::master_stack, Direction::left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.d));
    CommandFixture f(c.mode);
    // Space 2 in the middle, space 1 to its left, space 3 to its right.
    f.show(space(1), {500, 400});
    f.show(space(2), {1500, 400});
    f.show(space(3), {2500, 400});
    f.add(space(2), win(2, 1));
    const SpaceId other = c.d == Direction::right ? space(3) : space(1);
    for (std::uint32_t i : {1, 2, 3}) f.add(other, win(9, i));
    f.select(other, win(9, 2));
    const std::vector<WindowId> order = f.tiled(other);
    const WindowId expected = c.d == Direction::right ? order.front() : order.back();
    ASSERT_NE(expected, win(9, 2));
    const EventResponse r = focus(f, c.d, space(2));
    EXPECT_EQ(r.focus_window, expected);
    EXPECT_EQ(f.selected(other), expected);
    EXPECT_TRUE(r.needs_layout);
    EXPECT_FALSE(r.raise_windows.empty());
  }
}

TEST(FocusNavigation, EmptyAdjacentLayoutRefocusesTheSelection) {
  CommandFixture f;
  f.show(space(1));
  f.show(space(2), {1500, 400});
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  f.engine.focused_window = win(1, 2);
  const EventResponse r = focus(f, Direction::right);
  EXPECT_EQ(r.focus_window, win(1, 2));
  EXPECT_TRUE(r.raise_windows.empty());
  EXPECT_EQ(f.selected(space(1)), win(1, 2));
}

TEST(FocusNavigation, FallbackPrefersAFloatingWindowOfTheSpace) {
  CommandFixture f;
  f.show(space(1));
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  f.engine.focused_window = win(1, 2);
  f.run(C::ToggleWindowFloating{});
  f.engine.focused_window = win(1, 1);
  const EventResponse r = focus(f, Direction::right);
  EXPECT_EQ(r.focus_window, win(1, 2));
  EXPECT_TRUE(r.raise_windows.empty());
  EXPECT_EQ(f.engine.floating.last_floating_focus, win(1, 2));
}

TEST(FocusNavigation, ScrollingStripEndsSidewaysButCrossesVertically) {
  CommandFixture f(LayoutMode::scrolling);
  f.show(space(1), {500, 400});
  f.show(space(2), {1500, 400});
  f.show(space(3), {500, 1200});
  f.add(space(1), win(1, 1));
  f.add(space(1), win(1, 2));
  f.add(space(2), win(2, 1));
  f.add(space(3), win(3, 1));
  EXPECT_EQ(focus(f, Direction::right), EventResponse{}) << "last column, a display to the right";
  EXPECT_EQ(f.selected(space(1)), win(1, 2));
  EXPECT_EQ(focus(f, Direction::down).focus_window, win(3, 1));
}

TEST(FocusNavigation, WindowsOfAnInactiveWorkspaceAreNeverFocused) {
  CommandFixture f;
  f.show(space(1));
  f.show(space(2), {1500, 400});
  f.add(space(1), win(1, 1));
  f.add(space(2), win(2, 1));
  // The adjacent layout also shows a window assigned to the space's other workspace.
  f.assign(win(2, 2), space(2), f.workspace_at(space(2), 1));
  ASSERT_TRUE(f.engine.workspace_tree(f.active(space(2))).add_window_after_selection(*f.active_layout(space(2)), win(2, 2)));
  f.select(space(2), win(2, 2));
  const EventResponse r = focus(f, Direction::right);
  EXPECT_EQ(r.focus_window, win(2, 1));
  EXPECT_EQ(r.raise_windows, std::vector<WindowId>{win(2, 1)});
}

TEST(FocusNavigation, MissingLayoutIgnoresTheMove) {
  CommandFixture f;
  (void)f.engine.virtual_workspace_manager.ensure_active_workspace(space(1));
  EventResponse r;
  r.needs_layout = true;
  f.engine.move_focus(r, space(1), f.visible, f.windows, f.centers, Direction::left, false);
  EXPECT_EQ(r, EventResponse{});
}

// A floating layout with 1 on the left and a vertical stack of 2, 3, 4 on the right.
struct FloatingStack : ::testing::Test {
  FloatingLayoutSystem sys;
  LayoutId l = sys.create_layout();
  layout_test::Builder b{sys.tree, l};
  NodeId stack;
  void SetUp() override {
    b.window(b.root(), 1);
    stack = b.container(b.root(), LayoutKind::vertical_stack);
    for (std::uint32_t i : {2, 3, 4}) b.window(stack, i);
    sys.frames[W(1)] = {0, 0, 400, 800};
    for (std::uint32_t i : {2, 3, 4}) sys.frames[W(i)] = {500, 100, 400, 600};
  }
  static WindowId W(std::uint32_t i) { return layout_test::W(i); }
};

TEST_F(FloatingStack, FocusTargetsFollowTheStackAndWrap) {
  struct Case {
    std::uint32_t selected;
    Direction d;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {2, Direction::down, 3},
      {3, Direction::up, 2},
      {2, Direction::up, 4},    // wraps to the stack's end
      {4, Direction::down, 2},  // wraps to the stack's start
      {3, Direction::left, 1},  // sideways by geometry
      {1, Direction::left, std::nullopt},
      {1, Direction::right, 3},  // the stack member it shows (selected last)
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sys.select_window(l, W(c.selected)));
    const auto expected = c.expected ? std::optional<WindowId>(W(*c.expected)) : std::nullopt;
    EXPECT_EQ(floating_layout_focus_target(sys, l, c.d), expected) << c.selected << " " << int(c.d);
  }
}

TEST(EntryWindow, FirstLeafForwardLastLeafBackwards) {
  TraditionalLayoutSystem t;
  const LayoutId tl = t.create_layout();
  BspLayoutSystem b;
  const LayoutId bl = b.create_layout();
  for (std::uint32_t i : {1, 2, 3}) {
    t.add_window_after_selection(tl, win(1, i));
    b.add_window_after_selection(bl, win(1, i));
  }
  t.select_window(tl, win(1, 2));
  b.select_window(bl, win(1, 2));
  for (Direction d : {Direction::right, Direction::down}) {
    EXPECT_EQ(entry_window(t, t.root(tl), d), win(1, 1));
    EXPECT_EQ(entry_window(b, b.root_of(bl), d), win(1, 1));
  }
  for (Direction d : {Direction::left, Direction::up}) {
    EXPECT_EQ(entry_window(t, t.root(tl), d), win(1, 3));
    EXPECT_EQ(entry_window(b, b.root_of(bl), d), win(1, 3));
  }
  EXPECT_EQ(entry_window(t, t.root(t.create_layout()), Direction::right), std::nullopt);
}

}  // namespace
}  // namespace layout_engine_focus_test
