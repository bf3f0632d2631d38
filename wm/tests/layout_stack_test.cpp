#include <gtest/gtest.h>

#include "layout_engine/layout_system_kind.hpp"
#include "layout_test_support.hpp"

namespace layout_stack_test {
using namespace layout_test;

namespace {
struct StackLayout : ::testing::Test {
  StackLayoutSystem sys;
  LayoutId l = sys.create_layout();
  std::string shape() const { return layout_test::shape(sys.tree, l); }
  void add(std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t i : ids) sys.add_window_after_selection(l, W(i));
  }
};
TEST_F(StackLayout, DefaultOrientationChoosesTheRootKind) {
  struct Case {
    StackDefaultOrientation o;
    LayoutKind kind;
  } cases[] = {{StackDefaultOrientation::perpendicular, LayoutKind::vertical_stack},
               {StackDefaultOrientation::same, LayoutKind::horizontal_stack},
               {StackDefaultOrientation::horizontal, LayoutKind::horizontal_stack},
               {StackDefaultOrientation::vertical, LayoutKind::vertical_stack}};
  for (const Case& c : cases) {
    StackLayoutSystem s(WindowInsertionPoint::next_to_selection, c.o);
    LayoutId id = s.create_layout();
    EXPECT_EQ(s.tree.tree.data.info(s.tree.root(id)).kind, c.kind);
  }
}

TEST_F(StackLayout, RestackFlattensAndKeepsOrderAndSelection) {
  add({1, 2, 3});
  sys.select_window(l, W(2));
  sys.restack(l);
  EXPECT_EQ(shape(), "VS(1 *2 3)");
  sys.tree.split_selection(l, LayoutKind::horizontal);
  sys.tree.add_window_after_selection(l, W(4));
  EXPECT_EQ(shape(), "VS(1 H(2 *4) 3)");
  sys.add_window_after_selection(l, W(5));  // restacks first
  EXPECT_EQ(shape(), "VS(1 2 4 *5 3)");
  EXPECT_EQ(sys.window_slot(l, W(5)), (std::vector<std::size_t>{3}));
  EXPECT_EQ(sys.window_slot(l, W(9)), std::nullopt);
  sys.restack_and_flip_kind(l);
  EXPECT_EQ(shape(), "HS(1 2 4 *5 3)");

  EXPECT_TRUE(sys.move_selection(l, Direction::right));
  EXPECT_EQ(shape(), "HS(1 2 4 3 *5)");
  sys.resize_selection_by(l, ResizeOrientation::horizontal, 0.05);
  EXPECT_EQ(sizes(sys.tree, sys.tree.root(l)), (std::vector<float>{1, 1, 1, 1, 1}));
}

TEST_F(StackLayout, RemovalsRestackAndEndOfTreeAppends) {
  StackLayoutSystem s(WindowInsertionPoint::end_of_tree, StackDefaultOrientation::same);
  LayoutId id = s.create_layout();
  LayoutId other = s.create_layout();
  s.add_window_after_selection(id, W(1));
  s.add_window_after_selection(id, W(2));
  s.add_window_after_selection(other, WindowId{7, 1});
  s.select_window(id, W(1));
  s.add_window_after_selection(id, W(3));
  EXPECT_EQ(layout_test::shape(s.tree, id), "HS(1 2 *3)");
  s.remove_windows_for_app(100);
  EXPECT_EQ(layout_test::shape(s.tree, id), "*HS()");
  EXPECT_EQ(s.all_windows_in_layout(other), (std::vector<WindowId>{WindowId{7, 1}}));
  s.add_window_after_selection(id, W(4));
  EXPECT_EQ(layout_test::shape(s.tree, id), "HS(*4)");
  s.remove_window(W(4));
  EXPECT_EQ(layout_test::shape(s.tree, id), "*HS()");
}

TEST_F(StackLayout, EveryDropSwaps) {
  add({1, 2, 3});
  for (WindowDropAction a : {WindowDropAction::stack(), WindowDropAction::insert(Direction::left)}) {
    EXPECT_TRUE(sys.apply_target_drop(l, W(1), W(3), a));
    EXPECT_EQ(sys.selected_window(l), W(1));
  }
  EXPECT_EQ(shape(), "VS(*1 2 3)");
  EXPECT_FALSE(sys.apply_target_drop(l, W(2), W(2), WindowDropAction::swap()));
  EXPECT_FALSE(sys.apply_target_drop(l, W(2), W(9), WindowDropAction::swap()));

  LayoutSystemKind kind{sys};
  EXPECT_EQ(kind.apply_target_drop(l, W(1), W(2), WindowDropAction::move_step(Direction::down)), true);
  EXPECT_EQ(*kind.all_windows_in_layout(l), (std::vector<WindowId>{W(2), W(1), W(3)}));
  EXPECT_EQ(*kind.window_slot(l, W(1)), (std::vector<std::size_t>{1}));
  LayoutId copy = *kind.clone_layout(l);
  EXPECT_EQ(*kind.all_windows_in_layout(copy), (std::vector<WindowId>{W(2), W(1), W(3)}));
  EXPECT_EQ(*kind.selected_window(copy), W(1));
}

}  // namespace
}  // namespace layout_stack_test
