#include <gtest/gtest.h>

#include "layout_engine/layout_system_kind.hpp"
#include "layout_test_support.hpp"
#include "quarn_protocol/response.hpp"

namespace layout_master_stack_test {
using namespace layout_test;
using quarn_wm::MasterStackNewWindowPlacement;
using quarn_wm::MasterStackSettings;
using quarn_wm::MasterStackSide;

namespace {

MasterStackSettings settings(MasterStackSide side, MasterStackNewWindowPlacement placement, std::uint64_t count = 1) {
  MasterStackSettings s;
  s.master_side = side;
  s.new_window_placement = placement;
  s.master_count = count;
  return MasterStackLayoutSystem::resolved(s, std::nullopt);
}

struct MasterStack : ::testing::Test {
  MasterStackLayoutSystem sys{settings(MasterStackSide::left, MasterStackNewWindowPlacement::master)};
  LayoutId l = sys.create_layout();
  void add(std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t i : ids) sys.add_window_after_selection(l, W(i));
  }
  std::string shape() const { return layout_test::shape(sys.tree, l); }
  std::vector<WindowId> order() const { return sys.ordered_windows(l); }
};

std::vector<WindowId> ws(std::initializer_list<std::uint32_t> ids) {
  std::vector<WindowId> out;
  for (std::uint32_t i : ids) out.push_back(W(i));
  return out;
}

TEST_F(MasterStack, NewWindowsByPlacementAndSide) {
  struct Case {
    MasterStackSide side;
    MasterStackNewWindowPlacement placement;
    const char* shape;
  } cases[] = {
      {MasterStackSide::left, MasterStackNewWindowPlacement::master, "H(V(*3) V(2 1))"},
      {MasterStackSide::left, MasterStackNewWindowPlacement::stack, "H(V(1) V(2 *3))"},
      {MasterStackSide::left, MasterStackNewWindowPlacement::focused, "H(V(*3) V(2 1))"},  // the selection is in the master
      // Master second: windows leaving the master go to the stack's end.
      {MasterStackSide::right, MasterStackNewWindowPlacement::master, "H(V(1 2) V(*3))"},
      {MasterStackSide::top, MasterStackNewWindowPlacement::master, "V(H(*3) H(2 1))"},
  };
  for (const Case& c : cases) {
    MasterStackLayoutSystem s{settings(c.side, c.placement)};
    LayoutId id = s.create_layout();
    for (std::uint32_t i : {1, 2, 3}) s.add_window_after_selection(id, W(i));
    EXPECT_EQ(layout_test::shape(s.tree, id), c.shape);
    EXPECT_TRUE(s.shape_holds(id));
  }
}

TEST_F(MasterStack, RatioSizesAndFrames) {
  add({1, 2});
  const NodeId root = sys.tree.root(l);
  EXPECT_EQ(sizes(sys.tree, root), (std::vector<float>{1.2f, 2.0f - 1.2f}));
  EXPECT_FLOAT_EQ(sys.tree.tree.data.info(root).total, 2.0f);
  FrameInputs in;
  in.screen = {0, 0, 1000, 500};
  EXPECT_EQ(sys.calculate_layout(l, in), (WindowFrames{{W(2), {0, 0, 600, 500}}, {W(1), {600, 0, 400, 500}}}));

  sys.adjust_master_ratio(0.5);
  EXPECT_EQ(sys.settings.master_ratio, 0.95);
  EXPECT_FLOAT_EQ(sys.tree.tree.data.info(sys.tree.tree.map.first_child(root)).size, 1.9f);
  sys.adjust_master_ratio(0.05);
  EXPECT_EQ(sys.settings.master_ratio, 0.95);
  sys.adjust_master_ratio(-2);
  EXPECT_EQ(sys.settings.master_ratio, 0.05);

  // A lone window: the empty stack leaves the master the whole gapped screen.
  MasterStackLayoutSystem one;
  LayoutId id = one.create_layout();
  one.add_window_after_selection(id, W(1));
  in.gaps.outer = {10, 10, 10, 10};
  EXPECT_EQ(one.calculate_layout(id, in), (WindowFrames{{W(1), {10, 10, 980, 480}}}));
}

TEST_F(MasterStack, CountChangesRebalance) {
  add({1, 2, 3});
  EXPECT_EQ(order(), ws({3, 2, 1}));
  sys.adjust_master_count(-5);
  EXPECT_EQ(sys.settings.master_count, 1u);
  sys.adjust_master_count(1);
  EXPECT_EQ(shape(), "H(V(*3 2) V(1))");
  sys.adjust_master_count(5);
  EXPECT_EQ(shape(), "H(V(*3 2 1) V())");
  sys.adjust_master_count(-6);
  EXPECT_EQ(shape(), "H(V(*3) V(2 1))");
  // The emptied master collapses; the layout is rebuilt from the remaining windows.
  sys.remove_window(W(3));
  EXPECT_EQ(shape(), "*H(V(2) V(1))");
}

TEST_F(MasterStack, PromoteSwapAndMoves) {
  add({1, 2, 3});  // master 3, stack 2 1
  sys.select_window(l, W(3));
  sys.promote_to_master(l);
  EXPECT_EQ(shape(), "H(V(*3) V(2 1))");
  sys.select_window(l, W(1));
  sys.promote_to_master(l);
  EXPECT_EQ(shape(), "H(V(*1) V(3 2))");

  EXPECT_TRUE(sys.move_selection(l, Direction::right));  // last master window to the first stack window
  EXPECT_EQ(shape(), "H(V(3) V(*1 2))");
  EXPECT_TRUE(sys.move_selection(l, Direction::down));  // along the stack
  EXPECT_EQ(shape(), "H(V(3) V(2 *1))");
  EXPECT_FALSE(sys.move_selection(l, Direction::down));
  EXPECT_FALSE(sys.move_selection(l, Direction::right));  // away from the master, across the stack
  EXPECT_TRUE(sys.move_selection(l, Direction::left));  // toward the master from the stack
  EXPECT_EQ(shape(), "H(V(*1) V(2 3))");

  EXPECT_TRUE(sys.swap_master_stack(l));
  EXPECT_EQ(order(), ws({3, 2, 1}));
}

TEST_F(MasterStack, BrokenShapesAreRebuiltMasterFirst) {
  MasterStackLayoutSystem s{settings(MasterStackSide::left, MasterStackNewWindowPlacement::stack, 2)};
  LayoutId id = s.create_layout();
  for (std::uint32_t i : {1, 2, 3}) s.add_window_after_selection(id, W(i));
  EXPECT_EQ(layout_test::shape(s.tree, id), "H(V(1 2) V(*3))");
  s.select_window(id, W(2));
  s.tree.split_selection(id, LayoutKind::horizontal);  // a tiled container inside the master area
  EXPECT_FALSE(s.shape_holds(id));
  s.join_selection_with_direction(id, Direction::left);
  EXPECT_EQ(layout_test::shape(s.tree, id), "H(V(1 *2) V(3))");

  LayoutSystemKind kind{s};
  auto tree = kind.container_tree(id);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->children[0].role, "master");
  EXPECT_EQ(tree->children[1].role, "stack");
  EXPECT_NE(kind.draw_tree(id)->find("Vertical [size 1.2 total=2] [master]"), std::string::npos);
  // The drag-and-drop move step runs the master-stack move.
  EXPECT_EQ(kind.apply_target_drop(id, W(3), W(1), WindowDropAction::move_step(Direction::left)), true);
  EXPECT_EQ(layout_test::shape(s.tree, id), "H(V(1 *2) V(3))");  // the copy in `kind` moved, not `s`
  EXPECT_EQ(*kind.all_windows_in_layout(id), ws({1, 3, 2}));
}

}  // namespace
}  // namespace layout_master_stack_test
