#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "layout_engine/layout_system_kind.hpp"
#include "layout_test_support.hpp"
#include "quarn_protocol/response.hpp"

namespace layout_bsp_test {
using namespace layout_test;

namespace {

struct Bsp {
  BspLayoutSystem sys;
  LayoutId l = sys.create_layout();

  Bsp& add(std::initializer_list<std::uint32_t> ws) {
    for (auto w : ws) sys.add_window_after_selection(l, W(w));
    return *this;
  }
  WindowFrames frames(CGRect screen, GapSettings gaps = {}, const ConstraintMap* c = nullptr) const {
    FrameInputs in;
    in.screen = screen;
    in.gaps = gaps;
    in.constraints = c;
    return sys.calculate_layout(l, in);
  }
  float ratio(NodeId n) const { return sys.split(n)->ratio; }
  NodeId root() const { return sys.root_of(l); }
};

WindowFrames F(std::initializer_list<std::pair<std::uint32_t, CGRect>> list) {
  WindowFrames out;
  for (auto& [w, r] : list) out.emplace_back(W(w), r);
  return out;
}

}  // namespace

TEST(BspLayout, InsertionSplitsAlternatelyAndFramesHalveEachTime) {
  Bsp b;
  const CGRect screen{0, 0, 1000, 800};
  struct Step {
    std::uint32_t window;
    WindowFrames frames;
  } steps[] = {
      {1, F({{1, {0, 0, 1000, 800}}})},
      {2, F({{1, {0, 0, 500, 800}}, {2, {500, 0, 500, 800}}})},
      {3, F({{1, {0, 0, 500, 800}}, {2, {500, 0, 500, 400}}, {3, {500, 400, 500, 400}}})},
      {4, F({{1, {0, 0, 500, 800}}, {2, {500, 0, 500, 400}}, {3, {500, 400, 250, 400}}, {4, {750, 400, 250, 400}}})},
  };
  for (const Step& s : steps) {
    b.add({s.window});
    EXPECT_EQ(b.frames(screen), s.frames) << "after window " << s.window;
    EXPECT_EQ(b.sys.selected_window(b.l), W(s.window));
  }
  EXPECT_EQ(b.sys.draw_tree(b.l),
            "Split Horizontal 0.50\n"
            "  Leaf Some(WindowId { pid: 100, idx: 1 })\n"
            "  Split Vertical 0.50\n"
            "    Leaf Some(WindowId { pid: 100, idx: 2 })\n"
            "    Split Horizontal 0.50\n"
            "      Leaf Some(WindowId { pid: 100, idx: 3 })\n"
            "      Leaf Some(WindowId { pid: 100, idx: 4 })\n");
  EXPECT_EQ(*b.sys.window_slot(b.l, W(4)), (std::vector<std::size_t>{1, 1, 1}));
}

TEST(BspLayout, GapsConstraintsAndTheSingleWindowRule) {
  GapSettings gaps;
  gaps.inner.horizontal = 10;
  Bsp two;
  two.add({1, 2});
  EXPECT_EQ(two.frames({100, 0, 1000, 500}, gaps), F({{1, {100, 0, 495, 500}}, {2, {605, 0, 495, 500}}}));

  ConstraintMap c;
  c[W(1)].min_size = {700, 0};
  EXPECT_EQ(two.frames({0, 0, 1000, 500}, {}, &c), F({{1, {0, 0, 700, 500}}, {2, {700, 0, 300, 500}}}));

  GapSettings outer;
  outer.outer.left = 10.4;
  outer.outer.top = 0.5;
  EXPECT_EQ(two.frames({0, 0, 1000, 500}, outer), F({{1, {10, 1, 495, 499}}, {2, {505, 1, 495, 499}}}));

  Bsp one;
  one.add({1});
  one.sys.single_window_aspect_ratio = 1.0;
  EXPECT_EQ(one.frames({0, 0, 1600, 900}), F({{1, {350, 0, 900, 900}}}));
  one.sys.toggle_fullscreen_of_selection(one.l);
  EXPECT_EQ(one.frames({0, 0, 1600, 900}), F({{1, {0, 0, 1600, 900}}}));
}

TEST(BspLayout, KeyboardResizeMovesTheBoundaryWithinBounds) {
  struct Case {
    std::uint32_t selected;
    ResizeOrientation orientation;
    double amount;
    int repeat;
    float ratio;
  } cases[] = {
      {2, ResizeOrientation::smart, 0.05, 1, 0.475f},
      {2, ResizeOrientation::horizontal, 0.05, 1, 0.475f},
      {1, ResizeOrientation::smart, 0.05, 1, 0.525f},
      {2, ResizeOrientation::smart, 0.05, 40, 0.05f},
      {1, ResizeOrientation::smart, 0.05, 40, 0.95f},
      {1, ResizeOrientation::vertical, 0.05, 1, 0.5f},  // no vertical split above
  };
  for (const Case& c : cases) {
    Bsp b;
    b.add({1, 2});
    b.sys.select_window(b.l, W(c.selected));
    for (int i = 0; i < c.repeat; ++i) b.sys.resize_selection_by(b.l, c.orientation, c.amount);
    EXPECT_FLOAT_EQ(b.ratio(b.root()), c.ratio) << c.selected << " x" << c.repeat;
  }
}

TEST(BspLayout, HandResizeAdaptsTheRatioAndDetectsFullscreen) {
  Bsp b;
  b.add({1, 2});
  const CGRect screen{0, 0, 1000, 500};
  b.sys.on_window_resized(b.l, W(2), {500, 0, 500, 500}, {500, 0, 500.5, 500}, screen, {});
  EXPECT_FLOAT_EQ(b.ratio(b.root()), 0.5f);
  b.sys.on_window_resized(b.l, W(2), {500, 0, 500, 500}, {400, 0, 600, 500}, screen, {});
  EXPECT_FLOAT_EQ(b.ratio(b.root()), 0.4f);
  b.sys.on_window_resized(b.l, W(1), {0, 0, 600, 500}, {0, 0, 990, 500}, screen, {});
  EXPECT_FLOAT_EQ(b.ratio(b.root()), 0.66f);  // 990 / (600 / 0.4)

  b.sys.on_window_resized(b.l, W(1), {0, 0, 500, 500}, screen, screen, {});
  EXPECT_TRUE(b.sys.leaf(b.sys.find_window_in_layout(b.l, W(1)))->fullscreen);
  EXPECT_TRUE(b.sys.has_any_fullscreen_node(b.l));
  b.sys.on_window_resized(b.l, W(1), screen, {0, 0, 500, 500}, screen, {});
  EXPECT_FALSE(b.sys.has_any_fullscreen_node(b.l));
}

TEST(BspLayout, RemovalLetsTheSiblingTakeTheParentsPlace) {
  Bsp b;
  b.add({1, 2, 3});
  b.sys.resize_selection_by(b.l, ResizeOrientation::vertical, -0.5);  // 3 is selected: the vertical split to 0.75
  b.sys.remove_window(W(1));
  EXPECT_EQ(b.sys.draw_tree(b.l),
            "Split Vertical 0.75\n"
            "  Leaf Some(WindowId { pid: 100, idx: 2 })\n"
            "  Leaf Some(WindowId { pid: 100, idx: 3 })\n");
  EXPECT_EQ(b.frames({0, 0, 1000, 800}), F({{2, {0, 0, 1000, 600}}, {3, {0, 600, 1000, 200}}}));
  b.sys.remove_window(W(2));
  b.sys.remove_window(W(3));
  EXPECT_EQ(b.sys.draw_tree(b.l), "Leaf None\n");
  EXPECT_TRUE(b.sys.visible_windows_in_layout(b.l).empty());
  b.add({4});
  EXPECT_EQ(b.frames({0, 0, 1000, 800}), F({{4, {0, 0, 1000, 800}}}));
}

TEST(BspLayout, RemovalAndRenamingReachEveryLayoutOfTheSystem) {
  Bsp b;
  b.add({1, 2, 3});
  LayoutId copy = b.sys.clone_layout(b.l);
  EXPECT_EQ(b.sys.all_windows_in_layout(copy), (std::vector<WindowId>{W(1), W(2), W(3)}));

  b.sys.replace_window(W(2), W(9));
  for (LayoutId l : {b.l, copy}) EXPECT_EQ(b.sys.all_windows_in_layout(l), (std::vector<WindowId>{W(1), W(9), W(3)}));

  b.sys.remove_window(W(1));
  for (LayoutId l : {b.l, copy}) {
    EXPECT_FALSE(b.sys.contains_window(l, W(1)));
    EXPECT_EQ(b.sys.all_windows_in_layout(l), (std::vector<WindowId>{W(9), W(3)}));
  }
  b.sys.remove_windows_for_app(100);
  for (LayoutId l : {b.l, copy}) EXPECT_EQ(b.sys.draw_tree(l), "Leaf None\n");
  EXPECT_TRUE(b.sys.window_to_node.empty());
}

TEST(BspLayout, NeighboursFocusAndMoves) {
  Bsp b;
  b.add({1, 2, 3});  // 1 | (2 / 3)
  b.sys.select_window(b.l, W(3));
  EXPECT_EQ(b.sys.move_focus(b.l, Direction::left), (FocusResult{W(1), {W(1)}}));
  EXPECT_EQ(b.sys.move_focus(b.l, Direction::right), (FocusResult{W(2), {W(2)}}));
  EXPECT_EQ(b.sys.move_focus(b.l, Direction::up), FocusResult{});
  EXPECT_TRUE(b.sys.move_selection(b.l, Direction::down));
  EXPECT_EQ(b.sys.all_windows_in_layout(b.l), (std::vector<WindowId>{W(1), W(3), W(2)}));
  EXPECT_EQ(b.sys.selected_window(b.l), W(2));
  EXPECT_FALSE(b.sys.move_selection(b.l, Direction::right));
}

TEST(BspLayout, StackDropsAndSwaps) {
  Bsp b;
  b.add({1, 2});
  ASSERT_TRUE(b.sys.apply_target_drop(b.l, W(2), W(1), WindowDropAction::stack()));
  EXPECT_EQ(b.sys.stack_members(b.l, W(1)), (std::vector<WindowId>{W(1), W(2)}));
  EXPECT_EQ(b.sys.visible_windows_in_layout(b.l), (std::vector<WindowId>{W(2)}));
  EXPECT_EQ(b.frames({0, 0, 1000, 800}), F({{2, {0, 0, 1000, 800}}}));
  EXPECT_TRUE(b.sys.swap_windows(b.l, W(2), W(1)));
  EXPECT_EQ(b.sys.stack_members(b.l, W(1)), (std::vector<WindowId>{W(1), W(2)}));
  EXPECT_TRUE(b.sys.swap_windows(b.l, W(1), W(2)));
  EXPECT_EQ(b.sys.stack_members(b.l, W(1)), (std::vector<WindowId>{W(2), W(1)}));
  EXPECT_EQ(b.sys.selected_window(b.l), W(1));

  auto tree = b.sys.container_tree(b.l);
  EXPECT_EQ(tree.node_type, quarn_protocol::NodeType::container);
  EXPECT_EQ(tree.layout_kind, LayoutKind::horizontal_stack);
  EXPECT_FALSE(tree.window_id);
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[0].node_id, (std::uint64_t(100) << 32) | 2);
  EXPECT_EQ(tree.children[1].window_id, W(1));
  EXPECT_TRUE(tree.children[1].is_selected);
  EXPECT_FALSE(tree.children[0].is_selected);

