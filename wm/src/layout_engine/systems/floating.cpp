// The floating layout: remembered frames, placement of windows without one,
// neighbours by geometry and the groups that share a frame.
#include "layout_engine/systems/floating.hpp"

#include <algorithm>
#include <cmath>

namespace quarn_wm::layout {

namespace {

constexpr double kDefaultShare = 0.7;
constexpr double kSpreadStep = 36.0;

struct AxisNeeds {
  double min = 0, max = 0, current = 0;
};

// The default extent along one axis: a fixed size, else the size of a
// window that cannot be resized, else 70% of the screen within the limits.
double default_extent(AxisNeeds a, bool resizable, double screen_extent) {
  const double mn = sanitize_extent(a.min);
  double mx = sanitize_extent(a.max);
  const double cur = sanitize_extent(a.current);
  if (mx > 0 && mn > mx) mx = mn;
  if (mn > 0 && mx > 0 && std::fabs(mn - mx) <= kDoubleEpsilon) return mx;
  if (cur > 0 && !resizable) return cur;
  double extent = std::fmax(kDefaultShare * screen_extent, mn);
  if (mx > 0) extent = std::fmin(extent, mx);
  return extent;
}

CGRect centred(const CGRect& screen, double width, double height) {
  return {screen.x + screen.width / 2 - width / 2, screen.y + screen.height / 2 - height / 2, width, height};
}

CGRect default_frame(const CGRect& screen, const WindowLayoutConstraints& c) {
  const double w = default_extent({c.min_size.width, c.max_size.width, c.current_size.width}, c.is_resizable,
                                  screen.width);
  const double h = default_extent({c.min_size.height, c.max_size.height, c.current_size.height}, c.is_resizable,
                                  screen.height);
  return centred(screen, w, h);
}

}  // namespace

// ---- placement --------------------------------------------------------------

CGRect FloatingLayoutSystem::initial_frame(const CGRect& screen, const WindowLayoutConstraints& constraints,
                                           const std::optional<CGRect>& stored, std::size_t i,
                                           std::size_t n) const {
  CGRect frame = default_frame(screen, constraints);
  if (stored) {
    const double w = std::fmin(stored->width, frame.width);
    const double h = std::fmin(stored->height, frame.height);
    frame = (w < stored->width || h < stored->height) ? centred(screen, w, h) : *stored;
  }
  if (n >= 2 && spread_on_initialization) {
    const double steps = kSpreadStep * double(n - 1);
    const double free_w = std::fmax(screen.width - frame.width, 0.0);
    const double free_h = std::fmax(screen.height - frame.height, 0.0);
    const double band_w = std::fmin(steps, free_w);
    const double band_h = std::fmin(steps, free_h);
    const double t = double(i) / double(n - 1);
    frame.x = screen.x + free_w / 2 - band_w / 2 + band_w * t;
    frame.y = screen.y + free_h / 2 - band_h / 2 + band_h * t;
  }
  return frame;
}

WindowFrames FloatingLayoutSystem::calculate_layout(LayoutId layout, const FrameInputs& in) const {
  const std::vector<WindowId> windows = tree.all_windows_in_layout(layout);
  static const WindowLayoutConstraints kUnknown{{}, {}, {}, false};
  WindowFrames out;
  out.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const WindowId w = windows[i];
    const NodeId node = tree.tree.data.index.node_in(layout, w);
    if (std::optional<CGRect> full = tree.fullscreen_rect(node, in.screen, in.gaps)) {
      out.emplace_back(w, *full);
      continue;
    }
    if (auto it = frames.find(w); it != frames.end()) {
      out.emplace_back(w, it->second);
      continue;
    }
    const WindowLayoutConstraints* c = in.constraints_for(w);
    out.emplace_back(w, initial_frame(in.screen, c ? *c : kUnknown, std::nullopt, i, windows.size()));
  }
  return out;
}

