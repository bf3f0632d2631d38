#pragma once
// The floating layout: windows keep the frames the user gives them. A
// traditional tree keeps order, selection, groups, stacks and fullscreen; its
// sizes and frames are never used. One remembered frame per window is shared
// by every layout of the system (one per display size).
//
//   FloatingLayoutSystem sys(WindowInsertionPoint::next_to_selection);
//   LayoutId l = sys.create_layout();
//   sys.add_window_after_selection(l, w);        // no frame yet: centred
//   sys.store_frame(w, {10, 10, 400, 300});      // the user moved it
//   WindowFrames f = sys.calculate_layout(l, inputs);
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "layout_engine/systems/tree_operations.hpp"

namespace quarn_wm::layout {

struct FloatingLayoutSystem : TreeOperations<FloatingLayoutSystem> {
  // Saved as the system's inner tree.
  TraditionalLayoutSystem tree{WindowInsertionPoint::next_to_selection, false};
  std::unordered_map<WindowId, CGRect> frames;
  // A window's own frame, set aside while it shares its group's frame.
  std::unordered_map<WindowId, CGRect> independent_frames;
  // While set, windows placed together fan out diagonally instead of all
  // landing on the same centred spot; the reactor clears it after its first
  // placement pass.
  bool spread_on_initialization = false;

  FloatingLayoutSystem() = default;
  explicit FloatingLayoutSystem(WindowInsertionPoint point) : tree(point, false) {}
  void set_insertion_point(WindowInsertionPoint point) { tree.insertion_point = point; }

  // Remembers a frame the user gave a window. A window in no layout, or
  // hidden in a stack in every layout that holds it, changes nothing; the
  // members of a stack move and resize together.
  void store_frame(WindowId window, const CGRect& frame);
  // The frame of a window without a remembered one: a default size from the
  // screen and the constraints, centred (or the stored rectangle, cut to that
  // size), fanned out as the i-th of n while spreading.
  CGRect initial_frame(const CGRect& screen, const WindowLayoutConstraints& constraints,
                       const std::optional<CGRect>& stored, std::size_t i, std::size_t n) const;
  // The nearest window in a direction by remembered frames, leaving out the
  // windows under `excluded`.
  std::optional<WindowId> window_in_direction(LayoutId layout, Direction d, NodeId excluded = {}) const;

  // A clone shares the remembered frames: they are per window.
  LayoutId create_layout() { return tree.create_layout(); }
  LayoutId clone_layout(LayoutId layout) { return tree.clone_layout(layout); }
  WindowFrames calculate_layout(LayoutId layout, const FrameInputs& in) const;
  // The tree's stacked containers, as the traditional system gives them
  // (vertical stacks listed bottom-up), each framed where its shown window
  // floats: the stored frame of the window it shows, else the container's
  // place in the tiled tree.
  std::vector<GroupContainerInfo> compute_frames(LayoutId layout, const FrameInputs& in) const;
  void add_window_after_selection(LayoutId layout, WindowId window);
  void remove_window(WindowId window);
  void remove_windows_for_app(std::int32_t pid);
  void replace_window(WindowId old_window, WindowId new_window);
  std::vector<WindowId> apply_stacking_to_parent_of_selection(LayoutId layout, StackDefaultOrientation o);
  std::vector<WindowId> unstack_parent_of_selection(LayoutId layout, StackDefaultOrientation o);
  void join_selection_with_direction(LayoutId layout, Direction d);
  void unjoin_selection(LayoutId layout);
  void consume_or_expel_selection(LayoutId layout, Direction d);

  void on_window_resized(LayoutId, WindowId window, const CGRect&, const CGRect& new_frame, const CGRect&,
                         const GapSettings&) {
    store_frame(window, new_frame);
  }
  bool move_selection(LayoutId, Direction) { return false; }
  void resize_selection_by(LayoutId, ResizeOrientation, double) {}
  bool apply_target_drop(LayoutId, WindowId, WindowId, WindowDropAction) { return false; }
  std::optional<std::vector<std::size_t>> window_slot(LayoutId layout, WindowId window) const;

  // The first window met descending from the selection (through selected
  // children, else first children), and its node.
  NodeId selected_leaf(LayoutId layout) const;
  // The container a group operation acts on: the selection when it shows no
  // window, else its parent; none at the layout's root.
  NodeId selection_container(LayoutId layout) const;
  std::vector<WindowId> windows_in_order(NodeId node) const;

 private:
  // The window a node shows: down through selected children, else first ones.
  std::optional<WindowId> shown_window(NodeId node) const;
  void share_group_frame(const std::vector<WindowId>& windows, WindowId selected, bool save);
  void restore_root_level_frames(LayoutId layout, const std::vector<WindowId>& windows);
  bool shown_in(NodeId node) const;
};

}  // namespace quarn_wm::layout
