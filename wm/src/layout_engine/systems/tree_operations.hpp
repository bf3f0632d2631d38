#pragma once
// The operations a system built on a traditional tree (master-stack, stack,
// floating) takes unchanged from that tree. A system inherits them and
// declares its own version of any operation it changes, which hides the
// forwarded one.
#include <optional>
#include <string>
#include <vector>

#include "layout_engine/systems/traditional.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_wm::layout {

template <class Self>
struct TreeOperations {
  FocusResult move_focus(LayoutId l, Direction d) { return t().move_focus(l, d); }
  std::optional<std::vector<std::size_t>> window_slot(LayoutId l, WindowId w) const { return t().window_slot(l, w); }
  bool swap_windows(LayoutId l, WindowId a, WindowId b) { return t().swap_windows(l, a, b); }
  bool select_window(LayoutId l, WindowId w) { return t().select_window(l, w); }
  std::vector<WindowId> stack_members(LayoutId l, WindowId w) const { return t().stack_members(l, w); }
  quarn_protocol::ContainerTreeNode container_tree(LayoutId l) const { return t().container_tree(l); }
  void replace_window(WindowId o, WindowId n) { t().replace_window(o, n); }
  bool contains_window(LayoutId l, WindowId w) const { return t().contains_window(l, w); }
  std::optional<WindowId> selected_window(LayoutId l) const { return t().selected_window(l); }
  NodeId split_selection(LayoutId l, LayoutKind k) { return t().split_selection(l, k); }
  bool ascend_selection(LayoutId l) { return t().ascend_selection(l); }
  bool descend_selection(LayoutId l) { return t().descend_selection(l); }
  WindowFrames calculate_layout(LayoutId l, const FrameInputs& in) const { return t().calculate_layout(l, in); }
  std::vector<GroupContainerInfo> compute_frames(LayoutId l, const FrameInputs& in) const {
    return t().compute_frames(l, in);
  }
  void on_window_resized(LayoutId l, WindowId w, const CGRect& o, const CGRect& n, const CGRect& s,
                         const GapSettings& g) {
    t().on_window_resized(l, w, o, n, s, g);
  }
  std::vector<WindowId> all_windows_in_layout(LayoutId l) const { return t().all_windows_in_layout(l); }
  std::vector<WindowId> visible_windows_in_layout(LayoutId l) const { return t().visible_windows_in_layout(l); }
  bool has_any_fullscreen_node(LayoutId l) const { return t().has_any_fullscreen_node(l); }
  void toggle_tile_orientation(LayoutId l) { t().toggle_tile_orientation(l); }
  std::vector<WindowId> unstack_parent_of_selection(LayoutId l, StackDefaultOrientation o) {
    return t().unstack_parent_of_selection(l, o);
  }
  bool parent_of_selection_is_stacked(LayoutId l) const { return t().parent_of_selection_is_stacked(l); }
  std::vector<WindowId> toggle_fullscreen_of_selection(LayoutId l) { return t().toggle_fullscreen_of_selection(l); }
  std::vector<WindowId> visible_windows_under_selection(LayoutId l) const {
    return t().visible_windows_under_selection(l);
  }
  std::vector<WindowId> apply_stacking_to_parent_of_selection(LayoutId l, StackDefaultOrientation o) {
    return t().apply_stacking_to_parent_of_selection(l, o);
  }
  std::vector<WindowId> toggle_fullscreen_within_gaps_of_selection(LayoutId l) {
    return t().toggle_fullscreen_within_gaps_of_selection(l);
  }
  std::string draw_tree(LayoutId l) const { return t().draw_tree(l); }

 private:
  TraditionalLayoutSystem& t() { return static_cast<Self*>(this)->tree; }
  const TraditionalLayoutSystem& t() const { return static_cast<const Self*>(this)->tree; }
};

}  // namespace quarn_wm::layout
