#include <gtest/gtest.h>

#include "layout_test_support.hpp"

namespace layout_navigation_test {
using namespace layout_test;

namespace {
struct Navigation : LayoutFixture {};
TEST_F(Navigation, MoveSelectionTable) {
  struct Case {
    const char* what;
    std::function<void(Builder&)> build;
    std::uint32_t selected;
    Direction d;
    const char* after;
  } cases[] = {
      {"right of the last window wraps the root in a new horizontal root",
       [](Builder& b) { for (std::uint32_t i : {1, 2, 3}) b.window(b.root(), i); }, 3, Direction::right,
       "H(H(1 2) *3)"},
      {"left of the first of two: the old root, left with one child, collapses",
       [](Builder& b) { for (std::uint32_t i : {1, 2}) b.window(b.root(), i); }, 1, Direction::left, "H(*1 2)"},
      {"a reorder among siblings", [](Builder& b) { for (std::uint32_t i : {1, 2, 3}) b.window(b.root(), i); }, 2,
       Direction::right, "H(1 3 *2)"},
      {"into a vertical neighbour, before its selected child",
       [](Builder& b) {
         b.window(b.root(), 1);
         NodeId v = b.container(b.root(), LayoutKind::vertical);
         b.window(v, 2);
         b.window(v, 3);
         b.sys.select_window(b.layout, W(3));
       },
       1, Direction::right, "H(V(2 *1 3))"},
      {"out of a vertical container into the horizontal parent",
       [](Builder& b) {
         NodeId v = b.container(b.root(), LayoutKind::vertical);
         b.window(v, 1);
         b.window(v, 2);
         b.window(b.root(), 3);
       },
       1, Direction::right, "H(2 *1 3)"},
      {"up inside a vertical container", [](Builder& b) {
         b.kind(b.root(), LayoutKind::vertical);
         for (std::uint32_t i : {1, 2}) b.window(b.root(), i);
       }, 2, Direction::up, "V(*2 1)"},
  };
  for (const Case& c : cases) {
    TraditionalLayoutSystem s;
    Builder bb{s, s.create_layout()};
    c.build(bb);
    s.select_window(bb.layout, W(c.selected));
    EXPECT_TRUE(s.move_selection(bb.layout, c.d)) << c.what;
    EXPECT_EQ(layout_test::shape(s, bb.layout), c.after) << c.what;
    EXPECT_EQ(s.selected_window(bb.layout), W(c.selected)) << c.what;
  }
}

TEST_F(Navigation, AReorderKeepsEverySize) {
  row({1, 2, 3});
  std::vector<NodeId> kids = sys.tree.map.children(b.root());
  b.size(kids[0], 0.5f);
  b.size(kids[1], 1.5f);
  sys.select_window(l, W(2));
  sys.move_selection(l, Direction::right);
  EXPECT_EQ(shape(), "H(1 3 *2)");
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{0.5f, 1.0f, 1.5f}));
  EXPECT_FLOAT_EQ(sys.tree.data.info(b.root()).total, 3.0f);
  sys.select_node(b.root());
  EXPECT_FALSE(sys.move_selection(l, Direction::left));  // the root itself cannot move
}

TEST_F(Navigation, FocusMovesFollowSelectionsAndReportWhatToRaise) {
  NodeId h = b.container(b.root(), LayoutKind::horizontal);
  b.window(h, 1);
  b.window(h, 2);
  NodeId stack = b.container(b.root(), LayoutKind::vertical_stack);
  b.window(stack, 3);
  b.window(stack, 4);
  sys.select_window(l, W(2));
  sys.select_node(h);  // the container as a whole: stop_here set
  sys.select_window(l, W(4));
  EXPECT_EQ(sys.move_focus(l, Direction::left), (FocusResult{W(1), {W(1)}}));  // a selected container is entered at its start
  EXPECT_EQ(sys.selected_window(l), W(1));
  EXPECT_EQ(sys.move_focus(l, Direction::right), (FocusResult{W(2), {W(2)}}));
  // Into the stack: its selected child is unchanged, so only that window is raised.
  EXPECT_EQ(sys.move_focus(l, Direction::right), (FocusResult{W(4), {W(4)}}));
  EXPECT_EQ(sys.move_focus(l, Direction::right), FocusResult{});
  // Up along the vertical stack changes its selected child.
  EXPECT_EQ(sys.move_focus(l, Direction::up), (FocusResult{W(3), {W(3)}}));
  EXPECT_EQ(sys.move_focus(l, Direction::up), FocusResult{});
  sys.tree.data.selection.erase(stack);
  sys.select_window(l, W(1));
  EXPECT_EQ(sys.move_focus(l, Direction::right), (FocusResult{W(2), {W(2)}}));
  FocusResult into_stack = sys.move_focus(l, Direction::right);
  EXPECT_EQ(into_stack.focus, W(3));  // a stack without selection is entered at its first child
  EXPECT_EQ(into_stack.raise, (std::vector<WindowId>{W(3)}));
}

