#include <gtest/gtest.h>

#include "layout_engine/layout_system_kind.hpp"
#include "model/layout_system_factory.hpp"
#include "layout_test_support.hpp"

namespace layout_floating_test {
using namespace layout_test;

namespace {

const CGRect kScreen{0, 0, 1000, 800};

struct FloatingLayout : ::testing::Test {
  FloatingLayoutSystem sys{WindowInsertionPoint::next_to_selection};
  LayoutId l = sys.create_layout();
  std::string shape() const { return layout_test::shape(sys.tree, l); }
  void add(std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t i : ids) sys.add_window_after_selection(l, W(i));
  }
  CGRect frame(std::uint32_t idx) const { return sys.frames.at(W(idx)); }
  void place(std::uint32_t idx, CGRect r) { sys.frames[W(idx)] = r; }
  WindowFrames frames_on(const CGRect& screen, const ConstraintMap* constraints = nullptr) const {
    FrameInputs in;
    in.screen = screen;
    in.constraints = constraints;
    return sys.calculate_layout(l, in);
  }
};

WindowLayoutConstraints sized(SizeWH current, SizeWH min, SizeWH max, bool resizable) {
  return {current, min, max, resizable};
}

TEST_F(FloatingLayout, InitialFramesFromScreenConstraintsAndStoredRectangles) {
  const WindowLayoutConstraints none{};
  struct Case {
    const char* what;
    WindowLayoutConstraints c;
    std::optional<CGRect> stored;
    CGRect expected;
  } cases[] = {
      {"70% of the screen, centred", none, std::nullopt, {150, 120, 700, 560}},
      {"fixed size", sized({}, {400, 300}, {400, 300}, true), std::nullopt, {300, 250, 400, 300}},
      {"cannot resize: its own size, not bounded", sized({1200, 900}, {}, {}, false), std::nullopt,
       {-100, -50, 1200, 900}},
      {"maximum below the share", sized({}, {}, {500, 0}, true), std::nullopt, {250, 120, 500, 560}},
      {"minimum above the share", sized({}, {900, 0}, {}, true), std::nullopt, {50, 120, 900, 560}},
      {"maximum below minimum counts as the minimum", sized({}, {400, 300}, {100, 100}, true), std::nullopt,
       {300, 250, 400, 300}},
      {"nonsense values count as 0", sized({NAN, -5}, {-1, NAN}, {INFINITY, 0}, true), std::nullopt,
       {150, 120, 700, 560}},
      {"stored smaller: unchanged", none, CGRect{10, 20, 300, 200}, {10, 20, 300, 200}},
      {"stored wider: cut and centred", none, CGRect{10, 20, 900, 200}, {150, 300, 700, 200}},
  };
  for (const Case& c : cases) EXPECT_EQ(sys.initial_frame(kScreen, c.c, c.stored, 0, 1), c.expected) << c.what;
}

TEST_F(FloatingLayout, FramesSpreadOnlyWhileTheFlagIsSet) {
  add({1, 2, 3});
  const CGRect off{100, 50, 1000, 800};
  EXPECT_EQ(frames_on(off), (WindowFrames{{W(1), {250, 170, 700, 560}},
                                           {W(2), {250, 170, 700, 560}},
                                           {W(3), {250, 170, 700, 560}}}));
  sys.spread_on_initialization = true;
  EXPECT_EQ(frames_on(kScreen), (WindowFrames{{W(1), {114, 84, 700, 560}},
                                              {W(2), {150, 120, 700, 560}},
                                              {W(3), {186, 156, 700, 560}}}));
  // The band shrinks to the room the screen leaves.
  const WindowLayoutConstraints wide = sized({}, {990, 0}, {}, true);
  EXPECT_EQ(sys.initial_frame(kScreen, wide, std::nullopt, 2, 3), (CGRect{10, 156, 990, 560}));
  EXPECT_EQ(sys.initial_frame(kScreen, wide, std::nullopt, 0, 1), (CGRect{5, 120, 990, 560}));
}

TEST_F(FloatingLayout, FramesPreferFullscreenThenRememberedFrames) {
  add({1, 2});
  place(1, {5, 5, 50, 50});
  place(2, {7, 7, 70, 70});
  ConstraintMap constraints{{W(2), sized({}, {400, 300}, {400, 300}, true)}};
  EXPECT_EQ(frames_on(kScreen, &constraints), (WindowFrames{{W(1), {5, 5, 50, 50}}, {W(2), {7, 7, 70, 70}}}));
  sys.frames.erase(W(2));
  EXPECT_EQ(frames_on(kScreen, &constraints)[1].second, (CGRect{300, 250, 400, 300}));
  sys.select_window(l, W(1));
  sys.toggle_fullscreen_within_gaps_of_selection(l);
  FrameInputs in;
  in.screen = kScreen;
  in.gaps.outer = {10, 20, 30, 40};
  EXPECT_EQ(sys.calculate_layout(l, in)[0].second, (CGRect{20, 10, 940, 760}));
}

TEST_F(FloatingLayout, InsertionKeepsTheTreeFlat) {
  add({1, 2});
  sys.select_window(l, W(1));
  add({3});
  EXPECT_EQ(shape(), "H(1 *3 2)");
  // Next to the top-level group that holds the selection, not inside it.
  sys.select_window(l, W(3));
  sys.tree.split_selection(l, LayoutKind::vertical);
  sys.tree.add_window_after_selection(l, W(4));
  sys.select_window(l, W(3));
  add({5});
  EXPECT_EQ(shape(), "H(1 V(3 4) *5 2)");
  EXPECT_TRUE(sys.frames.empty());

  FloatingLayoutSystem end(WindowInsertionPoint::end_of_tree);
  LayoutId e = end.create_layout();
  for (std::uint32_t i : {1, 2, 3}) end.add_window_after_selection(e, W(i));
  end.select_window(e, W(1));
  end.add_window_after_selection(e, W(4));
  EXPECT_EQ(layout_test::shape(end.tree, e), "H(1 2 3 *4)");
  end.set_insertion_point(WindowInsertionPoint::next_to_selection);
  end.select_window(e, W(1));
  end.add_window_after_selection(e, W(5));
  EXPECT_EQ(layout_test::shape(end.tree, e), "H(1 *5 2 3 4)");
}

TEST_F(FloatingLayout, StoredFramesMoveWholeStacksButNotFromHiddenMembers) {
  Builder b{sys.tree, l};
  b.window(b.root(), 1);
  const NodeId stack = b.container(b.root(), LayoutKind::horizontal_stack);
  b.window(stack, 2);
  b.window(stack, 3);
  sys.select_window(l, W(2));
  ASSERT_EQ(shape(), "H(1 HS(*2 3))");
  sys.store_frame(W(9), {1, 1, 1, 1});  // in no layout
  EXPECT_FALSE(sys.frames.contains(W(9)));

  sys.store_frame(W(3), {1, 2, 3, 4});  // hidden behind 2
  EXPECT_TRUE(sys.frames.empty());
  sys.store_frame(W(2), {10, 20, 30, 40});
  EXPECT_EQ(frame(2), (CGRect{10, 20, 30, 40}));
  EXPECT_EQ(frame(3), (CGRect{10, 20, 30, 40}));
  EXPECT_FALSE(sys.frames.contains(W(1)));
  // Shown in another layout is enough to be remembered.
  LayoutId other = sys.create_layout();
  sys.add_window_after_selection(other, W(3));
  sys.store_frame(W(3), {5, 5, 5, 5});
  EXPECT_EQ(frame(3), (CGRect{5, 5, 5, 5}));
  EXPECT_EQ(frame(2), (CGRect{5, 5, 5, 5}));
  // The dispatch reports hand resizes here.
  LayoutSystemKind kind{sys};
  ASSERT_TRUE(kind.on_window_resized(l, W(1), {}, {7, 7, 7, 7}, kScreen, {}));
  EXPECT_EQ(kind.get<FloatingLayoutSystem>()->frames.at(W(1)), (CGRect{7, 7, 7, 7}));
}

TEST_F(FloatingLayout, StackingSharesTheSelectedFrameAndUnstackingGivesOwnFramesBack) {
  Builder b{sys.tree, l};
  b.window(b.root(), 1);
  const NodeId group = b.container(b.root(), LayoutKind::horizontal);
  b.window(group, 2);
  b.window(group, 3);
  place(1, {0, 0, 100, 100});
  place(2, {200, 0, 100, 100});
  place(3, {400, 0, 100, 100});
  sys.select_window(l, W(1));
  EXPECT_TRUE(sys.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same).empty());
  EXPECT_EQ(shape(), "H(*1 H(2 3))");  // directly under the root: no stack

