// Stacks, fullscreen flags, drops of one window onto another and the two
// descriptions of a traditional layout (the debugging drawing and the
// container-tree record of the layout-state query).
#include <fmt/format.h>

#include "layout_engine/systems/traditional.hpp"
#include "quarn_protocol/response.hpp"
#include "velmora/number_text.hpp"

namespace quarn_wm::layout {

namespace {
constexpr const char* kSelectedPrefix = "☒ ";
constexpr const char* kOtherPrefix = "☐ ";

// Shortest form of a weight, "1" rather than "1.0".
std::string weight_text(float f) {
  std::string s = velmora::number_text::shortest(f);
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}
}  // namespace

std::vector<WindowId> TraditionalLayoutSystem::visible_windows_under_selection(LayoutId layout) const {
  return visible_windows_under(selection_of(layout));
}

std::vector<WindowId> TraditionalLayoutSystem::toggle_fullscreen_of_selection(LayoutId layout) {
  const NodeId s = selection_of(layout);
  LayoutInfo& i = info(s);
  i.is_fullscreen = !i.is_fullscreen;
  if (!i.is_fullscreen) return {};
  i.is_fullscreen_within_gaps = false;
  return visible_windows_under(s);
}

std::vector<WindowId> TraditionalLayoutSystem::toggle_fullscreen_within_gaps_of_selection(LayoutId layout) {
  const NodeId s = selection_of(layout);
  LayoutInfo& i = info(s);
  i.is_fullscreen_within_gaps = !i.is_fullscreen_within_gaps;
  if (!i.is_fullscreen_within_gaps) return {};
  i.is_fullscreen = false;
  return visible_windows_under(s);
}

std::optional<CGRect> TraditionalLayoutSystem::fullscreen_rect(NodeId node, const CGRect& screen,
                                                               const GapSettings& gaps) const {
  for (NodeId n = node; tree.map.contains(n); n = tree.map.parent(n)) {
    const LayoutInfo& i = info(n);
    if (i.is_fullscreen) return screen;
    if (i.is_fullscreen_within_gaps) return gapped_screen(screen, FrameGaps::from(gaps));
  }
  return std::nullopt;
}

NodeId TraditionalLayoutSystem::stack_of_selection(LayoutId layout) const {
  const NodeId s = selection_of(layout);
  if (tree.data.index.windows.contains(s)) {
    for (NodeId a = tree.map.parent(s); a; a = tree.map.parent(a))
      if (is_stack_kind(info(a).kind)) return a;
    return {};
  }
  if (is_stack_kind(info(s).kind)) return s;
  for (NodeId c = tree.map.first_child(s); c; c = tree.map.next_sibling(c))
    if (is_stack_kind(info(c).kind)) return c;
  return {};
}

bool TraditionalLayoutSystem::parent_of_selection_is_stacked(LayoutId layout) const {
  return stack_of_selection(layout).present();
}

std::vector<WindowId> TraditionalLayoutSystem::unstack_parent_of_selection(LayoutId layout,
                                                                           StackDefaultOrientation o) {
  using O = StackDefaultOrientation;
  const NodeId k = stack_of_selection(layout);
  if (!k) return {};
  const bool horizontal_stack = info(k).kind == LayoutKind::horizontal_stack;
  LayoutKind kind;
  if (horizontal_stack) kind = o == O::perpendicular || o == O::vertical ? LayoutKind::vertical : LayoutKind::horizontal;
  else kind = o == O::perpendicular || o == O::horizontal ? LayoutKind::horizontal : LayoutKind::vertical;
  tree.data.set_kind(k, kind);
  return visible_windows_under(k);
}

std::vector<WindowId> TraditionalLayoutSystem::apply_stacking_to_parent_of_selection(LayoutId layout,
                                                                                     StackDefaultOrientation o) {
  using O = StackDefaultOrientation;
  const NodeId s = selection_of(layout);
  const NodeId c = tree.data.index.windows.contains(s) ? tree.map.parent(s) : s;
  if (!c) return {};
  LayoutInfo& i = info(c);
  switch (i.kind) {
    case LayoutKind::horizontal_stack: i.kind = LayoutKind::vertical_stack; break;
    case LayoutKind::vertical_stack: i.kind = LayoutKind::horizontal_stack; break;
    case LayoutKind::vertical:
      i.kind = o == O::perpendicular || o == O::horizontal ? LayoutKind::horizontal_stack : LayoutKind::vertical_stack;
      break;
    case LayoutKind::horizontal:
      i.kind = o == O::same || o == O::horizontal ? LayoutKind::horizontal_stack : LayoutKind::vertical_stack;
      break;
  }
  if (NodeId first = tree.map.first_child(c)) select_node(first);
  return visible_windows_under(c);
}

std::vector<WindowId> TraditionalLayoutSystem::stack_members(LayoutId layout, WindowId window) const {
  const NodeId leaf = tree.data.index.node_in(layout, window);
  const NodeId p = tree.map.parent(leaf);
  if (!leaf || !p || !is_stack_kind(info(p).kind)) return {};
  std::vector<WindowId> out;
  for (NodeId c = tree.map.first_child(p); c; c = tree.map.next_sibling(c))
    if (auto w = tree.data.index.window_at(c)) out.push_back(*w);
  return out;
}

bool TraditionalLayoutSystem::apply_target_drop(LayoutId layout, WindowId dragged, WindowId target,
                                                WindowDropAction action) {
  if (dragged == target) return false;
  if (action.kind == WindowDropAction::Kind::swap) return swap_windows(layout, dragged, target);
  NodeMap& map = tree.map;
  const NodeId d = tree.data.index.node_in(layout, dragged);
  const NodeId t = tree.data.index.node_in(layout, target);
  if (!d || !t) return false;

  if (action.kind == WindowDropAction::Kind::stack) {
    const NodeId tp = map.parent(t);
    if (tp && is_stack_kind(info(tp).kind)) {
      move_next_to(d, t, true);
    } else {
      const bool vertical = tp && info(tp).kind == LayoutKind::vertical;
      const NodeId c = tree.create_node();
      tree.insert_new_before(c, t);
      tree.data.take_size(map, c, t);
      move_into(t, c, false);
      move_into(d, c, false);
      info(c).kind = vertical ? LayoutKind::vertical_stack : LayoutKind::horizontal_stack;
    }
    select_node(d);
    return true;
  }

  if (action.kind != WindowDropAction::Kind::insert) return false;
  const Direction x = action.direction;
  const bool forward = is_forward(x);
  NodeId anchor = t;
  if (NodeId tp = map.parent(t); tp && is_stack_kind(info(tp).kind)) anchor = tp;
  if (anchor == d || map.is_ancestor_or_self(d, anchor)) return false;
  if (!map.parent(anchor)) nest_in_container(layout, anchor, tiled_kind_of_axis(x));
  const NodeId q = map.parent(anchor);
  if (!is_stack_kind(info(q).kind) && same_axis(info(q).kind, x)) {
    std::vector<std::pair<NodeId, float>> remembered;
    if (map.parent(d) == q)
      for (NodeId c = map.first_child(q); c; c = map.next_sibling(c)) remembered.emplace_back(c, info(c).size);
    move_next_to(d, anchor, forward);
    if (!remembered.empty()) {
      for (auto [node, size] : remembered) info(node).size = size;
      tree.data.recompute_total(map, q);
    }
  } else {
    const NodeId c = tree.create_node();
    tree.insert_new_before(c, anchor);
    tree.data.take_size(map, c, anchor);
    tree.data.set_kind(c, tiled_kind_of_axis(x));
    if (forward) {
      move_into(anchor, c, false);
      move_into(d, c, false);
    } else {
      move_into(d, c, false);
      move_into(anchor, c, false);
    }
  }
  select_node(d);
  return true;
}

std::string TraditionalLayoutSystem::describe_tree(LayoutId layout, const NodeLabels& labels) const {
  using quarn_protocol::EnumNames;
  std::string out;
  const NodeId r = root(layout);
  std::vector<std::pair<NodeId, std::size_t>> pending{{r, 0}};
  while (!pending.empty()) {
    auto [n, depth] = pending.back();
    pending.pop_back();
    std::string line(depth * 2, ' ');
    if (n != r) line += tree.data.selection.selected_child(tree.map.parent(n)) == n ? kSelectedPrefix : kOtherPrefix;
    line += debug_text(n);
    const LayoutInfo& i = info(n);
    if (auto w = tree.data.index.window_at(n))
      line += fmt::format(" {} [size {}]", quarn_protocol::debug_text(*w), weight_text(i.size));
    else
      line += fmt::format(" {} [size {} total={}]", EnumNames<LayoutKind>::camel[std::size_t(i.kind)],
                          weight_text(i.size), weight_text(i.total));
    if (auto it = labels.find(n); it != labels.end()) line += fmt::format(" [{}]", it->second);
    out += line;
    out += '\n';
    for (NodeId c = tree.map.last_child(n); c; c = tree.map.prev_sibling(c)) pending.emplace_back(c, depth + 1);
  }
  return out;
}

std::string TraditionalLayoutSystem::draw_tree(LayoutId layout) const { return describe_tree(layout, {}); }

quarn_protocol::ContainerTreeNode TraditionalLayoutSystem::container_tree(LayoutId layout,
                                                                          const NodeLabels& labels) const {
  const NodeId r = root(layout);
  const NodeId selected = selection_of(layout);
  auto build = [&](auto& self, NodeId n) -> quarn_protocol::ContainerTreeNode {
    quarn_protocol::ContainerTreeNode out;
    const LayoutInfo& i = info(n);
    out.node_id = n.packed();
    if (auto w = tree.data.index.window_at(n)) {
      out.node_type = quarn_protocol::NodeType::window;
      out.window_id = *w;
    } else {
      out.node_type = quarn_protocol::NodeType::container;
      out.layout_kind = i.kind;
    }
    if (n != r) out.weight = double(i.size);
    out.is_selected = n == selected;
    out.is_fullscreen = i.is_fullscreen;
    out.is_fullscreen_within_gaps = i.is_fullscreen_within_gaps;
    if (auto it = labels.find(n); it != labels.end()) out.role = it->second;
    for (NodeId c = tree.map.first_child(n); c; c = tree.map.next_sibling(c)) out.children.push_back(self(self, c));
    return out;
  };
  return build(build, r);
}

}  // namespace quarn_wm::layout
