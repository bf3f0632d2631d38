#include <gtest/gtest.h>

#include <set>
#include <string>

#include "layout_engine/layout_system_kind.hpp"
#include "layout_test_support.hpp"

namespace layout_dispatch_test {
using namespace layout_test;
using quarn_protocol::LayoutMode;

namespace {
// Whether the kind offers each operation (the dispatch finds them by name and
// signature, so a mismatch makes an operation silently unavailable).
std::vector<std::pair<const char*, bool>> offered_operations(LayoutSystemKind& s, LayoutId l) {
  FrameInputs in;
  in.screen = {0, 0, 800, 600};
  const CGRect r{0, 0, 400, 600};
  return {
      {"move_focus", bool(s.move_focus(l, Direction::left))},
      {"window_slot", bool(s.window_slot(l, W(1)))},
      {"clone_layout", bool(s.clone_layout(l))},
      {"swap_windows", bool(s.swap_windows(l, W(1), W(2)))},
      {"select_window", bool(s.select_window(l, W(1)))},
      {"stack_members", bool(s.stack_members(l, W(1)))},
      {"container_tree", bool(s.container_tree(l))},
      {"move_selection", bool(s.move_selection(l, Direction::right))},
      {"contains_window", bool(s.contains_window(l, W(1)))},
      {"selected_window", bool(s.selected_window(l))},
      {"ascend_selection", bool(s.ascend_selection(l))},
      {"descend_selection", bool(s.descend_selection(l))},
      {"calculate_layout", bool(s.calculate_layout(l, in))},
      {"compute_frames", bool(s.compute_frames(l, in))},
      {"unjoin_selection", bool(s.unjoin_selection(l))},
      {"apply_target_drop", bool(s.apply_target_drop(l, W(1), W(2), WindowDropAction::swap()))},
      {"on_window_resized", bool(s.on_window_resized(l, W(1), r, r, in.screen, {}))},
      {"resize_selection_by", bool(s.resize_selection_by(l, ResizeOrientation::smart, 0.05))},
      {"all_windows_in_layout", bool(s.all_windows_in_layout(l))},
      {"visible_windows_in_layout", bool(s.visible_windows_in_layout(l))},
      {"has_any_fullscreen_node", bool(s.has_any_fullscreen_node(l))},
      {"toggle_tile_orientation", bool(s.toggle_tile_orientation(l))},
      {"consume_or_expel_selection", bool(s.consume_or_expel_selection(l, Direction::left))},
      {"join_selection_with_direction", bool(s.join_selection_with_direction(l, Direction::left))},
      {"parent_of_selection_is_stacked", bool(s.parent_of_selection_is_stacked(l))},
      {"apply_stacking_to_parent_of_selection",
       bool(s.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same))},
      {"unstack_parent_of_selection", bool(s.unstack_parent_of_selection(l, StackDefaultOrientation::same))},
      {"toggle_fullscreen_of_selection", bool(s.toggle_fullscreen_of_selection(l))},
      {"toggle_fullscreen_within_gaps_of_selection", bool(s.toggle_fullscreen_within_gaps_of_selection(l))},
      {"visible_windows_under_selection", bool(s.visible_windows_under_selection(l))},
      {"draw_tree", bool(s.draw_tree(l))},
      {"split_selection", bool(s.split_selection(l, LayoutKind::vertical))},
      {"replace_window", bool(s.replace_window(W(1), W(3)))},
      {"remove_windows_for_app", bool(s.remove_windows_for_app(7))},
      {"remove_window_and_rebalance_parent", bool(s.remove_window_and_rebalance_parent(W(3)))},
      {"remove_window", bool(s.remove_window(W(2)))},
  };
}
}  // namespace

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

TEST(LayoutDispatch, TheTreeFamilyOffersEveryOperationButWindowInDirection) {
  LayoutSystemKind systems[] = {{TraditionalLayoutSystem{}}, {MasterStackLayoutSystem{}}, {StackLayoutSystem{}}};
  for (LayoutSystemKind& s : systems) {
    const LayoutId l = *s.create_layout();
    ASSERT_TRUE(s.add_window_after_selection(l, W(1)));
    ASSERT_TRUE(s.add_window_after_selection(l, W(2)));
    const auto offered = offered_operations(s, l);
    for (auto [op, ok] : offered) EXPECT_TRUE(ok) << op << " in " << name_of(s.type());
    EXPECT_EQ(s.window_in_direction(l, Direction::left).error(),
              std::string("window_in_direction is not available in the ") + std::string(name_of(s.type())) +
                  " layout system");
    EXPECT_EQ(*s.all_windows_in_layout(l), std::vector<WindowId>{});
  }
}

TEST(LayoutDispatch, FloatingOffersEveryOperationAndScrollingAllButTheTreeOnes) {
  const std::set<std::string> not_scrolling = {"stack_members", "split_selection", "toggle_tile_orientation",
                                               "parent_of_selection_is_stacked", "compute_frames"};
  LayoutSystemKind systems[] = {{FloatingLayoutSystem{}}, {ScrollingLayoutSystem{}}};
  for (LayoutSystemKind& s : systems) {
    const bool scrolling = s.type() == LayoutSystemType::scrolling;
    const LayoutId l = *s.create_layout();
    ASSERT_TRUE(s.add_window_after_selection(l, W(1)));
    ASSERT_TRUE(s.add_window_after_selection(l, W(2)));
    EXPECT_TRUE(s.window_in_direction(l, Direction::left)) << name_of(s.type());
    for (auto [op, ok] : offered_operations(s, l))
      EXPECT_EQ(ok, !(scrolling && not_scrolling.contains(op))) << op << " in " << name_of(s.type());
  }
  LayoutSystemKind scrolling{ScrollingLayoutSystem{}};
  EXPECT_EQ(scrolling.split_selection(LayoutId{1, 1}, LayoutKind::vertical).error(),
            "split_selection is not available in the scrolling layout system");
}
}  // namespace layout_dispatch_test
