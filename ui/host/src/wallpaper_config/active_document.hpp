#pragma once
// active.json: the one description of what the wallpaper engine shows. This
// side reads it strictly (anything odd reads as no document, silently),
// writes it whole in one compact line with a fixed key order, and changes it
// only under ACTIVE_CONFIG_LOCK. The engine and the bar rewrite single keys
// without that lock; the last writer wins.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library/package_files.hpp"
#include "wallpaper_config/performance_rules.hpp"
#include "velmora/file_lock.hpp"
#include "velmora/json.hpp"
#include "velmora/poisoned_mutex.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::wallpaper_config {

inline constexpr const char* kActiveFileName = "active.json";
inline constexpr const char* kNoneActive = "none";
inline constexpr const char* kLockBrokenText = "설정 잠금 오류";
inline constexpr double kSpec = 0.2;
// A configuration file that could not be saved, with the file and the cause.
inline constexpr const char* kSaveFailedFormat = "{} 저장 실패: {}";
inline constexpr const char* kFolderInTheWayText = "파일 자리에 폴더가 있습니다";
inline constexpr const char* kNotAFileText = "일반 파일이 아닙니다";

// Property key → any JSON value, in key order.
using PropertyMap = std::map<std::string, velmora::json::Value>;

struct DisplaySlotConfig {
  std::string active;
  std::optional<std::string> gravity;
  std::optional<double> volume;
  std::optional<double> playbackRate;
  std::optional<uint32_t> fpsLimit;
  PropertyMap properties;
  bool operator==(const DisplaySlotConfig&) const = default;
};

struct ActiveDocument {
  double spec = kSpec;
  std::string active = kNoneActive;
  bool paused = false;
  std::optional<std::string> gravity;
  bool interactive = false;
  std::string displayMode = "clone";
  std::map<std::string, DisplaySlotConfig> displays;
  double volume = 0;
  bool muted = false;
  double playbackRate = 1;
  uint32_t fpsLimit = 0;
  bool audioVisualizer = false;
  PropertyMap properties;
  PerformanceRules rules;
  bool operator==(const ActiveDocument&) const = default;
};

// The configuration as the page sees it: every key present, numbers clamped.
struct WallpaperConfigSnapshot {
  std::string displayMode;
  std::map<std::string, DisplaySlotConfig> displays;
  double volume = 0;
  bool muted = false;
  double playbackRate = 1;
  uint32_t fpsLimit = 0;
  bool audioVisualizer = false;
  PropertyMap properties;
  PerformanceRules rules;
  bool operator==(const WallpaperConfigSnapshot&) const = default;
};