  sys.select_window(l, W(2));
  EXPECT_EQ(sys.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same), (std::vector{W(2)}));
  EXPECT_EQ(shape(), "H(1 HS(*2 3))");
  EXPECT_EQ(frame(3), (CGRect{200, 0, 100, 100}));
  // Flipping the stack's direction keeps the set-aside frames.
  place(2, {250, 50, 100, 100});
  sys.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same);
  EXPECT_EQ(frame(3), (CGRect{250, 50, 100, 100}));
  EXPECT_EQ(sys.independent_frames.at(W(3)), (CGRect{400, 0, 100, 100}));

  sys.unstack_parent_of_selection(l, StackDefaultOrientation::same);
  EXPECT_EQ(frame(3), (CGRect{400, 0, 100, 100}));
  EXPECT_EQ(frame(2), (CGRect{250, 50, 100, 100}));  // keeps the group's frame
  EXPECT_EQ(sys.selected_window(l), W(2));
  EXPECT_TRUE(sys.independent_frames.empty());
}

TEST_F(FloatingLayout, NeighboursByCentresPreferOverlapAcrossTheDirection) {
  add({1, 2, 3, 4, 5});
  sys.select_window(l, W(1));
  EXPECT_EQ(sys.window_in_direction(l, Direction::right), std::nullopt);  // no frame of its own
  place(1, {0, 0, 100, 100});
  place(2, {150, 300, 100, 100});  // nearer, but below the selection's band
  place(3, {400, 50, 100, 100});   // overlaps vertically
  place(4, {0, 0, 100, 100});      // same centre: not strictly right
  EXPECT_EQ(sys.window_in_direction(l, Direction::right), W(3));
  EXPECT_EQ(sys.window_in_direction(l, Direction::down), W(2));
  EXPECT_EQ(sys.window_in_direction(l, Direction::left), std::nullopt);
  EXPECT_EQ(sys.window_in_direction(l, Direction::up), std::nullopt);
  // Equal distance: the one met first.
  place(5, {400, 50, 100, 100});
  EXPECT_EQ(sys.window_in_direction(l, Direction::right), W(3));
  // Windows under the excluded node are left out.
  EXPECT_EQ(sys.window_in_direction(l, Direction::right, sys.tree.tree.data.index.node_in(l, W(3))), W(5));
  LayoutSystemKind kind{sys};
  EXPECT_EQ(*kind.window_in_direction(l, Direction::right), W(3));
}

