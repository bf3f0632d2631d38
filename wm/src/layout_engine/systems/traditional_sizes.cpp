// Resizing in the traditional tree: a node grows against its neighbour by a
// share of the screen, by command or after the user dragged a window's edge.
#include <cmath>

#include <fmt/format.h>

#include "layout_engine/systems/traditional.hpp"

namespace quarn_wm::layout {

namespace {
constexpr float kMinimumWeight = 0.05f;
constexpr double kEdgeDeadZone = 1.0;

struct ResizeStep {
  Direction direction;
  double move;
  double extent;
};
}  // namespace

NodeId TraditionalLayoutSystem::sibling_in_direction(NodeId node, Direction direction) const {
  NodeId parent = tree.map.parent(node);
  if (!parent) return {};
  if (!same_axis(info(parent).kind, direction)) return {};
  return is_forward(direction) ? tree.map.next_sibling(node) : tree.map.prev_sibling(node);
}

namespace {
// The node that a resize towards the direction acts on, with its neighbour:
// the closest node on the way up that has a sibling that way, passing over
// the members of stacks (a stack resizes as a whole).
std::pair<NodeId, NodeId> resize_target(const TraditionalLayoutSystem& sys, NodeId node, Direction direction) {
  NodeId x = node;
  for (;;) {
    NodeId parent = sys.tree.map.parent(x);
    if (!parent) return {};
    if (!is_stack_kind(sys.tree.data.info(parent).kind))
      if (NodeId s = sys.sibling_in_direction(x, direction)) return {x, s};
    x = parent;
  }
}

float sum_sizes(const TraditionalLayoutSystem& sys, NodeId parent) {
  float s = 0.0f;
  for (NodeId c = sys.tree.map.first_child(parent); c; c = sys.tree.map.next_sibling(c))
    s += std::fmax(sys.tree.data.info(c).size, 0.0f);
  return s;
}
}  // namespace

bool TraditionalLayoutSystem::resize_node(NodeId node, Direction direction, double amount) {
  auto [x, s] = resize_target(*this, node, direction);
  if (!x) return false;
  const NodeMap& map = tree.map;
  const NodeId parent = map.parent(x);

  // The share of the screen extent that the parent spans along the axis.
  double f = 1.0;
  for (NodeId a = parent; a; a = map.parent(a)) {
    NodeId q = map.parent(a);
    if (!q) break;
    const LayoutInfo& qi = info(q);
    if (is_stack_kind(qi.kind) || !same_axis(qi.kind, direction)) continue;
    const float sum = sum_sizes(*this, q);
    if (sum > kFloatEpsilon && std::isfinite(sum)) {
      f = f * double(std::fmax(info(a).size, 0.0f)) / double(sum);
    } else {
      f = 1.0;
      break;
    }
  }

  const double t = double(sum_sizes(*this, parent));
  if (map.parent(s) != parent)
    fatal(fmt::format("assertion failed: {} and {} do not share a parent", debug_text(x), debug_text(s)));
  LayoutInfo& xi = info(x);
  LayoutInfo& si = info(s);
  float delta = float(amount * t / f);
  delta = std::fmin(delta, si.size - kMinimumWeight);
  delta = std::fmax(delta, kMinimumWeight - xi.size);
  si.size -= delta;
  xi.size += delta;

  const float sum = sum_sizes(*this, parent);
  if (sum > kFloatEpsilon && std::isfinite(sum)) {
    const std::size_t n = map.child_count(parent);
    const float factor = float(n) / sum;
    for (NodeId c = map.first_child(parent); c; c = map.next_sibling(c)) info(c).size *= factor;
    info(parent).total = float(n);
  }
  return true;
}

void TraditionalLayoutSystem::resize_selection_by(LayoutId layout, ResizeOrientation orientation, double amount) {
  if (amount == 0) return;
  const NodeId r = root(layout);
  const NodeId sel = selection_of(layout);
  if (!tree.data.index.window_at(sel)) return;
  std::vector<NodeId> candidates;
  for (NodeId n = sel; n && n != r; n = tree.map.parent(n)) {
    NodeId parent = tree.map.parent(n);
    if (parent && !is_stack_kind(info(parent).kind)) candidates.push_back(n);
  }
  auto first_success = [&](Direction d) {
    for (NodeId c : candidates)
      if (resize_node(c, d, amount)) return true;
    return false;
  };
  switch (orientation) {
    case ResizeOrientation::horizontal:
      if (!first_success(Direction::right)) first_success(Direction::left);
      return;
    case ResizeOrientation::vertical:
      if (!first_success(Direction::down)) first_success(Direction::up);
      return;
    case ResizeOrientation::smart:
      for (NodeId c : candidates) {
        const bool horizontal = is_horizontal_axis(info(tree.map.parent(c)).kind);
        const Direction first = horizontal ? Direction::right : Direction::down;
        const Direction second = horizontal ? Direction::left : Direction::up;
        if (resize_node(c, first, amount) || resize_node(c, second, amount)) return;
      }
      return;
  }
}

bool TraditionalLayoutSystem::resize_deltas_from_frame_change(const CGRect& old_frame, const CGRect& new_frame,
                                                              NodeId node, double screen_width,
                                                              double screen_height, bool apply) {
  auto dead = [](double v) { return std::fabs(v) < kEdgeDeadZone ? 0.0 : v; };
  const double left = dead(old_frame.x - new_frame.x);
  const double right = dead((new_frame.x + new_frame.width) - (old_frame.x + old_frame.width));
  const double top = dead(old_frame.y - new_frame.y);
  const double bottom = dead((new_frame.y + new_frame.height) - (old_frame.y + old_frame.height));

  std::vector<ResizeStep> steps;
  auto pick = [&](double a, Direction da, double b, Direction db, double extent) {
    if (a == 0 && b == 0) return;
    const bool a_first = std::fabs(a) >= std::fabs(b);
    const double pm = a_first ? a : b, om = a_first ? b : a;
    const Direction pd = a_first ? da : db, od = a_first ? db : da;
    if (pm != 0 && resize_target(*this, node, pd).first) steps.push_back({pd, pm, extent});
    else if (om != 0 && resize_target(*this, node, od).first) steps.push_back({od, om, extent});
  };
  pick(left, Direction::left, right, Direction::right, screen_width);
  pick(top, Direction::up, bottom, Direction::down, screen_height);
  // At most one horizontal and one vertical step, horizontal first.
  const bool valid = steps.size() <= 2;
  if (valid && apply)
    for (const ResizeStep& s : steps) resize_node(node, s.direction, s.move / s.extent);
  return valid;
}

void TraditionalLayoutSystem::on_window_resized(LayoutId layout, WindowId window, const CGRect& old_frame,
                                                const CGRect& new_frame, const CGRect& screen,
                                                const GapSettings& gaps) {
  const NodeId node = tree.data.index.node_in(layout, window);
  if (!node) return;
  const CGRect gapped = gapped_screen(screen, FrameGaps::from(gaps));
  LayoutInfo& i = info(node);
  if (new_frame == screen) {
    i.is_fullscreen = true;
    i.is_fullscreen_within_gaps = false;
    return;
  }
  if (old_frame == screen) {
    i.is_fullscreen = false;
    return;
  }
  if (new_frame == gapped) {
    i.is_fullscreen = false;
    i.is_fullscreen_within_gaps = true;
    return;
  }
  if (old_frame == gapped) {
    i.is_fullscreen_within_gaps = false;
    return;
  }
  if (resize_deltas_from_frame_change(old_frame, new_frame, node, screen.width, screen.height, false))
    resize_deltas_from_frame_change(old_frame, new_frame, node, screen.width, screen.height, true);
}

}  // namespace quarn_wm::layout
