// Frames of the traditional tree: split containers divide their extent by
// weights and size constraints, stacks offset their children step by step,
// fullscreen nodes take the screen. Also the stack groups of the stack line.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "layout_engine/systems/traditional.hpp"

namespace quarn_wm::layout {

namespace {

constexpr float kWeightValidity = 0.05f - kFloatEpsilon;
constexpr double kMinStackedExtent = 100.0;
constexpr const char* kClampBounds = "clamp bounds error: the upper bound of a stacked child's position is below its lower bound";

double along_start(const CGRect& r, bool horizontal) { return horizontal ? r.x : r.y; }
double along_extent(const CGRect& r, bool horizontal) { return horizontal ? r.width : r.height; }

// The rectangle of a child placed at `start` with `length` along the axis,
// spanning `r` across; both axes rounded so neighbours share edges.
CGRect child_rect(const CGRect& r, bool horizontal, double start, double length) {
  const double a0 = rnd(start), a1 = rnd(start + length);
  if (horizontal) {
    const double c0 = rnd(r.y);
    return {a0, c0, a1 - a0, rnd(r.y + r.height) - c0};
  }
  const double c0 = rnd(r.x);
  return {c0, a0, rnd(r.x + r.width) - c0, a1 - a0};
}

// The indicator band of the stack line, taken across a stack's direction.
CGRect without_indicator_band(CGRect r, bool horizontal_stack, const FrameInputs& in) {
  const double t = std::fmax(in.stack_line_thickness, 0.0);
  if (!(t > 0)) return r;
  if (horizontal_stack) {
    r.height = std::fmax(r.height - t, 0.0);
    if (!in.stack_line_horiz_bottom) r.y += t;
  } else {
    r.width = std::fmax(r.width - t, 0.0);
    if (!in.stack_line_vert_right) r.x += t;
  }
  return r;
}

// The bounds are finite: the gaps arrive through FrameGaps::from (nan and
// inf as 0), the stack offset only through fmin/fmax, which drop a nan, and
// the screen rectangle is a display's frame.
double clamp_checked(double v, double lo, double hi) {
  if (!(hi >= lo)) fatal(kClampBounds);
  return std::fmin(std::fmax(v, lo), hi);
}

AxisConstraint traditional_window_axis(const WindowLayoutConstraints& c, bool horizontal) {
  auto clean = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  const double mn = clean(horizontal ? c.min_size.width : c.min_size.height);
  double mx = clean(horizontal ? c.max_size.width : c.max_size.height);
  const double cur = clean(horizontal ? c.current_size.width : c.current_size.height);
  if (mx > 0 && mn > mx) mx = mn;
  const bool fixed = mn > 0 && mx > 0 && std::fabs(mn - mx) <= kDoubleEpsilon;
  if (fixed) return {mx, mx, mn, false};
  if (c.is_resizable) return {std::nullopt, mx > 0 ? std::optional<double>(mx) : std::nullopt, 0.0, true};
  std::optional<double> current = cur > 0 ? std::optional<double>(cur) : std::nullopt;
  if (mx > 0) return {current, mx, mn, !(cur > 0)};
  return {current, current, mn, !(cur > 0)};
}

using AxisMemo = std::vector<std::array<std::optional<AxisConstraint>, 2>>;

// The buffer of a finished calculation, taken up by the thread's next one: a
// tree of a dozen nodes asks for over a kilobyte, a size the allocator serves
// only after sorting every small block freed since, on each pass. A
// calculation within another finds it taken and makes its own.
AxisMemo& spare_memo() {
  static thread_local AxisMemo spare;
  return spare;
}
constexpr std::size_t kSpareMemoNodes = 1024;

class FrameCalc {
 public:
  FrameCalc(const TraditionalLayoutSystem& sys, const FrameInputs& in)
      : sys_(sys), in_(in), gaps_(FrameGaps::from(in.gaps)), gapped_(gapped_screen(in.screen, gaps_)),
        memo_(std::move(spare_memo())) {
    memo_.clear();
  }
  ~FrameCalc() {
    AxisMemo& spare = spare_memo();
    if (memo_.capacity() <= kSpareMemoNodes && memo_.capacity() > spare.capacity()) spare = std::move(memo_);
  }
  FrameCalc(const FrameCalc&) = delete;
  FrameCalc& operator=(const FrameCalc&) = delete;

  const CGRect& gapped() const { return gapped_; }
  const FrameGaps& gaps() const { return gaps_; }

