// Frames, resizing and the two descriptions of binary space partition layouts.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "layout_engine/systems/bsp.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_wm::layout {

namespace {

constexpr float kMinRatio = 0.05f;
constexpr float kMaxRatio = 0.95f;

double clean(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

struct AxisValues {
  double mn, mx, cur;
  bool fixed;
};

AxisValues axis_values(const WindowLayoutConstraints& c, bool horizontal) {
  const double mn = clean(horizontal ? c.min_size.width : c.min_size.height);
  double mx = clean(horizontal ? c.max_size.width : c.max_size.height);
  const double cur = clean(horizontal ? c.current_size.width : c.current_size.height);
  if (mx > 0 && mn > mx) mx = mn;
  return {mn, mx, cur, mn > 0 && mx > 0 && std::fabs(mn - mx) <= kDoubleEpsilon};
}

double adjusted_extent(const WindowLayoutConstraints& c, bool horizontal, double extent) {
  const AxisValues a = axis_values(c, horizontal);
  double s = a.fixed ? a.mx : (a.cur > 0 && !c.is_resizable ? a.cur : extent);
  s = std::fmax(s, a.mn);
  if (a.mx > 0) s = std::fmin(s, a.mx);
  return std::fmax(std::fmin(s, extent), 0.0);
}

AxisConstraint bsp_window_axis(const WindowLayoutConstraints& c, bool horizontal) {
  const AxisValues a = axis_values(c, horizontal);
  if (a.fixed) return {a.mx, a.mx, a.mn, false};
  AxisConstraint out;
  if (a.cur > 0 && !c.is_resizable) out.preferred = a.cur;
  if (a.mx > 0) out.maximum = a.mx;
  out.minimum = a.mn;
  out.flexible = c.is_resizable || !(a.cur > 0);
  return out;
}

float clamp_ratio(float r) { return r < kMinRatio ? kMinRatio : (r > kMaxRatio ? kMaxRatio : r); }

// What the gaps take on the most crowded lines across the subtree (gaps
// taken as at least 0). A split has one gap, between its two sides.
Reserved reserved_in(const BspLayoutSystem& sys, NodeId n, const FrameGaps& g) {
  Reserved r;
  const BspSplit* s = sys.split(n);
  if (!s || !sys.tree.map.has_children(n)) return r;
  const bool horizontal = s->orientation == BspOrientation::Horizontal;
  auto add = [](bool sum, double& to, double v) { to = sum ? to + v : std::fmax(to, v); };
  r.cells_across = r.cells_down = 0;
  std::size_t count = 0;
  for (NodeId c = sys.tree.map.first_child(n); c; c = sys.tree.map.next_sibling(c), ++count) {
    const Reserved k = reserved_in(sys, c, g);
    add(horizontal, r.gaps_across, k.gaps_across);
    add(!horizontal, r.gaps_down, k.gaps_down);
    add(horizontal, r.cells_across, k.cells_across);
    add(!horizontal, r.cells_down, k.cells_down);
  }
  if (count > 1) {
    if (horizontal) r.gaps_across += std::fmax(g.horizontal, 0.0);
    else r.gaps_down += std::fmax(g.vertical, 0.0);
  }
  return r;
}

class BspFrames {
 public:
  BspFrames(const BspLayoutSystem& sys, const FrameInputs& in, NodeId root)
      : sys_(sys), in_(in), gaps_(FrameGaps::from(in.gaps)), gapped_(gapped_screen(in.screen, gaps_)) {
    // Gaps that would take more than their share of the screen on some line
    // across the layout are narrowed, so every window keeps room.
    if (gaps_.horizontal > 0 || gaps_.vertical > 0) {
      const FittedReserve f = fit_reserve(gaps_, 0.0, 0.0, reserved_in(sys, root, gaps_), gapped_);
      gaps_.horizontal = f.horizontal;
      gaps_.vertical = f.vertical;
      least_width_ = f.least_width;
      least_height_ = f.least_height;
    }
  }

  const CGRect& gapped() const { return gapped_; }
  // With `hidden` set, the pass lists there the windows that leaves hold
  // but do not show, each at the rectangle its leaf gives.
  void list_hidden(WindowFrames* hidden) { hidden_ = hidden; }

  void node(NodeId n, const CGRect& r, WindowFrames& out) const {
    if (const BspLeaf* l = sys_.leaf(n)) {
      if (!l->window) return;
      out.emplace_back(*l->window, leaf_frame(*l, *l->window, r));
      if (!hidden_) return;
      if (auto st = sys_.stacks.find(n); st != sys_.stacks.end())
        for (WindowId w : st->second)
          if (w != *l->window) hidden_->emplace_back(w, leaf_frame(*l, w, r));
      return;
    }
    const BspSplit* s = sys_.split(n);
    if (!s) return;
    const bool horizontal = s->orientation == BspOrientation::Horizontal;
    const double extent = horizontal ? r.width : r.height;
    const double g = fitted_gap(horizontal ? gaps_.horizontal : gaps_.vertical, extent, 2);
    const double available = std::fmax(extent - g, 0.0);
    NodeId first = sys_.tree.map.first_child(n);
    NodeId second = first ? sys_.tree.map.next_sibling(first) : NodeId{};
    double s1, s2;
    if (first && second) {
      const double ratio = std::isnan(s->ratio) ? 0.0 : double(s->ratio);
      std::vector<AxisRequest> req{AxisRequest::of(summary(first, horizontal), std::fmax(ratio, 0.0)),
                                   AxisRequest::of(summary(second, horizontal), std::fmax(1.0 - ratio, 0.0))};
      // Once gaps were narrowed, neither side is left with nothing.
      for (AxisRequest& q : req) q.minimum = std::fmax(q.minimum, horizontal ? least_width_ : least_height_);
      std::vector<double> sizes = solve_axis(req, available);
      s1 = sizes[0];
      s2 = sizes[1];
    } else {
      s1 = std::fmax(available * double(s->ratio), 0.0);
      s2 = std::fmax(available - s1, 0.0);
    }
    if (!first) return;
    if (horizontal) {
      node(first, {r.x, r.y, s1, r.height}, out);
      if (second) node(second, {r.x + s1 + g, r.y, s2, r.height}, out);
    } else {
      node(first, {r.x, r.y, r.width, s1}, out);
      if (second) node(second, {r.x, r.y + s1 + g, r.width, s2}, out);
    }
  }

  // What the subtree asks for along the axis; each split asks its subtrees
  // again, so the answers are kept for the pass.
  AxisConstraint summary(NodeId n, bool horizontal) const {
    if (n.idx >= memo_.size()) memo_.resize(std::max<std::size_t>(sys_.tree.map.slot_count(), n.idx + 1));
    std::optional<AxisConstraint>& slot = memo_[n.idx][horizontal ? 0 : 1];
    if (!slot) slot = compute_summary(n, horizontal);
    return *slot;
  }

 private:
  AxisConstraint compute_summary(NodeId n, bool horizontal) const {
    if (const BspLeaf* l = sys_.leaf(n)) {
      const WindowLayoutConstraints* c = l->window ? in_.constraints_for(*l->window) : nullptr;
      return c ? bsp_window_axis(*c, horizontal) : AxisConstraint{};
    }
    const BspSplit* s = sys_.split(n);
    if (!s || !sys_.tree.map.has_children(n)) return {};
    std::vector<AxisConstraint> kids;
    for (NodeId c = sys_.tree.map.first_child(n); c; c = sys_.tree.map.next_sibling(c)) {
      AxisConstraint k = summary(c, horizontal);
      k.minimum = std::fmax(k.minimum, 0.0);
      if (k.preferred) k.preferred = std::fmax(*k.preferred, 0.0);
      if (k.maximum) k.maximum = std::fmax(*k.maximum, 0.0);
      kids.push_back(k);
    }
    AxisConstraint out;
    out.flexible = false;
    bool all_pref = true, all_max = true;
    for (const AxisConstraint& k : kids) {
      out.flexible = out.flexible || k.flexible;
      all_pref = all_pref && k.preferred.has_value();
      all_max = all_max && k.maximum.has_value();
    }
    const bool along = (s->orientation == BspOrientation::Horizontal) == horizontal;
    if (along) {
      const double g = (horizontal ? gaps_.horizontal : gaps_.vertical) * double(kids.size() - 1);
      double mn = 0, pref = 0, mx = 0;
      for (const AxisConstraint& k : kids) {
        mn += k.minimum;
        if (k.preferred) pref += *k.preferred;
        if (k.maximum) mx += *k.maximum;
      }
      out.minimum = mn + g;
      if (all_pref) out.preferred = pref + g;
      if (all_max) out.maximum = mx + g;
    } else {
      double mn = 0, pref = 0;
      for (const AxisConstraint& k : kids) {
        mn = std::fmax(mn, k.minimum);
        if (k.preferred) pref = std::fmax(pref, *k.preferred);
      }
      out.minimum = mn;
      if (all_pref) out.preferred = pref;
    }
    return out;
  }

  CGRect leaf_frame(const BspLeaf& l, WindowId w, const CGRect& r) const {
    if (l.fullscreen) return in_.screen;
    if (l.fullscreen_within_gaps) return gapped_;
    return window_frame(w, r);
  }

  CGRect window_frame(WindowId w, const CGRect& r) const {
    const WindowLayoutConstraints* c = in_.constraints_for(w);
    if (!c) return r;
    return {r.x, r.y, adjusted_extent(*c, true, r.width), adjusted_extent(*c, false, r.height)};
  }

  const BspLayoutSystem& sys_;
  const FrameInputs& in_;
  FrameGaps gaps_;
  CGRect gapped_;
  // What each side of a split asks for at least once gaps were narrowed.
  double least_width_ = 0, least_height_ = 0;
  mutable std::vector<std::array<std::optional<AxisConstraint>, 2>> memo_;
  WindowFrames* hidden_ = nullptr;
};

quarn_protocol::LayoutKind layout_kind_of(BspOrientation o) {
  return o == BspOrientation::Horizontal ? LayoutKind::horizontal : LayoutKind::vertical;
}

}  // namespace

WindowFrames BspLayoutSystem::calculate_layout(LayoutId layout, const FrameInputs& in, WindowFrames* hidden) const {
  WindowFrames out;
  NodeId root = root_of(layout);
  if (!root) return out;
  BspFrames calc(*this, in, root);
  calc.list_hidden(hidden);
  const CGRect& g = calc.gapped();
  calc.node(root, g, out);
  const BspLeaf* l = leaf(root);
  if (out.size() == 1 && single_window_aspect_ratio && l && !l->fullscreen && !l->fullscreen_within_gaps &&
      !stacks.contains(root)) {
    const double a = *single_window_aspect_ratio;
    CGRect& f = out.front().second;
    double w = f.width, h = f.height;
    if (w > a * h) w = a * h;
    else h = w / a;
    f = {g.x + (g.width - w) / 2, g.y + (g.height - h) / 2, w, h};
  }
  return out;
}

void BspLayoutSystem::resize_selection_by(LayoutId layout, ResizeOrientation orientation, double amount) {
  NodeId c = selection_stop(layout);
  for (NodeId p = tree.map.parent(c); p; c = p, p = tree.map.parent(p)) {
    BspSplit* s = split(p);
    if (!s) continue;
    if (orientation == ResizeOrientation::horizontal && s->orientation != BspOrientation::Horizontal) continue;
    if (orientation == ResizeOrientation::vertical && s->orientation != BspOrientation::Vertical) continue;
    const float h = float(amount) * 0.5f;
    s->ratio = clamp_ratio(tree.map.first_child(p) == c ? s->ratio + h : s->ratio - h);
    return;
  }
}

void BspLayoutSystem::on_window_resized(LayoutId layout, WindowId window, const CGRect& old_frame,
                                        const CGRect& new_frame, const CGRect& screen, const GapSettings& gaps) {
  NodeId n = find_window_in_layout(layout, window);
  if (!n || !under_root(layout, n)) return;
  const CGRect g = gapped_screen(screen, FrameGaps::from(gaps));
  if (BspLeaf* l = leaf(n)) {
    if (new_frame == screen) {
      l->fullscreen = true;
      l->fullscreen_within_gaps = false;
      return;
    }
    if (old_frame == screen) {
      l->fullscreen = false;
      return;
    }
    if (new_frame == g) {
      l->fullscreen_within_gaps = true;
      l->fullscreen = false;
      return;
    }
    if (old_frame == g) {
      l->fullscreen_within_gaps = false;
      return;
    }
  }
  const double dw = std::fabs(new_frame.width - old_frame.width);
  const double dh = std::fabs(new_frame.height - old_frame.height);
  const bool wide = dw > 0.5, tall = dh > 0.5;
  if (!wide && !tall) return;
  NodeId c = n;
  for (NodeId p = tree.map.parent(c); p; c = p, p = tree.map.parent(p)) {
    BspSplit* s = split(p);
    if (!s) continue;
    const bool h = s->orientation == BspOrientation::Horizontal;
    if (!(wide && tall) && (wide ? !h : h)) continue;
    const double old_len = h ? old_frame.width : old_frame.height;
    const double new_len = h ? new_frame.width : new_frame.height;
    const bool first = tree.map.first_child(p) == c;
    const double share = first ? double(s->ratio) : 1.0 - double(s->ratio);
    if (!(old_len > 0) || !(share > kDoubleEpsilon) || !(old_len / share > 0)) return;
    double ns = new_len / (old_len / share);
    ns = ns < 0.05 ? 0.05 : (ns > 0.95 ? 0.95 : ns);
    s->ratio = float(first ? ns : 1.0 - ns);
    return;
  }
}

quarn_protocol::ContainerTreeNode BspLayoutSystem::container_tree(LayoutId layout) const {
  NodeId root = root_of(layout);
  if (!root) fatal(kUnknownBspLayout);
  const NodeId marked = selection_stop(layout);
  using quarn_protocol::ContainerTreeNode;
  using quarn_protocol::NodeType;
  auto describe = [&](auto&& self, NodeId n) -> ContainerTreeNode {
    const BspNodeKind* k = kind.get(n);
    if (!k) fatal(kBspNodeWithoutMetadata);
    ContainerTreeNode out;
    out.node_id = n.packed();
    out.is_selected = n == marked;
    NodeId parent = tree.map.parent(n);
    if (const BspSplit* ps = split(parent))
      out.weight = tree.map.first_child(parent) == n ? double(ps->ratio) : 1.0 - double(ps->ratio);
    if (const BspSplit* s = std::get_if<BspSplit>(k)) {
      out.node_type = NodeType::container;
      out.layout_kind = layout_kind_of(s->orientation);
      for (NodeId c = tree.map.first_child(n); c; c = tree.map.next_sibling(c)) out.children.push_back(self(self, c));
      return out;
    }
    const BspLeaf& l = std::get<BspLeaf>(*k);
    out.is_fullscreen = l.fullscreen;
    out.is_fullscreen_within_gaps = l.fullscreen_within_gaps;
    out.pending_split = l.preselected;
    if (auto st = stacks.find(n); st != stacks.end()) {
      out.node_type = NodeType::container;
      out.layout_kind = LayoutKind::horizontal_stack;
      for (WindowId w : st->second) {
        ContainerTreeNode c;
        c.node_id = (std::uint64_t(std::uint32_t(w.pid)) << 32) | w.idx;
        c.node_type = NodeType::window;
        c.window_id = w;
        c.is_fullscreen = l.fullscreen;
        c.is_fullscreen_within_gaps = l.fullscreen_within_gaps;
        c.is_selected = out.is_selected && l.window == w;
        out.children.push_back(c);
      }
      return out;
    }
    out.node_type = l.window ? NodeType::window : NodeType::placeholder;
    out.window_id = l.window;
    return out;
  };
  return describe(describe, root);
}

std::string BspLayoutSystem::draw_tree(LayoutId layout) const {
  NodeId root = root_of(layout);
  if (!root) return kEmptyBspDrawing;
  std::string out;
  auto draw = [&](auto&& self, NodeId n, std::size_t depth) -> void {
    out.append(depth * 2, ' ');
    const BspNodeKind* k = kind.get(n);
    if (!k) return;
    if (const BspLeaf* l = std::get_if<BspLeaf>(k)) {
      out += l->window ? fmt::format("Leaf Some({})\n", quarn_protocol::debug_text(*l->window)) : "Leaf None\n";
      return;
    }
    const BspSplit& s = std::get<BspSplit>(*k);
    out += fmt::format("Split {} {:.2f}\n", s.orientation == BspOrientation::Horizontal ? "Horizontal" : "Vertical",
                       s.ratio);
    NodeId first = tree.map.first_child(n);
    if (!first) return;
    self(self, first, depth + 1);
    if (NodeId second = tree.map.next_sibling(first)) self(self, second, depth + 1);
  };
  draw(draw, root, 0);
  return out;
}

}  // namespace quarn_wm::layout
