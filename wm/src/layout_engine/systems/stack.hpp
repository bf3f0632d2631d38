#pragma once
// The stack layout: every layout is one stacked root holding all its
// windows. It runs on a traditional tree and flattens it again (restacks)
// after every operation that could nest it.
#include <optional>
#include <string>
#include <vector>

#include "common/layout_settings.hpp"
#include "layout_engine/systems/tree_operations.hpp"

namespace quarn_wm::layout {

struct StackLayoutSystem : TreeOperations<StackLayoutSystem> {
  TraditionalLayoutSystem tree{WindowInsertionPoint::next_to_selection, false};
  WindowInsertionPoint window_insertion_point = WindowInsertionPoint::next_to_selection;
  StackDefaultOrientation default_orientation = StackDefaultOrientation::perpendicular;

  StackLayoutSystem() = default;
  StackLayoutSystem(WindowInsertionPoint point, StackDefaultOrientation orientation)
      : tree(point, false), window_insertion_point(point), default_orientation(orientation) {}
  // New settings apply to later operations; existing layouts keep their orientation.
  void update_settings(WindowInsertionPoint point, StackDefaultOrientation orientation) {
    window_insertion_point = point;
    tree.insertion_point = point;
    default_orientation = orientation;
  }

  void restack(LayoutId layout);
  void restack_and_flip_kind(LayoutId layout);
  std::vector<WindowId> ordered_windows(LayoutId layout) const { return tree.all_windows_in_layout(layout); }

  LayoutId create_layout();
  LayoutId clone_layout(LayoutId layout);
  void add_window_after_selection(LayoutId layout, WindowId window);
  void remove_window(WindowId window);
  void remove_windows_for_app(std::int32_t pid);
  bool apply_target_drop(LayoutId layout, WindowId dragged, WindowId target, WindowDropAction action);
  bool move_selection(LayoutId layout, Direction d);
  std::optional<std::vector<std::size_t>> window_slot(LayoutId layout, WindowId window) const;
  std::vector<WindowId> all_windows_in_layout(LayoutId layout) const { return ordered_windows(layout); }
  void resize_selection_by(LayoutId, ResizeOrientation, double) {}
  void unjoin_selection(LayoutId) {}
  void consume_or_expel_selection(LayoutId, Direction) {}
  void join_selection_with_direction(LayoutId, Direction) {}

};

}  // namespace quarn_wm::layout