  // Moving a stacked leaf keeps its stack whole.
  b.add({3});
  b.sys.select_window(b.l, W(1));
  EXPECT_TRUE(b.sys.move_selection(b.l, Direction::right));
  EXPECT_EQ(b.sys.all_windows_in_layout(b.l), (std::vector<WindowId>{W(3), W(2), W(1)}));
  EXPECT_EQ(b.sys.visible_windows_in_layout(b.l), (std::vector<WindowId>{W(3), W(1)}));

  ASSERT_TRUE(b.sys.apply_target_drop(b.l, W(3), W(1), WindowDropAction::insert(Direction::up)));
  EXPECT_EQ(b.sys.draw_tree(b.l),
            "Split Vertical 0.50\n"
            "  Leaf Some(WindowId { pid: 100, idx: 3 })\n"
            "  Leaf Some(WindowId { pid: 100, idx: 1 })\n");
}

TEST(BspLayout, PreselectionAndTheContainerTree) {
  Bsp b;
  b.add({1});
  b.sys.leaf(b.root())->preselected = Direction::left;
  b.add({2});
  EXPECT_EQ(b.frames({0, 0, 1000, 800}), F({{2, {0, 0, 500, 800}}, {1, {500, 0, 500, 800}}}));
  b.sys.resize_selection_by(b.l, ResizeOrientation::smart, 0.1);
  auto tree = b.sys.container_tree(b.l);
  EXPECT_EQ(tree.node_id, b.root().packed());
  EXPECT_EQ(tree.layout_kind, LayoutKind::horizontal);
  EXPECT_FALSE(tree.weight);
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[0].window_id, W(2));
  EXPECT_TRUE(tree.children[0].is_selected);
  EXPECT_DOUBLE_EQ(*tree.children[0].weight, double(0.55f));
  EXPECT_DOUBLE_EQ(*tree.children[1].weight, 1.0 - double(0.55f));
  EXPECT_EQ(tree.children[1].node_type, quarn_protocol::NodeType::window);

  BspLayoutSystem empty;
  EXPECT_EQ(empty.draw_tree(LayoutId{3, 1}), "<empty bsp>");
  LayoutId e = empty.create_layout();
  EXPECT_EQ(empty.container_tree(e).node_type, quarn_protocol::NodeType::placeholder);
}

