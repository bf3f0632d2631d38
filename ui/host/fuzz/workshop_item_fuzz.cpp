// Outside project.json bytes through the workshop item reader, against a
// small item folder made once (an entry page, videos, a scene archive, a
// preview, a link leading out of it). ffmpeg is never looked for on disk.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/utf8.hpp"
#include "workshop/workshop_items.hpp"

namespace fs = std::filesystem;

namespace {
fs::path item_root() {
  static const fs::path root = [] {
    fs::path base = fs::temp_directory_path() / ("vt-workshop-item-fuzz-" + std::to_string(::getpid()));
    fs::path item = base / "4242";
    fs::create_directories(item / "sub");
    std::ofstream(item / "index.html") << "x";
    std::ofstream(item / "sub" / "clip.webm") << "x";
    std::ofstream(item / "a.mp4") << "x";
    std::ofstream(item / "scene.pkg") << "PKGV0001";
    std::ofstream(item / "preview.gif") << "GIF89a";
    std::ofstream(base / "outside.png") << "x";
    std::error_code ec;
    fs::create_symlink(base / "outside.png", item / "out.png", ec);
    static const fs::path made = base;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return fs::canonical(item);
  }();
  return root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora_ui::workshop;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const ImportedSources imported{{item_root().native(), "ws-seen-4242-00000000"}};
  auto item = parse_workshop_item_text(item_root(), text, imported, {{}, std::nullopt});
  if (!item) return 0;
  // Every item serialises to an object of its twelve keys that reads back.
  std::string json = workshop_item_text(*item);
  auto back = velmora::json::parse(json);
  if (!back || !back->is_object() || back->as_object().size() != 12) __builtin_trap();
  if (item->status != kStatusReady && item->status != kStatusNeedsTranscode && item->status != kStatusUnsupported)
    __builtin_trap();
  if (item->title.empty() || item->workshopId != "4242" || item->importedId != "ws-seen-4242-00000000") __builtin_trap();
  // Without ffmpeg nothing needs a conversion.
  if (item->status == kStatusNeedsTranscode) __builtin_trap();
  for (const auto& tag : item->tags)
    if (tag.empty()) __builtin_trap();
  return 0;
}
