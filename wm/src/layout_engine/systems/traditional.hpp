#pragma once
// The container-tree layout system: every layout is a tree whose leaves show
// windows and whose containers arrange their children side by side
// (horizontal, vertical) or as a stack. The master-stack, stack and floating
// systems each keep one of these as their tree.
//
//   TraditionalLayoutSystem sys;                 // next_to_selection, equalize_nodes
//   LayoutId l = sys.create_layout();
//   sys.add_window_after_selection(l, {812, 1});
//   sys.add_window_after_selection(l, {812, 2});   // beside the first, selected
//   WindowFrames f = sys.calculate_layout(l, inputs);
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/base_layout_settings.hpp"
#include "common/layout_settings.hpp"
#include "layout_engine/layout_system.hpp"
#include "layout_engine/selection.hpp"

namespace quarn_wm::layout {

inline constexpr const char* kLayoutRootName = "layout_root";

struct LayoutInfo {
  float size = 0.0f;   // weight among the siblings
  float total = 0.0f;  // the children's sizes summed
  LayoutKind kind = LayoutKind::horizontal;
  LayoutKind last_ungrouped_kind = LayoutKind::horizontal;
  bool is_fullscreen = false;
  bool is_fullscreen_within_gaps = false;
  bool operator==(const LayoutInfo&) const = default;
};

inline bool is_stack_kind(LayoutKind k) {
  return k == LayoutKind::horizontal_stack || k == LayoutKind::vertical_stack;
}
inline bool is_horizontal_axis(LayoutKind k) {
  return k == LayoutKind::horizontal || k == LayoutKind::horizontal_stack;
}
inline bool is_horizontal_axis(Direction d) { return d == Direction::left || d == Direction::right; }
inline bool is_forward(Direction d) { return d == Direction::right || d == Direction::down; }
inline bool same_axis(LayoutKind k, Direction d) { return is_horizontal_axis(k) == is_horizontal_axis(d); }
inline LayoutKind tiled_kind_of_axis(Direction d) {
  return is_horizontal_axis(d) ? LayoutKind::horizontal : LayoutKind::vertical;
}
inline Direction opposite(Direction d) {
  switch (d) {
    case Direction::left: return Direction::right;
    case Direction::right: return Direction::left;
    case Direction::up: return Direction::down;
    case Direction::down: return Direction::up;
  }
  return d;
}

struct WindowNodeInfo {
  LayoutId layout;
  NodeId node;
  bool operator==(const WindowNodeInfo&) const = default;
};

struct WindowIndex {
  SecondaryMap<NodeId, WindowId> windows;
  std::map<WindowId, std::vector<WindowNodeInfo>, WindowIdLess> window_nodes;

  // Stops the program when the node already shows a window.
  void set_window(LayoutId layout, NodeId node, WindowId window);
  std::optional<WindowId> window_at(NodeId node) const {
    const WindowId* w = windows.get(node);
    return w ? std::optional<WindowId>(*w) : std::nullopt;
  }
  NodeId node_in(LayoutId layout, WindowId window) const;
};

struct Components;
using TraditionalTree = Tree<Components>;

// The traditional family's tree observer: selection, sizes and the windows.
struct Components {
  Selection selection;
  SecondaryMap<NodeId, LayoutInfo> layout;
  WindowIndex index;

  void handle_event(const NodeMap& map, const TreeEvent& e);
  // The collapse rule: an emptied container goes, a container left with one
  // child gives its place (and size) to that child; repeated upward.
  void removed_child(TraditionalTree& tree, NodeId parent);

  // Stops the program when the node has no record.
  LayoutInfo& info(NodeId node);
  const LayoutInfo& info(NodeId node) const;
  void set_kind(NodeId node, LayoutKind kind);  // also last_ungrouped_kind for tiled kinds

  // Size rules shared by the structure editing.
  void recompute_total(const NodeMap& map, NodeId container);
  void take_size(const NodeMap& map, NodeId node, NodeId donor);
  void equalize_subtree(const NodeMap& map, NodeId node);
};

struct OwnedNode {
  std::string name;
  NodeId id;
  bool operator==(const OwnedNode&) const = default;
};

struct TraditionalLayoutSystem {
  TraditionalTree tree;
  GenArena<OwnedNode, LayoutId> layout_roots;
  WindowInsertionPoint insertion_point = WindowInsertionPoint::next_to_selection;
  bool equalize_nodes = true;

  TraditionalLayoutSystem() = default;
  TraditionalLayoutSystem(WindowInsertionPoint point, bool equalize) : insertion_point(point), equalize_nodes(equalize) {}

  // The root of a layout; stops the program for a handle this system did not issue.
  NodeId root(LayoutId layout) const;
  NodeId selection_of(LayoutId layout) const { return tree.data.selection.current_selection(root(layout)); }

  // Structure and editing.
  LayoutId create_layout();
  LayoutId clone_layout(LayoutId layout);
  void add_window_after_selection(LayoutId layout, WindowId window);
  void remove_window(WindowId window);
  void remove_window_and_rebalance_parent(WindowId window);
  void remove_windows_for_app(std::int32_t pid);
  // The layouts that show a window of the process, in handle order.
  std::vector<LayoutId> layouts_with_app(std::int32_t pid) const;
  void replace_window(WindowId old_window, WindowId new_window);
  bool swap_windows(LayoutId layout, WindowId a, WindowId b);
  bool select_window(LayoutId layout, WindowId window);
  std::optional<WindowId> selected_window(LayoutId layout) const;
  std::vector<WindowId> all_windows_in_layout(LayoutId layout) const;
  std::vector<WindowId> visible_windows_in_layout(LayoutId layout) const;
  std::optional<std::vector<std::size_t>> window_slot(LayoutId layout, WindowId window) const;
  bool contains_window(LayoutId layout, WindowId window) const;
  bool has_any_fullscreen_node(LayoutId layout) const;

