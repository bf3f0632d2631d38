#include <gtest/gtest.h>

#include "layout_engine/persistence/layout_checks.hpp"
#include "layout_test_support.hpp"

namespace layout_traditional_test {
using namespace layout_test;

namespace {
struct Traditional : LayoutFixture {};
TEST_F(Traditional, AddingToAnEmptyLayoutAppendsUnderTheRootInBothModes) {
  for (auto point : {WindowInsertionPoint::next_to_selection, WindowInsertionPoint::end_of_tree}) {
    TraditionalLayoutSystem s(point, true);
    LayoutId id = s.create_layout();
    s.add_window_after_selection(id, W(1));
    EXPECT_EQ(layout_test::shape(s, id), "H(*1)");
    EXPECT_EQ(s.selected_window(id), W(1));
  }
  TraditionalLayoutSystem s(WindowInsertionPoint::end_of_tree, true);
  LayoutId id = s.create_layout();
  for (std::uint32_t i = 1; i <= 3; ++i) s.add_window_after_selection(id, W(i));
  s.select_window(id, W(1));
  s.add_window_after_selection(id, W(4));
  EXPECT_EQ(layout_test::shape(s, id), "H(1 2 3 *4)");
}

TEST_F(Traditional, NextToSelectionNestsOnlyFromFourChildrenOn) {
  add(1);
  add(2);
  add(3);
  sys.select_window(l, W(2));
  add(4);
  EXPECT_EQ(shape(), "H(1 2 *4 3)");
  sys.select_window(l, W(2));
  add(5);
  EXPECT_EQ(shape(), "H(1 H(2 *5) 4 3)");
  // The new container took the place and the share of the selected window.
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(sys.tree.data.info(b.root()).total, 4.0f);
}

TEST_F(Traditional, WindowsAddedInARowNestDeeperAndTheWholePathFollowsTheNewest) {
  // The selection as its entries give it, walked from the root.
  const auto walked = [&] {
    NodeId n = sys.root(l);
    while (const SelectionInfo* e = sys.tree.data.selection.get(n)) {
      if (e->stop_here) break;
      n = e->selected_child;
    }
    return n;
  };
  for (std::uint32_t i = 1; i <= 9; ++i) {
    add(i);
    ASSERT_EQ(sys.selected_window(l), W(i)) << i;
    ASSERT_EQ(sys.selection_of(l), walked()) << i;
  }
  EXPECT_EQ(shape(), "H(1 2 3 H(4 5 6 H(7 8 *9)))");
  sys.select_window(l, W(5));
  EXPECT_EQ(sys.selection_of(l), walked());
  add(10);
  add(11);
  EXPECT_EQ(shape(), "H(1 2 3 H(4 H(5 10 *11) 6 H(7 8 9)))");
  sys.select_window(l, W(8));
  add(12);
  EXPECT_EQ(shape(), "H(1 2 3 H(4 H(5 10 11) 6 H(7 8 *12 9)))");
  EXPECT_EQ(sys.selection_of(l), walked());
  EXPECT_EQ(persistence::check_layout_system(LayoutSystemKind{sys}), std::nullopt);
  // A moved-from selection keeps nothing of what it found.
  Selection moved = std::move(sys.tree.data.selection);
  EXPECT_EQ(moved.current_selection(sys.root(l)), sys.tree.data.index.node_in(l, W(12)));
  EXPECT_EQ(sys.tree.data.selection.current_selection(sys.root(l)), sys.root(l));
}

TEST_F(Traditional, ARootSelectedAsAWholeTakesTheWindowAfterItsSelectedChild) {
  add(1);
  add(2);
  add(3);
  sys.select_window(l, W(2));
  sys.select_node(b.root());  // as an ascend to the root leaves it
  add(4);
  EXPECT_EQ(shape(), "H(1 2 *4 3)");
}

TEST_F(Traditional, RemovingCollapsesContainersIntoTheirPlace) {
  NodeId one = b.window(b.root(), 1);
  NodeId box = b.container(b.root(), LayoutKind::vertical);
  b.window(box, 2);
  b.window(box, 3);
  b.size(one, 0.5f);
  b.size(box, 1.5f);
  sys.tree.data.recompute_total(sys.tree.map, b.root());
  sys.select_window(l, W(2));

  sys.remove_window(W(2));
  EXPECT_EQ(shape(), "H(1 *3)");
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(sys.tree.data.info(b.root()).total, 2.0f);
  EXPECT_EQ(sys.tree.map.size(), 3u);

  sys.remove_window(W(1));
  sys.remove_window(W(3));
  EXPECT_EQ(shape(), "*H()");
  EXPECT_TRUE(sys.tree.data.index.window_nodes.empty());
  sys.remove_window(W(3));  // not held: nothing
}

TEST_F(Traditional, LeavingWindowsRescaleSiblingsLeavingContainersLowerTheTotal) {
  struct Case {
    std::vector<float> sizes;
    std::vector<float> after;
  } cases[] = {{{1, 0.5f, 1.5f}, {0.5f, 1.5f}}, {{1, 0.2f, 0.2f}, {1, 1}}, {{1, 0, 0}, {1, 1}}};
  for (const Case& c : cases) {
    TraditionalLayoutSystem s;
    LayoutId id = s.create_layout();
    Builder bb{s, id};
    std::vector<NodeId> n;
    for (std::uint32_t i = 0; i < 3; ++i) n.push_back(bb.window(bb.root(), i + 1));
    for (std::size_t i = 0; i < 3; ++i) bb.size(n[i], c.sizes[i]);
    s.remove_window(W(1));
    EXPECT_EQ(sizes(s, bb.root()), c.after);
    EXPECT_EQ(s.tree.data.info(bb.root()).total, 2.0f);
  }
  NodeId a = b.window(b.root(), 1);
  NodeId box = b.container(b.root(), LayoutKind::vertical);
  b.window(box, 2);
  b.window(box, 3);
  NodeId c = b.window(b.root(), 4);
  b.size(a, 0.7f);
  b.size(box, 1.3f);
  sys.tree.data.recompute_total(sys.tree.map, b.root());
  sys.tree.remove(box);
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{0.7f, 1.0f}));
  EXPECT_FLOAT_EQ(sys.tree.data.info(b.root()).total, 1.7f);
  EXPECT_EQ(sys.tree.data.info(c).size, 1.0f);
  EXPECT_FALSE(sys.contains_window(l, W(2)));
}

