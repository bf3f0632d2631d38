#pragma once
// Marks a view and every view above it as needing layout, so a change deep in
// a replica reaches the pods and islands that measure it; and the slop rule
// of items that report hovering.
#include "cards/chip_hover_card.hpp"
#include "platform/ui/view.hpp"

namespace velmora::bar {

inline void invalidatePresentationLayout(ui::View& view) {
  for (ui::View* v = &view; v; v = v->superview()) v->setNeedsLayout();
}

// Whether a pointer leaving `view` is still within its bounds grown by
// `slop` on every side: an exit that close still counts as hovering.
inline bool retainsCursor(const ui::View& view, const ui::Event& exit, double slop = ChipHoverCardSpec::edgeSlop) {
  return view.bounds().insetBy(-slop, -slop).contains(view.convertPointFrom(exit.locationInWindow, nullptr));
}

}  // namespace velmora::bar
