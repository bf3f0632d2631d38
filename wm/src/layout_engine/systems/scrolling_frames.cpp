// The scrolling layout's frames: column widths from ratios, settings and
// size constraints, the strip placed by the scroll offset and the pending
// requests, off-screen columns parked just outside the screen, and column
// heights shared by weights. Also scrolling, centring, snapping and resizing.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "layout_engine/fatal.hpp"
#include "layout_engine/systems/scrolling.hpp"

namespace quarn_wm::layout {

namespace {

constexpr double kMinColumnRatio = 0.05;
constexpr double kMinWeight = 0.001;
constexpr double kMinHeightShare = 0.05;
constexpr double kMaxHeightShare = 0.95;
constexpr double kWeightScale = 10000.0;

// The bounds are the configuration's: Config::validate refuses a change or a
// reload, and config::keep_safe_values puts back at the start, any ratio
// outside [0, 1] or nan and a minimum above the maximum, overrides per
// display included. Anything else here is a bug.
double clamp_ratio_checked(double v, double lo, double hi) {
  if (!(lo <= hi)) fatal(fmt::format("scrolling width ratio bounds out of order: min {} max {}", lo, hi));
  return std::clamp(v, lo, hi);
}

bool fixed_extent(double mn, double mx) { return mn > 0 && mx > 0 && std::fabs(mn - mx) <= kDoubleEpsilon; }

struct Axis {
  double current = 0, min = 0, max = 0;
};

// One axis of a window's constraints, read the way every layout reads them.
Axis axis_of(const WindowLayoutConstraints& c, bool width) {
  Axis a{sanitize_extent(width ? c.current_size.width : c.current_size.height),
         sanitize_extent(width ? c.min_size.width : c.min_size.height),
         sanitize_extent(width ? c.max_size.width : c.max_size.height)};
  if (a.max > 0 && a.max < a.min) a.max = a.min;
  return a;
}

AxisRequest height_request(const WindowLayoutConstraints* c, double weight) {
  if (!c) return AxisRequest{std::nullopt, std::nullopt, 0, std::max(weight, kMinWeight), true};
  const Axis a = axis_of(*c, false);
  if (fixed_extent(a.min, a.max)) return AxisRequest{a.max, a.max, a.min, std::max(weight - a.min, kMinWeight), false};
  AxisRequest r;
  if (a.current > 0 && !c->is_resizable) r.preferred = a.current;
  if (a.max > 0) r.maximum = a.max;
  r.minimum = a.min;
  r.flexible = a.current <= 0 || c->is_resizable;
  r.weight = std::max(weight - a.min, kMinWeight);
  return r;
}

// A window's extent inside its cell along one axis.
double extent_in_cell(const Axis& a, bool resizable, double e) {
  double p;
  if (fixed_extent(a.min, a.max)) p = a.max;
  else if (resizable) p = e;
  else p = a.current > 0 ? a.current : e;
  double size = std::max(p, a.min);
  if (a.max > 0) size = std::min(size, a.max);
  return std::max(std::min(size, e), 0.0);
}

// The gaps of a layout inside its usable rectangle `u`: the gap between
// columns narrowed where it would leave the narrowest column the ratio
// bounds allow (a column of ratio r spans r (width + gap), its gap included)
// less than a cell's room of its span.
FrameGaps fitted_column_gaps(FrameGaps g, const CGRect& u, double min_ratio) {
  const double r = std::fmax(min_ratio, kMinColumnRatio), w = std::fmax(u.width, 0.0);
  if (!(g.horizontal > 0) || r >= 1) return g;
  // The column keeps half its span up to this gap, and kLeastCellExtent up to
  // the second; the larger one is the widest gap that leaves it its room.
  const double half_span = r * w / (2 - r), least = (r * w - kLeastCellExtent) / (1 - r);
  g.horizontal = std::fmin(g.horizontal, std::fmax(half_span, least));
  return g;
}

}  // namespace

double ScrollingLayoutSystem::bounded_ratio(double r) const {
  return std::max(clamp_ratio_checked(r, settings.min_column_width_ratio, settings.max_column_width_ratio), kMinColumnRatio);
}

double ScrollingLayoutSystem::base_ratio(const ScrollingLayoutState& s) const {
  return bounded_ratio(s.column_width_ratio);
}

WindowFrames ScrollingLayoutSystem::calculate_layout(LayoutId layout, const FrameInputs& in) const {
  const ScrollingLayoutState* sp = layouts.get(layout);
  if (!sp) return {};
  const ScrollingLayoutState& s = *sp;
  const CGRect& S = in.screen;
  const CGRect U = gapped_screen(S, FrameGaps::from(in.gaps));
  const FrameGaps gaps = fitted_column_gaps(FrameGaps::from(in.gaps), U, settings.min_column_width_ratio);
  const double H = gaps.horizontal, V = gaps.vertical;
  const double C = U.width + H;
  const double base = base_ratio(s);
  const bool has_table = in.constraints && !in.constraints->empty();
  const std::size_t n_cols = s.columns.size();

  // Widths.
  std::vector<double> widths(n_cols);
  std::map<std::uint64_t, double> resolved;
  for (std::size_t i = 0; i < n_cols; ++i) {
    const ScrollingColumn& col = s.columns[i];
    double r;
    const WindowLayoutConstraints* only = col.windows.size() == 1 ? in.constraints_for(col.windows.front()) : nullptr;
    const double current = only ? only->current_size.width : 0;
    if (settings.preserve_window_sizes && !col.width_overridden && only && std::isfinite(current) && current > 0)
      r = bounded_ratio((current + H) / C);
    else if (n_cols == 1 && !col.width_overridden) r = 1.0;
    else r = bounded_ratio(base + col.width_offset);
    double w = std::max(C * r - H, 1.0);
    if (has_table) {
      double lower = 1.0;
      std::optional<double> upper;
      for (WindowId win : col.windows) {
        const WindowLayoutConstraints* c = in.constraints_for(win);
        if (!c) continue;
        const Axis a = axis_of(*c, true);
        lower = std::max(lower, a.min);
        if (fixed_extent(a.min, a.max)) lower = std::max(lower, a.max);
        else if (!c->is_resizable && a.current > 0) lower = std::max(lower, a.current);
        if (a.max > 0) upper = upper ? std::min(*upper, a.max) : a.max;
      }
      w = std::max(w, lower);
      if (upper) w = std::max(std::min(w, *upper), lower);
    }
    w = std::min(w, std::max(U.width, 1.0));
    widths[i] = w;
    resolved[col.key()] = U.width > 0 ? std::max((H + w) / C, 0.0) : 0.0;
  }
  s.resolved_ratios.replace(std::move(resolved));

  std::vector<double> starts(n_cols, 0.0);
  for (std::size_t i = 1; i < n_cols; ++i) starts[i] = starts[i - 1] + widths[i - 1] + H;
  const double last_start = n_cols ? starts.back() : 0.0;

  // The selected column and where its left edge goes.
  const auto at = s.selected_position();
  const std::size_t sel = at ? at->first : 0;
  const double ws = n_cols ? widths[sel] : std::max((U.width + H) * base - H, 1.0);
  s.last_viewport_width = U.width;
  s.last_column_gap = H;
  s.last_selected_span = ws + H;

  const bool override_set = s.center_override_window.has_value();
  const bool anchored_free =
      settings.focus_navigation_style == ScrollingFocusNavigationStyle::anchored && !override_set && n_cols >= 2;
  const bool first = sel == 0, last = n_cols > 0 && sel + 1 == n_cols;
  double T = U.x;
  if (niri() && !override_set) {
    T = U.x;
  } else {
    switch (settings.alignment) {
      case ScrollingAlignment::left:
        T = anchored_free && last ? U.x + U.width - ws : U.x;
        break;
      case ScrollingAlignment::center:
        if (anchored_free && first) T = U.x;
        else if (anchored_free && last) T = U.x + U.width - ws;
        else T = U.x + (U.width - ws) / 2;
        break;
      case ScrollingAlignment::right:
        T = anchored_free && first ? U.x : U.x + U.width - ws;
        break;
    }
  }
  s.alignment_shift = T - (U.x + (U.width - ws) / 2);

  // Requests.
  const double sel_start = n_cols ? starts[sel] : 0.0;
  if (s.center_pending) s.scroll_offset = at ? sel_start + s.alignment_shift : 0.0;
  else if (s.align_pending) s.scroll_offset = at ? sel_start : 0.0;
  s.center_pending = false;
  s.align_pending = false;
  const RevealHint hint = std::exchange(s.reveal_hint, RevealHint::none);
  if (hint != RevealHint::none && at) {
    const double L = T + sel_start - s.scroll_offset;
    const double R = L + ws;
    const double Ur = U.x + U.width;
    if (hint == RevealHint::right) {
      if (R > Ur) s.scroll_offset = T + sel_start + ws - Ur;
      else if (L < U.x) s.scroll_offset = T + sel_start - U.x;
    } else {
      if (L < U.x) s.scroll_offset = T + sel_start - U.x;
      else if (R > Ur) s.scroll_offset = T + sel_start + ws - Ur;
    }
  }
  if (override_set) s.scroll_offset = std::clamp(s.scroll_offset, s.alignment_shift, last_start + s.alignment_shift);
  else s.scroll_offset = std::clamp(s.scroll_offset, 0.0, last_start);

  // Frames.
  WindowFrames out;
  for (std::size_t i = 0; i < n_cols; ++i) {
    const ScrollingColumn& col = s.columns[i];
    const double w = widths[i];
    double x = T + starts[i] - s.scroll_offset;
    if (x + w <= U.x) x = S.x - w;
    else if (x >= U.x + U.width) x = S.x + S.width;

    const std::size_t n = col.windows.size();
    // The gap between the windows of a column leaves them their room.
    const double Vc = fitted_gap(V, U.height, n);
    const double available = std::max(U.height - double(n ? n - 1 : 0) * Vc, 0.0);
    std::vector<AxisRequest> requests;
    requests.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
      const double hw = j < col.height_weights.size() ? col.height_weights[j] : 1.0;
      requests.push_back(height_request(has_table ? in.constraints_for(col.windows[j]) : nullptr, hw));
    }
    const std::vector<double> heights = solve_axis(requests, available);

    double y = U.y;
    for (std::size_t j = 0; j < n; ++j) {
      const WindowId win = col.windows[j];
      const double h = std::max(heights[j], 0.0);
      if (s.fullscreen.contains(win)) {
        out.emplace_back(win, S);
      } else if (s.fullscreen_within_gaps.contains(win)) {
        out.emplace_back(win, U);
      } else {
        CGRect cell{rnd(x), rnd(y), rnd(w), rnd(h)};
        if (const WindowLayoutConstraints* c = has_table ? in.constraints_for(win) : nullptr) {
          cell.width = extent_in_cell(axis_of(*c, true), c->is_resizable, cell.width);
          cell.height = extent_in_cell(axis_of(*c, false), c->is_resizable, cell.height);
        }
        out.emplace_back(win, cell);
      }
      y += h;
      if (j + 1 < n) y += Vc;
    }
  }
  return out;
}

