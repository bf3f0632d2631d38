#pragma once
// One layout system of any of the six kinds, and the operations the engine,
// focus navigation, drag and drop and the restore use on it. Each operation
// is forwarded to the held system; a system that does not offer an
// operation (its type has no member function of that name taking these
// arguments) answers an error value naming the operation and the kind.
//
//   LayoutSystemKind sys{TraditionalLayoutSystem{}};
//   LayoutId l = *sys.create_layout();
//   sys.add_window_after_selection(l, window);
//   velmora::Result<WindowFrames> frames = sys.calculate_layout(l, inputs);
//
// The member functions a system offers, called exactly like this:
//   move_focus(LayoutId, Direction) -> FocusResult
//   window_slot(LayoutId, WindowId) -> std::optional<std::vector<std::size_t>>
//   clone_layout(LayoutId) -> LayoutId
//   swap_windows(LayoutId, WindowId, WindowId) -> bool
//   create_layout() -> LayoutId
//   remove_window(WindowId)
//   select_window(LayoutId, WindowId) -> bool
//   stack_members(LayoutId, WindowId) -> std::vector<WindowId>
//   container_tree(LayoutId) -> quarn_protocol::ContainerTreeNode
//   move_selection(LayoutId, Direction) -> bool
//   replace_window(WindowId old, WindowId new)
//   contains_window(LayoutId, WindowId) -> bool
//   selected_window(LayoutId) -> std::optional<WindowId>
//   split_selection(LayoutId, LayoutKind) -> NodeId
//   ascend_selection(LayoutId) -> bool
//   calculate_layout(LayoutId, const FrameInputs&) -> WindowFrames
//   compute_frames(LayoutId, const FrameInputs&) -> std::vector<GroupContainerInfo>
//   unjoin_selection(LayoutId)
//   apply_target_drop(LayoutId, WindowId dragged, WindowId target, WindowDropAction) -> bool
//       (never called with move_step: the dispatch carries that out as
//        select_window, then move_selection)
//   descend_selection(LayoutId) -> bool
//   on_window_resized(LayoutId, WindowId, const CGRect& old_frame, const CGRect& new_frame,
//                     const CGRect& screen, const GapSettings&)
//   resize_selection_by(LayoutId, ResizeOrientation, double amount)
//   window_in_direction(LayoutId, Direction) -> std::optional<WindowId>
//   all_windows_in_layout(LayoutId) -> std::vector<WindowId>
//   visible_windows_in_layout(LayoutId) -> std::vector<WindowId>
//   remove_windows_for_app(std::int32_t pid)
//   has_any_fullscreen_node(LayoutId) -> bool
//   toggle_tile_orientation(LayoutId)
//   add_window_after_selection(LayoutId, WindowId)
//   consume_or_expel_selection(LayoutId, Direction)
//   unstack_parent_of_selection(LayoutId, StackDefaultOrientation) -> std::vector<WindowId>
//   join_selection_with_direction(LayoutId, Direction)
//   parent_of_selection_is_stacked(LayoutId) -> bool
//   toggle_fullscreen_of_selection(LayoutId) -> std::vector<WindowId>
//   visible_windows_under_selection(LayoutId) -> std::vector<WindowId>
//   remove_window_and_rebalance_parent(WindowId)   (without it: remove_window)
//   apply_stacking_to_parent_of_selection(LayoutId, StackDefaultOrientation) -> std::vector<WindowId>
//   toggle_fullscreen_within_gaps_of_selection(LayoutId) -> std::vector<WindowId>
//   draw_tree(LayoutId) -> std::string
// A LayoutId the system did not issue is a programming error of the caller.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "layout_engine/layout_system.hpp"
#include "layout_engine/systems/bsp.hpp"
#include "layout_engine/systems/floating.hpp"
#include "layout_engine/systems/master_stack.hpp"
#include "layout_engine/systems/scrolling.hpp"
#include "layout_engine/systems/stack.hpp"
#include "layout_engine/systems/traditional.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::layout {

// In this order: the variant order of the layout file, not LayoutMode's codes.
enum class LayoutSystemType : std::uint8_t { traditional, bsp, master_stack, scrolling, stack, floating };

inline constexpr std::array<std::string_view, 6> kLayoutSystemNames{"traditional", "bsp",   "master_stack",
                                                                    "scrolling",   "stack", "floating"};