TEST_F(Traditional, InsertionSharesSizeOnlyWithoutEqualizing) {
  for (bool equalize : {true, false}) {
    TraditionalLayoutSystem s(WindowInsertionPoint::next_to_selection, equalize);
    LayoutId id = s.create_layout();
    s.add_window_after_selection(id, W(1));
    s.add_window_after_selection(id, W(2));
    NodeId first = s.tree.data.index.node_in(id, W(1));
    s.tree.data.info(first).size = 1.2f;
    s.select_window(id, W(1));
    s.add_window_after_selection(id, W(3));
    NodeId root = s.root(id);
    if (equalize) {
      EXPECT_EQ(sizes(s, root), (std::vector<float>{1.2f, 1.0f, 1.0f}));
      EXPECT_FLOAT_EQ(s.tree.data.info(root).total, 3.2f);
    } else {
      EXPECT_EQ(sizes(s, root), (std::vector<float>{0.6f, 0.6f, 0.5f}));
    }
  }
}

TEST_F(Traditional, ReplaceAndSwapMoveWindowsNotNodes) {
  add(1);
  add(2);
  LayoutId copy = sys.clone_layout(l);
  sys.replace_window(W(1), W(1));
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector<WindowId>{W(1), W(2)}));
  sys.replace_window(W(1), W(9));
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector<WindowId>{W(9), W(2)}));
  EXPECT_EQ(sys.all_windows_in_layout(copy), (std::vector<WindowId>{W(9), W(2)}));
  EXPECT_FALSE(sys.contains_window(l, W(1)));
  EXPECT_EQ(sys.tree.data.index.window_nodes.at(W(9)).size(), 2u);

  EXPECT_FALSE(sys.swap_windows(l, W(9), W(9)));
  EXPECT_FALSE(sys.swap_windows(l, W(9), W(7)));
  EXPECT_TRUE(sys.swap_windows(l, W(9), W(2)));
  EXPECT_EQ(shape(), "H(2 *9)");  // the selection stays with the node
  EXPECT_EQ(sys.all_windows_in_layout(copy), (std::vector<WindowId>{W(9), W(2)}));
  sys.remove_window(W(2));
  EXPECT_EQ(sys.all_windows_in_layout(copy), (std::vector<WindowId>{W(9)}));
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector<WindowId>{W(9)}));
}

