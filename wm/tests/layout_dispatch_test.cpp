#include <gtest/gtest.h>

#include "layout_engine/layout_system_kind.hpp"
#include "layout_test_support.hpp"

using namespace layout_test;
using quarn_protocol::LayoutMode;

TEST(LayoutDispatch, SystemsNotBuiltRefuseWithTheOperationAndKind) {
  LayoutSystemKind systems[] = {{BspLayoutSystem{}}, {ScrollingLayoutSystem{}}, {FloatingLayoutSystem{}}};
  const char* names[] = {"bsp", "scrolling", "floating"};
  for (std::size_t i = 0; i < std::size(systems); ++i) {
    LayoutSystemKind& s = systems[i];
    EXPECT_EQ(name_of(s.type()), names[i]);
    auto created = s.create_layout();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), std::string("create_layout is not available in the ") + names[i] + " layout system");
    EXPECT_FALSE(s.remove_window(W(1)));
    auto rebalanced = s.remove_window_and_rebalance_parent(W(1));
    ASSERT_FALSE(rebalanced);
    EXPECT_EQ(rebalanced.error(), std::string("remove_window is not available in the ") + names[i] + " layout system");
    EXPECT_FALSE(s.apply_target_drop(LayoutId{1, 1}, W(1), W(2), WindowDropAction::move_step(Direction::left)));
  }
}

TEST(LayoutDispatch, TraditionalOperationsReachTheSystem) {
  LayoutSystemKind s{TraditionalLayoutSystem{}};
  EXPECT_EQ(s.type(), LayoutSystemType::traditional);
  LayoutId l = *s.create_layout();
  ASSERT_TRUE(s.add_window_after_selection(l, W(1)));
  ASSERT_TRUE(s.add_window_after_selection(l, W(2)));
  EXPECT_EQ(*s.selected_window(l), W(2));
  EXPECT_EQ(*s.contains_window(l, W(1)), true);
  EXPECT_EQ(*s.window_slot(l, W(2)), (std::vector<std::size_t>{1}));
  FrameInputs in;
  in.screen = {0, 0, 1000, 500};
  EXPECT_EQ(*s.calculate_layout(l, in),
            (WindowFrames{{W(1), CGRect{0, 0, 500, 500}}, {W(2), CGRect{500, 0, 500, 500}}}));
  // A copy of the whole system (as a drag preview uses) is independent.
  LayoutSystemKind preview = s;
  ASSERT_TRUE(preview.remove_window(W(1)));
  EXPECT_EQ(*preview.all_windows_in_layout(l), (std::vector<WindowId>{W(2)}));
  EXPECT_EQ(*s.all_windows_in_layout(l), (std::vector<WindowId>{W(1), W(2)}));
  ASSERT_TRUE(s.remove_window_and_rebalance_parent(W(2)));
  EXPECT_EQ(*s.all_windows_in_layout(l), (std::vector<WindowId>{W(1)}));
  // A move-step drop of a window the layout does not hold answers false.
  EXPECT_EQ(s.apply_target_drop(l, W(5), W(1), WindowDropAction::move_step(Direction::right)), false);
}

TEST(LayoutDispatch, ModesAndSystemsMatchByName) {
  struct Case {
    LayoutMode mode;
    LayoutSystemType type;
  } cases[] = {{LayoutMode::traditional, LayoutSystemType::traditional},
               {LayoutMode::bsp, LayoutSystemType::bsp},
               {LayoutMode::stack, LayoutSystemType::stack},
               {LayoutMode::master_stack, LayoutSystemType::master_stack},
               {LayoutMode::scrolling, LayoutSystemType::scrolling},
               {LayoutMode::floating, LayoutSystemType::floating}};
  for (const Case& c : cases) {
    EXPECT_EQ(system_type_for(c.mode), c.type);
    EXPECT_EQ(layout_mode_for(c.type), c.mode);
  }
}
