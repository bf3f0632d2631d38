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

// The indicator band of the stack line, taken across a stack's direction;
// `band` is the layout's fitted thickness, and a stack gives it no more than
// leaves its windows a cell's room across.
CGRect without_indicator_band(CGRect r, bool horizontal_stack, double band, const FrameInputs& in) {
  const double t = within_room(band, horizontal_stack ? r.height : r.width);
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

// What the gaps, bands and stack offsets take on the most crowded lines
// across the subtree (each taken as at least 0); its cells are counted by
// cells_on_line.
Reserved reserved_in(const TraditionalLayoutSystem& sys, NodeId n, const FrameGaps& g, double band, double offset) {
  const NodeMap& map = sys.tree.map;
  Reserved r;
  if (!map.has_children(n) || sys.tree.data.index.window_at(n)) return r;
  const LayoutKind kind = sys.tree.data.info(n).kind;
  std::size_t count = 0;
  for (NodeId c = map.first_child(n); c; c = map.next_sibling(c), ++count) {
    const Reserved k = reserved_in(sys, c, g, band, offset);
    // A row adds up what its children take across, a column what they take
    // down; anywhere else the children lie side by side on no line.
    auto add = [](bool sum, double& to, double v) { to = sum ? to + v : std::fmax(to, v); };
    const bool row = kind == LayoutKind::horizontal, column = kind == LayoutKind::vertical;
    add(row, r.gaps_across, k.gaps_across);
    add(row, r.bands_across, k.bands_across);
    add(row, r.offsets_across, k.offsets_across);
    add(column, r.gaps_down, k.gaps_down);
    add(column, r.bands_down, k.bands_down);
    add(column, r.offsets_down, k.offsets_down);
  }
  if (kind == LayoutKind::horizontal) r.gaps_across += std::fmax(g.horizontal, 0.0) * double(count - 1);
  if (kind == LayoutKind::vertical) r.gaps_down += std::fmax(g.vertical, 0.0) * double(count - 1);
  if (kind == LayoutKind::horizontal_stack) {
    r.bands_down += band;
    r.offsets_across += offset * double(count - 1);
  }
  if (kind == LayoutKind::vertical_stack) {
    r.bands_across += band;
    r.offsets_down += offset * double(count - 1);
  }
  return r;
}

// The most cells on one line across the subtree of `n`, horizontally or
// vertically: a row adds up its children's across, a column down.
double cells_on_line(const TraditionalLayoutSystem& sys, NodeId n, bool horizontal) {
  const NodeMap& map = sys.tree.map;
  if (!map.has_children(n) || sys.tree.data.index.window_at(n)) return 1;
  const bool sum = sys.tree.data.info(n).kind == (horizontal ? LayoutKind::horizontal : LayoutKind::vertical);
  double cells = 0;
  for (NodeId c = map.first_child(n); c; c = map.next_sibling(c)) {
    const double k = cells_on_line(sys, c, horizontal);
    cells = sum ? cells + k : std::fmax(cells, k);
  }
  return cells;
}

// The gaps, the band thickness and the stacks' offset (as their parents
// count it) with which the subtree of `top` is laid out in `area`: narrowed
// where, on some line across it, they would leave the cells less than their
// room. A stack's own steps shrink to fit it anyway.
struct Spacing {
  FrameGaps gaps;
  double band = 0, offset = 0;
  // What each cell of a split keeps at least, once the gaps, bands, offsets
  // or the outer gaps around `area` were narrowed; 0 otherwise.
  double least_width = 0, least_height = 0;
};
Spacing spacing_for(const TraditionalLayoutSystem& sys, NodeId top, const FrameInputs& in, const CGRect& area) {
  Spacing s{FrameGaps::from(in.gaps), std::fmax(in.stack_line_thickness, 0.0), std::fmax(in.stack_offset, 0.0)};
  const FrameGaps outer = fitted_outer(in.screen, s.gaps);
  const bool narrow_x = outer.left != s.gaps.left || outer.right != s.gaps.right;
  const bool narrow_y = outer.top != s.gaps.top || outer.bottom != s.gaps.bottom;
  if (!(s.gaps.horizontal > 0) && !(s.gaps.vertical > 0) && !(s.band > 0) && !(s.offset > 0) && !narrow_x && !narrow_y)
    return s;
  Reserved r = reserved_in(sys, top, s.gaps, s.band, s.offset);
  r.cells_across = cells_on_line(sys, top, true);
  r.cells_down = cells_on_line(sys, top, false);
  const FittedReserve f = fit_reserve(s.gaps, s.band, s.offset, r, area);
  s.gaps.horizontal = f.horizontal;
  s.gaps.vertical = f.vertical;
  s.band = f.band;
  s.offset = f.offset;
  s.least_width = f.least_width;
  s.least_height = f.least_height;
  // Outer gaps that gave way leave an area where what fits a screen may not.
  if (narrow_x && !(s.least_width > 0))
    s.least_width = kept_for_cells(area.width, r.cells_across) / std::fmax(r.cells_across, 1.0);
  if (narrow_y && !(s.least_height > 0))
    s.least_height = kept_for_cells(area.height, r.cells_down) / std::fmax(r.cells_down, 1.0);
  return s;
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
  // Lays out the subtree of `top` in `area`, or in the gapped screen.
  FrameCalc(const TraditionalLayoutSystem& sys, const FrameInputs& in, NodeId top, std::optional<CGRect> area = {})
      : sys_(sys), in_(in), gapped_(gapped_screen(in.screen, FrameGaps::from(in.gaps))), area_(area.value_or(gapped_)),
        spacing_(spacing_for(sys, top, in, area_)), memo_(std::move(spare_memo())) {
    memo_.clear();
  }
  ~FrameCalc() {
    AxisMemo& spare = spare_memo();
    if (memo_.capacity() <= kSpareMemoNodes && memo_.capacity() > spare.capacity()) spare = std::move(memo_);
  }
  FrameCalc(const FrameCalc&) = delete;
  FrameCalc& operator=(const FrameCalc&) = delete;

  const CGRect& area() const { return area_; }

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
    const double thickness = spacing_.band;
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
      const double g = (horizontal ? spacing_.gaps.horizontal : spacing_.gaps.vertical) * double(n_kids - 1);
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
      const double o = spacing_.offset * double(n_kids - 1);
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
    // Once gaps, bands or offsets were narrowed, every child asks for some
    // room, as many cells' worth as it holds on its most crowded line, and
    // the gap leaves the children that much: children whose containers ask
    // for more than there is then share it in proportion, and none is left
    // with nothing.
    const double least = horizontal ? spacing_.least_width : spacing_.least_height;
    std::vector<double> least_of(count, 0.0);
    double least_sum = 0;
    if (least > 0)
      for (std::size_t i = 0; i < count; ++i) least_sum += least_of[i] = least * cells_on_line(sys_, kids[i], horizontal);
    double gap = fitted_gap(horizontal ? spacing_.gaps.horizontal : spacing_.gaps.vertical,
                            along_extent(r, horizontal), count);
    if (least > 0 && count > 1 && gap > 0)
      gap = std::fmin(gap, std::fmax(along_extent(r, horizontal) - least_sum, 0.0) / double(count - 1));
    double available = along_extent(r, horizontal);
    if (gap != 0) available = std::fmax(available - gap * double(count - 1), 0.0);
    std::vector<AxisRequest> requests;
    requests.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double weight = valid ? double(std::fmax(sys_.tree.data.info(kids[i]).size, 0.0f)) : 1.0;
      requests.push_back(AxisRequest::of(subtree(kids[i], horizontal), weight));
      requests.back().minimum = std::fmax(requests.back().minimum, least_of[i]);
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
    r = without_indicator_band(r, horizontal, spacing_.band, in_);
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
  CGRect gapped_;
  CGRect area_;
  Spacing spacing_;
  mutable AxisMemo memo_;
};

}  // namespace