  void node(NodeId n, CGRect r, WindowFrames& out) const {
    const LayoutInfo& i = sys_.tree.data.info(n);
    if (i.is_fullscreen) r = in_.screen;
    else if (i.is_fullscreen_within_gaps) r = gapped_;
    if (auto w = sys_.tree.data.index.window_at(n)) {
      out.emplace_back(*w, window_frame(*w, r));
      return;
    }
    if (!sys_.tree.map.has_children(n)) return;
    if (is_stack_kind(i.kind)) stack(n, i, r, out);
    else split(n, i, r, out);
  }

  // What the subtree asks for along the axis; each level of the tree asks its
  // subtrees again, so the answers are kept for the pass.
  AxisConstraint subtree(NodeId n, bool horizontal) const {
    if (n.idx >= memo_.size()) memo_.resize(std::max<std::size_t>(sys_.tree.map.slot_count(), n.idx + 1));
    std::optional<AxisConstraint>& slot = memo_[n.idx][horizontal ? 0 : 1];
    if (!slot) slot = compute_subtree(n, horizontal);
    return *slot;
  }

 private:
  AxisConstraint compute_subtree(NodeId n, bool horizontal) const {
    if (auto w = sys_.tree.data.index.window_at(n)) {
      const WindowLayoutConstraints* c = in_.constraints_for(*w);
      return c ? traditional_window_axis(*c, horizontal) : AxisConstraint{};
    }
    const NodeMap& map = sys_.tree.map;
    if (!map.has_children(n)) return {};
    const LayoutInfo& info = sys_.tree.data.info(n);
    std::vector<AxisConstraint> kids;
    for (NodeId c = map.first_child(n); c; c = map.next_sibling(c)) {
      AxisConstraint k = subtree(c, horizontal);
      k.minimum = std::fmax(k.minimum, 0.0);
      if (k.preferred) k.preferred = std::fmax(*k.preferred, 0.0);
      if (k.maximum) k.maximum = std::fmax(*k.maximum, 0.0);
      kids.push_back(k);
    }
    bool flexible = false, all_pref = true, all_max = true;
    for (const AxisConstraint& k : kids) {
      flexible = flexible || k.flexible;
      all_pref = all_pref && k.preferred.has_value();
      all_max = all_max && k.maximum.has_value();
    }
    const bool stacked = is_stack_kind(info.kind);
    const bool along = is_horizontal_axis(info.kind) == horizontal;
    const double thickness = std::fmax(in_.stack_line_thickness, 0.0);
    const std::size_t n_kids = kids.size();
    if (n_kids == 1) {
      AxisConstraint r = kids[0];
      const double extra = stacked && !along ? thickness : 0.0;
      r.minimum += extra;
      if (r.preferred) *r.preferred += extra;
      if (r.maximum) *r.maximum += extra;
      return r;
    }
    AxisConstraint r;
    r.flexible = flexible;
    if (!stacked && along) {
      const double g = (horizontal ? gaps_.horizontal : gaps_.vertical) * double(n_kids - 1);
      double mn = 0, pref = 0, mx = 0;
      for (const AxisConstraint& k : kids) {
        mn += k.minimum;
        if (k.preferred) pref += *k.preferred;
        if (k.maximum) mx += *k.maximum;
      }
      r.minimum = mn + g;
      if (all_pref) r.preferred = pref + g;
      if (all_max) r.maximum = mx + g;
      return r;
    }
    double big_min = 0, big_pref = 0, big_max = 0, big_need = 0;
    for (const AxisConstraint& k : kids) {
      big_min = std::fmax(big_min, k.minimum);
      if (k.preferred) big_pref = std::fmax(big_pref, *k.preferred);
      if (k.maximum) big_max = std::fmax(big_max, *k.maximum);
      big_need = std::fmax(big_need, k.preferred ? *k.preferred : k.minimum);
    }
    if (!stacked) {
      r.minimum = big_min;
      if (all_pref) r.preferred = big_pref;
      if (all_max) r.maximum = big_max;
      return r;
    }
    if (along) {
      const double o = std::fmax(in_.stack_offset, 0.0) * double(n_kids - 1);
      r.minimum = o + big_need;
      if (all_max) r.maximum = o + big_max;
      return r;
    }
    r.minimum = thickness + big_min;
    if (all_pref) r.preferred = thickness + big_pref;
    if (all_max) r.maximum = thickness + big_max;
    return r;
  }

  CGRect window_frame(WindowId w, const CGRect& r) const {
    const WindowLayoutConstraints* c = in_.constraints_for(w);
    if (!c) return r;
    auto fit = [&](bool horizontal) {
      const AxisConstraint a = traditional_window_axis(*c, horizontal);
      const double extent = horizontal ? r.width : r.height;
      double s = a.preferred ? *a.preferred : extent;
      s = std::fmax(s, a.minimum);
      if (a.maximum) s = std::fmin(s, *a.maximum);
      s = std::fmin(s, extent);
      return std::fmax(s, 0.0);
    };
    return {r.x, r.y, fit(true), fit(false)};
  }

