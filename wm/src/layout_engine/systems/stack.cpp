// The stack layout on its traditional tree.
#include "layout_engine/systems/stack.hpp"

#include <algorithm>

#include "quarn_protocol/response.hpp"

namespace quarn_wm::layout {

void StackLayoutSystem::restack(LayoutId layout) {
  TraditionalTree& t = tree.tree;
  const NodeId r = tree.root(layout);
  const LayoutKind k = t.data.info(r).kind;
  const std::optional<WindowId> selected = tree.selected_window(layout);
  const std::vector<WindowId> windows = ordered_windows(layout);
  while (NodeId c = t.map.first_child(r)) t.remove(c);
  t.data.info(r).kind = is_horizontal_axis(k) ? LayoutKind::horizontal_stack : LayoutKind::vertical_stack;
  NodeId first, chosen;
  for (WindowId w : windows) {
    const NodeId leaf = t.create_node();
    t.map.link_under_back(leaf, r);
    t.send(TreeEvent::added_to_parent(leaf));
    t.data.index.set_window(layout, leaf, w);
    if (!first) first = leaf;
    if (selected && *selected == w) chosen = leaf;
  }
  if (!chosen) chosen = first;
  if (chosen) tree.select_node(chosen);
}

void StackLayoutSystem::restack_and_flip_kind(LayoutId layout) {
  restack(layout);
  LayoutInfo& ri = tree.tree.data.info(tree.root(layout));
  ri.kind = ri.kind == LayoutKind::horizontal_stack ? LayoutKind::vertical_stack : LayoutKind::horizontal_stack;
}

LayoutId StackLayoutSystem::create_layout() {
  const LayoutId l = tree.create_layout();
  const bool horizontal =
      default_orientation == StackDefaultOrientation::same || default_orientation == StackDefaultOrientation::horizontal;
  tree.tree.data.info(tree.root(l)).kind = horizontal ? LayoutKind::horizontal_stack : LayoutKind::vertical_stack;
  restack(l);
  return l;
}

LayoutId StackLayoutSystem::clone_layout(LayoutId layout) {
  const LayoutId copy = tree.clone_layout(layout);
  restack(copy);
  return copy;
}

void StackLayoutSystem::add_window_after_selection(LayoutId layout, WindowId window) {
  restack(layout);
  if (window_insertion_point != WindowInsertionPoint::end_of_tree) {
    tree.add_window_after_selection(layout, window);
    return;
  }
  TraditionalTree& t = tree.tree;
  const NodeId leaf = t.create_node();
  t.map.link_under_back(leaf, tree.root(layout));
  t.send(TreeEvent::added_to_parent(leaf));
  t.data.index.set_window(layout, leaf, window);
  tree.select_node(leaf);
}

void StackLayoutSystem::remove_window(WindowId window) {
  std::vector<LayoutId> noted;
  if (auto it = tree.tree.data.index.window_nodes.find(window); it != tree.tree.data.index.window_nodes.end())
    for (const WindowNodeInfo& e : it->second) noted.push_back(e.layout);
  tree.remove_window(window);
  for (LayoutId l : noted) restack(l);
}

void StackLayoutSystem::remove_windows_for_app(std::int32_t pid) {
  const std::vector<LayoutId> noted = tree.layouts_with_app(pid);
  tree.remove_windows_for_app(pid);
  for (LayoutId l : noted) restack(l);
}

bool StackLayoutSystem::apply_target_drop(LayoutId layout, WindowId dragged, WindowId target, WindowDropAction) {
  const NodeId d = tree.tree.data.index.node_in(layout, dragged);
  const NodeId t = tree.tree.data.index.node_in(layout, target);
  if (!d || !t || d == t) return false;
  if (!tree.swap_windows(layout, dragged, target)) return false;
  return tree.select_window(layout, dragged);
}

bool StackLayoutSystem::move_selection(LayoutId layout, Direction d) {
  if (!tree.move_selection(layout, d)) return false;
  restack(layout);
  return true;
}

std::optional<std::vector<std::size_t>> StackLayoutSystem::window_slot(LayoutId layout, WindowId window) const {
  const std::vector<WindowId> order = ordered_windows(layout);
  auto it = std::find(order.begin(), order.end(), window);
  if (it == order.end()) return std::nullopt;
  return std::vector<std::size_t>{std::size_t(it - order.begin())};
}

}  // namespace quarn_wm::layout