  // Sizes and resizing.
  bool resize_node(NodeId node, Direction direction, double amount);
  void resize_selection_by(LayoutId layout, ResizeOrientation orientation, double amount);
  void on_window_resized(LayoutId layout, WindowId window, const CGRect& old_frame, const CGRect& new_frame,
                         const CGRect& screen, const GapSettings& gaps);
  bool resize_deltas_from_frame_change(const CGRect& old_frame, const CGRect& new_frame, NodeId node,
                                       double screen_width, double screen_height, bool apply);
  NodeId sibling_in_direction(NodeId node, Direction direction) const;
  void share_size_with_new_sibling(NodeId existing, NodeId added);

  // Selection, navigation and joins.
  FocusResult move_focus(LayoutId layout, Direction d);
  bool move_selection(LayoutId layout, Direction d);
  // Whether the selection is a child of the root at the root's end toward d,
  // the root running along d: there move_selection only wraps the root and
  // leaves every window where it is.
  bool selection_at_edge(LayoutId layout, Direction d) const;
  bool ascend_selection(LayoutId layout);
  bool descend_selection(LayoutId layout);
  NodeId split_selection(LayoutId layout, LayoutKind kind);
  void join_selection_with_direction(LayoutId layout, Direction d);
  void unjoin_selection(LayoutId layout);
  void consume_or_expel_selection(LayoutId layout, Direction d);
  void toggle_tile_orientation(LayoutId layout);

  // Stacks, fullscreen, drops and descriptions.
  std::vector<WindowId> visible_windows_under_selection(LayoutId layout) const;
  std::vector<WindowId> toggle_fullscreen_of_selection(LayoutId layout);
  std::vector<WindowId> toggle_fullscreen_within_gaps_of_selection(LayoutId layout);
  bool parent_of_selection_is_stacked(LayoutId layout) const;
  std::vector<WindowId> apply_stacking_to_parent_of_selection(LayoutId layout, StackDefaultOrientation o);
  std::vector<WindowId> unstack_parent_of_selection(LayoutId layout, StackDefaultOrientation o);
  std::vector<WindowId> stack_members(LayoutId layout, WindowId window) const;
  // For swap, stack and insert; the dispatch carries out move_step.
  bool apply_target_drop(LayoutId layout, WindowId dragged, WindowId target, WindowDropAction action);
  std::string draw_tree(LayoutId layout) const;
  quarn_protocol::ContainerTreeNode container_tree(LayoutId layout, const NodeLabels& labels = {}) const;
  // draw_tree with caller labels appended to their nodes.
  std::string describe_tree(LayoutId layout, const NodeLabels& labels) const;
  // The screen for a node below a fullscreen flag (the nearest one upward), else none.
  std::optional<CGRect> fullscreen_rect(NodeId node, const CGRect& screen, const GapSettings& gaps) const;

  // Frames.
  WindowFrames calculate_layout(LayoutId layout, const FrameInputs& in) const;
  // The frames of one subtree laid out in the rectangle with the node rule.
  WindowFrames calculate_subtree(NodeId node, const CGRect& r, const FrameInputs& in) const;
  std::vector<GroupContainerInfo> compute_frames(LayoutId layout, const FrameInputs& in) const;

  // Walks shared with the other operations.
  std::vector<WindowId> visible_windows_under(NodeId node) const;
  // Wraps the node in a new container of the kind (or re-kinds an only
  // child's parent); answers the container.
  NodeId nest_in_container(LayoutId layout, NodeId node, LayoutKind kind);
  // Rewrites every ancestor's entry to point at the path to the node; sets
  // the node's own stop_here when it has an entry.
  void select_node(NodeId node) { tree.data.selection.select(tree.map, node); }
  // Rewrites the entries above the node to point at it, up to and including
  // `stop_after` (or to the root), without touching the node's own entry.
  void point_ancestors_at(NodeId node, NodeId stop_after);
  // The node's raw sibling toward the direction: previous for left and up.
  NodeId sibling_toward(NodeId node, Direction d) const;
  // Climbs to the first ancestor with a sibling in the direction, then
  // descends through selections (else the near end) to a leaf.
  NodeId neighbour_in_direction(NodeId node, Direction d) const;
  // The child through which a move toward the direction enters the container.
  NodeId entry_child(NodeId container, Direction d) const;
  std::optional<std::pair<WindowId, NodeId>> first_window_under(NodeId node) const;
  // Moves with the collapse rule run on the parent left behind.
  void move_next_to(NodeId node, NodeId anchor, bool after);
  void move_into(NodeId node, NodeId container, bool at_front);
  // The container that holds both nodes after a join.
  NodeId join_container(NodeId a, NodeId b, Direction d);
  // The stack the selection belongs to, or none.
  NodeId stack_of_selection(LayoutId layout) const;

 private:
  const LayoutInfo& info(NodeId n) const { return tree.data.info(n); }
  LayoutInfo& info(NodeId n) { return tree.data.info(n); }
};

}  // namespace quarn_wm::layout