ScrollingLayoutSystem::Metrics ScrollingLayoutSystem::column_metrics(LayoutId layout, double width, double gap,
                                                                     double min, double max) const {
  Metrics m;
  const ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return m;
  const double base = std::max(clamp_ratio_checked(s->column_width_ratio, min, max), kMinColumnRatio);
  double sum = 0;
  for (const ScrollingColumn& col : s->columns) {
    m.starts.push_back(sum);
    const std::optional<double> stored = s->resolved_ratios.get(col.key());
    const double ratio = stored ? *stored : std::max(clamp_ratio_checked(base + col.width_offset, min, max), kMinColumnRatio);
    const double w = std::max((width + gap) * ratio - gap, 1.0);
    m.widths.push_back(w);
    sum += gap + w;
  }
  return m;
}

namespace {
struct StripBounds {
  double lower, upper;
};
StripBounds strip_bounds(const ScrollingLayoutState& s, const ScrollingLayoutSystem::Metrics& m) {
  const double shift = s.center_override_window ? s.alignment_shift : 0.0;
  return {shift, m.starts.back() + shift};
}
}  // namespace

std::optional<StripEnd> ScrollingLayoutSystem::scroll_by_delta(LayoutId layout, double delta) {
  ScrollingLayoutState* s = layouts.get(layout);
  // A delta that is not a number would leave the strip nowhere.
  if (!s || !std::isfinite(delta) || !(s->last_viewport_width > 0) || s->columns.empty()) return std::nullopt;
  const Metrics m = column_metrics(layout, s->last_viewport_width, s->last_column_gap,
                                   settings.min_column_width_ratio, settings.max_column_width_ratio);
  const auto at = s->selected_position();
  const double span = m.widths[at ? at->first : 0] + s->last_column_gap;
  if (span <= 0) return std::nullopt;
  const auto [lower, upper] = strip_bounds(*s, m);
  const double raw = s->scroll_offset + delta * span;
  s->scroll_offset = std::clamp(raw, lower, upper);
  const double threshold = settings.gestures.workspace_switch_threshold;
  if (delta < 0 && raw < lower) {
    const double o = (lower - raw) / span + s->gesture_overscroll;
    if (o < threshold) {
      s->gesture_overscroll = o;
      return std::nullopt;
    }
    s->gesture_overscroll = 0;
    return StripEnd::start;
  }
  if (delta > 0 && raw > upper) {
    const double o = (raw - upper) / span + s->gesture_overscroll;
    if (o >= threshold) {
      s->gesture_overscroll = 0;
      return StripEnd::end;
    }
    s->gesture_overscroll = o;
    return std::nullopt;
  }
  s->gesture_overscroll = 0;
  return std::nullopt;
}