TEST(BspLayout, JoinStacksTheNeighboursAndUnjoinTilesThemAgain) {
  Bsp b;
  b.add({1, 2, 3});  // 1 | (2 / 3)
  b.sys.select_window(b.l, W(2));
  b.sys.join_selection_with_direction(b.l, Direction::down);
  EXPECT_EQ(b.sys.stack_members(b.l, W(2)), (std::vector<WindowId>{W(3), W(2)}));
  EXPECT_EQ(b.frames({0, 0, 1000, 800}), F({{1, {0, 0, 500, 800}}, {2, {500, 0, 500, 800}}}));
  EXPECT_EQ(b.sys.selected_window(b.l), W(2));

  b.sys.consume_or_expel_selection(b.l, Direction::left);  // a stack: unjoined
  EXPECT_TRUE(b.sys.stack_members(b.l, W(2)).empty());
  EXPECT_EQ(b.frames({0, 0, 1000, 800}), F({{1, {0, 0, 500, 800}}, {3, {500, 0, 500, 400}}, {2, {500, 400, 500, 400}}}));

  b.sys.consume_or_expel_selection(b.l, Direction::left);  // no stack: joined with 1
  EXPECT_EQ(b.sys.draw_tree(b.l), "Leaf Some(WindowId { pid: 100, idx: 2 })\n");
  EXPECT_EQ(b.sys.all_windows_in_layout(b.l), (std::vector<WindowId>{W(1), W(3), W(2)}));
}

