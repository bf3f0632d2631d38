#pragma once
// The drag tests' small world: two tiled neighbours A | B on space 7 and the
// dragged window D to their right, with edge zones a quarter deep.
//
//   A (0,0 100x100)  B (100,0 100x100)  ...  D (300,0 100x100)
#include <optional>

#include "actor/drag/drag_actor.hpp"
#include "model_test_support.hpp"

namespace drag_test {

using namespace quarn_wm::actor::drag;
using model_test::space;
using model_test::win;
using Kind = WindowDropAction::Kind;

inline constexpr double kFraction = 0.25;
inline const WindowId kA = win(1, 1);
inline const WindowId kB = win(2, 1);
inline const WindowId kD = win(9, 1);
inline const CGRect kFrameA{0, 0, 100, 100};
inline const CGRect kFrameB{100, 0, 100, 100};
inline const CGRect kFrameD{300, 0, 100, 100};

inline DragScene scene_ab() { return DragScene{{{kA, space(7), kFrameA}, {kB, space(7), kFrameB}}, {}, std::nullopt}; }

inline DropIntent intent(WindowId w, const CGRect& frame, DropZone zone, WindowDropAction action) {
  return DropIntent{w, space(7), frame, zone, action};
}

// D as a tiled window on space 7, not moved yet.
inline DragCandidate candidate_d(CGRect current = kFrameD, bool tiled = true) {
  return DragCandidate{space(7), space(7), kD, kFrameD, current, tiled};
}

}  // namespace drag_test
