#pragma once
// Parking frames for the windows of workspaces that are not shown: moved
// almost wholly off their screen with a one-point sliver left on it, at the
// corner that covers the other screens least. is_hidden recognises such a
// frame again, so a parked frame is never taken for a place the user chose.
//
//   CGRect parked = HiddenWindowPlacement::calculate(screen, frame, HiddenCorner::BottomRight, others);
//   HiddenWindowPlacement::is_hidden(screen, parked, others)   // true
#include <cstdint>
#include <span>

#include "model/ids.hpp"

namespace quarn_wm::model {

// The area the two rectangles share, 0 when they do not meet.
double overlap_area(const CGRect& a, const CGRect& b);

enum class HiddenCorner : std::uint8_t { BottomLeft, BottomRight, TopRight, TopLeft };

struct HiddenWindowPlacement {
  // The window's size at the chosen parking position; `others` are the
  // screens to keep clear (the caller leaves the screen itself out).
  static CGRect calculate(const CGRect& screen, const CGRect& window, HiddenCorner corner,
                          std::span<const CGRect> others);
  // At one of the four parking frames exactly, or at most 3 × 3 points on the screen.
  static bool is_hidden(const CGRect& screen, const CGRect& frame, std::span<const CGRect> others);
};

}  // namespace quarn_wm::model