// The members a stacked leaf does not show get no frame of the layout; the
// hidden-member frames put each where its leaf is, sized by its own
// constraints, over the whole or the gapped screen when the leaf is
// fullscreen.
TEST(BspLayout, HiddenStackMembersTakeTheRectangleOfTheirLeaf) {
  const CGRect screen{0, 0, 1000, 800};
  FrameInputs in;
  in.screen = screen;
  in.gaps.outer = {10, 10, 10, 10};
  ConstraintMap c;
  c[W(2)].max_size = {300, 0};
  in.constraints = &c;
  enum class Leaf { tiled, fullscreen, within_gaps };
  struct Case {
    Leaf leaf;
    WindowFrames hidden;
  } cases[] = {
      {Leaf::tiled, F({{2, {10, 10, 300, 780}}, {3, {10, 10, 490, 780}}})},
      {Leaf::fullscreen, F({{2, screen}, {3, screen}})},
      {Leaf::within_gaps, F({{2, {10, 10, 980, 780}}, {3, {10, 10, 980, 780}}})},
  };
  auto hidden_of = [&](const Bsp& b) {
    WindowFrames hidden;
    b.sys.calculate_layout(b.l, in, &hidden);
    return hidden;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.leaf));
    Bsp b;
    b.add({1, 2, 3});  // 1 | (2 / 3)
    EXPECT_TRUE(hidden_of(b).empty()) << "no stack";
    b.sys.select_window(b.l, W(1));
    b.sys.join_selection_with_direction(b.l, Direction::right);  // [2, 3, 1] in the root, 1 shown
    b.add({4});  // the stacked leaf on the left, 4 on the right
    b.sys.select_window(b.l, W(1));
    if (k.leaf == Leaf::fullscreen) b.sys.toggle_fullscreen_of_selection(b.l);
    if (k.leaf == Leaf::within_gaps) b.sys.toggle_fullscreen_within_gaps_of_selection(b.l);
    EXPECT_EQ(hidden_of(b), k.hidden);
    for (const auto& [w, r] : b.sys.calculate_layout(b.l, in)) EXPECT_TRUE(w == W(1) || w == W(4));
  }
}

