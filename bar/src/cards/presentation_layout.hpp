#pragma once
// Marks a view and every view above it as needing layout, so a change deep in
// a replica reaches the pods and islands that measure it.
#include "platform/ui/view.hpp"

namespace velmora::bar {

inline void invalidatePresentationLayout(ui::View& view) {
  for (ui::View* v = &view; v; v = v->superview()) v->setNeedsLayout();
}

}  // namespace velmora::bar
