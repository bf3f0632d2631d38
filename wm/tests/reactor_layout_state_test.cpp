// The layout state of one workspace: when there is none, the usable
// rectangle, the frames of its container tree and its window lists.
#include "actor/reactor/query_support.hpp"
#include "reactor_query_world.hpp"

namespace reactor_test {
namespace reactor_layout_state_test {
namespace {

using quarn_protocol::ContainerTreeNode;
using quarn_protocol::LayoutMode;
using quarn_protocol::NodeType;
using quarn_protocol::Rect;

class LayoutState : public QueryWorld {};

TEST_F(LayoutState, AbsentWithoutASpaceAScreenOrAWorkspace) {
  struct Case {
    const char* what;
    std::vector<ScreenInfo> shown;
    std::optional<SpaceId> asked;
    std::optional<std::uint64_t> index;
  } cases[] = {
      {"no space, no active space, no command space", {}, std::nullopt, std::nullopt},
      {"a space no screen shows, with workspaces", {screen(0, 0, 1000, 800, 8, "B")}, space(7), std::nullopt},
      {"a position past the list", {screen(0, 0, 1000, 800, 7, "A")}, space(7), 4},
      {"a space without an active workspace", {screen(0, 0, 1000, 800, 9, "C")}, space(9), std::nullopt},
  };
  app(100);
  tile(win(100, 1), wsid(1), space(7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screens(c.shown, {space(7), space(8), space(9)});
    EXPECT_FALSE(reactor().query_layout_state(c.asked, c.index));
  }
}

TEST_F(LayoutState, AnEmptyWorkspaceIsOneRootOverTheUsableRectangle) {
  struct Case {
    double gap;
    Rect usable;
  } cases[] = {
      {0, {{0, 0}, {1512, 982}}},
      {10.5, {{11, 11}, {1491, 961}}},  // edges 10.5, 1501.5 and 10.5, 971.5 rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    reactor().config.settings.layout.gaps.outer = {c.gap, c.gap, c.gap, c.gap};
    screens({screen(0, 0, 1512, 982, 7, "A")}, {space(7)});
    store().ensure_space_workspaces(space(7));
    (void)store().ensure_active_workspace(space(7));
    expose(space(7));
    auto state = reactor().query_layout_state(std::nullopt, std::nullopt);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->space_id, (quarn_protocol::SpaceId{7}));
    EXPECT_EQ(state->workspace_id, 0u);
    EXPECT_TRUE(state->is_active_workspace);
    EXPECT_EQ(state->mode, "traditional");
    EXPECT_EQ(state->container_tree.node_type, NodeType::container);
    EXPECT_EQ(state->container_tree.frame, c.usable);
    EXPECT_TRUE(state->floating_windows.empty());
    EXPECT_TRUE(state->tiled_windows.empty());
    EXPECT_FALSE(state->focused_window);
  }
}

TEST_F(LayoutState, WindowsTakeTheirLayoutFramesAndListsSplitFloatingFromTiled) {
  config.settings.layout.mode = LayoutMode::bsp;
  screens({screen(0, 0, 1200, 800, 7, "A")}, {space(7)});
  app(100);
  for (std::uint32_t i = 1; i <= 3; ++i) tile(win(100, i), wsid(i), space(7));
  add_window(win(100, 9), wsid(9), space(7));
  reactor().layout_engine.floating.add_floating(win(100, 9));
  focus(win(100, 2));

  auto state = reactor().query_layout_state(space(7), std::nullopt);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->mode, "bsp");
  EXPECT_EQ(state->tiled_windows, (std::vector<WindowId>{win(100, 1), win(100, 2), win(100, 3)}));
  EXPECT_EQ(state->floating_windows, (std::vector<WindowId>{win(100, 9)}));
  EXPECT_EQ(state->focused_window, win(100, 2));

  std::map<WindowId, CGRect> expected;
  for (auto& [w, r] : engine_frames(space(7), {0, 0, 1200, 800})) expected[w] = r;
  ASSERT_EQ(expected.size(), 3u);
  // Every window node carries its frame; every container the box of its children.
  std::function<void(const ContainerTreeNode&)> check = [&](const ContainerTreeNode& n) {
    if (n.window_id) {
      EXPECT_EQ(n.frame, protocol_rect(expected.at(*n.window_id)));
    }
    for (const auto& child : n.children) check(child);
  };
  check(state->container_tree);
  EXPECT_EQ(state->container_tree.frame, (Rect{{0, 0}, {1200, 800}}));
}

TEST_F(LayoutState, FocusedWindowOnlyOnItsOwnWorkspace) {
  screens({screen(0, 0, 1000, 800, 7, "A")}, {space(7)});
  app(100);
  tile(win(100, 1), wsid(1), space(7));
  focus(win(100, 1));
  auto active = reactor().query_layout_state(space(7), 0);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->focused_window, win(100, 1));
  auto other = reactor().query_layout_state(space(7), 1);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->is_active_workspace);
  EXPECT_EQ(other->workspace_id, 1u);
  EXPECT_FALSE(other->focused_window);
  EXPECT_TRUE(other->tiled_windows.empty());
}

