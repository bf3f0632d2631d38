#include <gtest/gtest.h>

#include "layout_engine/container_tree.hpp"
#include "layout_test_support.hpp"

namespace layout_container_tree_test {
using namespace layout_test;
using quarn_protocol::LayoutMode;
using quarn_protocol::NodeType;
using quarn_protocol::SpaceId;

namespace {

// Workspaces are named by a plain number here; the engine passes its own ids.
using Ws = std::uint32_t;

struct ContainerTreeQuery : ::testing::Test {
  const SpaceId space{7};
  LayoutSystemKind scrolling{ScrollingLayoutSystem{}};
  LayoutSystemKind bsp{BspLayoutSystem{}};
  LayoutSystemKind floating{FloatingLayoutSystem{}};
  LayoutId sl = *scrolling.create_layout();
  LayoutId bl = *bsp.create_layout();
  LayoutId fl = *floating.create_layout();
  WorkspaceTreeInput<Ws> in;

  void SetUp() override {
    for (std::uint32_t i : {1, 2}) {
      ASSERT_TRUE(scrolling.add_window_after_selection(sl, W(i)));
      ASSERT_TRUE(bsp.add_window_after_selection(bl, W(i + 10)));
    }
    in.space = space;
    in.workspaces = {{11, &scrolling, space, LayoutMode::scrolling, sl},
                     {12, &bsp, space, LayoutMode::bsp, bl},
                     {13, &floating, space, LayoutMode::floating, fl}};
    in.active = Ws{12};
  }
};

TEST_F(ContainerTreeQuery, TheActiveWorkspaceOrOneByPosition) {
  auto active = workspace_container_tree(in, false, 0);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->workspace, 12u);
  EXPECT_EQ(active->index, 1u);
  EXPECT_TRUE(active->is_active);
  EXPECT_EQ(active->layout_mode, LayoutMode::bsp);
  EXPECT_EQ(active->selected_window, W(12));
  EXPECT_EQ(active->container_tree, *bsp.container_tree(bl));
  // The bsp tree marks where the selection stops: the second window's leaf.
  ASSERT_EQ(active->container_tree.children.size(), 2u);
  EXPECT_TRUE(active->container_tree.children[1].is_selected);

  auto first = workspace_container_tree(in, true, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->workspace, 11u);
  EXPECT_EQ(first->index, 0u);
  EXPECT_FALSE(first->is_active);
  EXPECT_EQ(first->layout_mode, LayoutMode::scrolling);
  EXPECT_EQ(first->selected_window, W(2));
  ASSERT_EQ(first->container_tree.children.size(), 2u);
  EXPECT_EQ(first->container_tree.children[0].role, "column");
  EXPECT_EQ(first->container_tree.children[1].children[0].window_id, W(2));

  // An empty floating layout: its tree's root alone, nothing selected.
  auto empty = workspace_container_tree(in, true, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->selected_window, std::nullopt);
  EXPECT_EQ(empty->container_tree.node_type, NodeType::container);
  EXPECT_TRUE(empty->container_tree.children.empty());
}

TEST_F(ContainerTreeQuery, AnythingMissingGivesNone) {
  struct Case {
    const char* what;
    void (*change)(WorkspaceTreeInput<Ws>&);
    bool by_index;
    std::size_t index;
  } cases[] = {
      {"index equal to the number of workspaces", [](WorkspaceTreeInput<Ws>&) {}, true, 3},
      {"no active workspace for the space, by position", [](WorkspaceTreeInput<Ws>& i) { i.active.reset(); }, true, 0},
      {"no active workspace for the space", [](WorkspaceTreeInput<Ws>& i) { i.active.reset(); }, false, 0},
      {"the active workspace not in the list", [](WorkspaceTreeInput<Ws>& i) { i.active = Ws{99}; }, false, 0},
      {"no layout yet (no display size seen)",
       [](WorkspaceTreeInput<Ws>& i) { i.workspaces[1].active_layout.reset(); }, false, 0},
      {"the workspace is gone", [](WorkspaceTreeInput<Ws>& i) { i.workspaces[0].system = nullptr; }, true, 0},
      {"the workspace belongs to another space",
       [](WorkspaceTreeInput<Ws>& i) { i.workspaces[0].space = SpaceId{8}; }, true, 0},
  };
  for (const Case& c : cases) {
    WorkspaceTreeInput<Ws> changed = in;
    c.change(changed);
    EXPECT_FALSE(workspace_container_tree(changed, c.by_index, c.index)) << c.what;
  }
}

}  // namespace
}  // namespace layout_container_tree_test
