// The master and stack layout on its traditional tree.
#include "layout_engine/systems/master_stack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quarn_protocol/response.hpp"

namespace quarn_wm::layout {

namespace {
constexpr double kMinMasterRatio = 0.05;
constexpr double kMaxRatio = 0.95;

double bounded_ratio(double r) {
  if (r < kMinMasterRatio) r = kMinMasterRatio;
  if (r > kMaxRatio) r = kMaxRatio;
  return r;
}

LayoutKind area_kind(std::optional<Orientation> arrangement, MasterStackSide side) {
  if (arrangement) return *arrangement == Orientation::vertical ? LayoutKind::vertical : LayoutKind::horizontal;
  return side == MasterStackSide::left || side == MasterStackSide::right ? LayoutKind::vertical
                                                                         : LayoutKind::horizontal;
}

Direction toward_master(MasterStackSide side) {
  switch (side) {
    case MasterStackSide::left: return Direction::left;
    case MasterStackSide::right: return Direction::right;
    case MasterStackSide::top: return Direction::up;
    case MasterStackSide::bottom: return Direction::down;
  }
  return Direction::left;
}

bool runs_along(LayoutKind area, Direction d) { return same_axis(area, d); }
}  // namespace

void MasterStackLayoutSystem::move_to_area(NodeId node, NodeId area, bool at_front, NodeId master, NodeId stack) {
  TraditionalTree& t = tree.tree;
  const NodeId first = t.map.first_child(area);
  if (at_front && first == node) return;
  const MoveResult m = at_front && first ? t.insert_before(node, first) : t.push_back(node, area);
  // The two areas stay even when emptied; a stack nested in an area collapses as usual.
  if (m.old_parent && m.old_parent != area && m.old_parent != master && m.old_parent != stack)
    t.notify_removed_child(m.old_parent);
}

MasterStackSettings MasterStackLayoutSystem::resolved(MasterStackSettings s,
                                                      std::optional<WindowInsertionPoint> global) {
  if (!s.base.window_insertion_point)
    s.base.window_insertion_point = global.value_or(WindowInsertionPoint::next_to_selection);
  return s;
}

bool MasterStackLayoutSystem::master_first() const {
  return settings.master_side == MasterStackSide::left || settings.master_side == MasterStackSide::top;
}

bool MasterStackLayoutSystem::shape_holds(LayoutId layout) const {
  const NodeMap& map = tree.tree.map;
  const NodeId r = tree.root(layout);
  if (map.child_count(r) != 2) return false;
  for (NodeId area : map.children(r)) {
    if (tree.tree.data.index.windows.contains(area)) return false;
    for (NodeId c = map.first_child(area); c; c = map.next_sibling(c)) {
      if (tree.tree.data.index.windows.contains(c)) continue;
      if (!is_stack_kind(tree.tree.data.info(c).kind)) return false;
      bool any = false;
      for (NodeId n : map.traverse(c)) any = any || tree.tree.data.index.windows.contains(n);
      if (!any) return false;
    }
  }
  return true;
}

std::vector<WindowId> MasterStackLayoutSystem::ordered_windows(LayoutId layout) const {
  const NodeMap& map = tree.tree.map;
  const NodeId r = tree.root(layout);
  const std::vector<NodeId> kids = map.children(r);
  if (kids.size() != 2 || tree.tree.data.index.windows.contains(kids[0]) ||
      tree.tree.data.index.windows.contains(kids[1]))
    return tree.all_windows_in_layout(layout);
  std::vector<WindowId> out;
  for (NodeId area : master_first() ? kids : std::vector<NodeId>{kids[1], kids[0]})
    for (NodeId n : map.traverse(area))
      if (auto w = tree.tree.data.index.window_at(n)) out.push_back(*w);
  return out;
}

void MasterStackLayoutSystem::apply_master_ratio(NodeId root, NodeId master, NodeId stack) {
  const double r = bounded_ratio(settings.master_ratio);
  Components& c = tree.tree.data;
  c.info(master).size = std::fmax(float(2.0 * r), 0.05f);
  c.info(stack).size = std::fmax(2.0f - c.info(master).size, 0.05f);
  c.info(root).total = c.info(master).size + c.info(stack).size;
}

namespace {
void set_kinds(Components& c, NodeId root, NodeId master, NodeId stack, const MasterStackSettings& s) {
  const bool beside = s.master_side == MasterStackSide::left || s.master_side == MasterStackSide::right;
  c.set_kind(root, beside ? LayoutKind::horizontal : LayoutKind::vertical);
  c.set_kind(master, area_kind(s.master_arrangement, s.master_side));
  c.set_kind(stack, area_kind(s.stack_arrangement, s.master_side));
}
}  // namespace

std::tuple<NodeId, NodeId, NodeId> MasterStackLayoutSystem::master_and_stack_containers(LayoutId layout) {
  const NodeId r = tree.root(layout);
  if (!shape_holds(layout)) rebuild(layout, ordered_windows(layout));
  const NodeMap& map = tree.tree.map;
  NodeId master = map.first_child(r), stack = map.last_child(r);
  if (!master_first()) std::swap(master, stack);
  set_kinds(tree.tree.data, r, master, stack, settings);
  return {r, master, stack};
}

void MasterStackLayoutSystem::rebuild(LayoutId layout, const std::vector<WindowId>& windows) {
  TraditionalTree& t = tree.tree;
  const std::optional<WindowId> remembered = tree.selected_window(layout);
  const NodeId r = tree.root(layout);
  while (NodeId c = t.map.first_child(r)) t.remove(c);
  auto add_container = [&] {
    NodeId n = t.create_node();
    t.map.link_under_back(n, r);
    t.send(TreeEvent::added_to_parent(n));
    return n;
  };
  NodeId master = add_container(), stack = add_container();
  if (!master_first()) std::swap(master, stack);
  set_kinds(t.data, r, master, stack, settings);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const NodeId leaf = t.create_node();
    t.map.link_under_back(leaf, i < settings.master_count ? master : stack);
    t.send(TreeEvent::added_to_parent(leaf));
    t.data.index.set_window(layout, leaf, windows[i]);
    if (remembered && *remembered == windows[i]) tree.select_node(leaf);
  }
  apply_master_ratio(r, master, stack);
  if (remembered) tree.select_window(layout, *remembered);
  rebalance(layout, master, stack, std::nullopt);
}