std::vector<GroupContainerInfo> FloatingLayoutSystem::compute_frames(LayoutId layout, const FrameInputs& in) const {
  std::vector<GroupContainerInfo> groups = tree.compute_frames(layout, in);
  for (GroupContainerInfo& g : groups) {
    const std::optional<WindowId> shown = shown_window(g.node);
    if (!shown) continue;
    if (auto it = frames.find(*shown); it != frames.end()) g.frame = it->second;
  }
  return groups;
}

std::optional<WindowId> FloatingLayoutSystem::shown_window(NodeId node) const {
  const TraditionalTree& t = tree.tree;
  while (node && !t.data.index.windows.contains(node)) {
    const SelectionInfo* s = t.data.selection.get(node);
    node = s && s->selected_child ? s->selected_child : t.map.first_child(node);
  }
  if (!node) return std::nullopt;
  return t.data.index.window_at(node);
}

// ---- remembered frames ------------------------------------------------------

bool FloatingLayoutSystem::shown_in(NodeId node) const {
  const TraditionalTree& t = tree.tree;
  for (NodeId child = node, p = t.map.parent(node); p; child = p, p = t.map.parent(p)) {
    if (!is_stack_kind(t.data.info(p).kind)) continue;
    const SelectionInfo* s = t.data.selection.get(p);
    if (!s || s->stop_here || s->selected_child != child) return false;
  }
  return true;
}

void FloatingLayoutSystem::store_frame(WindowId window, const CGRect& frame) {
  const TraditionalTree& t = tree.tree;
  auto it = t.data.index.window_nodes.find(window);
  if (it == t.data.index.window_nodes.end() || it->second.empty()) return;
  const std::vector<WindowNodeInfo> entries = it->second;
  if (std::none_of(entries.begin(), entries.end(), [&](const WindowNodeInfo& e) { return shown_in(e.node); }))
    return;
  frames[window] = frame;
  for (const WindowNodeInfo& e : entries) {
    NodeId outermost;
    for (NodeId n = e.node; n; n = t.map.parent(n))
      if (is_stack_kind(t.data.info(n).kind)) outermost = n;
    if (!outermost) continue;
    for (WindowId member : windows_in_order(outermost)) frames[member] = frame;
  }
}

// ---- selection words ----------------------------------------------------------

NodeId FloatingLayoutSystem::selected_leaf(LayoutId layout) const {
  const TraditionalTree& t = tree.tree;
  NodeId n = tree.selection_of(layout);
  while (n && !t.data.index.windows.contains(n)) {
    const SelectionInfo* s = t.data.selection.get(n);
    n = s ? s->selected_child : t.map.first_child(n);
  }
  return n;
}

NodeId FloatingLayoutSystem::selection_container(LayoutId layout) const {
  const TraditionalTree& t = tree.tree;
  const NodeId end = tree.selection_of(layout);
  const NodeId c = t.data.index.windows.contains(end) ? t.map.parent(end) : end;
  if (!c || c == tree.root(layout)) return {};
  return c;
}

std::vector<WindowId> FloatingLayoutSystem::windows_in_order(NodeId node) const {
  std::vector<WindowId> out;
  for (NodeId n : tree.tree.map.traverse(node))
    if (auto w = tree.tree.data.index.window_at(n)) out.push_back(*w);
  return out;
}

std::optional<std::vector<std::size_t>> FloatingLayoutSystem::window_slot(LayoutId layout, WindowId window) const {
  const std::vector<WindowId> order = tree.all_windows_in_layout(layout);
  auto it = std::find(order.begin(), order.end(), window);
  if (it == order.end()) return std::nullopt;
  return std::vector<std::size_t>{std::size_t(it - order.begin())};
}

// ---- neighbours ---------------------------------------------------------------

