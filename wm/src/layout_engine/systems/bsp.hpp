#pragma once
// The binary space partition layout system: every layout is a binary tree
// whose leaves show windows and whose splits divide their rectangle between
// two children by a ratio. A new window splits the selected leaf; a closed
// window's sibling takes over the parent's place. A leaf may hold several
// windows as a stack and shows the last of them. All layouts of the system
// (one per display-size configuration) share one node tree.
//
//   BspLayoutSystem sys;
//   LayoutId l = sys.create_layout();
//   sys.add_window_after_selection(l, a);   // fills the root
//   sys.add_window_after_selection(l, b);   // root splits Horizontal: a | b
//   WindowFrames f = sys.calculate_layout(l, inputs);
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/layout_settings.hpp"
#include "layout_engine/layout_system.hpp"
#include "layout_engine/selection.hpp"

namespace quarn_wm::layout {

enum class BspOrientation : std::uint8_t { Horizontal, Vertical };

struct BspSplit {
  BspOrientation orientation = BspOrientation::Horizontal;
  float ratio = 0.5f;  // the first child's share
  bool operator==(const BspSplit&) const = default;
};

struct BspLeaf {
  std::optional<WindowId> window;  // the shown window
  bool fullscreen = false;
  bool fullscreen_within_gaps = false;
  std::optional<Direction> preselected;  // where the next window inserted here goes
  bool operator==(const BspLeaf&) const = default;
};

using BspNodeKind = std::variant<BspSplit, BspLeaf>;

struct BspLayoutState {
  NodeId root;
  bool operator==(const BspLayoutState&) const = default;
};

inline constexpr const char* kUnknownBspLayout = "unknown BSP layout";
inline constexpr const char* kBspNodeWithoutMetadata = "BSP layout contains a node without metadata";
inline constexpr const char* kEmptyBspDrawing = "<empty bsp>";

struct BspLayoutSystem {
  GenArena<BspLayoutState, LayoutId> layouts;
  Tree<Selection> tree;
  SecondaryMap<NodeId, BspNodeKind> kind;
  // The leaf that most recently received each window; stale entries are
  // dropped when looked up.
  std::unordered_map<WindowId, NodeId> window_to_node;
  // All windows of a leaf holding several; the last one is shown.
  std::unordered_map<NodeId, std::vector<WindowId>> stacks;

  std::optional<double> single_window_aspect_ratio;
  WindowInsertionPoint window_insertion_point = WindowInsertionPoint::next_to_selection;

  // Takes the aspect ratio only when present, positive and finite; the bsp
  // table's insertion point before the layout-wide one.
  void apply_settings(const LayoutSettings& settings);

  // Structure and editing.
  LayoutId create_layout();
  LayoutId clone_layout(LayoutId layout);
  void add_window_after_selection(LayoutId layout, WindowId window);
  void remove_window(WindowId window);
  void remove_windows_for_app(std::int32_t pid);
  void replace_window(WindowId old_window, WindowId new_window);
  bool select_window(LayoutId layout, WindowId window);
  bool contains_window(LayoutId layout, WindowId window) const;
  std::optional<WindowId> selected_window(LayoutId layout) const;
  std::optional<std::vector<std::size_t>> window_slot(LayoutId layout, WindowId window) const;
  std::vector<WindowId> stack_members(LayoutId layout, WindowId window) const;
  std::vector<WindowId> all_windows_in_layout(LayoutId layout) const;
  std::vector<WindowId> visible_windows_in_layout(LayoutId layout) const;
  std::vector<WindowId> visible_windows_under_selection(LayoutId layout) const;
  FocusResult move_focus(LayoutId layout, Direction d);
  bool move_selection(LayoutId layout, Direction d);
  bool swap_windows(LayoutId layout, WindowId a, WindowId b);
  bool apply_target_drop(LayoutId layout, WindowId dragged, WindowId target, WindowDropAction action);
  bool ascend_selection(LayoutId layout);
  bool descend_selection(LayoutId layout);
  void toggle_tile_orientation(LayoutId layout);
  std::vector<WindowId> toggle_fullscreen_of_selection(LayoutId layout);
  std::vector<WindowId> toggle_fullscreen_within_gaps_of_selection(LayoutId layout);
  bool has_any_fullscreen_node(LayoutId layout) const;
  std::vector<WindowId> unstack_parent_of_selection(LayoutId, StackDefaultOrientation) { return {}; }
  std::vector<WindowId> apply_stacking_to_parent_of_selection(LayoutId, StackDefaultOrientation) { return {}; }
  // Join gathers the selection's and its neighbour's windows into one
  // stacked leaf; unjoin tiles the selected stack out again.
  void join_selection_with_direction(LayoutId layout, Direction d);
  void unjoin_selection(LayoutId layout);
  void consume_or_expel_selection(LayoutId layout, Direction d);

  // Frames, resizing and descriptions.
  void resize_selection_by(LayoutId layout, ResizeOrientation orientation, double amount);
  void on_window_resized(LayoutId layout, WindowId window, const CGRect& old_frame, const CGRect& new_frame,
                         const CGRect& screen, const GapSettings& gaps);
  // The frames of the shown windows. With `hidden`, the same pass also lists
  // there the windows that stacked leaves hold but do not show (they get no
  // frame of their own), each at the rectangle of its leaf with its own size
  // constraints applied, the whole screen or the gapped screen when the leaf
  // is fullscreen.
  WindowFrames calculate_layout(LayoutId layout, const FrameInputs& in, WindowFrames* hidden = nullptr) const;
  quarn_protocol::ContainerTreeNode container_tree(LayoutId layout) const;
  std::string draw_tree(LayoutId layout) const;

  // Words shared by the operations.
  NodeId root_of(LayoutId layout) const;  // absent for a layout the system does not hold
  NodeId selection_stop(LayoutId layout) const;
  NodeId selected_leaf(LayoutId layout) const;
  NodeId first_leaf_under(NodeId node) const;
  const BspLeaf* leaf(NodeId node) const;
  BspLeaf* leaf(NodeId node);
  const BspSplit* split(NodeId node) const;
  BspSplit* split(NodeId node);
  NodeId node_of_window(WindowId window);
  NodeId find_window_in_layout(LayoutId layout, WindowId window) const;
  std::vector<WindowId> windows_under(NodeId node) const;
  std::vector<WindowId> visible_windows_under(NodeId node) const;
  NodeId neighbor(NodeId node, Direction d) const;
  void select_node(NodeId node) { tree.data.select(tree.map, node); }

 private:
  NodeId new_leaf(std::optional<WindowId> window);
  NodeId split_leaf(NodeId leaf_node, WindowId window, BspOrientation o, bool new_first);
  void insert_at_selection(LayoutId layout, WindowId window);
  void split_leaf_in_direction(NodeId leaf_node, Direction d, WindowId window);
  void remove_from_layout(LayoutId layout, WindowId window);
  bool under_root(LayoutId layout, NodeId node) const;
  void exchange_contents(NodeId a, NodeId b);
  void drop_node(NodeId node);
};

}  // namespace quarn_wm::layout
