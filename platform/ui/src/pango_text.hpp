#pragma once
// The toolkit's Pango set-up, shared by the measurer and the renderer: one
// font map over a private fontconfig holding only the pinned fonts, grey
// antialiasing, no hinting, unrounded glyph positions.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ui/text.hpp"
#include "recent_cache.hpp"

namespace velmora::ui::detail {

// Pango's objects are not thread-safe, and text is measured and drawn on
// any thread (text.hpp): the toolkit's font map, and every context and
// layout made on it, are used only while a TextLock is held. The helpers
// below take one, so nothing reaches them without it; hold it for the whole
// use of what they made.
class TextLock {
 public:
  TextLock();
  TextLock(const TextLock&) = delete;
  TextLock& operator=(const TextLock&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

// A context on the toolkit's font map with its font options. Caller unrefs.
PangoContext* makeContext(const TextLock&);
// A single-line layout of `text` in `font`. Caller unrefs.
PangoLayout* makeLayout(const TextLock&, PangoContext* context, std::string_view text, const Font& font);
TextMetrics layoutMetrics(const TextLock&, PangoLayout* layout);

// What shaping a text depends on besides its context: its characters, its
// font and, for a line cut with an ellipsis, the width and where it is cut.
struct TextKey {
  std::string text;
  Font font;
  double width = 0;
  int truncation = 0;
  bool operator==(const TextKey&) const = default;
};
struct TextKeyHash {
  size_t operator()(const TextKey& key) const;
};

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using LayoutRef = std::unique_ptr<PangoLayout, GObjectUnref>;

}  // namespace velmora::ui::detail