std::optional<WindowId> FloatingLayoutSystem::window_in_direction(LayoutId layout, Direction d,
                                                                  NodeId excluded) const {
  const TraditionalTree& t = tree.tree;
  const NodeId leaf = selected_leaf(layout);
  if (!leaf) return std::nullopt;
  const WindowId selected = *t.data.index.window_at(leaf);
  auto own = frames.find(selected);
  if (own == frames.end()) return std::nullopt;
  const CGRect& s = own->second;
  const double cx = s.x + s.width / 2, cy = s.y + s.height / 2;

  std::optional<WindowId> best;
  bool best_overlaps = false;
  double best_distance = 0;
  for (WindowId w : tree.visible_windows_in_layout(layout)) {
    if (w == selected) continue;
    if (excluded && t.map.is_ancestor_or_self(excluded, t.data.index.node_in(layout, w))) continue;
    auto it = frames.find(w);
    if (it == frames.end()) continue;
    const CGRect& r = it->second;
    const double ox = r.x + r.width / 2, oy = r.y + r.height / 2;
    double primary = 0, secondary = 0;
    bool overlaps = false;
    switch (d) {
      case Direction::left: primary = cx - ox; break;
      case Direction::right: primary = ox - cx; break;
      case Direction::up: primary = cy - oy; break;
      case Direction::down: primary = oy - cy; break;
    }
    if (!(primary > 0)) continue;
    if (is_horizontal_axis(d)) {
      secondary = oy - cy;
      overlaps = s.y < r.y + r.height && r.y < s.y + s.height;
    } else {
      secondary = ox - cx;
      overlaps = s.x < r.x + r.width && r.x < s.x + s.width;
    }
    const double distance = secondary * secondary + primary * primary;
    const bool better = !best || (overlaps && !best_overlaps) || (overlaps == best_overlaps && distance < best_distance);
    if (better) {
      best = w;
      best_overlaps = overlaps;
      best_distance = distance;
    }
  }
  return best;
}

// ---- insertion, removal and identity ------------------------------------------

void FloatingLayoutSystem::add_window_after_selection(LayoutId layout, WindowId window) {
  TraditionalTree& t = tree.tree;
  const NodeId r = tree.root(layout);
  const NodeId end = tree.selection_of(layout);
  NodeId anchor;
  if (tree.insertion_point == WindowInsertionPoint::next_to_selection && t.map.parent(end)) {
    anchor = end;
    while (t.map.parent(anchor) != r) anchor = t.map.parent(anchor);
  }
  const NodeId leaf = t.create_node();
  if (anchor) t.map.link_after(leaf, anchor);
  else t.map.link_under_back(leaf, r);
  t.send(TreeEvent::added_to_parent(leaf));
  t.data.index.set_window(layout, leaf, window);
  tree.select_node(leaf);
}

void FloatingLayoutSystem::remove_window(WindowId window) {
  frames.erase(window);
  independent_frames.erase(window);
  tree.remove_window(window);
}

void FloatingLayoutSystem::remove_windows_for_app(std::int32_t pid) {
  auto of_app = [&](const auto& entry) { return entry.first.pid == pid; };
  std::erase_if(frames, of_app);
  std::erase_if(independent_frames, of_app);
  tree.remove_windows_for_app(pid);
}

void FloatingLayoutSystem::replace_window(WindowId old_window, WindowId new_window) {
  if (old_window == new_window) return;
  for (auto* map : {&frames, &independent_frames}) {
    auto node = map->extract(old_window);
    map->erase(new_window);
    if (!node.empty()) {
      node.key() = new_window;
      map->insert(std::move(node));
    }
  }
  tree.replace_window(old_window, new_window);
}

// ---- groups -------------------------------------------------------------------

void FloatingLayoutSystem::share_group_frame(const std::vector<WindowId>& windows, WindowId selected, bool save) {
  std::optional<CGRect> group;
  if (auto it = frames.find(selected); it != frames.end()) group = it->second;
  for (WindowId w : windows) {
    auto own = frames.find(w);
    if (save && own != frames.end() && !independent_frames.contains(w)) independent_frames[w] = own->second;
    if (group) frames[w] = *group;
  }
}

void FloatingLayoutSystem::restore_root_level_frames(LayoutId layout, const std::vector<WindowId>& windows) {
  const TraditionalTree& t = tree.tree;
  const NodeId r = tree.root(layout);
  for (WindowId w : windows) {
    const NodeId n = t.data.index.node_in(layout, w);
    if (!n || t.map.parent(n) != r) continue;
    if (auto own = independent_frames.extract(w); !own.empty()) frames[w] = own.mapped();
  }
}

