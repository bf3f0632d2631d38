#pragma once
// Rectangles in screen points (origin top-left, y downward) and the rounding
// every layout uses: rnd rounds halves away from zero, and an extent is
// always rnd(start + length) - rnd(start) so neighbours share their edges.
#include <cmath>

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

// The screen inset by the outer gaps: the screen itself when all four are 0.
inline CGRect gapped_screen(const CGRect& screen, const FrameGaps& g) {
  if (g.top == 0 && g.left == 0 && g.bottom == 0 && g.right == 0) return screen;
  double x0 = rnd(screen.x + g.left);
  double y0 = rnd(screen.y + g.top);
  double w = rnd(screen.x + g.left + std::fmax(screen.width - g.left - g.right, 0)) - x0;
  double h = rnd(screen.y + g.top + std::fmax(screen.height - g.top - g.bottom, 0)) - y0;
  return {x0, y0, w, h};
}

}  // namespace quarn_wm::layout