void MasterStackLayoutSystem::rebalance(LayoutId layout, NodeId master, NodeId stack,
                                        std::optional<WindowId> protect) {
  const NodeMap& map = tree.tree.map;
  auto windows_below = [&](NodeId area) {
    std::vector<WindowId> out;
    for (NodeId n : map.traverse(area))
      if (auto w = tree.tree.data.index.window_at(n)) out.push_back(*w);
    return out;
  };
  const bool mf = master_first();
  const std::size_t c = settings.master_count;
  auto move_to = [&](WindowId w, NodeId area, bool into_master) {
    const NodeId leaf = tree.tree.data.index.node_in(layout, w);
    if (!leaf || map.parent(leaf) == area) return;
    const bool selected = tree.selected_window(layout) == w;
    // Masters gather at the end facing the stack, stacked windows at the front facing the master.
    const bool at_front = into_master ? !mf : mf;
    move_to_area(leaf, area, at_front, master, stack);
    if (selected) tree.select_node(leaf);
  };
  std::vector<WindowId> m = windows_below(master), s = windows_below(stack);
  if (m.empty() && !s.empty()) {
    const WindowId w = mf ? s.front() : s.back();
    move_to(w, master, true);
    m = {w};
    s = windows_below(stack);
  }
  while (m.size() > c) {
    std::size_t k = m.size();
    if (protect && c > 0)
      while (k > 0 && m[k - 1] == *protect) --k;
    if (k == 0) fatal(kMasterOverflow);
    const WindowId w = m[k - 1];
    move_to(w, stack, false);
    m.erase(m.begin() + std::ptrdiff_t(k - 1));
  }
  if (m.size() < c) {
    s = windows_below(stack);
    const std::size_t take = std::min(c - m.size(), s.size());
    for (std::size_t i = 0; i < take; ++i) move_to(mf ? s[i] : s[s.size() - 1 - i], master, true);
  }
}

LayoutId MasterStackLayoutSystem::create_layout() {
  const LayoutId l = tree.create_layout();
  TraditionalTree& t = tree.tree;
  const NodeId r = tree.root(l);
  NodeId first = t.create_node();
  t.map.link_under_back(first, r);
  t.send(TreeEvent::added_to_parent(first));
  NodeId second = t.create_node();
  t.map.link_under_back(second, r);
  t.send(TreeEvent::added_to_parent(second));
  NodeId master = first, stack = second;
  if (!master_first()) std::swap(master, stack);
  set_kinds(t.data, r, master, stack, settings);
  apply_master_ratio(r, master, stack);
  return l;
}

LayoutId MasterStackLayoutSystem::clone_layout(LayoutId layout) {
  const LayoutId copy = tree.clone_layout(layout);
  normalize(copy);
  return copy;
}

void MasterStackLayoutSystem::normalize(LayoutId layout) {
  auto [r, master, stack] = master_and_stack_containers(layout);
  rebalance(layout, master, stack, std::nullopt);
}

