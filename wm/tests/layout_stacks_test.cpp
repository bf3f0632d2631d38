#include <gtest/gtest.h>

#include <functional>

#include "layout_test_support.hpp"
#include "quarn_protocol/response.hpp"

namespace layout_stacks_test {
using namespace layout_test;
using O = StackDefaultOrientation;

namespace {
struct Stacks : LayoutFixture {};
TEST_F(Stacks, FullscreenTogglesClearTheOtherFlag) {
  row({1, 2});
  sys.select_window(l, W(1));
  LayoutInfo& one = sys.tree.data.info(sys.tree.data.index.node_in(l, W(1)));
  one.is_fullscreen_within_gaps = true;
  EXPECT_EQ(sys.toggle_fullscreen_of_selection(l), (std::vector<WindowId>{W(1)}));
  EXPECT_TRUE(one.is_fullscreen);
  EXPECT_FALSE(one.is_fullscreen_within_gaps);
  EXPECT_EQ(sys.toggle_fullscreen_of_selection(l), std::vector<WindowId>{});
  EXPECT_FALSE(one.is_fullscreen || one.is_fullscreen_within_gaps);
  EXPECT_EQ(sys.toggle_fullscreen_within_gaps_of_selection(l), (std::vector<WindowId>{W(1)}));
  EXPECT_TRUE(one.is_fullscreen_within_gaps);
  EXPECT_TRUE(sys.has_any_fullscreen_node(l));

  sys.select_node(b.root());
  EXPECT_EQ(sys.toggle_fullscreen_of_selection(l), (std::vector<WindowId>{W(1), W(2)}));
  const CGRect screen{0, 0, 1000, 800};
  GapSettings gaps;
  gaps.outer = {10, 10, 10, 10};
  NodeId two = sys.tree.data.index.node_in(l, W(2));
  EXPECT_EQ(sys.fullscreen_rect(two, screen, gaps), screen);  // from the root's flag
  EXPECT_EQ(sys.fullscreen_rect(sys.tree.data.index.node_in(l, W(1)), screen, gaps), (CGRect{10, 10, 980, 780}));
  sys.toggle_fullscreen_of_selection(l);
  EXPECT_EQ(sys.fullscreen_rect(two, screen, gaps), std::nullopt);
}

TEST_F(Stacks, StackingAndUnstackingKinds) {
  struct Case {
    LayoutKind from;
    O orientation;
    LayoutKind stacked;
  } stacking[] = {
      {LayoutKind::horizontal, O::perpendicular, LayoutKind::vertical_stack},
      {LayoutKind::horizontal, O::same, LayoutKind::horizontal_stack},
      {LayoutKind::horizontal, O::horizontal, LayoutKind::horizontal_stack},
      {LayoutKind::horizontal, O::vertical, LayoutKind::vertical_stack},
      {LayoutKind::vertical, O::perpendicular, LayoutKind::horizontal_stack},
      {LayoutKind::vertical, O::same, LayoutKind::vertical_stack},
      {LayoutKind::vertical, O::horizontal, LayoutKind::horizontal_stack},
      {LayoutKind::vertical, O::vertical, LayoutKind::vertical_stack},
  };
  for (const Case& c : stacking) {
    TraditionalLayoutSystem s;
    Builder bb{s, s.create_layout()};
    bb.kind(bb.root(), c.from);
    bb.window(bb.root(), 1);
    bb.window(bb.root(), 2);
    s.select_window(bb.layout, W(2));
    EXPECT_EQ(s.apply_stacking_to_parent_of_selection(bb.layout, c.orientation), (std::vector<WindowId>{W(1)}));
    EXPECT_EQ(s.tree.data.info(bb.root()).kind, c.stacked);
    EXPECT_EQ(s.tree.data.info(bb.root()).last_ungrouped_kind, c.from);
    EXPECT_EQ(s.selected_window(bb.layout), W(1));  // the first window of the new stack
  }
  struct Back {
    LayoutKind from;
    O orientation;
    LayoutKind tiled;
  } unstacking[] = {
      {LayoutKind::horizontal_stack, O::perpendicular, LayoutKind::vertical},
      {LayoutKind::horizontal_stack, O::vertical, LayoutKind::vertical},
      {LayoutKind::horizontal_stack, O::same, LayoutKind::horizontal},
      {LayoutKind::horizontal_stack, O::horizontal, LayoutKind::horizontal},
      {LayoutKind::vertical_stack, O::perpendicular, LayoutKind::horizontal},
      {LayoutKind::vertical_stack, O::horizontal, LayoutKind::horizontal},
      {LayoutKind::vertical_stack, O::same, LayoutKind::vertical},
      {LayoutKind::vertical_stack, O::vertical, LayoutKind::vertical},
  };
  for (const Back& c : unstacking) {
    TraditionalLayoutSystem s;
    Builder bb{s, s.create_layout()};
    bb.window(bb.root(), 9);
    NodeId k = bb.container(bb.root(), c.from);
    bb.window(k, 1);
    bb.window(k, 2);
    s.select_window(bb.layout, W(2));
    EXPECT_EQ(s.unstack_parent_of_selection(bb.layout, c.orientation), (std::vector<WindowId>{W(1), W(2)}));
    EXPECT_EQ(s.tree.data.info(k).kind, c.tiled);
    EXPECT_EQ(s.tree.data.info(k).last_ungrouped_kind, c.tiled);
  }

  row({1, 2});
  sys.select_window(l, W(2));
  sys.apply_stacking_to_parent_of_selection(l, O::perpendicular);
  EXPECT_EQ(shape(), "VS(*1 2)");
  sys.apply_stacking_to_parent_of_selection(l, O::perpendicular);  // a stack flips its direction
  EXPECT_EQ(shape(), "HS(*1 2)");
  EXPECT_TRUE(sys.parent_of_selection_is_stacked(l));
  EXPECT_EQ(sys.unstack_parent_of_selection(l, O::perpendicular), (std::vector<WindowId>{W(1), W(2)}));
  EXPECT_EQ(shape(), "V(*1 2)");
  EXPECT_FALSE(sys.parent_of_selection_is_stacked(l));
  EXPECT_EQ(sys.unstack_parent_of_selection(l, O::perpendicular), std::vector<WindowId>{});
}

TEST_F(Stacks, VisibleWindowsAndMembers) {
  b.window(b.root(), 1);
  NodeId s = b.container(b.root(), LayoutKind::horizontal_stack);
  b.window(s, 2);
  NodeId inner = b.container(s, LayoutKind::vertical);
  b.window(inner, 3);
  b.window(inner, 4);
  b.window(s, 5);
  EXPECT_EQ(sys.visible_windows_in_layout(l), (std::vector<WindowId>{W(1)}));  // a stack with no selection shows none
  sys.select_window(l, W(4));
  EXPECT_EQ(sys.visible_windows_in_layout(l), (std::vector<WindowId>{W(1), W(3), W(4)}));
  sys.select_node(s);  // the stack selected as a whole
  EXPECT_EQ(sys.visible_windows_in_layout(l), (std::vector<WindowId>{W(1)}));
  EXPECT_TRUE(sys.parent_of_selection_is_stacked(l));
  EXPECT_EQ(sys.stack_members(l, W(5)), (std::vector<WindowId>{W(2), W(5)}));
  EXPECT_EQ(sys.stack_members(l, W(3)), std::vector<WindowId>{});
  EXPECT_EQ(sys.stack_members(l, W(8)), std::vector<WindowId>{});
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector<WindowId>{W(1), W(2), W(3), W(4), W(5)}));
}

