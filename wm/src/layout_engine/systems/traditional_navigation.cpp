// Moving the selection and nodes of the traditional tree: focus moves,
// moves of the selected node, ascending and descending, wrapping the
// selection in a container, joins, unjoins and orientation flips.
#include <cmath>

#include <fmt/format.h>

#include "layout_engine/systems/traditional.hpp"

namespace quarn_wm::layout {

namespace {
constexpr const char* kNoCommonParent = "Nodes are not in the same tree, cannot find common parent";
}  // namespace

NodeId TraditionalLayoutSystem::sibling_toward(NodeId node, Direction d) const {
  return is_forward(d) ? tree.map.next_sibling(node) : tree.map.prev_sibling(node);
}

void TraditionalLayoutSystem::point_ancestors_at(NodeId node, NodeId stop_after) {
  NodeId child = node;
  for (NodeId a = tree.map.parent(node); a; child = a, a = tree.map.parent(a)) {
    tree.data.selection.set(a, SelectionInfo{child, false});
    if (a == stop_after) return;
  }
}

NodeId TraditionalLayoutSystem::neighbour_in_direction(NodeId node, Direction d) const {
  NodeId m = sibling_in_direction(node, d);
  for (NodeId a = tree.map.parent(node); !m && a; a = tree.map.parent(a)) m = sibling_in_direction(a, d);
  if (!m) return {};
  while (tree.map.has_children(m)) {
    if (NodeId s = tree.data.selection.selected_child(m)) m = s;
    else if (is_stack_kind(info(m).kind) || !is_forward(d)) m = tree.map.first_child(m);
    else m = tree.map.last_child(m);
  }
  return m;
}

NodeId TraditionalLayoutSystem::entry_child(NodeId container, Direction d) const {
  if (!tree.map.has_children(container)) return {};
  if (same_axis(info(container).kind, d)) return is_forward(d) ? tree.map.last_child(container) : tree.map.first_child(container);
  if (NodeId s = tree.data.selection.selected_child(container)) return s;
  return tree.map.first_child(container);
}

std::optional<std::pair<WindowId, NodeId>> TraditionalLayoutSystem::first_window_under(NodeId node) const {
  if (auto w = tree.data.index.window_at(node)) return std::pair{*w, node};
  if (const SelectionInfo* s = tree.data.selection.get(node))
    if (auto found = first_window_under(s->selected_child)) return found;
  for (NodeId c = tree.map.first_child(node); c; c = tree.map.next_sibling(c))
    if (auto found = first_window_under(c)) return found;
  return std::nullopt;
}

FocusResult TraditionalLayoutSystem::move_focus(LayoutId layout, Direction d) {
  const NodeId s = selection_of(layout);
  const NodeId target = neighbour_in_direction(s, d);
  if (!target) return {};
  auto found = first_window_under(target);
  if (!found) return {};
  const NodeId leaf = found->second;
  NodeId raise_from = leaf;
  NodeId child = leaf;
  for (NodeId a = tree.map.parent(leaf); a; child = a, a = tree.map.parent(a)) {
    const SelectionInfo* e = tree.data.selection.get(a);
    const bool changed = !e || e->selected_child != child;
    if (changed && is_stack_kind(info(a).kind)) raise_from = child;
    tree.data.selection.set(a, SelectionInfo{child, false});
  }
  return {found->first, visible_windows_under(raise_from)};
}

bool TraditionalLayoutSystem::ascend_selection(LayoutId layout) {
  const NodeId s = selection_of(layout);
  const NodeId p = tree.map.parent(s);
  if (!p) return false;
  select_node(p);
  return true;
}

bool TraditionalLayoutSystem::descend_selection(LayoutId layout) {
  const NodeId s = selection_of(layout);
  const SelectionInfo* e = tree.data.selection.get(s);
  if (!e) return false;
  select_node(e->selected_child);
  return true;
}

void TraditionalLayoutSystem::toggle_tile_orientation(LayoutId layout) {
  const NodeId s = selection_of(layout);
  const NodeId p = tree.map.parent(s);
  const NodeId c = p ? p : s;
  const LayoutKind k = info(c).kind;
  if (is_stack_kind(k)) return;
  tree.data.set_kind(c, k == LayoutKind::horizontal ? LayoutKind::vertical : LayoutKind::horizontal);
}

NodeId TraditionalLayoutSystem::split_selection(LayoutId layout, LayoutKind kind) {
  return nest_in_container(layout, selection_of(layout), kind);
}

void TraditionalLayoutSystem::move_next_to(NodeId node, NodeId anchor, bool after) {
  MoveResult m = after ? tree.insert_after(node, anchor) : tree.insert_before(node, anchor);
  if (m.old_parent && m.old_parent != tree.map.parent(node)) tree.notify_removed_child(m.old_parent);
}

void TraditionalLayoutSystem::move_into(NodeId node, NodeId container, bool at_front) {
  if (at_front && tree.map.first_child(container) == node) return;
  MoveResult m;
  if (at_front && tree.map.first_child(container)) m = tree.insert_before(node, tree.map.first_child(container));
  else m = tree.push_back(node, container);
  if (m.old_parent && m.old_parent != container) tree.notify_removed_child(m.old_parent);
}

bool TraditionalLayoutSystem::move_selection(LayoutId layout, Direction d) {
  const NodeId s = selection_of(layout);
  const NodeId p = tree.map.parent(s);
  if (!p) return false;
  std::vector<std::pair<NodeId, float>> remembered;
  for (NodeId c = tree.map.first_child(p); c; c = tree.map.next_sibling(c)) remembered.emplace_back(c, info(c).size);

  const bool forward = is_forward(d);
  if (const NodeId n = sibling_in_direction(s, d)) {
    NodeId cur = n, target;
    for (;;) {
      if (!tree.map.has_children(cur)) {
        target = cur;
        break;
      }
      NodeId chosen = tree.data.selection.selected_child(cur);
      if (!chosen) chosen = tree.map.first_child(cur);
      if (same_axis(info(cur).kind, d)) {
        target = chosen;
        break;
      }
      cur = chosen;
    }
    if (target == n) move_next_to(s, n, forward);
    else move_next_to(s, target, !forward);
  } else {
    NodeId c = p;
    while (c && !(tree.map.parent(c) && same_axis(info(tree.map.parent(c)).kind, d))) c = tree.map.parent(c);
    if (c) {
      move_next_to(s, c, forward);
    } else {
      const NodeId old_root = root(layout);
      nest_in_container(layout, old_root, tiled_kind_of_axis(d));
      move_next_to(s, old_root, forward);
    }
  }

  const bool reorder = tree.map.parent(s) == p;
  if (reorder) {
    for (auto [node, size] : remembered) info(node).size = size;
    tree.data.recompute_total(tree.map, p);
  }
  point_ancestors_at(s, tree.map.is_ancestor_or_self(p, s) ? p : NodeId{});
  return true;
}

bool TraditionalLayoutSystem::selection_at_edge(LayoutId layout, Direction d) const {
  const NodeId s = selection_of(layout);
  const NodeId p = tree.map.parent(s);
  return p && p == root(layout) && same_axis(info(p).kind, d) && !sibling_toward(s, d);
}

NodeId TraditionalLayoutSystem::join_container(NodeId a, NodeId b, Direction d) {
  NodeMap& map = tree.map;
  const NodeId pa = map.parent(a), pb = map.parent(b);
  if (pa && pa == pb && map.child_count(pa) == 2 && !is_stack_kind(info(pa).kind) && same_axis(info(pa).kind, d))
    return pa;
  if (a == b) return a;
  if (map.is_ancestor_or_self(b, a)) return b;
  if (map.is_ancestor_or_self(a, b)) return a;
  if (pa && pa == pb) {
    const float sa = std::fmax(info(a).size, 0.0f), sb = std::fmax(info(b).size, 0.0f);
    const NodeId c = tree.create_node();
    tree.insert_new_before(c, a);
    move_into(a, c, false);
    move_into(b, c, false);
    info(a).size = sa;
    info(b).size = sb;
    info(c).total = sa + sb;
    if (map.contains(pa) && map.parent(c) == pa) {
      info(c).size = sa + sb;
      tree.data.recompute_total(map, pa);
    }
    return c;
  }
  NodeId x;
  for (NodeId n = a; n && !x; n = map.parent(n))
    if (map.is_ancestor_or_self(n, b)) x = n;
  if (!x) fatal(kNoCommonParent);
  const NodeId c = tree.create_node();
  map.link_under_back(c, x);
  tree.send(TreeEvent::added_to_parent(c));
  tree.data.set_kind(c, LayoutKind::horizontal);
  move_into(a, c, false);
  move_into(b, c, false);
  return c;
}

void TraditionalLayoutSystem::join_selection_with_direction(LayoutId layout, Direction d) {
  NodeMap& map = tree.map;
  const NodeId s = selection_of(layout);
  const NodeId p = map.parent(s);
  const bool p_along = p && !is_stack_kind(info(p).kind) && same_axis(info(p).kind, d);
  const NodeId s_sib = sibling_toward(s, d);
  const NodeId p_sib = p ? sibling_toward(p, d) : NodeId{};

  NodeId t;
  if (p_along && map.child_count(p) == 2 && p_sib) t = p_sib;
  else if (p_along && !s_sib && p_sib) t = p_sib;
  else if (s_sib) t = s_sib;
  else if (NodeId n = neighbour_in_direction(s, d)) {
    t = n;
    if (NodeId e = entry_child(t, d)) t = e;
  } else {
    for (NodeId a = p; a && !t; a = map.parent(a))
      if (NodeId sib = sibling_toward(a, d)) {
        t = entry_child(sib, opposite(d));
        break;
      }
  }
  if (!t) return;

  NodeId a = s;
  if (p_along && (!s_sib || map.child_count(p) == 2) && !map.is_ancestor_or_self(p, t)) a = p;

  const bool forward = is_forward(d);
  const bool a_window = tree.data.index.windows.contains(a);
  if (!a_window && !is_stack_kind(info(a).kind) && same_axis(info(a).kind, d) && !map.is_ancestor_or_self(a, t) &&
      !map.is_ancestor_or_self(t, a) && map.parent(t) != a) {
    move_into(t, a, !forward);
    select_node(a);
    return;
  }

  const NodeId pa = map.parent(a), pt = map.parent(t);
  const bool pa_stack = pa && is_stack_kind(info(pa).kind);
  const bool pt_stack = pt && is_stack_kind(info(pt).kind);
  auto tiled_along = [&](NodeId n) { return n && !is_stack_kind(info(n).kind) && same_axis(info(n).kind, d); };
  auto join_and_select = [&](NodeId x, NodeId y) {
    const NodeId c = join_container(x, y, d);
    if (!is_stack_kind(info(c).kind)) tree.data.set_kind(c, tiled_kind_of_axis(d));
    select_node(c);
  };
  if (pa_stack && !pt_stack) {
    move_into(t, pa, !forward);
    select_node(pa);
  } else if (pt_stack && !pa_stack && pa) {
    move_into(a, pt, forward);
    select_node(pt);
  } else if (pa && pa == pt) {
    if (pa_stack) {
      tree.data.set_kind(pa, tiled_kind_of_axis(d));
      select_node(pa);
    } else {
      join_and_select(a, t);
    }
  } else if (pa && pt && tiled_along(pa) && tiled_along(pt)) {
    join_and_select(pa, pt);
  } else {
    join_and_select(a, t);
  }

  if (map.contains(a) && tree.data.index.windows.contains(a)) select_node(a);
  else descend_selection(layout);
}

void TraditionalLayoutSystem::unjoin_selection(LayoutId layout) {
  NodeMap& map = tree.map;
  const NodeId r = root(layout);
  const NodeId s = selection_of(layout);
  const NodeId p = map.parent(s);
  if (!p || p == r || !map.has_children(p)) return;
  const NodeId g = map.parent(p);
  const NodeId next = map.next_sibling(p);
  const NodeId x = tree.data.selection.selected_child(p);

  const std::vector<NodeId> kids = map.children(p);
  const float s_size = std::fmax(info(p).size, 0.0f);
  float l = 0.0f;
  for (NodeId c : kids) l += std::fmax(info(c).size, 0.0f);
  std::vector<float> sizes;
  for (NodeId c : kids)
    sizes.push_back(l <= kFloatEpsilon || !std::isfinite(l) ? s_size / float(kids.size())
                                                             : s_size * std::fmax(info(c).size, 0.0f) / l);
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (next) move_next_to(kids[i], next, false);
    else move_into(kids[i], g, false);
    info(kids[i]).size = sizes[i];
  }
  if (map.contains(p)) tree.remove(p);
  tree.data.recompute_total(map, g);
  if (x) select_node(x);
  else if (NodeId first = map.first_child(g)) select_node(first);
}

void TraditionalLayoutSystem::consume_or_expel_selection(LayoutId layout, Direction d) {
  const NodeId s = selection_of(layout);
  const NodeId p = tree.map.parent(s);
  if (p && tree.map.parent(p)) unjoin_selection(layout);
  else join_selection_with_direction(layout, d);
}

}  // namespace quarn_wm::layout