void ScrollingLayoutSystem::center_selected_column(LayoutId layout) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s || !s->selected_position()) return;
  if (s->center_override_window == s->selected) {
    s->center_override_window.reset();
    s->center_pending = false;
    s->align_pending = true;
  } else {
    s->center_override_window = s->selected;
    s->center_pending = true;
    s->align_pending = false;
  }
  s->reveal_hint = RevealHint::none;
}

std::optional<WindowId> ScrollingLayoutSystem::snap_to_nearest_column(LayoutId layout) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s || !(s->last_viewport_width > 0) || s->columns.empty()) return std::nullopt;
  const Metrics m = column_metrics(layout, s->last_viewport_width, s->last_column_gap,
                                   settings.min_column_width_ratio, settings.max_column_width_ratio);
  const auto [lower, upper] = strip_bounds(*s, m);
  const double t = s->scroll_offset - lower;
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < m.starts.size(); ++i)
    if (std::fabs(m.starts[i] - t) < std::fabs(m.starts[nearest] - t)) nearest = i;
  s->scroll_offset = std::clamp(lower + m.starts[nearest], lower, upper);
  const auto at = s->selected_position();
  const std::size_t row = at ? at->second : 0;
  const auto& ws = s->columns[nearest].windows;
  s->selected = ws[std::min(row, ws.size() - 1)];
  s->center_override_window.reset();
  s->center_pending = false;
  s->align_pending = false;
  s->reveal_hint = RevealHint::none;
  return s->selected;
}

