#pragma once
// Drawing an overlay's layer tree into its window-server window (the
// snapshot path): the window is cleared, the tree drawn with y down from the
// window's top-left corner, and the new backing store shown. Only the tree
// as it is at the call reaches the screen.
#include <cstdint>

#include "platform/ui/layer.hpp"
#include "platform/ui/overlay_server.hpp"

namespace quarn_wm::ui::common {

// Draws `root` into the window over (0, 0, width, height) points. A window
// that has no drawing context (released, unknown) is skipped silently.
// True when the drawing reached the window's content.
// `drawn`, when given, holds the window's pixels as a flush left them after
// this same tree was drawn at this size: they are put back in place of
// drawing the tree again (the tree drawn when the window's store no longer
// fits them).
bool render_layer_to_cgs_window(uint32_t window_id, const velmora::ui::LayerRef& root, double width, double height,
                                const velmora::ui::overlay_server::BackingImage* drawn = nullptr);

}  // namespace quarn_wm::ui::common