std::vector<WindowId> FloatingLayoutSystem::apply_stacking_to_parent_of_selection(LayoutId layout,
                                                                                 StackDefaultOrientation o) {
  const NodeId leaf = selected_leaf(layout);
  if (!leaf) return {};
  const WindowId selected = *tree.tree.data.index.window_at(leaf);
  const NodeId c = selection_container(layout);
  if (!c) return {};
  const LayoutKind kind = tree.tree.data.info(c).kind;
  share_group_frame(windows_in_order(c), selected, !is_stack_kind(kind));
  tree.apply_stacking_to_parent_of_selection(layout, o);
  tree.select_window(layout, selected);
  return tree.visible_windows_under_selection(layout);
}

std::vector<WindowId> FloatingLayoutSystem::unstack_parent_of_selection(LayoutId layout,
                                                                       StackDefaultOrientation o) {
  const TraditionalTree& t = tree.tree;
  std::optional<WindowId> selected;
  if (NodeId leaf = selected_leaf(layout)) selected = t.data.index.window_at(leaf);
  NodeId stack;
  for (NodeId n = tree.selection_of(layout); n && !stack; n = t.map.parent(n))
    if (is_stack_kind(t.data.info(n).kind)) stack = n;
  if (!stack) return {};
  const std::vector<WindowId> members = windows_in_order(stack);
  std::vector<WindowId> raised = tree.unstack_parent_of_selection(layout, o);
  for (WindowId w : members) {
    auto own = independent_frames.extract(w);
    if (!own.empty() && w != selected) frames[w] = own.mapped();
  }
  if (selected) tree.select_window(layout, *selected);
  return raised;
}

void FloatingLayoutSystem::join_selection_with_direction(LayoutId layout, Direction d) {
  TraditionalTree& t = tree.tree;
  const NodeId leaf = selected_leaf(layout);
  if (!leaf) return;
  const WindowId selected = *t.data.index.window_at(leaf);
  const NodeId n = t.data.index.node_in(layout, selected);
  if (!n) return;
  const NodeId r = tree.root(layout);
  NodeId p = t.map.parent(n) ? t.map.parent(n) : r;
  const std::optional<WindowId> target = window_in_direction(layout, d, p != r ? p : NodeId{});
  if (!target) return;
  const NodeId nt = t.data.index.node_in(layout, *target);
  if (!nt) return;
  if (p == r) {
    // The selection may stop above the window; the new container wraps the window.
    tree.select_node(n);
    tree.split_selection(layout, is_horizontal_axis(d) ? LayoutKind::horizontal : LayoutKind::vertical);
    p = t.map.parent(n);
  }
  const NodeId target_parent = t.map.parent(nt);
  const std::vector<WindowId> old_group =
      target_parent && target_parent != r ? windows_in_order(target_parent) : std::vector<WindowId>{};
  if (is_stack_kind(t.data.info(p).kind)) share_group_frame({*target}, selected, true);
  else independent_frames.erase(*target);
  tree.move_into(nt, p, false);
  restore_root_level_frames(layout, old_group);
  tree.select_node(n);
}

void FloatingLayoutSystem::unjoin_selection(LayoutId layout) {
  TraditionalTree& t = tree.tree;
  const NodeId leaf = selected_leaf(layout);
  if (!leaf) return;
  const WindowId selected = *t.data.index.window_at(leaf);
  const NodeId n = t.data.index.node_in(layout, selected);
  const NodeId q = t.map.parent(n);
  if (!n || !q || q == tree.root(layout)) return;
  const std::vector<WindowId> group = windows_in_order(q);
  tree.move_next_to(n, q, true);
  if (auto own = independent_frames.extract(selected); !own.empty()) frames[selected] = own.mapped();
  restore_root_level_frames(layout, group);
  tree.select_node(n);
}

void FloatingLayoutSystem::consume_or_expel_selection(LayoutId layout, Direction d) {
  if (selection_container(layout)) unjoin_selection(layout);
  else join_selection_with_direction(layout, d);
}

}  // namespace quarn_wm::layout