TEST_F(FloatingLayout, JoinWrapsAtTheRootAndUnjoinRestoresFrames) {
  add({1, 2, 3});
  place(1, {0, 0, 100, 100});
  place(2, {300, 0, 100, 100});
  place(3, {600, 0, 100, 100});
  sys.select_window(l, W(1));
  sys.join_selection_with_direction(l, Direction::right);
  EXPECT_EQ(shape(), "H(H(*1 2) 3)");
  // The container is left out of the search, so the next join reaches 3.
  sys.join_selection_with_direction(l, Direction::right);
  EXPECT_EQ(shape(), "H(H(*1 2 3))");

  FloatingLayoutSystem v{WindowInsertionPoint::next_to_selection};
  LayoutId vl = v.create_layout();
  v.add_window_after_selection(vl, W(1));
  v.add_window_after_selection(vl, W(2));
  v.frames = {{W(1), {0, 0, 100, 100}}, {W(2), {0, 300, 100, 100}}};
  v.select_window(vl, W(2));
  v.join_selection_with_direction(vl, Direction::up);
  EXPECT_EQ(layout_test::shape(v.tree, vl), "H(V(*2 1))");

  // Into a stack: the joined window takes the stack's frame and keeps its own aside.
  sys.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same);
  sys.select_window(l, W(1));
  sys.add_window_after_selection(l, W(4));
  place(4, {800, 0, 50, 50});
  sys.select_window(l, W(1));
  sys.join_selection_with_direction(l, Direction::right);
  EXPECT_EQ(frame(4), (CGRect{0, 0, 100, 100}));
  EXPECT_EQ(sys.independent_frames.at(W(4)), (CGRect{800, 0, 50, 50}));

  // Unjoin takes the selection out of its group and gives its own frame back.
  sys.select_window(l, W(4));
  sys.unjoin_selection(l);
  EXPECT_EQ(frame(4), (CGRect{800, 0, 50, 50}));
  EXPECT_EQ(sys.tree.tree.map.parent(sys.tree.tree.data.index.node_in(l, W(4))), sys.tree.root(l));
  sys.unjoin_selection(l);  // directly under the root: nothing
  EXPECT_EQ(sys.tree.tree.map.parent(sys.tree.tree.data.index.node_in(l, W(4))), sys.tree.root(l));
}

