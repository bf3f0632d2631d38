#pragma once
// The simulated Dock's part in space switching: it watches delivered events
// for Dock-swipe gestures (type 30 with gesture kind 23 in field 110 and
// field 123 = 1), and when one that began (phase 1 in field 132) completes
// (phase 4), it moves the display under the pointer to the neighbouring user
// space. The direction is field 115, or offset 56 of the Dock-swipe block in
// field 4205 (8: left, 4: right), else the sign of the progress in field 124
// (negative: left); left is the previous space. A swipe that a tap drops
// never reaches it.
#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"

namespace velmora::platform::dock {

// Field numbers of the Dock-swipe gesture events.
namespace swipe {
inline constexpr uint32_t gestureKind = 110, direction = 115, motion = 123, progress = 124, phase = 132,
                          record = 4205;
inline constexpr int64_t dockSwipeKind = 23, horizontal = 1, left = 8, right = 4, began = 1, ended = 4;
inline constexpr size_t directionOffset = 56;
}  // namespace swipe

// -1 for a swipe to the left (the previous space), 1 to the right, 0 when the
// event does not tell.
int swipeStep(const input::Event& event);
// Called by the event system with every finished delivery and where the
// pointer is.
void observeDelivery(SimDesktop& desktop, const input::Delivery& delivery, Point pointer);

}  // namespace velmora::platform::dock
