// Building, editing and navigating binary space partition layouts.
#include <algorithm>
#include <cmath>
#include <set>

#include "layout_engine/systems/bsp.hpp"

namespace quarn_wm::layout {

namespace {

constexpr const char* kUnreachableDrop = "internal error: entered unreachable code: bsp drop action";

bool horizontal_axis(Direction d) { return d == Direction::left || d == Direction::right; }
bool forward_dir(Direction d) { return d == Direction::right || d == Direction::down; }

bool matches(BspOrientation o, Direction d) { return (o == BspOrientation::Horizontal) == horizontal_axis(d); }

void erase_one(std::vector<WindowId>& list, WindowId w) {
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

bool holds(const std::vector<WindowId>& list, WindowId w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

}  // namespace

void BspLayoutSystem::apply_settings(const LayoutSettings& settings) {
  const std::optional<double>& a = settings.bsp.single_window_aspect_ratio;
  single_window_aspect_ratio = a && *a > 0 && std::isfinite(*a) ? a : std::nullopt;
  window_insertion_point = settings.bsp.base.window_insertion_point.value_or(
      settings.base.window_insertion_point.value_or(WindowInsertionPoint::next_to_selection));
}

// ---- words --------------------------------------------------------------

NodeId BspLayoutSystem::root_of(LayoutId layout) const {
  const BspLayoutState* s = layouts.get(layout);
  return s ? s->root : NodeId{};
}

NodeId BspLayoutSystem::selection_stop(LayoutId layout) const {
  NodeId root = root_of(layout);
  return root ? tree.data.current_selection(root) : NodeId{};
}

NodeId BspLayoutSystem::first_leaf_under(NodeId node) const {
  while (node && split(node) && tree.map.first_child(node)) node = tree.map.first_child(node);
  return node;
}

NodeId BspLayoutSystem::selected_leaf(LayoutId layout) const { return first_leaf_under(selection_stop(layout)); }

const BspLeaf* BspLayoutSystem::leaf(NodeId node) const {
  const BspNodeKind* k = kind.get(node);
  return k ? std::get_if<BspLeaf>(k) : nullptr;
}
BspLeaf* BspLayoutSystem::leaf(NodeId node) {
  BspNodeKind* k = kind.get(node);
  return k ? std::get_if<BspLeaf>(k) : nullptr;
}
const BspSplit* BspLayoutSystem::split(NodeId node) const {
  const BspNodeKind* k = kind.get(node);
  return k ? std::get_if<BspSplit>(k) : nullptr;
}
BspSplit* BspLayoutSystem::split(NodeId node) {
  BspNodeKind* k = kind.get(node);
  return k ? std::get_if<BspSplit>(k) : nullptr;
}

NodeId BspLayoutSystem::node_of_window(WindowId window) {
  auto it = window_to_node.find(window);
  if (it == window_to_node.end()) return {};
  if (!tree.map.contains(it->second) || !leaf(it->second)) {
    window_to_node.erase(it);
    return {};
  }
  return it->second;
}

NodeId BspLayoutSystem::find_window_in_layout(LayoutId layout, WindowId window) const {
  NodeId root = root_of(layout);
  if (!root) return {};
  for (NodeId n : tree.map.traverse(root)) {
    if (const BspLeaf* l = leaf(n); l && l->window == window) return n;
    auto s = stacks.find(n);
    if (s != stacks.end() && holds(s->second, window)) return n;
  }
  return {};
}

std::vector<WindowId> BspLayoutSystem::windows_under(NodeId node) const {
  std::vector<WindowId> out;
  if (!kind.contains(node)) return out;
  if (const BspLeaf* l = leaf(node)) {
    if (auto s = stacks.find(node); s != stacks.end()) return s->second;
    if (l->window) out.push_back(*l->window);
    return out;
  }
  for (NodeId c = tree.map.first_child(node); c; c = tree.map.next_sibling(c)) {
    std::vector<WindowId> sub = windows_under(c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

std::vector<WindowId> BspLayoutSystem::visible_windows_under(NodeId node) const {
  std::vector<WindowId> out;
  if (!kind.contains(node)) return out;
  if (const BspLeaf* l = leaf(node)) {
    if (l->window) out.push_back(*l->window);
    return out;
  }
  for (NodeId c = tree.map.first_child(node); c; c = tree.map.next_sibling(c)) {
    std::vector<WindowId> sub = visible_windows_under(c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

bool BspLayoutSystem::under_root(LayoutId layout, NodeId node) const {
  NodeId root = root_of(layout);
  return root && kind.contains(node) && tree.map.is_ancestor_or_self(root, node);
}

// ---- leaves and splits --------------------------------------------------

NodeId BspLayoutSystem::new_leaf(std::optional<WindowId> window) {
  NodeId n = tree.create_node();
  kind.insert(n, BspLeaf{window, false, false, std::nullopt});
  if (window) window_to_node[*window] = n;
  return n;
}

NodeId BspLayoutSystem::split_leaf(NodeId l, WindowId window, BspOrientation o, bool new_first) {
  std::optional<std::vector<WindowId>> list;
  if (auto s = stacks.find(l); s != stacks.end()) {
    list = std::move(s->second);
    stacks.erase(s);
  }
  std::optional<WindowId> old = leaf(l) ? leaf(l)->window : std::nullopt;
  NodeId a = new_leaf(old);
  NodeId b = new_leaf(window);
  if (list) {
    for (WindowId w : *list) window_to_node[w] = a;
    stacks[a] = std::move(*list);
  }
  kind.insert(l, BspSplit{o, 0.5f});
  tree.push_back(new_first ? b : a, l);
  tree.push_back(new_first ? a : b, l);
  select_node(b);
  return b;
}

void BspLayoutSystem::insert_at_selection(LayoutId layout, WindowId window) {
  NodeId stop = selection_stop(layout);
  if (!kind.contains(stop)) return;
  NodeId n = first_leaf_under(stop);
  if (n != stop) select_node(n);
  BspLeaf* l = leaf(n);
  if (!l) return;
  if (!l->window) {
    l->window = window;
    l->fullscreen = l->fullscreen_within_gaps = false;
    window_to_node[window] = n;
    return;
  }
  const std::size_t depth = tree.map.ancestors(n).size() - 1;
  split_leaf(n, window, depth % 2 == 0 ? BspOrientation::Horizontal : BspOrientation::Vertical, false);
}

void BspLayoutSystem::split_leaf_in_direction(NodeId l, Direction d, WindowId window) {
  const bool vertical = d == Direction::up || d == Direction::down;
  const bool new_first = d == Direction::left || d == Direction::up;
  split_leaf(l, window, vertical ? BspOrientation::Vertical : BspOrientation::Horizontal, new_first);
}

// ---- layouts ------------------------------------------------------------

LayoutId BspLayoutSystem::create_layout() { return layouts.insert(BspLayoutState{new_leaf(std::nullopt)}); }

void BspLayoutSystem::add_window_after_selection(LayoutId layout, WindowId window) {
  NodeId root = root_of(layout);
  if (!root) return;
  if (window_insertion_point == WindowInsertionPoint::end_of_tree) {
    NodeId last;
    for (NodeId n : tree.map.traverse(root))
      if (leaf(n)) last = n;
    if (last) select_node(last);
    insert_at_selection(layout, window);
    return;
  }
  NodeId l = selected_leaf(layout);
  BspLeaf* lf = leaf(l);
  if (!lf) return;
  if (lf->preselected) {
    split_leaf_in_direction(l, *lf->preselected, window);
    return;
  }
  insert_at_selection(layout, window);
}

LayoutId BspLayoutSystem::clone_layout(LayoutId layout) {
  std::vector<std::vector<WindowId>> groups;
  if (NodeId root = root_of(layout)) {
    for (NodeId n : tree.map.traverse(root)) {
      const BspLeaf* l = leaf(n);
      if (!l || !l->window) continue;
      auto s = stacks.find(n);
      groups.push_back(s != stacks.end() ? s->second : std::vector<WindowId>{*l->window});
    }
  }
  LayoutId copy = create_layout();
  for (const std::vector<WindowId>& g : groups) {
    add_window_after_selection(copy, g.front());
    for (std::size_t i = 1; i < g.size(); ++i) {
      add_window_after_selection(copy, g[i]);
      apply_target_drop(copy, g[i], g[i - 1], WindowDropAction::stack());
    }
  }
  return copy;
}

// ---- removal and identity -------------------------------------------------

void BspLayoutSystem::drop_node(NodeId node) {
  for (NodeId n : tree.map.traverse(node)) {
    kind.erase(n);
    stacks.erase(n);
  }
  tree.remove(node);
}

void BspLayoutSystem::remove_from_layout(LayoutId layout, WindowId window) {
  NodeId p = find_window_in_layout(layout, window);
  if (!p || !under_root(layout, p)) return;
  if (auto s = stacks.find(p); s != stacks.end() && holds(s->second, window)) {
    erase_one(s->second, window);
    window_to_node.erase(window);
    if (!s->second.empty()) {
      leaf(p)->window = s->second.back();
      select_node(p);
      return;
    }
    stacks.erase(s);
  }
  if (BspLeaf* l = leaf(p)) l->window.reset();
  window_to_node.erase(window);
  NodeId q = tree.map.parent(p);
  if (q && split(q) && tree.map.child_count(q) == 2) {
    NodeId s = tree.map.first_child(q) == p ? tree.map.last_child(q) : tree.map.first_child(q);
    kind.insert(q, *kind.get(s));
    if (const BspLeaf* sl = leaf(s)) {
      if (auto st = stacks.find(s); st != stacks.end()) {
        std::vector<WindowId> list = std::move(st->second);
        stacks.erase(st);
        for (WindowId w : list) window_to_node[w] = q;
        stacks[q] = std::move(list);
      }
      if (sl->window) window_to_node[*sl->window] = q;
    } else {
      for (NodeId c : tree.map.children(s)) tree.push_back(c, q);
    }
    drop_node(p);
    drop_node(s);
  }
  NodeId stop = selection_stop(layout);
  if (stop) select_node(first_leaf_under(stop));
}

// A window may sit in several layouts of the system (one per display size),
// while window_to_node names only one leaf: every layout is searched so the
// window leaves all of them.
void BspLayoutSystem::remove_window(WindowId window) {
  for (LayoutId l : layouts.handles()) remove_from_layout(l, window);
  window_to_node.erase(window);
}

void BspLayoutSystem::remove_windows_for_app(std::int32_t pid) {
  std::set<WindowId, WindowIdLess> found;
  for (const auto& [w, n] : window_to_node)
    if (w.pid == pid) found.insert(w);
  for (LayoutId l : layouts.handles())
    for (WindowId w : windows_under(root_of(l)))
      if (w.pid == pid) found.insert(w);
  for (WindowId w : found) remove_window(w);
}

// Renames the window in every layout that holds it, for the same reason as
// remove_window.
void BspLayoutSystem::replace_window(WindowId old_window, WindowId new_window) {
  if (old_window == new_window) return;
  NodeId registered;
  if (auto it = window_to_node.find(old_window); it != window_to_node.end()) {
    registered = it->second;
    window_to_node.erase(it);
  }
  NodeId last;
  for (LayoutId l : layouts.handles()) {
    NodeId n = find_window_in_layout(l, old_window);
    if (!n) continue;
    if (auto s = stacks.find(n); s != stacks.end() && holds(s->second, old_window))
      std::replace(s->second.begin(), s->second.end(), old_window, new_window);
    BspLeaf* lf = leaf(n);
    if (lf && lf->window == old_window) lf->window = new_window;
    last = n;
    if (n == registered) window_to_node[new_window] = n;
  }
  if (!window_to_node.contains(new_window) && last) window_to_node[new_window] = last;
}

// ---- queries ----------------------------------------------------------------

bool BspLayoutSystem::contains_window(LayoutId layout, WindowId window) const {
  return find_window_in_layout(layout, window).present();
}

std::optional<WindowId> BspLayoutSystem::selected_window(LayoutId layout) const {
  const BspLeaf* l = leaf(selection_stop(layout));
  return l ? l->window : std::nullopt;
}

std::optional<std::vector<std::size_t>> BspLayoutSystem::window_slot(LayoutId layout, WindowId window) const {
  NodeId p = find_window_in_layout(layout, window);
  if (!p) return std::nullopt;
  NodeId root = root_of(layout);
  std::vector<std::size_t> path;
  for (NodeId n = p; n && n != root; n = tree.map.parent(n)) path.push_back(tree.map.index_in_parent(n));
  std::reverse(path.begin(), path.end());
  if (auto s = stacks.find(p); s != stacks.end()) {
    auto it = std::find(s->second.begin(), s->second.end(), window);
    if (it == s->second.end()) return std::nullopt;
    path.push_back(std::size_t(it - s->second.begin()));
  }
  return path;
}

std::vector<WindowId> BspLayoutSystem::stack_members(LayoutId layout, WindowId window) const {
  NodeId p = find_window_in_layout(layout, window);
  auto s = p ? stacks.find(p) : stacks.end();
  return s != stacks.end() ? s->second : std::vector<WindowId>{};
}

std::vector<WindowId> BspLayoutSystem::all_windows_in_layout(LayoutId layout) const {
  NodeId root = root_of(layout);
  return root ? windows_under(root) : std::vector<WindowId>{};
}

std::vector<WindowId> BspLayoutSystem::visible_windows_in_layout(LayoutId layout) const {
  NodeId root = root_of(layout);
  return root ? visible_windows_under(root) : std::vector<WindowId>{};
}

std::vector<WindowId> BspLayoutSystem::visible_windows_under_selection(LayoutId layout) const {
  const BspLeaf* l = leaf(selected_leaf(layout));
  return l && l->window ? std::vector<WindowId>{*l->window} : std::vector<WindowId>{};
}

bool BspLayoutSystem::has_any_fullscreen_node(LayoutId layout) const {
  NodeId root = root_of(layout);
  if (!root) return false;
  for (NodeId n : tree.map.traverse(root))
    if (const BspLeaf* l = leaf(n); l && (l->fullscreen || l->fullscreen_within_gaps)) return true;
  return false;
}

// ---- navigation ---------------------------------------------------------------

NodeId BspLayoutSystem::neighbor(NodeId node, Direction d) const {
  const bool forward = forward_dir(d);
  NodeId target;
  for (NodeId c = node, p = tree.map.parent(node); p; c = p, p = tree.map.parent(p)) {
    const BspSplit* s = split(p);
    if (!s || !matches(s->orientation, d) || tree.map.child_count(p) != 2) continue;
    const bool first = tree.map.first_child(p) == c;
    if (first == forward) {
      target = first ? tree.map.last_child(p) : tree.map.first_child(p);
      break;
    }
  }
  if (!target) return {};
  while (const BspSplit* s = split(target)) {
    NodeId next = matches(s->orientation, d) && !forward ? tree.map.last_child(target) : tree.map.first_child(target);
    if (!next) break;
    target = next;
  }
  return target;
}

FocusResult BspLayoutSystem::move_focus(LayoutId layout, Direction d) {
  NodeId root = root_of(layout);
  if (!root || visible_windows_under(root).empty()) return {};
  NodeId n = neighbor(selected_leaf(layout), d);
  if (!n) return {};
  select_node(n);
  const BspLeaf* l = leaf(n);
  if (l && l->window) return {*l->window, {*l->window}};
  return {};
}

// Two leaves trade what they hold. Plain leaves trade their shown windows;
// when either holds a stack the whole lists move, so a stack keeps showing
// its own last window.
void BspLayoutSystem::exchange_contents(NodeId a, NodeId b) {
  BspLeaf* la = leaf(a);
  BspLeaf* lb = leaf(b);
  auto list_of = [&](NodeId n, const BspLeaf* l) {
    if (auto s = stacks.find(n); s != stacks.end()) return s->second;
    return l->window ? std::vector<WindowId>{*l->window} : std::vector<WindowId>{};
  };
  std::vector<WindowId> wa = list_of(a, la), wb = list_of(b, lb);
  auto place = [&](NodeId n, BspLeaf* l, std::vector<WindowId> list) {
    stacks.erase(n);
    l->window = list.empty() ? std::nullopt : std::optional<WindowId>(list.back());
    for (WindowId w : list) window_to_node[w] = n;
    if (list.size() > 1) stacks[n] = std::move(list);
  };
  place(a, la, std::move(wb));
  place(b, lb, std::move(wa));
}

bool BspLayoutSystem::move_selection(LayoutId layout, Direction d) {
  NodeId s = selected_leaf(layout);
  NodeId n = neighbor(s, d);
  BspLeaf* ls = leaf(s);
  BspLeaf* ln = leaf(n);
  if (!ls || !ln || (!ls->window && !ln->window)) return false;
  if (!stacks.contains(s) && !stacks.contains(n)) {
    std::swap(ls->window, ln->window);
    if (ls->window) window_to_node[*ls->window] = s;
    if (ln->window) window_to_node[*ln->window] = n;
  } else {
    exchange_contents(s, n);
  }
  select_node(n);
  return true;
}

bool BspLayoutSystem::select_window(LayoutId layout, WindowId window) {
  NodeId p = find_window_in_layout(layout, window);
  if (!p || !under_root(layout, p)) return false;
  if (auto s = stacks.find(p); s != stacks.end() && holds(s->second, window)) {
    erase_one(s->second, window);
    s->second.push_back(window);
    leaf(p)->window = window;
  }
  select_node(p);
  return true;
}

bool BspLayoutSystem::swap_windows(LayoutId layout, WindowId a, WindowId b) {
  NodeId na = node_of_window(a), nb = node_of_window(b);
  if (!na || !nb) return false;
  if (na == nb) {
    auto s = stacks.find(na);
    if (s == stacks.end() || !holds(s->second, a) || !holds(s->second, b)) return false;
    erase_one(s->second, a);
    erase_one(s->second, b);
    s->second.push_back(b);
    s->second.push_back(a);
    leaf(na)->window = a;
    select_node(na);
    return true;
  }
  if (!under_root(layout, na) || !under_root(layout, nb)) return false;
  BspLeaf* la = leaf(na);
  BspLeaf* lb = leaf(nb);
  if (!stacks.contains(na) && !stacks.contains(nb)) {
    if (!la->window && !lb->window) return false;
    std::swap(la->window, lb->window);
    if (la->window) window_to_node[*la->window] = na;
    if (lb->window) window_to_node[*lb->window] = nb;
    return true;
  }
  exchange_contents(na, nb);
  return true;
}

bool BspLayoutSystem::apply_target_drop(LayoutId layout, WindowId dragged, WindowId target, WindowDropAction action) {
  if (dragged == target) return false;
  if (!find_window_in_layout(layout, dragged) || !find_window_in_layout(layout, target)) return false;
  if (action.kind == WindowDropAction::Kind::swap) return swap_windows(layout, dragged, target);
  remove_from_layout(layout, dragged);
  NodeId t = node_of_window(target);
  if (!t) return false;
  switch (action.kind) {
    case WindowDropAction::Kind::stack: {
      std::vector<WindowId>& list = stacks[t];
      if (list.empty()) list.push_back(target);
      erase_one(list, dragged);
      list.push_back(dragged);
      leaf(t)->window = dragged;
      window_to_node[dragged] = t;
      select_node(t);
      return true;
    }
    case WindowDropAction::Kind::insert:
      split_leaf_in_direction(t, action.direction, dragged);
      return true;
    default:
      fatal(kUnreachableDrop);
  }
}

bool BspLayoutSystem::ascend_selection(LayoutId layout) {
  NodeId p = tree.map.parent(selection_stop(layout));
  if (!p) return false;
  select_node(first_leaf_under(p));
  return true;
}

bool BspLayoutSystem::descend_selection(LayoutId layout) {
  NodeId stop = selection_stop(layout);
  NodeId l = first_leaf_under(stop);
  if (!stop || l == stop) return false;
  select_node(l);
  return true;
}

void BspLayoutSystem::toggle_tile_orientation(LayoutId layout) {
  for (NodeId n = selection_stop(layout); n; n = tree.map.parent(n)) {
    if (BspSplit* s = split(n)) {
      s->orientation =
          s->orientation == BspOrientation::Horizontal ? BspOrientation::Vertical : BspOrientation::Horizontal;
      return;
    }
  }
}

std::vector<WindowId> BspLayoutSystem::toggle_fullscreen_of_selection(LayoutId layout) {
  BspLeaf* l = leaf(selected_leaf(layout));
  if (!l || !l->window) return {};
  l->fullscreen = !l->fullscreen;
  if (l->fullscreen) l->fullscreen_within_gaps = false;
  return {*l->window};
}

std::vector<WindowId> BspLayoutSystem::toggle_fullscreen_within_gaps_of_selection(LayoutId layout) {
  BspLeaf* l = leaf(selected_leaf(layout));
  if (!l || !l->window) return {};
  l->fullscreen_within_gaps = !l->fullscreen_within_gaps;
  if (l->fullscreen_within_gaps) l->fullscreen = false;
  return {*l->window};
}

// ---- join and unjoin ------------------------------------------------------------

// The selected leaf and its neighbour meet at their lowest common ancestor;
// that node becomes one leaf holding every window under it as a stack, so
// it keeps its place and share in its parent. The window that was selected
// stays shown.
void BspLayoutSystem::join_selection_with_direction(LayoutId layout, Direction d) {
  NodeId s = selected_leaf(layout);
  NodeId n = neighbor(s, d);
  if (!leaf(s) || !n) return;
  NodeId a = tree.map.parent(n);
  while (a && !tree.map.is_ancestor_or_self(a, s)) a = tree.map.parent(a);
  if (!a) return;
  std::optional<WindowId> shown = leaf(s)->window;
  std::vector<WindowId> list = windows_under(a);
  if (shown) {
    erase_one(list, *shown);
    list.push_back(*shown);
  }
  for (NodeId c : tree.map.children(a)) drop_node(c);
  stacks.erase(a);
  kind.insert(a, BspLeaf{list.empty() ? std::nullopt : std::optional<WindowId>(list.back()), false, false,
                         std::nullopt});
  for (WindowId w : list) window_to_node[w] = a;
  if (list.size() > 1) stacks[a] = std::move(list);
  select_node(a);
}

// The selected leaf's stack is tiled out again: the leaf keeps the first
// window and the others are inserted one by one as new windows would be.
// A leaf without a stack is left alone.
void BspLayoutSystem::unjoin_selection(LayoutId layout) {
  NodeId s = selected_leaf(layout);
  auto st = stacks.find(s);
  if (!leaf(s) || st == stacks.end()) return;
  std::vector<WindowId> list = std::move(st->second);
  stacks.erase(st);
  leaf(s)->window = list.front();
  window_to_node[list.front()] = s;
  select_node(s);
  for (std::size_t i = 1; i < list.size(); ++i) insert_at_selection(layout, list[i]);
}

void BspLayoutSystem::consume_or_expel_selection(LayoutId layout, Direction d) {
  if (stacks.contains(selected_leaf(layout))) unjoin_selection(layout);
  else join_selection_with_direction(layout, d);
}

}  // namespace quarn_wm::layout