// Trees far deeper than the screen has room for, built by the editing
// operations a session uses (splits beside a changing selection, resizes,
// joins, drops, removals), with and without size constraints: each shown
// window gets one frame inside the gapped screen, no two shown windows
// overlap, and each hidden stack member is listed once.
TEST(BspLayout, RandomDeepTreesStayOnTheScreenWithoutOverlaps) {
  struct Case {
    const char* name;
    CGRect screen;
    GapSettings gaps;
  } cases[] = {
      {"no gaps", {0, 0, 1920, 1080}, {}},
      {"left outer gap only", {12800, 25, 1920, 811}, GapSettings{{0, 24, 0, 0}, {0, 0}, {}}},
      {"inner gaps", {12800, 25, 1920, 811}, GapSettings{{8, 24, 0, 0}, {10, 16}, {}}},
      {"gaps wider than the screen", {0, 25, 1440, 875}, GapSettings{{3000, 0, 0, 3000}, {3000, 5000}, {}}},
  };
  unsigned seed = 777;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  auto direction = [&] { return Direction(next() % 4); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CGRect area = gapped_screen(c.screen, FrameGaps::from(c.gaps));
    for (int round = 0; round < 150; ++round) {
      Bsp b;
      const std::uint32_t n = 2 + next() % 30;
      for (std::uint32_t i = 1; i <= n; ++i) {
        if (i > 1 && next() % 2 == 0) b.sys.select_window(b.l, W(1 + next() % (i - 1)));
        b.add({i});
        if (next() % 3 == 0)
          b.sys.resize_selection_by(b.l, next() % 2 ? ResizeOrientation::horizontal : ResizeOrientation::vertical,
                                    (double(next() % 20) - 10) / 10);
        if (next() % 5 == 0) b.sys.join_selection_with_direction(b.l, direction());
        if (next() % 5 == 0) b.sys.consume_or_expel_selection(b.l, direction());
        if (next() % 7 == 0) b.sys.unjoin_selection(b.l);
        if (next() % 5 == 0) b.sys.move_selection(b.l, direction());
        const WindowId dragged = W(1 + next() % i), target = W(1 + next() % i);
        if (next() % 4 == 0 && !(dragged == target) && b.sys.contains_window(b.l, dragged) &&
            b.sys.contains_window(b.l, target)) {
          const WindowDropAction drops[] = {WindowDropAction::swap(), WindowDropAction::stack(),
                                            WindowDropAction::insert(direction())};
          b.sys.apply_target_drop(b.l, dragged, target, drops[next() % 3]);
        }
        if (next() % 8 == 0) b.sys.remove_window(W(1 + next() % i));
      }
      ConstraintMap constraints;
      for (std::uint32_t i = 1; i <= n; ++i) {
        WindowLayoutConstraints& k = constraints[W(i)];
        if (next() % 4 == 0) k.min_size = {double(next() % 900), double(next() % 900)};
        if (next() % 6 == 0) k.max_size = {double(next() % 900), double(next() % 900)};
        if (next() % 6 == 0) {
          k.current_size = {double(next() % 900), double(next() % 900)};
          k.is_resizable = false;
        }
        k = k.sanitized();
      }
      FrameInputs in;
      in.screen = c.screen;
      in.gaps = c.gaps;
      if (next() % 2) in.constraints = &constraints;
      WindowFrames hidden;
      const WindowFrames frames = b.sys.calculate_layout(b.l, in, &hidden);
      const std::string tree = b.sys.draw_tree(b.l);
      ASSERT_EQ(frames.size(), b.sys.visible_windows_in_layout(b.l).size()) << "round " << round << "\n" << tree;
      std::vector<WindowId> listed;
      for (const auto& [w, r] : frames) listed.push_back(w);
      for (const auto& [w, r] : hidden) listed.push_back(w);
      std::vector<WindowId> all = b.sys.all_windows_in_layout(b.l);
      std::sort(listed.begin(), listed.end(), WindowIdLess{});
      std::sort(all.begin(), all.end(), WindowIdLess{});
      EXPECT_EQ(listed, all) << "round " << round << "\n" << tree;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const CGRect& f = frames[i].second;
        constexpr double kSlack = 1e-6;
        EXPECT_TRUE(f.x >= area.x - kSlack && f.y >= area.y - kSlack &&
                    f.x + f.width <= area.x + area.width + kSlack && f.y + f.height <= area.y + area.height + kSlack)
            << "window " << frames[i].first.idx << " leaves the screen in round " << round << "\n" << tree;
        for (std::size_t j = 0; j < i; ++j) {
          const CGRect& g = frames[j].second;
          const double ox = std::fmin(f.x + f.width, g.x + g.width) - std::fmax(f.x, g.x);
          const double oy = std::fmin(f.y + f.height, g.y + g.height) - std::fmax(f.y, g.y);
          EXPECT_FALSE(ox > kSlack && oy > kSlack) << "windows " << frames[i].first.idx << " and " << frames[j].first.idx
                                                   << " overlap in round " << round << "\n" << tree;
        }
      }
    }
  }
}

TEST(BspLayout, TheDispatchReachesTheSystem) {
  LayoutSystemKind s{BspLayoutSystem{}};
  LayoutId l = *s.create_layout();
  ASSERT_TRUE(s.add_window_after_selection(l, W(1)));
  ASSERT_TRUE(s.add_window_after_selection(l, W(2)));
  EXPECT_EQ(*s.apply_target_drop(l, W(1), W(2), WindowDropAction::move_step(Direction::right)), true);
  EXPECT_EQ(*s.all_windows_in_layout(l), (std::vector<WindowId>{W(2), W(1)}));
  EXPECT_EQ(*s.toggle_fullscreen_of_selection(l), std::vector<WindowId>{W(1)});
  EXPECT_EQ(*s.toggle_fullscreen_of_selection(l), std::vector<WindowId>{W(1)});
  ASSERT_TRUE(s.remove_window_and_rebalance_parent(W(2)));
  EXPECT_EQ(*s.visible_windows_in_layout(l), std::vector<WindowId>{W(1)});
}
}  // namespace layout_bsp_test