TEST_F(Navigation, AscendDescendAndSplit) {
  row({1, 2});
  sys.select_window(l, W(2));
  EXPECT_TRUE(sys.ascend_selection(l));
  EXPECT_EQ(shape(), "*H(1 2)");
  EXPECT_FALSE(sys.ascend_selection(l));
  EXPECT_TRUE(sys.descend_selection(l));
  EXPECT_EQ(shape(), "H(1 *2)");
  EXPECT_FALSE(sys.descend_selection(l));

  const std::size_t nodes = sys.tree.map.size();
  TraditionalLayoutSystem only;
  LayoutId ol = only.create_layout();
  only.add_window_after_selection(ol, W(1));
  const std::size_t only_nodes = only.tree.map.size();
  only.split_selection(ol, LayoutKind::vertical);
  EXPECT_EQ(layout_test::shape(only, ol), "V(*1)");
  EXPECT_EQ(only.tree.map.size(), only_nodes);

  sys.split_selection(l, LayoutKind::vertical);
  EXPECT_EQ(shape(), "H(1 V(*2))");
  EXPECT_EQ(sys.tree.map.size(), nodes + 1);
  sys.select_node(b.root());
  const NodeId old_root = b.root();
  sys.split_selection(l, LayoutKind::vertical);
  EXPECT_NE(sys.root(l), old_root);
  EXPECT_EQ(sys.tree.map.parent(old_root), sys.root(l));
}

TEST_F(Navigation, UnjoinSpreadsTheContainerProportionally) {
  b.window(b.root(), 1);
  NodeId v = b.container(b.root(), LayoutKind::vertical);
  NodeId two = b.window(v, 2);
  b.window(v, 3);
  b.window(b.root(), 4);
  b.size(v, 1.5f);
  b.size(two, 0.5f);
  b.size(sys.tree.map.last_child(v), 1.5f);
  sys.select_window(l, W(3));
  sys.unjoin_selection(l);
  EXPECT_EQ(shape(), "H(1 2 *3 4)");
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{1.0f, 0.375f, 1.125f, 1.0f}));
  EXPECT_FLOAT_EQ(sys.tree.data.info(b.root()).total, 3.5f);
  sys.unjoin_selection(l);  // directly under the root: nothing
  EXPECT_EQ(shape(), "H(1 2 *3 4)");
}

TEST_F(Navigation, JoinsAndConsumeOrExpel) {
  row({1, 2, 3});
  sys.select_window(l, W(1));
  sys.consume_or_expel_selection(l, Direction::right);  // under the root: join
  EXPECT_EQ(shape(), "H(H(*1 2) 3)");
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{2.0f, 1.0f}));
  sys.consume_or_expel_selection(l, Direction::right);  // nested: expel
  EXPECT_EQ(shape(), "H(*1 2 3)");

  sys.select_window(l, W(3));
  sys.join_selection_with_direction(l, Direction::right);  // nothing to the right
  EXPECT_EQ(shape(), "H(1 2 *3)");
  sys.join_selection_with_direction(l, Direction::down);  // nothing below either
  EXPECT_EQ(shape(), "H(1 2 *3)");
}

TEST_F(Navigation, OrientationFlipsTiledContainersOnly) {
  b.window(b.root(), 1);
  NodeId s = b.container(b.root(), LayoutKind::horizontal_stack);
  b.window(s, 2);
  b.window(s, 3);
  sys.select_window(l, W(2));
  sys.toggle_tile_orientation(l);
  EXPECT_EQ(shape(), "H(1 HS(*2 3))");
  sys.select_window(l, W(1));
  sys.toggle_tile_orientation(l);
  EXPECT_EQ(shape(), "V(*1 HS(2 3))");
  EXPECT_EQ(sys.tree.data.info(b.root()).last_ungrouped_kind, LayoutKind::vertical);
}

}  // namespace
}  // namespace layout_navigation_test
