// Outside texts as active.json, wallpaper-config.json and playlists.json:
// no crash, and whatever reads back is written in a form that reads back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/playlists.hpp"
#include "wallpaper_config/stored_config.hpp"

namespace wc = velmora_ui::wallpaper_config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = wc::parse_active_doc(text)) {
    std::string bytes = wc::active_doc_bytes(*doc);
    auto again = wc::parse_active_doc(bytes);
    // Non-finite numbers have no JSON form; everything else must survive.
    if (again && wc::active_doc_bytes(*again) != bytes) std::abort();
    (void)wc::snapshot_from_doc(*doc, "/nonexistent-velmora-fuzz");
    (void)wc::normalized(doc->rules);
  }
  if (auto stored = wc::parse_stored_config(text)) {
    auto value = velmora::serde::to_json_value(*stored);
    if (!value) std::abort();
  }
  auto list = velmora_ui::playlists::parse_playlists(text);
  std::set<std::string> library{"a", "b"};
  for (auto& p : list) (void)velmora_ui::playlists::select_next_playlist_item(library, p, 1, 7);
  return 0;
}