TEST_F(Traditional, CloneCopiesStructureSizesFlagsAndSelection) {
  NodeId one = b.window(b.root(), 1);
  NodeId box = b.container(b.root(), LayoutKind::vertical_stack);
  b.window(box, 2);
  NodeId three = b.window(box, 3);
  b.size(one, 0.25f);
  sys.tree.data.info(three).is_fullscreen = true;
  sys.select_window(l, W(3));
  LayoutId copy = sys.clone_layout(l);
  EXPECT_NE(copy, l);
  EXPECT_EQ(layout_test::shape(sys, copy), "H(1 VS(2 *3))");
  EXPECT_EQ(sys.selected_window(copy), W(3));
  EXPECT_EQ(sizes(sys, sys.root(copy)), sizes(sys, b.root()));
  EXPECT_TRUE(sys.has_any_fullscreen_node(copy));
  // Independent: editing the copy leaves the source alone.
  sys.add_window_after_selection(copy, W(4));
  EXPECT_EQ(shape(), "H(1 VS(2 *3))");
  EXPECT_EQ(layout_test::shape(sys, copy), "H(1 VS(2 3 *4))");
}

TEST_F(Traditional, SlotsPathsAndApps) {
  b.window(b.root(), 1);
  b.window(b.root(), 2);
  NodeId box = b.container(b.root(), LayoutKind::vertical);
  b.window(box, 3);
  b.window(box, 4);
  EXPECT_EQ(sys.window_slot(l, W(4)), (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(sys.window_slot(l, W(1)), (std::vector<std::size_t>{0}));
  EXPECT_EQ(sys.window_slot(l, W(8)), std::nullopt);

  NodeId other = b.window(b.root(), 5);
  sys.tree.data.index.windows.erase(other);
  sys.tree.data.index.window_nodes.erase(W(5));
  sys.tree.data.index.set_window(l, other, WindowId{200, 1});
  sys.remove_windows_for_app(100);
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector<WindowId>{WindowId{200, 1}}));
  EXPECT_DEATH(sys.tree.data.index.set_window(l, other, WindowId{200, 1}),
               "Attempted to overwrite window for node NodeId\\(.*\\) from WindowId \\{ pid: 200, idx: 1 \\} to "
               "WindowId \\{ pid: 200, idx: 1 \\}");
}

TEST_F(Traditional, RemoveAndRebalanceEqualizesTheParentThatKeptChildren) {
  NodeId one = b.window(b.root(), 1);
  NodeId box = b.container(b.root(), LayoutKind::vertical);
  NodeId two = b.window(box, 2);
  b.window(box, 3);
  b.window(box, 4);
  NodeId last = b.window(b.root(), 5);
  b.size(one, 0.3f);
  b.size(box, 2.0f);
  b.size(two, 1.7f);
  b.size(last, 0.4f);
  sys.remove_window_and_rebalance_parent(W(5));
  EXPECT_EQ(sizes(sys, b.root()), (std::vector<float>{1, 1}));
  EXPECT_EQ(sizes(sys, box), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(sys.tree.data.info(box).total, 3.0f);

  TraditionalLayoutSystem s;
  LayoutId id = s.create_layout();
  Builder bb{s, id};
  NodeId a = bb.window(bb.root(), 1);
  NodeId pair = bb.container(bb.root(), LayoutKind::vertical);
  bb.window(pair, 2);
  bb.window(pair, 3);
  bb.size(a, 0.4f);
  bb.size(pair, 1.6f);
  s.remove_window_and_rebalance_parent(W(2));  // the pair collapses: nothing equalised
  EXPECT_EQ(sizes(s, bb.root()), (std::vector<float>{0.4f, 1.6f}));
}

TEST_F(Traditional, InvalidHandlesStopTheProgram) {
  EXPECT_DEATH(sys.all_windows_in_layout(LayoutId{7, 1}), "invalid layout handle LayoutId\\(7v1\\)");
  sys.layout_roots.get(l)->id = NodeId{};
  EXPECT_DEATH(sys.selected_window(l), "OwnedNode::id called on removed OwnedNode");
}

}  // namespace
}  // namespace layout_traditional_test
