#include "wallpaper_config/active_document.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "library/package_files.hpp"
#include "wallpaper_config/stored_config.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::wallpaper_config {

namespace fs = std::filesystem;
namespace json = velmora::json;

velmora::Status keep_if_damaged(const fs::path& path, bool (*usable)(std::string_view text)) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  // What stands at the name is no file of ours to keep or to replace.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return velmora::fail(S_ISDIR(st.st_mode) ? kFolderInTheWayText : kNotAFileText);
  if (auto text = read_config_file(path); text && usable(*text)) return {};
  return velmora::atomic_file::keep_damaged(path);
}

velmora::Status said_of(const fs::path& path, velmora::Status saved) {
  if (saved) return saved;
  return velmora::fail(fmt::format(fmt::runtime(kSaveFailedFormat), path.string(), saved.error()));
}

velmora::PoisonedMutex<int>& active_config_lock() {
  static velmora::PoisonedMutex<int> ACTIVE_CONFIG_LOCK;
  return ACTIVE_CONFIG_LOCK;
}

velmora::Result<ActiveWriteLock> lock_active_write(const fs::path& root) {
  auto guard = active_config_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  auto file = velmora::FileLock::acquire(velmora::FileLock::beside(root / kActiveFileName));
  if (!file) return velmora::fail(file.error());
  return ActiveWriteLock{std::move(guard), std::move(*file)};
}

std::optional<ActiveDocument> parse_active_doc(std::string_view text) {
  auto doc = velmora::serde::from_json_text<ActiveDocument>(text);
  if (!doc || doc->spec != kSpec) return std::nullopt;
  return std::move(*doc);
}

std::optional<ActiveDocument> read_active_doc_at(const fs::path& root) {
  auto text = read_config_file(root / kActiveFileName);
  if (!text) return std::nullopt;
  return parse_active_doc(*text);
}

ActiveDocument read_or_seed_doc(const fs::path& root) {
  if (auto doc = read_active_doc_at(root)) return std::move(*doc);
  ActiveDocument seeded;
  if (auto stored = read_stored_config_if_exists(root)) seeded.rules = std::move(stored->rules);
  return seeded;
}

std::string active_doc_bytes(const ActiveDocument& doc) {
  auto value = velmora::serde::to_json_value(doc);
  // Every member has a JSON form (non-finite floats become null), so encoding
  // cannot fail; the fallback keeps the writer total anyway.
  json::Value v = value ? std::move(*value) : json::Value(json::Object{});
  if (v.is_object() && std::fabs(doc.playbackRate - 1.0) < DBL_EPSILON) v.as_object().erase("playbackRate");
  std::string bytes = json::write(v);
  bytes.push_back('\n');
  return bytes;
}

velmora::Status write_active_doc_at(const fs::path& root, const ActiveDocument& doc) {
  if (auto made = velmora::atomic_file::make_private_folders(root / "library"); !made) return made;
  const fs::path file = root / kActiveFileName;
  auto usable = [](std::string_view text) { return parse_active_doc(text).has_value(); };
  if (auto kept = keep_if_damaged(file, usable); !kept) return said_of(file, kept);
  return said_of(file, velmora::atomic_file::write_bytes(file, active_doc_bytes(doc)));
}

double clamp_volume(double v) {
  if (!std::isfinite(v)) return 0;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

double clamp_rate(double v) {
  if (!std::isfinite(v)) return 1;
  return v < 0.25 ? 0.25 : v > 2 ? 2 : v;
}

uint32_t clamp_fps(uint32_t v) { return v > 120 ? 120 : v; }

bool valid_gravity(std::string_view g) { return g == "cover" || g == "contain" || g == "stretch"; }

WallpaperConfigSnapshot snapshot_from_doc(const ActiveDocument& doc, const fs::path& root) {
  WallpaperConfigSnapshot s;
  s.displayMode = doc.displayMode;
  s.displays = doc.displays;
  s.volume = clamp_volume(doc.volume);
  s.muted = doc.muted;
  s.playbackRate = clamp_rate(doc.playbackRate);
  s.fpsLimit = clamp_fps(doc.fpsLimit);
  s.audioVisualizer = doc.audioVisualizer;
  s.properties = doc.properties;
  if (!is_default(doc.rules)) {
    s.rules = doc.rules;
  } else if (auto stored = read_stored_config_if_exists(root)) {
    s.rules = std::move(stored->rules);
  }
  return s;
}

std::string default_display_mode() { return "clone"; }

velmora::Result<WallpaperConfigSnapshot> read_wallpaper_config() {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  return snapshot_from_doc(read_or_seed_doc(*root), *root);
}

namespace {
bool is_space_at(std::string_view s, int32_t& i, bool forward) {
  UChar32 c;
  int32_t n = int32_t(s.size());
  if (forward)
    U8_NEXT(s.data(), i, n, c);
  else
    U8_PREV(s.data(), 0, i, c);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}
}  // namespace

std::string_view trim_space(std::string_view text) {
  int32_t begin = 0, n = int32_t(text.size());
  while (begin < n) {
    int32_t next = begin;
    if (!is_space_at(text, next, true)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    if (!is_space_at(text, prev, false)) break;
    end = prev;
  }
  return text.substr(size_t(begin), size_t(end - begin));
}

std::string display_key(std::string_view display_id) {
  std::string key(trim_space(display_id));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

}  // namespace velmora_ui::wallpaper_config
