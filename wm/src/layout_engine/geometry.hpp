#pragma once
// Rectangles in screen points (origin top-left, y downward) and the rounding
// every layout uses: rnd rounds halves away from zero, and an extent is
// always rnd(start + length) - rnd(start) so neighbours share their edges.
#include <cmath>
#include <cstddef>

#include "common/gap_settings.hpp"
#include "platform/desktop_types.hpp"

namespace quarn_wm::layout {

using CGRect = velmora::platform::Rect;

inline double rnd(double v) { return std::round(v); }

inline constexpr double kDoubleEpsilon = 2.220446049250313e-16;  // 2^-52
inline constexpr float kFloatEpsilon = 1.1920929e-7f;             // 2^-23

// The gaps as the frame calculations use them. A gap that is not finite
// (validation lets nan and infinities through) counts as 0, so one bad value
// in the configuration cannot make every frame NaN.
struct FrameGaps {
  double top = 0, left = 0, bottom = 0, right = 0;
  double horizontal = 0, vertical = 0;

  static FrameGaps from(const GapSettings& g) {
    auto f = [](double v) { return std::isfinite(v) ? v : 0.0; };
    return {f(g.outer.top), f(g.outer.left), f(g.outer.bottom), f(g.outer.right), f(g.inner.horizontal),
            f(g.inner.vertical)};
  }
};

// How much of a line the gaps across it (and the stack line's band across a
// stack) may take. A configuration accepts gaps of any width, thousands of
// points included; they are kept as given while the windows on the line keep
// at least half of it, or kLeastCellExtent each where that is less. Beyond,
// they give way, so that the windows keep that much room between them
// instead of being pushed past the screen's edge or shrunk to nothing.
inline constexpr double kLeastCellExtent = 400.0;

// What the windows of `cells` cells keep of `extent` whatever the gaps.
inline double kept_for_cells(double extent, double cells = 1) {
  return std::fmin(std::fmax(extent, 0.0) * 0.5, kLeastCellExtent * std::fmax(cells, 1.0));
}

// What of `extent` may go to gaps and bands between `cells` cells.
inline double room_for_reserve(double extent, double cells = 1) {
  return std::fmax(extent, 0.0) - kept_for_cells(extent, cells);
}

// `reserved` points of an extent, cut down to the room it may take.
inline double within_room(double reserved, double extent, double cells = 1) {
  return std::fmin(reserved, room_for_reserve(extent, cells));
}

// One gap between `cells` cells along `extent`, narrowed so that the cells
// keep their room.
inline double fitted_gap(double gap, double extent, std::size_t cells) {
  if (cells < 2 || !(gap > 0)) return gap;
  const double gaps = double(cells - 1);
  return within_room(gap * gaps, extent, double(cells)) / gaps;
}

// The two outer gaps of one axis, narrowed in proportion where they would
// leave the screen's extent less than a cell's room.
inline void fit_outer_pair(double& a, double& b, double extent) {
  const double sum = std::fmax(a, 0.0) + std::fmax(b, 0.0);
  const double kept = within_room(sum, extent);
  if (!(sum > kept)) return;
  const double f = kept / sum;
  if (a > 0) a *= f;
  if (b > 0) b *= f;
}

// The gaps with the outer ones narrowed where they would leave the screen
// less than a cell's room.
inline FrameGaps fitted_outer(const CGRect& screen, FrameGaps g) {
  fit_outer_pair(g.left, g.right, screen.width);
  fit_outer_pair(g.top, g.bottom, screen.height);
  return g;
}

// The screen inset by the outer gaps: the screen itself when all four are 0.
// Outer gaps that would leave less than a cell's room are narrowed first.
inline CGRect gapped_screen(const CGRect& screen, FrameGaps g) {
  if (g.top == 0 && g.left == 0 && g.bottom == 0 && g.right == 0) return screen;
  g = fitted_outer(screen, g);
  double x0 = rnd(screen.x + g.left);
  double y0 = rnd(screen.y + g.top);
  double w = rnd(screen.x + g.left + std::fmax(screen.width - g.left - g.right, 0)) - x0;
  double h = rnd(screen.y + g.top + std::fmax(screen.height - g.top - g.bottom, 0)) - y0;
  return {x0, y0, w, h};
}

// What the inner gaps, the stack line's bands and the stack offsets take on
// the most crowded line across a layout, horizontally (`across`) and
// vertically (`down`), each kind apart, and the most cells on one line.
struct Reserved {
  double gaps_across = 0, gaps_down = 0;
  double bands_across = 0, bands_down = 0;
  double offsets_across = 0, offsets_down = 0;
  double cells_across = 1, cells_down = 1;
};

// What a layout uses inside `area` (its gapped screen): the inner gaps, the
// band thickness, and the stack offset as the stacks count it in what they
// ask of their parents. All as given while, on every line across the
// layout, they together leave the cells of the most crowded line their room.
// Otherwise the bands are narrowed first to the room there is, then the
// gaps to what the bands leave of it, then the offsets to what is left after
// both; and on an axis where anything was narrowed, each cell asks for an
// equal part of what the cells keep (`least_width`, `least_height`), so that
// no container holding gaps, bands or stacks takes all the room of its
// neighbours, nor its own windows', for them.
struct FittedReserve {
  double horizontal = 0, vertical = 0, band = 0, offset = 0;
  double least_width = 0, least_height = 0;
};
inline FittedReserve fit_reserve(const FrameGaps& g, double band, double offset, const Reserved& r,
                                 const CGRect& area) {
  auto factor = [](double reserved, double room) {
    return reserved > 0 && reserved > room ? std::fmax(room, 0.0) / reserved : 1.0;
  };
  const double width = std::fmax(area.width, 0.0), height = std::fmax(area.height, 0.0);
  double room_x = room_for_reserve(width, r.cells_across), room_y = room_for_reserve(height, r.cells_down);
  const double fb = std::fmin(factor(r.bands_across, room_x), factor(r.bands_down, room_y));
  room_x -= r.bands_across * fb;
  room_y -= r.bands_down * fb;
  const double fx = factor(r.gaps_across, room_x), fy = factor(r.gaps_down, room_y);
  room_x -= r.gaps_across * fx;
  room_y -= r.gaps_down * fy;
  const double fo = std::fmin(factor(r.offsets_across, room_x), factor(r.offsets_down, room_y));
  FittedReserve out{g.horizontal * fx, g.vertical * fy, band * fb, offset * fo};
  if (fx < 1 || (fb < 1 && r.bands_across > 0) || (fo < 1 && r.offsets_across > 0))
    out.least_width = kept_for_cells(width, r.cells_across) / std::fmax(r.cells_across, 1.0);
  if (fy < 1 || (fb < 1 && r.bands_down > 0) || (fo < 1 && r.offsets_down > 0))
    out.least_height = kept_for_cells(height, r.cells_down) / std::fmax(r.cells_down, 1.0);
  return out;
}

}  // namespace quarn_wm::layout
