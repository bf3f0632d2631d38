#pragma once
// The toolkit's Pango set-up, shared by the measurer and the renderer: one
// font map over a private fontconfig holding only the pinned fonts, grey
// antialiasing, no hinting, unrounded glyph positions.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <mutex>
#include <string_view>

#include "platform/ui/text.hpp"

namespace velmora::ui::detail {

// Pango objects are not thread-safe: hold this while using any of them.
std::mutex& pangoMutex();
PangoFontMap* fontMap();
// A context on the toolkit's font map with its font options. Caller unrefs.
PangoContext* makeContext();
// A single-line layout of `text` in `font`. Caller unrefs.
PangoLayout* makeLayout(PangoContext* context, std::string_view text, const Font& font);
TextMetrics layoutMetrics(PangoLayout* layout);

}  // namespace velmora::ui::detail
