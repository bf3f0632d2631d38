#pragma once
// The master and stack layout: the root of every layout holds two
// containers, the master area with the first master_count windows and the
// stack area with the rest. Built on a traditional tree, whose shape it
// restores before almost every operation (traditional edits such as joins
// may break it until then).
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/layout_settings.hpp"
#include "layout_engine/systems/tree_operations.hpp"

namespace quarn_wm::layout {

inline constexpr const char* kMasterOverflow = "master overflow must contain a movable window";

struct MasterStackLayoutSystem : TreeOperations<MasterStackLayoutSystem> {
  TraditionalLayoutSystem tree;
  // base.window_insertion_point always holds the resolved value.
  MasterStackSettings settings = resolved({}, std::nullopt);

  MasterStackLayoutSystem() = default;
  explicit MasterStackLayoutSystem(MasterStackSettings s) : settings(std::move(s)) {}
  // The section's insertion point, else the layout-wide one, else next to the selection.
  static MasterStackSettings resolved(MasterStackSettings s, std::optional<WindowInsertionPoint> global);

  // Master-stack commands.
  // True when it rebuilt the layouts: their windows then lie elsewhere.
  bool update_settings(const MasterStackSettings& next);
  void promote_to_master(LayoutId layout);
  bool swap_master_stack(LayoutId layout);
  void adjust_master_count(std::int32_t delta);
  void adjust_master_ratio(double delta);

  // Own layout-system operations.
  LayoutId create_layout();
  LayoutId clone_layout(LayoutId layout);
  void remove_window(WindowId window);
  void remove_windows_for_app(std::int32_t pid);
  void add_window_after_selection(LayoutId layout, WindowId window);
  bool move_selection(LayoutId layout, Direction d);
  WindowFrames calculate_layout(LayoutId layout, const FrameInputs& in) const;
  quarn_protocol::ContainerTreeNode container_tree(LayoutId layout) const;
  std::string draw_tree(LayoutId layout) const;
  void unjoin_selection(LayoutId layout) { normalize(layout); }
  void consume_or_expel_selection(LayoutId layout, Direction) { normalize(layout); }
  void join_selection_with_direction(LayoutId layout, Direction) { normalize(layout); }
  bool apply_target_drop(LayoutId layout, WindowId dragged, WindowId target, WindowDropAction action);
  void resize_selection_by(LayoutId layout, ResizeOrientation o, double amount) {
    master_and_stack_containers(layout);
    tree.resize_selection_by(layout, o, amount);
  }

  // Shared steps.
  // (root, master, stack) after restoring the shape.
  std::tuple<NodeId, NodeId, NodeId> master_and_stack_containers(LayoutId layout);
  void rebalance(LayoutId layout, NodeId master, NodeId stack, std::optional<WindowId> protect);
  void rebuild(LayoutId layout, const std::vector<WindowId>& windows);
  void apply_master_ratio(NodeId root, NodeId master, NodeId stack);
  // Master windows first, then the stack's; tree order without the two containers.
  std::vector<WindowId> ordered_windows(LayoutId layout) const;
  bool shape_holds(LayoutId layout) const;

 private:
  bool master_first() const;
  void move_to_area(NodeId node, NodeId area, bool at_front, NodeId master, NodeId stack);
  void normalize(LayoutId layout);
  NodeLabels labels(LayoutId layout) const;
};

}  // namespace quarn_wm::layout