  void split(NodeId n, const LayoutInfo& info, const CGRect& r, WindowFrames& out) const {
    const NodeMap& map = sys_.tree.map;
    const bool horizontal = info.kind == LayoutKind::horizontal;
    const std::vector<NodeId> kids = map.children(n);
    const std::size_t count = kids.size();
    bool valid = true;
    float sum = 0.0f;
    for (NodeId c : kids) {
      const float w = sys_.tree.data.info(c).size;
      if (w < kWeightValidity || !std::isfinite(w)) valid = false;
      sum += w;
    }
    if (!(sum > kFloatEpsilon) || !std::isfinite(sum)) valid = false;
    const double gap = horizontal ? gaps_.horizontal : gaps_.vertical;
    double available = along_extent(r, horizontal);
    if (gap != 0) available = std::fmax(available - gap * double(count - 1), 0.0);
    std::vector<AxisRequest> requests;
    requests.reserve(count);
    for (NodeId c : kids) {
      const double weight = valid ? double(std::fmax(sys_.tree.data.info(c).size, 0.0f)) : 1.0;
      requests.push_back(AxisRequest::of(subtree(c, horizontal), weight));
    }
    const std::vector<double> extents = solve_axis(requests, available);
    double cursor = along_start(r, horizontal);
    for (std::size_t i = 0; i < count; ++i) {
      node(kids[i], child_rect(r, horizontal, cursor, extents[i]), out);
      cursor += extents[i];
      if (i + 1 < count) cursor += gap;
    }
  }

  void stack(NodeId n, const LayoutInfo& info, CGRect r, WindowFrames& out) const {
    const NodeMap& map = sys_.tree.map;
    const bool horizontal = info.kind == LayoutKind::horizontal_stack;
    const std::vector<NodeId> kids = map.children(n);
    const std::size_t count = kids.size();
    NodeId selected = sys_.tree.data.selection.selected_child(n);
    if (!selected || map.parent(selected) != n) selected = kids.front();
    const double extent = along_extent(r, horizontal);
    double step = in_.stack_offset;
    if (count > 1) {
      const AxisConstraint c = subtree(selected, horizontal);
      double need = c.preferred ? *c.preferred : c.minimum;
      need = std::fmin(std::fmax(need, 0.0), std::fmax(extent, 0.0));
      step = std::fmin(in_.stack_offset, std::fmax(extent - need, 0.0) / double(count - 1));
    }
    r = without_indicator_band(r, horizontal, in_);
    const double e = std::fmin(std::fmax(extent - step * double(count - 1), kMinStackedExtent), extent);
    const double p = along_start(r, horizontal);
    const double p_max = std::fmax(p + extent - e, p);
    for (std::size_t i = 0; i < count; ++i) {
      const double pi = clamp_checked(p + step * double(i), p, p_max);
      node(kids[i], child_rect(r, horizontal, pi, e), out);
    }
  }

  const TraditionalLayoutSystem& sys_;
  const FrameInputs& in_;
  FrameGaps gaps_;
  CGRect gapped_;
  mutable AxisMemo memo_;
};

}  // namespace

WindowFrames TraditionalLayoutSystem::calculate_subtree(NodeId node, const CGRect& r, const FrameInputs& in) const {
  FrameCalc calc(*this, in);
  WindowFrames out;
  calc.node(node, r, out);
  return out;
}

WindowFrames TraditionalLayoutSystem::calculate_layout(LayoutId layout, const FrameInputs& in) const {
  const NodeId r = root(layout);
  FrameCalc calc(*this, in);
  WindowFrames out;
  calc.node(r, calc.gapped(), out);
  return out;
}

namespace {

// The stacked containers below a node, in pre-order, with the rectangles
// their parents give them. Walks the sibling links, so a tree without stacks
// costs no allocation.
class GroupWalk {
 public:
  GroupWalk(const TraditionalLayoutSystem& sys, const FrameInputs& in, std::vector<GroupContainerInfo>& out)
      : sys_(sys), in_(in), gaps_(FrameGaps::from(in.gaps)), out_(out) {}

  const FrameGaps& gaps() const { return gaps_; }

  void node(NodeId n, const CGRect& rect) const {
    const LayoutInfo& i = sys_.tree.data.info(n);
    if (i.is_fullscreen || i.is_fullscreen_within_gaps) return;
    const NodeMap& map = sys_.tree.map;
    const std::size_t count = map.child_count(n);
    if (count == 0) return;
    if (is_stack_kind(i.kind))
      stack(n, i, rect, count);
    else
      split(n, i, rect, count);
  }