inline std::string_view name_of(LayoutSystemType t) { return kLayoutSystemNames[std::size_t(t)]; }
// The two enumerations share names, not codes.
LayoutSystemType system_type_for(quarn_protocol::LayoutMode mode);
quarn_protocol::LayoutMode layout_mode_for(LayoutSystemType type);

struct LayoutSystemKind {
  std::variant<TraditionalLayoutSystem, BspLayoutSystem, MasterStackLayoutSystem, ScrollingLayoutSystem,
               StackLayoutSystem, FloatingLayoutSystem>
      system;

  LayoutSystemType type() const { return LayoutSystemType(system.index()); }
  template <class S>
  S* get() { return std::get_if<S>(&system); }
  template <class S>
  const S* get() const { return std::get_if<S>(&system); }

  velmora::Result<FocusResult> move_focus(LayoutId layout, Direction d);
  velmora::Result<std::optional<std::vector<std::size_t>>> window_slot(LayoutId layout, WindowId w) const;
  velmora::Result<LayoutId> clone_layout(LayoutId layout);
  velmora::Result<bool> swap_windows(LayoutId layout, WindowId a, WindowId b);
  velmora::Result<LayoutId> create_layout();
  velmora::Status remove_window(WindowId w);
  velmora::Result<bool> select_window(LayoutId layout, WindowId w);
  velmora::Result<std::vector<WindowId>> stack_members(LayoutId layout, WindowId w) const;
  velmora::Result<quarn_protocol::ContainerTreeNode> container_tree(LayoutId layout) const;
  velmora::Result<bool> move_selection(LayoutId layout, Direction d);
  velmora::Status replace_window(WindowId old_window, WindowId new_window);
  velmora::Result<bool> contains_window(LayoutId layout, WindowId w) const;
  velmora::Result<std::optional<WindowId>> selected_window(LayoutId layout) const;
  velmora::Result<NodeId> split_selection(LayoutId layout, LayoutKind kind);
  velmora::Result<bool> ascend_selection(LayoutId layout);
  velmora::Result<WindowFrames> calculate_layout(LayoutId layout, const FrameInputs& in) const;
  velmora::Result<std::vector<GroupContainerInfo>> compute_frames(LayoutId layout, const FrameInputs& in) const;
  velmora::Status unjoin_selection(LayoutId layout);
  velmora::Result<bool> apply_target_drop(LayoutId layout, WindowId dragged, WindowId target,
                                          WindowDropAction action);
  velmora::Result<bool> descend_selection(LayoutId layout);
  velmora::Status on_window_resized(LayoutId layout, WindowId w, const CGRect& old_frame, const CGRect& new_frame,
                                    const CGRect& screen, const GapSettings& gaps);
  velmora::Status resize_selection_by(LayoutId layout, ResizeOrientation o, double amount);
  velmora::Result<std::optional<WindowId>> window_in_direction(LayoutId layout, Direction d) const;
  velmora::Result<std::vector<WindowId>> all_windows_in_layout(LayoutId layout) const;
  velmora::Result<std::vector<WindowId>> visible_windows_in_layout(LayoutId layout) const;
  velmora::Status remove_windows_for_app(std::int32_t pid);
  velmora::Result<bool> has_any_fullscreen_node(LayoutId layout) const;
  velmora::Status toggle_tile_orientation(LayoutId layout);
  velmora::Status add_window_after_selection(LayoutId layout, WindowId w);
  velmora::Status consume_or_expel_selection(LayoutId layout, Direction d);
  velmora::Result<std::vector<WindowId>> unstack_parent_of_selection(LayoutId layout, StackDefaultOrientation o);
  velmora::Status join_selection_with_direction(LayoutId layout, Direction d);
  velmora::Result<bool> parent_of_selection_is_stacked(LayoutId layout) const;
  velmora::Result<std::vector<WindowId>> toggle_fullscreen_of_selection(LayoutId layout);
  velmora::Result<std::vector<WindowId>> visible_windows_under_selection(LayoutId layout) const;
  velmora::Status remove_window_and_rebalance_parent(WindowId w);
  velmora::Result<std::vector<WindowId>> apply_stacking_to_parent_of_selection(LayoutId layout,
                                                                               StackDefaultOrientation o);
  velmora::Result<std::vector<WindowId>> toggle_fullscreen_within_gaps_of_selection(LayoutId layout);
  velmora::Result<std::string> draw_tree(LayoutId layout) const;
};

// "move_focus is not available in the bsp layout system"
std::string unavailable_text(std::string_view operation, LayoutSystemType type);

}  // namespace quarn_wm::layout