constexpr auto describe(velmora::serde::of<DisplaySlotConfig>) {
  using namespace velmora::serde;
  using S = DisplaySlotConfig;
  return record<S>("DisplaySlotConfig", field("active", &S::active).required(),
                   field("gravity", &S::gravity).skip_if_none(), field("volume", &S::volume).skip_if_none(),
                   field("playbackRate", &S::playbackRate).skip_if_none(),
                   field("fpsLimit", &S::fpsLimit).skip_if_none(),
                   field("properties", &S::properties).skip_if_default())
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

// playbackRate has its own rule for being left out; the writer applies it.
constexpr auto describe(velmora::serde::of<ActiveDocument>) {
  using namespace velmora::serde;
  using D = ActiveDocument;
  return record<D>("ActiveDocument", field("spec", &D::spec).required(), field("active", &D::active).required(),
                   field("paused", &D::paused), field("gravity", &D::gravity).skip_if_none(),
                   field("interactive", &D::interactive), field("displayMode", &D::displayMode).skip_if_default(),
                   field("displays", &D::displays).skip_if_default(), field("volume", &D::volume).skip_if_default(),
                   field("muted", &D::muted).skip_if_default(), field("playbackRate", &D::playbackRate),
                   field("fpsLimit", &D::fpsLimit).skip_if_default(),
                   field("audioVisualizer", &D::audioVisualizer).skip_if_default(),
                   field("properties", &D::properties).skip_if_default(), field("rules", &D::rules).skip_if_default())
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

constexpr auto describe(velmora::serde::of<WallpaperConfigSnapshot>) {
  using namespace velmora::serde;
  using W = WallpaperConfigSnapshot;
  return record<W>("WallpaperConfigSnapshot", field("displayMode", &W::displayMode), field("displays", &W::displays),
                   field("volume", &W::volume), field("muted", &W::muted), field("playbackRate", &W::playbackRate),
                   field("fpsLimit", &W::fpsLimit), field("audioVisualizer", &W::audioVisualizer),
                   field("properties", &W::properties), field("rules", &W::rules))
      .by_position(false);
}

// Held by every read-change-write of active.json or wallpaper-config.json in
// this process; broken for good once a holder ends abnormally.
velmora::PoisonedMutex<int>& active_config_lock();

// Held by every read-change-write of active.json: ACTIVE_CONFIG_LOCK, then
// the lock file beside active.json that the engine and the bar take too, so
// no program's change undoes another's.
struct ActiveWriteLock {
  velmora::PoisonedMutex<int>::Guard guard;
  velmora::FileLock file;
};
// kLockBrokenText when ACTIVE_CONFIG_LOCK is broken; the lock file's error
// when it cannot be taken.
velmora::Result<ActiveWriteLock> lock_active_write(const std::filesystem::path& root);

// The stored document, or nothing: missing, unreadable, malformed or of
// another spec. Never logs.
std::optional<ActiveDocument> read_active_doc_at(const std::filesystem::path& root);
// The same reading of a file's text.
std::optional<ActiveDocument> parse_active_doc(std::string_view text);
// The stored document, else the default one with the stored rules.
ActiveDocument read_or_seed_doc(const std::filesystem::path& root);
// The file's bytes: one compact line and a line feed.
std::string active_doc_bytes(const ActiveDocument& doc);
// Creates <root>/library, then replaces active.json atomically.
velmora::Status write_active_doc_at(const std::filesystem::path& root, const ActiveDocument& doc);
WallpaperConfigSnapshot snapshot_from_doc(const ActiveDocument& doc, const std::filesystem::path& root);
std::string default_display_mode();
// For the page: resolves the support directory; takes no lock, writes nothing.
velmora::Result<WallpaperConfigSnapshot> read_wallpaper_config();

// The locked update every snapshot-returning operation follows: lock, load
// (or seed), change, write, snapshot. `change` may refuse with an error text.
template <class Change>
velmora::Result<WallpaperConfigSnapshot> locked_update(const std::filesystem::path& root, Change&& change) {
  auto held = lock_active_write(root);
  if (!held) return velmora::fail(held.error());
  ActiveDocument doc = read_or_seed_doc(root);
  if (velmora::Status st = change(doc); !st) return velmora::fail(st.error());
  if (velmora::Status st = write_active_doc_at(root, doc); !st) return velmora::fail(st.error());
  return snapshot_from_doc(doc, root);
}

// Value rules shared by every setter.
double clamp_volume(double v);
double clamp_rate(double v);
uint32_t clamp_fps(uint32_t v);
bool valid_gravity(std::string_view g);

// White space (as Unicode defines it) trimmed at both ends.
std::string_view trim_space(std::string_view text);
// A display's key: trimmed, ASCII letters upper-cased.
std::string display_key(std::string_view display_id);

using files::read_config_file;
// Before a save replaces `path`: a file that is there but that its reader
// takes as absent or as its defaults (unreadable, or `usable` refuses its
// text) is kept as "<name>.damaged" first (velmora::atomic_file::keep_damaged).
// Something other than a file at `path` (a folder, say) is left alone and
// refused.
velmora::Status keep_if_damaged(const std::filesystem::path& path, bool (*usable)(std::string_view text));
// A save's failure, said with the file it failed on (kSaveFailedFormat).
velmora::Status said_of(const std::filesystem::path& path, velmora::Status saved);

}  // namespace velmora_ui::wallpaper_config
