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
#include <unordered_map>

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

// The values of recently used keys. A lookup tries the newer generation,
// then the older one (bringing what it finds forward); when the newer one
// holds `limit` values it becomes the older one and the oldest go, so at
// most twice `limit` are kept and a steady working set stays found.
template <class V>
class RecentCache {
 public:
  explicit RecentCache(size_t limit) : limit_(limit) {}
  V* find(const TextKey& key) {
    if (auto it = newer_.find(key); it != newer_.end()) return &it->second;
    auto it = older_.find(key);
    if (it == older_.end()) return nullptr;
    V value = std::move(it->second);
    older_.erase(it);
    return &put(key, std::move(value));
  }
  V& put(const TextKey& key, V value) {
    if (newer_.size() >= limit_) {
      older_ = std::move(newer_);
      newer_.clear();
    }
    return newer_.insert_or_assign(key, std::move(value)).first->second;
  }
  void clear() { newer_.clear(), older_.clear(); }

 private:
  size_t limit_;
  std::unordered_map<TextKey, V, TextKeyHash> newer_, older_;
};

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using LayoutRef = std::unique_ptr<PangoLayout, GObjectUnref>;

}  // namespace velmora::ui::detail