bool MasterStackLayoutSystem::update_settings(const MasterStackSettings& next) {
  MasterStackSettings a = settings, b = next;
  a.base = b.base = {};
  const bool ratio_same = next.master_ratio == settings.master_ratio;
  a.master_ratio = b.master_ratio = 0;
  if (ratio_same && a == b) {
    settings.base = next.base;
    return false;
  }
  std::vector<std::pair<LayoutId, std::vector<WindowId>>> layouts;
  for (LayoutId l : tree.layout_roots.handles()) layouts.emplace_back(l, ordered_windows(l));
  settings = next;
  for (auto& [l, windows] : layouts) rebuild(l, windows);
  return !layouts.empty();
}

void MasterStackLayoutSystem::adjust_master_count(std::int32_t delta) {
  const std::int64_t current = std::int64_t(std::min<std::uint64_t>(settings.master_count, INT32_MAX));
  std::int64_t next = current + delta;
  next = std::clamp<std::int64_t>(next, INT32_MIN, INT32_MAX);
  next = std::max<std::int64_t>(next, 1);
  if (std::uint64_t(next) == settings.master_count) return;
  settings.master_count = std::uint64_t(next);
  for (LayoutId l : tree.layout_roots.handles()) normalize(l);
}

void MasterStackLayoutSystem::adjust_master_ratio(double delta) {
  const double next = bounded_ratio(settings.master_ratio + delta);
  if (std::fabs(next - settings.master_ratio) < kDoubleEpsilon) return;
  settings.master_ratio = next;
  for (LayoutId l : tree.layout_roots.handles()) {
    normalize(l);
    auto [r, master, stack] = master_and_stack_containers(l);
    apply_master_ratio(r, master, stack);
  }
}

void MasterStackLayoutSystem::promote_to_master(LayoutId layout) {
  auto [r, master, stack] = master_and_stack_containers(layout);
  const std::optional<WindowId> w = tree.selected_window(layout);
  if (!w) return;
  const NodeId leaf = tree.tree.data.index.node_in(layout, *w);
  const NodeMap& map = tree.tree.map;
  const bool was_in_master = map.parent(leaf) == master;
  move_to_area(leaf, master, true, master, stack);
  tree.select_node(leaf);
  if (was_in_master) return;
  const NodeId last = map.last_child(master);
  if (last && last != leaf) move_to_area(last, stack, true, master, stack);
}

bool MasterStackLayoutSystem::swap_master_stack(LayoutId layout) {
  auto [r, master, stack] = master_and_stack_containers(layout);
  auto representative = [&](NodeId area) -> std::optional<WindowId> {
    NodeId from = tree.tree.map.first_child(area);
    if (const SelectionInfo* s = tree.tree.data.selection.get(area)) from = s->selected_child;
    for (NodeId n : tree.tree.map.traverse(from))
      if (auto w = tree.tree.data.index.window_at(n)) return w;
    return std::nullopt;
  };
  const auto a = representative(master), b = representative(stack);
  if (!a || !b) return false;
  return tree.swap_windows(layout, *a, *b);
}

void MasterStackLayoutSystem::add_window_after_selection(LayoutId layout, WindowId window) {
  auto [r, master, stack] = master_and_stack_containers(layout);
  TraditionalTree& t = tree.tree;
  const NodeMap& map = t.map;
  std::size_t in_master = 0;
  for (NodeId n : map.traverse(master)) in_master += t.data.index.windows.contains(n);
  const std::optional<WindowId> sel = tree.selected_window(layout);
  const NodeId sel_leaf = sel ? t.data.index.node_in(layout, *sel) : NodeId{};
  NodeId target = master;
  if (in_master >= settings.master_count) {
    switch (settings.new_window_placement) {
      case MasterStackNewWindowPlacement::master: target = master; break;
      case MasterStackNewWindowPlacement::stack: target = stack; break;
      case MasterStackNewWindowPlacement::focused:
        target = sel_leaf && map.is_ancestor_or_self(stack, sel_leaf) ? stack : master;
        break;
    }
  }
  const bool next_to = settings.base.window_insertion_point != WindowInsertionPoint::end_of_tree;
  const NodeId leaf = t.create_node();
  if (next_to && sel_leaf && map.parent(sel_leaf) == target) t.map.link_after(leaf, sel_leaf);
  else t.map.link_under_back(leaf, target);
  t.send(TreeEvent::added_to_parent(leaf));
  t.data.index.set_window(layout, leaf, window);
  tree.select_node(leaf);
  if (next_to) {
    rebalance(layout, master, stack, target == master ? std::optional<WindowId>(window) : std::nullopt);
  } else {
    rebalance(layout, master, stack, std::nullopt);
    const NodeId now = t.data.index.node_in(layout, window);
    t.push_back(now, map.parent(now));
    tree.select_node(now);
  }
}