TEST_F(Stacks, DropTable) {
  struct Case {
    const char* what;
    std::function<void(Builder&)> build;
    std::uint32_t dragged, target;
    WindowDropAction action;
    bool changed;
    const char* after;
  } cases[] = {
      {"stack onto a window already in a stack goes right after it",
       [](Builder& b) {
         b.window(b.root(), 1);
         NodeId s = b.container(b.root(), LayoutKind::horizontal_stack);
         b.window(s, 2);
         b.window(s, 3);
       },
       1, 2, WindowDropAction::stack(), true, "H(HS(2 *1 3))"},
      {"stack onto a tiled window makes a stack in its place",
       [](Builder& b) { for (std::uint32_t i : {1, 2, 3}) b.window(b.root(), i); }, 3, 1, WindowDropAction::stack(),
       true, "H(HS(1 *3) 2)"},
      {"stack under a vertical parent makes a vertical stack",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::vertical);
         for (std::uint32_t i : {1, 2}) b.window(b.root(), i);
       },
       2, 1, WindowDropAction::stack(), true, "V(VS(1 *2))"},
      {"insert across the parent's axis makes a container of that axis",
       [](Builder& b) { for (std::uint32_t i : {1, 2}) b.window(b.root(), i); }, 2, 1,
       WindowDropAction::insert(Direction::down), true, "H(V(1 *2))"},
      {"insert up puts the dragged window first",
       [](Builder& b) { for (std::uint32_t i : {1, 2, 3}) b.window(b.root(), i); }, 3, 1,
       WindowDropAction::insert(Direction::up), true, "H(V(*3 1) 2)"},
      {"insert beside a stacked target goes beside the whole stack",
       [](Builder& b) {
         b.window(b.root(), 1);
         NodeId s = b.container(b.root(), LayoutKind::horizontal_stack);
         b.window(s, 2);
         b.window(s, 3);
       },
       1, 3, WindowDropAction::insert(Direction::right), true, "H(HS(2 3) *1)"},
      {"insert beside a stacked root wraps the root",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         for (std::uint32_t i : {1, 2, 3}) b.window(b.root(), i);
       },
       1, 2, WindowDropAction::insert(Direction::right), true, "H(HS(2 3) *1)"},
      {"swap exchanges the windows", [](Builder& b) { for (std::uint32_t i : {1, 2}) b.window(b.root(), i); }, 1, 2,
       WindowDropAction::swap(), true, "*H(2 1)"},
      {"onto itself", [](Builder& b) { b.window(b.root(), 1); }, 1, 1, WindowDropAction::stack(), false, "*H(1)"},
      {"a window the layout does not hold", [](Builder& b) { b.window(b.root(), 1); }, 7, 1,
       WindowDropAction::insert(Direction::left), false, "*H(1)"},
  };
  for (const Case& c : cases) {
    TraditionalLayoutSystem s;
    Builder bb{s, s.create_layout()};
    c.build(bb);
    EXPECT_EQ(s.apply_target_drop(bb.layout, W(c.dragged), W(c.target), c.action), c.changed) << c.what;
    EXPECT_EQ(layout_test::shape(s, bb.layout), c.after) << c.what;
  }
}