void ScrollingLayoutSystem::resize_selection_by(LayoutId layout, ResizeOrientation orientation, double amount) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return;
  const auto at = s->selected_position();
  if (!at) {
    if (orientation != ResizeOrientation::vertical) s->column_width_ratio = bounded_ratio(s->column_width_ratio + amount);
    return;
  }
  const auto [c, r] = *at;
  ScrollingColumn& col = s->columns[c];
  const bool heights = orientation == ResizeOrientation::vertical ||
                       (orientation == ResizeOrientation::smart && col.windows.size() >= 2);
  if (heights) {
    if (col.windows.size() < 2) return;
    col.normalize_weights();
    double total = 0;
    for (double w : col.height_weights) total += w;
    if (total <= kDoubleEpsilon) return;
    const double own = col.height_weights[r];
    const double f = std::clamp(own / total + amount, kMinHeightShare, kMaxHeightShare);
    const double t2 = std::max(total, kWeightScale);
    const double rest = std::max(total - own, kDoubleEpsilon);
    for (std::size_t j = 0; j < col.height_weights.size(); ++j)
      col.height_weights[j] = j == r ? t2 * f : t2 * (1 - f) * col.height_weights[j] / rest;
    return;
  }
  double q;
  if (s->last_viewport_width > 0 && s->last_selected_span > s->last_column_gap)
    q = s->last_selected_span / (s->last_viewport_width + s->last_column_gap);
  else
    q = s->column_width_ratio + col.width_offset;
  col.width_offset = bounded_ratio(q + amount) - s->column_width_ratio;
  col.width_overridden = true;
  style_refocus(*s);
}

void ScrollingLayoutSystem::on_window_resized(LayoutId layout, WindowId window, const CGRect&,
                                              const CGRect& new_frame, const CGRect& screen,
                                              const GapSettings& gap_settings) {
  ScrollingLayoutState* s = layouts.get(layout);
  if (!s) return;
  const CGRect U = gapped_screen(screen, FrameGaps::from(gap_settings));
  if (U.width <= 0) return;
  const FrameGaps gaps = fitted_column_gaps(FrameGaps::from(gap_settings), U, settings.min_column_width_ratio);
  const auto at = s->find(window);
  if (!at) return;
  const auto [c, r] = *at;
  ScrollingColumn& col = s->columns[c];
  const double H = gaps.horizontal, V = gaps.vertical;
  col.width_offset = bounded_ratio((new_frame.width + H) / (U.width + H)) - s->column_width_ratio;
  col.width_overridden = true;
  const std::size_t n = col.windows.size();
  if (n >= 2 && U.height > 0) {
    col.normalize_weights();
    const double available = std::max(U.height - double(n - 1) * fitted_gap(V, U.height, n), 0.0);
    if (available > 0) {
      const double v = std::max(new_frame.height, 1.0);
      const double rest = std::max(available - v, 1.0);
      double others = 0;
      for (std::size_t j = 0; j < n; ++j)
        if (j != r) others += col.height_weights[j];
      for (std::size_t j = 0; j < n; ++j) {
        if (j == r) continue;
        col.height_weights[j] = others > 0 ? rest * col.height_weights[j] / others : rest / double(std::max<std::size_t>(n - 1, 1));
      }
      col.height_weights[r] = v;
    }
  }
  if (s->selected == window) style_refocus(*s);
}

}  // namespace quarn_wm::layout