TEST_F(FloatingLayout, ConsumeOrExpelUnjoinsInsideAGroupAndJoinsAtTheTop) {
  add({1, 2});
  place(1, {0, 0, 100, 100});
  place(2, {300, 0, 100, 100});
  sys.select_window(l, W(1));
  sys.consume_or_expel_selection(l, Direction::right);
  EXPECT_EQ(shape(), "H(H(*1 2))");
  sys.consume_or_expel_selection(l, Direction::right);
  EXPECT_EQ(shape(), "H(2 *1)");
}

TEST_F(FloatingLayout, RemovalAndIdentityCarryTheFrames) {
  add({1, 2});
  sys.add_window_after_selection(l, WindowId{200, 1});
  place(1, {1, 1, 1, 1});
  place(2, {2, 2, 2, 2});
  place(5, {5, 5, 5, 5});
  sys.frames[WindowId{200, 1}] = {3, 3, 3, 3};
  sys.independent_frames[WindowId{200, 1}] = {4, 4, 4, 4};

  sys.replace_window(W(1), W(5));  // new had a frame: it gets old's
  EXPECT_EQ(frame(5), (CGRect{1, 1, 1, 1}));
  EXPECT_FALSE(sys.frames.contains(W(1)));
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector{W(5), W(2), WindowId{200, 1}}));
  sys.replace_window(W(7), W(2));  // old had none: new loses its own
  EXPECT_FALSE(sys.frames.contains(W(2)));

  sys.remove_windows_for_app(200);
  EXPECT_TRUE(sys.independent_frames.empty());
  EXPECT_FALSE(sys.frames.contains(WindowId{200, 1}));
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector{W(5), W(2)}));
  sys.remove_window(W(5));
  EXPECT_TRUE(sys.frames.empty());
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector{W(2)}));
}

TEST_F(FloatingLayout, DispatchMovesNothingAndDropsOnlySelect) {
  add({1, 2, 3});
  LayoutSystemKind kind{sys};
  auto* f = kind.get<FloatingLayoutSystem>();
  f->frames[W(1)] = {1, 1, 1, 1};
  EXPECT_FALSE(*kind.move_selection(l, Direction::left));
  EXPECT_FALSE(*kind.apply_target_drop(l, W(1), W(2), WindowDropAction::move_step(Direction::right)));
  EXPECT_EQ(*kind.selected_window(l), W(1));
  EXPECT_FALSE(*kind.apply_target_drop(l, W(1), W(2), WindowDropAction::swap()));
  ASSERT_TRUE(kind.resize_selection_by(l, ResizeOrientation::horizontal, 0.05));
  EXPECT_EQ(layout_test::shape(f->tree, l), "H(*1 2 3)");
  EXPECT_EQ(*kind.window_slot(l, W(3)), (std::vector<std::size_t>{2}));
  EXPECT_EQ(*kind.window_slot(l, W(9)), std::nullopt);
  EXPECT_EQ(*kind.toggle_fullscreen_of_selection(l), (std::vector{W(1)}));
  EXPECT_TRUE(kind.toggle_fullscreen_of_selection(l)->empty());
  ASSERT_TRUE(kind.remove_window_and_rebalance_parent(W(1)));
  EXPECT_FALSE(f->frames.contains(W(1)));
  EXPECT_EQ(*kind.all_windows_in_layout(l), (std::vector{W(2), W(3)}));
}

TEST(FloatingSettings, TheWorkspaceModelSetsTheTreesInsertionPoint) {
  quarn_wm::LayoutSettings settings;
  settings.base.window_insertion_point = WindowInsertionPoint::end_of_tree;
  LayoutSystemKind kind = quarn_wm::model::create_layout_system(quarn_protocol::LayoutMode::floating, settings);
  EXPECT_EQ(kind.get<FloatingLayoutSystem>()->tree.insertion_point, WindowInsertionPoint::end_of_tree);
  EXPECT_FALSE(kind.get<FloatingLayoutSystem>()->spread_on_initialization);
  settings.base.window_insertion_point = WindowInsertionPoint::next_to_selection;
  quarn_wm::model::apply_layout_settings(kind, quarn_protocol::LayoutMode::floating, settings, std::nullopt);
  EXPECT_EQ(kind.get<FloatingLayoutSystem>()->tree.insertion_point, WindowInsertionPoint::next_to_selection);
}

}  // namespace
}  // namespace layout_floating_test