TEST_F(Stacks, InsertDropReorderKeepsSizes) {
  row({1, 2, 3});
  std::vector<NodeId> kids = sys.tree.map.children(b.root());
  b.size(kids[0], 0.5f);
  b.size(kids[2], 1.5f);
  EXPECT_TRUE(sys.apply_target_drop(l, W(3), W(1), WindowDropAction::insert(Direction::left)));
  EXPECT_EQ(shape(), "H(*3 1 2)");
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{1.5f, 0.5f, 1.0f}));
  EXPECT_FLOAT_EQ(sys.tree.data.info(b.root()).total, 3.0f);
}

TEST_F(Stacks, Descriptions) {
  NodeId one = b.window(b.root(), 1);
  NodeId v = b.container(b.root(), LayoutKind::vertical);
  b.window(v, 2);
  b.window(v, 3);
  b.size(one, 0.375f);
  sys.select_window(l, W(3));
  EXPECT_EQ(sys.draw_tree(l),
            "NodeId(1v1) Horizontal [size 0 total=2]\n"
            "  ☐ NodeId(2v1) WindowId { pid: 100, idx: 1 } [size 0.375]\n"
            "  ☒ NodeId(3v1) Vertical [size 1 total=2]\n"
            "    ☐ NodeId(4v1) WindowId { pid: 100, idx: 2 } [size 1]\n"
            "    ☒ NodeId(5v1) WindowId { pid: 100, idx: 3 } [size 1]\n");
  EXPECT_NE(sys.describe_tree(l, {{v, "stack"}}).find("Vertical [size 1 total=2] [stack]\n"), std::string::npos);

  quarn_protocol::ContainerTreeNode t = sys.container_tree(l);
  EXPECT_EQ(t.node_id, (std::uint64_t(1) << 32) | 1);
  EXPECT_EQ(t.node_type, quarn_protocol::NodeType::container);
  EXPECT_EQ(t.layout_kind, LayoutKind::horizontal);
  EXPECT_EQ(t.weight, std::nullopt);
  EXPECT_FALSE(t.is_selected);
  ASSERT_EQ(t.children.size(), 2u);
  EXPECT_EQ(t.children[0].window_id, W(1));
  EXPECT_EQ(t.children[0].weight, 0.375);
  EXPECT_EQ(t.children[0].layout_kind, std::nullopt);
  EXPECT_EQ(t.children[1].layout_kind, LayoutKind::vertical);
  EXPECT_TRUE(t.children[1].children[1].is_selected);
  EXPECT_FALSE(t.children[1].is_selected);
  EXPECT_EQ(t.children[1].role, std::nullopt);
  EXPECT_EQ(sys.container_tree(l, {{v, "stack"}}).children[1].role, "stack");
}

}  // namespace
}  // namespace layout_stacks_test