 private:
  void stack(NodeId n, const LayoutInfo& i, const CGRect& rect, std::size_t count) const {
    const NodeMap& map = sys_.tree.map;
    const bool horizontal = i.kind == LayoutKind::horizontal_stack;
    GroupContainerInfo g;
    g.node = n;
    g.container_kind = i.kind;
    g.frame = rect;
    g.total_count = count;
    const NodeId sel = sys_.tree.data.selection.selected_child(n);
    std::size_t k = 0;
    for (NodeId c = map.first_child(n); c; c = map.next_sibling(c), ++k) {
      if (c == sel) g.selected_index = k;
      if (auto w = sys_.tree.data.index.window_at(c)) g.windows.push_back(*w);
    }
    if (i.kind == LayoutKind::vertical_stack) {
      std::reverse(g.windows.begin(), g.windows.end());
      g.selected_index = count - 1 - g.selected_index;
    }
    out_.push_back(std::move(g));
    const double extent = along_extent(rect, horizontal);
    const double total_offset = in_.stack_offset * double(count - 1);
    const CGRect banded = without_indicator_band(rect, horizontal, in_);
    const double e = std::fmin(std::fmax(extent - total_offset, kMinStackedExtent), extent);
    const double p = along_start(banded, horizontal);
    const double p_max = std::fmax(p + extent - e, p);
    k = 0;
    for (NodeId c = map.first_child(n); c; c = map.next_sibling(c), ++k) {
      const LayoutInfo& ci = sys_.tree.data.info(c);
      if (ci.is_fullscreen || ci.is_fullscreen_within_gaps) continue;
      const double pk = clamp_checked(p + in_.stack_offset * double(k), p, p_max);
      node(c, child_rect(banded, horizontal, pk, e));
    }
  }

  void split(NodeId n, const LayoutInfo& i, const CGRect& rect, std::size_t count) const {
    const NodeMap& map = sys_.tree.map;
    // Only containers below hold groups: a row of windows needs no weights.
    bool any_container = false;
    for (NodeId c = map.first_child(n); c && !any_container; c = map.next_sibling(c)) any_container = map.has_children(c);
    if (!any_container) return;
    const bool horizontal = i.kind == LayoutKind::horizontal;
    const double gap = horizontal ? gaps_.horizontal : gaps_.vertical;
    double available = along_extent(rect, horizontal);
    if (gap != 0) available = std::fmax(available - gap * double(count - 1), 0.0);
    float total = 0.0f;
    bool finite = true;
    for (NodeId c = map.first_child(n); c; c = map.next_sibling(c)) {
      const float size = sys_.tree.data.info(c).size;
      total += size;
      finite = finite && std::isfinite(size);
    }
    // Weights that sum to nothing would make every rectangle below NaN (and
    // stop the program at the first stack): share equally instead, as the
    // frame calculation does.
    const bool equal = !finite || !(total > kFloatEpsilon) || !std::isfinite(total);
    if (equal) total = float(count);
    double offset = 0;
    for (NodeId c = map.first_child(n); c; c = map.next_sibling(c)) {
      const double w = equal ? 1.0 : double(sys_.tree.data.info(c).size);
      const double length = available * w / double(total);
      CGRect cr = rect;
      if (horizontal) {
        cr.x = rect.x + offset;
        cr.width = length;
      } else {
        cr.y = rect.y + offset;
        cr.height = length;
      }
      offset += available * w / double(total) + gap;
      if (map.has_children(c)) node(c, cr);  // a window holds no group
    }
  }

  const TraditionalLayoutSystem& sys_;
  const FrameInputs& in_;
  FrameGaps gaps_;
  std::vector<GroupContainerInfo>& out_;
};

}  // namespace

std::vector<GroupContainerInfo> TraditionalLayoutSystem::compute_frames(LayoutId layout, const FrameInputs& in) const {
  std::vector<GroupContainerInfo> groups;
  // Every node the walk reaches has its record here, so a system without a
  // stacked container anywhere has no group to find: one pass over the
  // records instead of the walk down the tree.
  bool any_stack = false;
  tree.data.layout.for_each([&](NodeId, const LayoutInfo& i) { any_stack = any_stack || is_stack_kind(i.kind); });
  if (!any_stack) return groups;
  const GroupWalk walk(*this, in, groups);
  walk.node(root(layout), gapped_screen(in.screen, walk.gaps()));
  return groups;
}

}  // namespace quarn_wm::layout