WindowFrames TraditionalLayoutSystem::calculate_subtree(NodeId node, const CGRect& r, const FrameInputs& in) const {
  FrameCalc calc(*this, in, node, r);
  WindowFrames out;
  calc.node(node, r, out);
  return out;
}

WindowFrames TraditionalLayoutSystem::calculate_layout(LayoutId layout, const FrameInputs& in) const {
  const NodeId r = root(layout);
  FrameCalc calc(*this, in, r);
  WindowFrames out;
  calc.node(r, calc.area(), out);
  return out;
}

namespace {

// The stacked containers below a node, in pre-order, with the rectangles
// their parents give them. Walks the sibling links, so a tree without stacks
// costs no allocation.
class GroupWalk {
 public:
  GroupWalk(const TraditionalLayoutSystem& sys, const FrameInputs& in, NodeId top, const CGRect& area,
            std::vector<GroupContainerInfo>& out)
      : sys_(sys), in_(in), spacing_(spacing_for(sys, top, in, area)), out_(out) {}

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
    const CGRect banded = without_indicator_band(rect, horizontal, spacing_.band, in_);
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
    const double gap = fitted_gap(horizontal ? spacing_.gaps.horizontal : spacing_.gaps.vertical,
                                  along_extent(rect, horizontal), count);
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
  Spacing spacing_;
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
  const NodeId top = root(layout);
  const CGRect area = gapped_screen(in.screen, FrameGaps::from(in.gaps));
  const GroupWalk walk(*this, in, top, area, groups);
  walk.node(top, area);
  return groups;
}

}  // namespace quarn_wm::layout
