#pragma once
// The stack line's published indicator rectangles under the names the
// stack line and the process start-up use. The list itself is the one the
// input actor's event tap reads (ui/overlay_events.hpp): immutable, replaced
// whole through an atomic shared pointer, read without waiting.
#include <memory>

#include "ui/overlay_events.hpp"

namespace quarn_wm::ui::stack_line {

using SharedHitRects = SharedIndicators;

// A handle to a new, empty list; its copies share it.
inline SharedHitRects new_shared_hit_rects() { return std::make_shared<IndicatorSnapshot>(); }

}  // namespace quarn_wm::ui::stack_line