// ---- the frames of a tree ----

ContainerTreeNode window_node(std::uint32_t idx) {
  ContainerTreeNode n;
  n.node_type = NodeType::window;
  n.window_id = win(1, idx);
  n.frame = {{-1, -1}, {1, 1}};
  return n;
}
ContainerTreeNode container(std::vector<ContainerTreeNode> children) {
  ContainerTreeNode n;
  n.node_type = NodeType::container;
  n.frame = {{-2, -2}, {2, 2}};
  n.children = std::move(children);
  return n;
}

TEST(LayoutStateFrames, ContainersBoundTheirChildrenAndChainsTakeTheirParentsFrame) {
  const LayoutFrames frames{{win(1, 1), {0, 0, 500, 400}}, {win(1, 2), {500, 100, 500, 300}},
                            {win(1, 3), {0, 400, 1000, 400}}};
  const Rect usable{{0, 0}, {1000, 800}};
  ContainerTreeNode placeholder;
  placeholder.node_type = NodeType::placeholder;
  placeholder.frame = {{7, 7}, {7, 7}};

  // root[ pair[w1, w2, placeholder], chain[chain[w3]], empty[], unplaced[w4] ]
  ContainerTreeNode root = container({container({window_node(1), window_node(2), placeholder}),
                                      container({container({window_node(3)})}), container({}),
                                      container({window_node(4)})});
  frame_container_tree(root, frames, usable);
  EXPECT_EQ(root.frame, usable);
  const auto& pair = root.children[0];
  EXPECT_EQ(pair.frame, (Rect{{0, 0}, {1000, 400}})) << "x 0 to 1000, y 0 to 400";
  EXPECT_EQ(pair.children[0].frame, (Rect{{0, 0}, {500, 400}}));
  EXPECT_EQ(pair.children[2].frame, placeholder.frame) << "a placeholder keeps its frame";
  EXPECT_EQ(root.children[1].frame, (Rect{{0, 400}, {1000, 400}}));
  EXPECT_EQ(root.children[1].children[0].frame, root.children[1].frame);
  EXPECT_EQ(root.children[2].frame, (Rect{{-2, -2}, {2, 2}})) << "no child with a frame: the container keeps its own";
  EXPECT_EQ(root.children[3].children[0].frame, (Rect{{-1, -1}, {1, 1}})) << "a window without a computed frame";

  // A single-child chain below the root ends with the root's frame all the way down.
  ContainerTreeNode chain = container({container({container({window_node(1), window_node(2)})})});
  frame_container_tree(chain, frames, usable);
  EXPECT_EQ(chain.children[0].frame, usable);
  EXPECT_EQ(chain.children[0].children[0].frame, usable);
  EXPECT_EQ(chain.children[0].children[0].children[1].frame, (Rect{{500, 100}, {500, 300}}));
}

TEST(LayoutStateFrames, UsableRectangleSnapsOnlyWithGaps) {
  struct Case {
    CGRect screen;
    quarn_wm::OuterGaps gaps;
    Rect usable;
  } cases[] = {
      {{0.25, 0.75, 100.5, 50.5}, {0, 0, 0, 0}, {{0.25, 0.75}, {100.5, 50.5}}},
      {{0, 0, 1512, 982}, {10.5, 10.5, 10.5, 10.5}, {{11, 11}, {1491, 961}}},
      {{-100.5, 0, 100, 100}, {0, 0, 0, 1}, {{-101, 0}, {99, 100}}},  // -100.5 rounds away from zero
      {{0, 0, 10, 10}, {8, 8, 8, 8}, {{3, 3}, {5, 5}}},                  // gaps give way to half the screen
      {{0, 0, 3000, 2000}, {5000, 0, 5000, 0}, {{0, 800}, {3000, 400}}},  // or to 400 points of it
  };
  for (const Case& c : cases) EXPECT_EQ(usable_rect(c.screen, c.gaps), c.usable);
}

}  // namespace
}  // namespace reactor_layout_state_test
}  // namespace reactor_test
