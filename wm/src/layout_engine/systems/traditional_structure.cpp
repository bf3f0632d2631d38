// The traditional layout's tree bookkeeping (selection, sizes, windows on
// every tree event) and its structure editing.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "layout_engine/systems/traditional.hpp"

namespace quarn_wm::layout {

namespace {
constexpr const char* kOverwriteWindow = "Attempted to overwrite window for node {} from {} to {}";
constexpr const char* kRemovedOwnedNode = "OwnedNode::id called on removed OwnedNode";
constexpr const char* kDeepCopyBroken = "deep_copy: structural invariant violated";
constexpr const char* kReplaceRemovedRoot = "Can't replace removed node";

std::string window_text(WindowId w) { return quarn_protocol::debug_text(w); }

float sum_of_sizes(const Components& c, const NodeMap& map, NodeId parent, NodeId except) {
  float s = 0.0f;
  for (NodeId n = map.first_child(parent); n; n = map.next_sibling(n))
    if (n != except) s += std::fmax(c.info(n).size, 0.0f);
  return s;
}
}  // namespace

// ---- window index ----------------------------------------------------------

void WindowIndex::set_window(LayoutId layout, NodeId node, WindowId window) {
  if (const WindowId* old = windows.get(node))
    fatal(fmt::format(kOverwriteWindow, debug_text(node), window_text(*old), window_text(window)));
  windows.insert(node, window);
  window_nodes[window].push_back({layout, node});
}

NodeId WindowIndex::node_in(LayoutId layout, WindowId window) const {
  auto it = window_nodes.find(window);
  if (it == window_nodes.end()) return {};
  for (const WindowNodeInfo& e : it->second)
    if (e.layout == layout) return e.node;
  return {};
}

// ---- observer ---------------------------------------------------------------

LayoutInfo& Components::info(NodeId node) {
  LayoutInfo* i = layout.get(node);
  if (!i) fatal(fmt::format("no layout information for {}", debug_text(node)));
  return *i;
}

const LayoutInfo& Components::info(NodeId node) const { return const_cast<Components*>(this)->info(node); }

void Components::set_kind(NodeId node, LayoutKind kind) {
  LayoutInfo& i = info(node);
  i.kind = kind;
  if (!is_stack_kind(kind)) i.last_ungrouped_kind = kind;
}

void Components::handle_event(const NodeMap& map, const TreeEvent& e) {
  selection.handle_event(map, e);
  using K = TreeEvent::Kind;
  switch (e.kind) {
    case K::added_to_forest:
      layout.insert(e.node, LayoutInfo{});
      return;
    case K::added_to_parent: {
      info(e.node).size = 1.0f;
      info(map.parent(e.node)).total += 1.0f;
      return;
    }
    case K::copied: {
      layout.insert(e.dest, info(e.node));
      if (auto w = index.window_at(e.node)) index.set_window(e.layout, e.dest, *w);
      return;
    }
    case K::removing_from_parent: {
      NodeId parent = map.parent(e.node);
      LayoutInfo& p = info(parent);
      if (index.windows.contains(e.node)) {
        std::size_t rest = map.child_count(parent) - 1;
        if (rest == 0) {
          p.total = 0.0f;
          return;
        }
        float s = sum_of_sizes(*this, map, parent, e.node);
        const bool scale = s > kFloatEpsilon && std::isfinite(s);
        const float factor = scale ? float(rest) / s : 1.0f;
        for (NodeId n = map.first_child(parent); n; n = map.next_sibling(n)) {
          if (n == e.node) continue;
          LayoutInfo& i = info(n);
          i.size = scale ? i.size * factor : 1.0f;
        }
        p.total = float(rest);
      } else {
        p.total -= info(e.node).size;
      }
      return;
    }
    case K::removed_from_forest: {
      layout.erase(e.node);
      if (const WindowId* w = index.windows.get(e.node)) {
        WindowId window = *w;
        index.windows.erase(e.node);
        auto it = index.window_nodes.find(window);
        if (it != index.window_nodes.end()) {
          std::erase_if(it->second, [&](const WindowNodeInfo& i) { return i.node == e.node; });
          if (it->second.empty()) index.window_nodes.erase(it);
        }
      }
      return;
    }
  }
}

void Components::removed_child(TraditionalTree& tree, NodeId parent) {
  NodeId p = parent;
  for (;;) {
    if (!tree.map.contains(p) || tree.map.is_root(p)) return;
    NodeId first = tree.map.first_child(p);
    if (!first) {
      tree.remove(p);
      return;
    }
    if (tree.map.next_sibling(first)) return;
    tree.insert_after(first, p);
    take_size(tree.map, first, p);
  }
}

// ---- size rules -------------------------------------------------------------

void Components::recompute_total(const NodeMap& map, NodeId container) {
  float t = -0.0f;
  for (NodeId n = map.first_child(container); n; n = map.next_sibling(n)) t += std::fmax(info(n).size, 0.0f);
  info(container).total = t;
}

void Components::take_size(const NodeMap& map, NodeId node, NodeId donor) {
  NodeId parent = map.parent(node);
  if (parent != map.parent(donor))
    fatal(fmt::format("assertion failed: siblings {} and {} do not share a parent", debug_text(node),
                      debug_text(donor)));
  LayoutInfo& d = info(donor);
  LayoutInfo& n = info(node);
  info(parent).total -= n.size;
  n.size = d.size;
  d.size = 0.0f;
}

void Components::equalize_subtree(const NodeMap& map, NodeId node) {
  if (!map.has_children(node)) return;
  info(node).total = float(map.child_count(node));
  for (NodeId c = map.first_child(node); c; c = map.next_sibling(c)) {
    info(c).size = 1.0f;
    equalize_subtree(map, c);
  }
}

void TraditionalLayoutSystem::share_size_with_new_sibling(NodeId existing, NodeId added) {
  const NodeMap& map = tree.map;
  if (!map.contains(existing) || !map.contains(added)) return;
  NodeId parent = map.parent(existing);
  if (!parent || parent != map.parent(added)) return;
  if (!equalize_nodes) {
    float s = std::fmax(info(existing).size, 0.0f);
    float share = s > kFloatEpsilon ? s * 0.5f : 1.0f;
    info(existing).size = share;
    info(added).size = share;
  }
  tree.data.recompute_total(map, parent);
}

// ---- layouts ----------------------------------------------------------------

NodeId TraditionalLayoutSystem::root(LayoutId layout) const {
  const OwnedNode* o = layout_roots.get(layout);
  if (!o) fatal(fmt::format("invalid layout handle {}", debug_text(layout)));
  if (!o->id) fatal(kRemovedOwnedNode);
  return o->id;
}

LayoutId TraditionalLayoutSystem::create_layout() {
  NodeId r = tree.create_node();
  return layout_roots.insert(OwnedNode{kLayoutRootName, r});
}

LayoutId TraditionalLayoutSystem::clone_layout(LayoutId layout) {
  const NodeId src_root = root(layout);
  const NodeId copy_root = tree.create_node();
  std::unordered_map<NodeId, NodeId> copies{{src_root, copy_root}};
  const std::vector<NodeId> order = tree.map.traverse(src_root);
  for (std::size_t i = 1; i < order.size(); ++i) {
    auto it = copies.find(tree.map.parent(order[i]));
    if (it == copies.end()) fatal(kDeepCopyBroken);
    NodeId c = tree.create_node();
    tree.map.link_under_back(c, it->second);
    tree.send(TreeEvent::added_to_parent(c));
    copies.emplace(order[i], c);
  }
  LayoutId id = layout_roots.insert(OwnedNode{kLayoutRootName, copy_root});
  for (NodeId n : order) tree.send(TreeEvent::copied(n, copies.at(n), id));
  return id;
}

NodeId TraditionalLayoutSystem::nest_in_container(LayoutId layout, NodeId node, LayoutKind kind) {
  NodeMap& map = tree.map;
  Components& c = tree.data;
  NodeId parent = map.parent(node);
  if (parent && !map.prev_sibling(node) && !map.next_sibling(node)) {
    c.set_kind(parent, kind);
    return parent;
  }
  if (parent) {
    const SelectionInfo* ps = c.selection.get(parent);
    const bool parent_pointed_here = ps && ps->selected_child == node && !ps->stop_here;
    NodeId box = tree.create_node();
    map.link_before(box, node);
    tree.send(TreeEvent::added_to_parent(box));
    c.take_size(map, box, node);
    MoveResult moved = tree.push_back(node, box);
    tree.notify_removed_child(moved.old_parent);
    if (parent_pointed_here) c.selection.set(parent, SelectionInfo{box, false});
    c.selection.set(box, SelectionInfo{node, false});
    c.set_kind(box, kind);
    return box;
  }
  OwnedNode* owned = layout_roots.get(layout);
  if (!owned) fatal(fmt::format("invalid layout handle {}", debug_text(layout)));
  if (!owned->id) fatal(kReplaceRemovedRoot);
  NodeId box = tree.create_node();
  owned->id = box;
  map.link_under_back(node, box);
  tree.send(TreeEvent::added_to_parent(node));
  c.selection.set(box, SelectionInfo{node, false});
  c.set_kind(box, kind);
  return box;
}

void TraditionalLayoutSystem::add_window_after_selection(LayoutId layout, WindowId window) {
  NodeMap& map = tree.map;
  Components& c = tree.data;
  const NodeId r = root(layout);
  NodeId anchor;
  bool anchor_is_selection = false;
  if (insertion_point == WindowInsertionPoint::next_to_selection) {
    NodeId s = c.selection.current_selection(r);
    if (s == r) {
      if (const SelectionInfo* e = c.selection.get(r)) anchor = e->selected_child;
      else anchor = map.last_child(r);
    } else {
      anchor = s;
      anchor_is_selection = true;
    }
  }
  NodeId leaf = tree.create_node();
  NodeId parent;
  if (!anchor) {
    map.link_under_back(leaf, r);
    tree.send(TreeEvent::added_to_parent(leaf));
  } else {
    parent = map.parent(anchor);
    const LayoutKind pk = info(parent).kind;
    if (!is_stack_kind(pk) && map.child_count(parent) >= 4) {
      parent = nest_in_container(layout, anchor, pk);
      map.link_under_back(leaf, parent);
    } else {
      map.link_after(leaf, anchor);
    }
    tree.send(TreeEvent::added_to_parent(leaf));
    share_size_with_new_sibling(anchor, leaf);
  }
  c.index.set_window(layout, leaf, window);
  // Beside the selection below the root, the path down to the new leaf's
  // parent is selected already.
  if (anchor_is_selection) c.selection.select_placed_beside_selection(map, root(layout), parent, leaf);
  else select_node(leaf);
}

void TraditionalLayoutSystem::remove_window(WindowId window) {
  auto it = tree.data.index.window_nodes.find(window);
  if (it == tree.data.index.window_nodes.end()) return;
  std::vector<WindowNodeInfo> entries = std::move(it->second);
  tree.data.index.window_nodes.erase(it);
  for (const WindowNodeInfo& e : entries) tree.remove(e.node);
}

void TraditionalLayoutSystem::remove_window_and_rebalance_parent(WindowId window) {
  auto it = tree.data.index.window_nodes.find(window);
  if (it == tree.data.index.window_nodes.end()) return;
  std::vector<WindowNodeInfo> entries = std::move(it->second);
  tree.data.index.window_nodes.erase(it);
  for (const WindowNodeInfo& e : entries) {
    NodeId parent = tree.map.parent(e.node);
    tree.remove(e.node);
    if (tree.data.layout.contains(parent)) tree.data.equalize_subtree(tree.map, parent);
  }
}

void TraditionalLayoutSystem::remove_windows_for_app(std::int32_t pid) {
  auto& nodes = tree.data.index.window_nodes;
  auto first = nodes.lower_bound(WindowId{pid, 0});
  auto last = first;
  std::vector<WindowNodeInfo> entries;
  while (last != nodes.end() && last->first.pid == pid) {
    entries.insert(entries.end(), last->second.begin(), last->second.end());
    ++last;
  }
  nodes.erase(first, last);
  for (const WindowNodeInfo& e : entries) tree.remove(e.node);
}

std::vector<LayoutId> TraditionalLayoutSystem::layouts_with_app(std::int32_t pid) const {
  std::vector<LayoutId> out;
  for (LayoutId l : layout_roots.handles())
    for (WindowId w : all_windows_in_layout(l))
      if (w.pid == pid) {
        out.push_back(l);
        break;
      }
  return out;
}

void TraditionalLayoutSystem::replace_window(WindowId old_window, WindowId new_window) {
  if (old_window == new_window) return;
  auto& nodes = tree.data.index.window_nodes;
  auto it = nodes.find(old_window);
  if (it == nodes.end()) return;
  std::vector<WindowNodeInfo> entries = std::move(it->second);
  nodes.erase(it);
  if (entries.empty()) return;
  for (const WindowNodeInfo& e : entries) tree.data.index.windows.insert(e.node, new_window);
  auto& target = nodes[new_window];
  target.insert(target.end(), entries.begin(), entries.end());
}

bool TraditionalLayoutSystem::swap_windows(LayoutId layout, WindowId a, WindowId b) {
  WindowIndex& index = tree.data.index;
  NodeId na = index.node_in(layout, a), nb = index.node_in(layout, b);
  if (!na || !nb || na == nb) return false;
  index.windows.insert(na, b);
  index.windows.insert(nb, a);
  for (WindowNodeInfo& e : index.window_nodes[a])
    if (e.layout == layout) e.node = nb;
  for (WindowNodeInfo& e : index.window_nodes[b])
    if (e.layout == layout) e.node = na;
  return true;
}

bool TraditionalLayoutSystem::select_window(LayoutId layout, WindowId window) {
  root(layout);
  NodeId n = tree.data.index.node_in(layout, window);
  if (!n) return false;
  select_node(n);
  return true;
}

std::optional<WindowId> TraditionalLayoutSystem::selected_window(LayoutId layout) const {
  return tree.data.index.window_at(selection_of(layout));
}

std::vector<WindowId> TraditionalLayoutSystem::all_windows_in_layout(LayoutId layout) const {
  std::vector<WindowId> out;
  for (NodeId n : tree.map.traverse(root(layout)))
    if (auto w = tree.data.index.window_at(n)) out.push_back(*w);
  return out;
}

std::vector<WindowId> TraditionalLayoutSystem::visible_windows_under(NodeId node) const {
  std::vector<WindowId> out;
  std::vector<NodeId> pending{node};
  while (!pending.empty()) {
    NodeId n = pending.back();
    pending.pop_back();
    if (!tree.map.contains(n)) continue;
    if (auto w = tree.data.index.window_at(n)) {
      out.push_back(*w);
      continue;
    }
    if (is_stack_kind(info(n).kind)) {
      if (NodeId s = tree.data.selection.selected_child(n)) pending.push_back(s);
      continue;
    }
    for (NodeId c = tree.map.last_child(n); c; c = tree.map.prev_sibling(c)) pending.push_back(c);
  }
  return out;
}

std::vector<WindowId> TraditionalLayoutSystem::visible_windows_in_layout(LayoutId layout) const {
  return visible_windows_under(root(layout));
}

std::optional<std::vector<std::size_t>> TraditionalLayoutSystem::window_slot(LayoutId layout,
                                                                             WindowId window) const {
  const NodeId r = root(layout);
  NodeId n = tree.data.index.node_in(layout, window);
  if (!n) return std::nullopt;
  std::vector<std::size_t> path;
  for (; n != r; n = tree.map.parent(n)) {
    if (!tree.map.parent(n)) return std::nullopt;
    path.push_back(tree.map.index_in_parent(n));
  }
  std::reverse(path.begin(), path.end());
  return path;
}

bool TraditionalLayoutSystem::contains_window(LayoutId layout, WindowId window) const {
  return tree.data.index.node_in(layout, window).present();
}

bool TraditionalLayoutSystem::has_any_fullscreen_node(LayoutId layout) const {
  for (NodeId n : tree.map.traverse(root(layout))) {
    const LayoutInfo& i = info(n);
    if (i.is_fullscreen || i.is_fullscreen_within_gaps) return true;
  }
  return false;
}

}  // namespace quarn_wm::layout