void MasterStackLayoutSystem::remove_window(WindowId window) {
  std::vector<std::pair<LayoutId, std::vector<WindowId>>> noted;
  for (LayoutId l : tree.layout_roots.handles())
    if (tree.contains_window(l, window)) noted.emplace_back(l, ordered_windows(l));
  tree.remove_window(window);
  for (auto& [l, windows] : noted) {
    std::erase(windows, window);
    if (shape_holds(l)) normalize(l);
    else rebuild(l, windows);
  }
}

void MasterStackLayoutSystem::remove_windows_for_app(std::int32_t pid) {
  const std::vector<LayoutId> noted = tree.layouts_with_app(pid);
  tree.remove_windows_for_app(pid);
  for (LayoutId l : noted) normalize(l);
}

bool MasterStackLayoutSystem::move_selection(LayoutId layout, Direction d) {
  master_and_stack_containers(layout);
  const std::optional<WindowId> sel = tree.selected_window(layout);
  if (!sel) return false;
  const std::vector<WindowId> order = ordered_windows(layout);
  auto at = std::find(order.begin(), order.end(), *sel);
  if (at == order.end()) return false;
  const std::size_t i = std::size_t(at - order.begin()), n = order.size();
  const std::size_t c = std::size_t(std::clamp<std::uint64_t>(settings.master_count, 1, n + 1));
  const bool mf = master_first();
  const bool in_master = i < c;
  const LayoutKind master_kind = area_kind(settings.master_arrangement, settings.master_side);
  const LayoutKind stack_kind = area_kind(settings.stack_arrangement, settings.master_side);
  const Direction toward = toward_master(settings.master_side);
  const Direction away = opposite(toward);
  auto within = [&](std::size_t lo, std::size_t hi) -> std::optional<std::size_t> {
    if (!is_forward(d)) return i > lo ? std::optional<std::size_t>(i - 1) : std::nullopt;
    return i + 1 < hi ? std::optional<std::size_t>(i + 1) : std::nullopt;
  };
  const std::size_t master_hi = std::min(c, n);
  std::optional<std::size_t> target;
  if (!in_master && d == toward) {
    const std::size_t facing = mf ? c : n - 1;
    if (runs_along(stack_kind, d) && i != facing) target = within(c, n);
    else target = mf ? c - 1 : 0;
  } else if (in_master && d == away) {
    const std::size_t facing = mf ? c - 1 : 0;
    if (runs_along(master_kind, d) && i != facing) target = within(0, master_hi);
    else if (n <= c) target = std::min(i + 1, n - 1);
    else target = mf ? c : n - 1;
  } else if (!in_master) {
    if (runs_along(stack_kind, d)) target = within(c, n);
  } else {
    if (runs_along(master_kind, d)) target = within(0, master_hi);
  }
  if (!target) return false;
  if (*target != i) tree.swap_windows(layout, *sel, order[*target]);
  tree.select_window(layout, *sel);
  return true;
}

WindowFrames MasterStackLayoutSystem::calculate_layout(LayoutId layout, const FrameInputs& in) const {
  const NodeMap& map = tree.tree.map;
  const NodeId r = tree.root(layout);
  const std::vector<NodeId> kids = map.children(r);
  if (kids.size() == 2 && !tree.tree.data.index.windows.contains(kids[0]) &&
      !tree.tree.data.index.windows.contains(kids[1])) {
    const NodeId master = master_first() ? kids[0] : kids[1];
    const NodeId stack = master_first() ? kids[1] : kids[0];
    if (tree.visible_windows_under(stack).empty())
      return tree.calculate_subtree(master, gapped_screen(in.screen, FrameGaps::from(in.gaps)), in);
  }
  return tree.calculate_layout(layout, in);
}

NodeLabels MasterStackLayoutSystem::labels(LayoutId layout) const {
  const NodeMap& map = tree.tree.map;
  const std::vector<NodeId> kids = map.children(tree.root(layout));
  NodeLabels out;
  if (kids.size() == 2 && !tree.tree.data.index.windows.contains(kids[0]) &&
      !tree.tree.data.index.windows.contains(kids[1])) {
    out[master_first() ? kids[0] : kids[1]] = std::string(quarn_protocol::kRoleMaster);
    out[master_first() ? kids[1] : kids[0]] = std::string(quarn_protocol::kRoleStack);
  }
  return out;
}

quarn_protocol::ContainerTreeNode MasterStackLayoutSystem::container_tree(LayoutId layout) const {
  return tree.container_tree(layout, labels(layout));
}

std::string MasterStackLayoutSystem::draw_tree(LayoutId layout) const {
  return tree.describe_tree(layout, labels(layout));
}

bool MasterStackLayoutSystem::apply_target_drop(LayoutId layout, WindowId dragged, WindowId target,
                                                WindowDropAction action) {
  master_and_stack_containers(layout);
  return tree.apply_target_drop(layout, dragged, target, action);
}

}  // namespace quarn_wm::layout
