#include "wallpaper_config/playlists.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/active_selection.hpp"
#include "library/library_scan.hpp"
#include "wallpaper_config/playback_settings.hpp"
#include "wallpaper_config/presets.hpp"
#include "velmora/uuid.hpp"

namespace velmora_ui::playlists {

namespace fs = std::filesystem;
namespace wc = wallpaper_config;

uint64_t Sources::uuid_tail() {
  auto bytes = velmora::random_bytes16();
  bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);  // the variant bits of a version-4 UUID
  uint64_t tail = 0;
  for (size_t i = 8; i < 16; ++i) tail = (tail << 8) | bytes[i];
  return tail;
}

uint64_t Sources::now() const {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock->wall()).count();
  return seconds < 0 ? 0 : uint64_t(seconds);
}

velmora::PoisonedMutex<int>& playlists_lock() {
  static velmora::PoisonedMutex<int> PLAYLISTS_LOCK;
  return PLAYLISTS_LOCK;
}

std::vector<Playlist> parse_playlists(std::string_view text) {
  auto list = velmora::serde::from_json_text<std::vector<Playlist>>(text);
  if (!list) return {};
  return std::move(*list);
}

std::vector<Playlist> read_playlists_at(const fs::path& root) {
  auto text = wc::read_config_file(root / kPlaylistsFileName);
  if (!text) return {};
  return parse_playlists(*text);
}

velmora::Status save_playlists_at(const fs::path& root, const std::vector<Playlist>& list) {
  const fs::path file = root / kPlaylistsFileName;
  auto usable = [](std::string_view text) { return velmora::serde::from_json_text<std::vector<Playlist>>(text).has_value(); };
  if (auto kept = wc::keep_if_damaged(file, usable); !kept) return wc::said_of(file, kept);
  return wc::said_of(file, velmora::serde::write_json_file(file, list));
}

namespace {

std::set<std::string> library_ids(const std::vector<WallPackage>& packages) {
  std::set<std::string> ids;
  for (const auto& p : packages) ids.insert(p.id);
  return ids;
}

}  // namespace

velmora::Result<std::vector<Playlist>> save_playlist_at(const fs::path& root, SavePlaylistInput input,
                                                        const Sources& sources) {
  std::string name(wc::trim_space(input.name));
  if (name.empty()) return velmora::fail(kNameEmptyText);
  auto guard = playlists_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  std::vector<Playlist> list = read_playlists_at(root);
  uint64_t now = sources.now();
  std::string order = input.order == "random" ? "random" : "sequential";
  std::optional<std::string> display;
  if (input.displayId) {
    std::string key = wc::display_key(*input.displayId);
    if (!key.empty()) display = std::move(key);
  }
  std::string id = input.id && !wc::trim_space(*input.id).empty() ? *input.id : wc::compact_uuid();
  if (input.active)
    for (Playlist& p : list)
      if (p.displayId == display) p.active = false;
  auto found = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == id; });
  if (found != list.end()) {
    found->name = std::move(name);
    found->items = std::move(input.items);
    found->order = std::move(order);
    found->intervalMinutes = input.intervalMinutes;
    found->displayId = std::move(display);
    found->active = input.active;
    if (found->lastRotatedAt == 0) found->lastRotatedAt = now;
  } else {
    list.push_back({.id = std::move(id),
                    .name = std::move(name),
                    .items = std::move(input.items),
                    .order = std::move(order),
                    .intervalMinutes = input.intervalMinutes,
                    .displayId = std::move(display),
                    .active = input.active,
                    .currentIndex = 0,
                    .lastRotatedAt = now});
  }
  if (auto st = save_playlists_at(root, list); !st) return velmora::fail(st.error());
  return list;
}

velmora::Result<std::vector<Playlist>> delete_playlist_at(const fs::path& root, std::string_view id) {
  auto guard = playlists_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  std::vector<Playlist> list = read_playlists_at(root);
  std::erase_if(list, [&](const Playlist& p) { return p.id == id; });
  if (auto st = save_playlists_at(root, list); !st) return velmora::fail(st.error());
  return list;
}

velmora::Result<std::vector<Playlist>> set_active_playlist_at(const fs::path& root,
                                                              const std::optional<std::string>& id,
                                                              const Sources& sources) {
  auto guard = playlists_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  std::vector<Playlist> list = read_playlists_at(root);
  uint64_t now = sources.now();
  if (!id) {
    for (Playlist& p : list) p.active = false;
  } else {
    auto found = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == *id; });
    if (found != list.end()) {
      std::optional<std::string> display = found->displayId;
      for (Playlist& p : list) {
        if (p.id == *id) {
          p.active = true;
          p.lastRotatedAt = now;
        } else if (p.displayId == display) {
          p.active = false;
        }
      }
    }
  }
  if (auto st = save_playlists_at(root, list); !st) return velmora::fail(st.error());
  return list;
}

std::optional<std::string> select_next_playlist_item(const std::set<std::string>& available, Playlist& playlist,
                                                     uint64_t now, uint64_t seed) {
  std::vector<const std::string*> items;
  for (const auto& item : playlist.items)
    if (available.contains(item)) items.push_back(&item);
  uint64_t n = items.size();
  if (n == 0) return std::nullopt;
  uint64_t index = 0;
  if (n >= 2 && playlist.order == "random") {
    index = seed % (n - 1);
    if (index >= playlist.currentIndex % n) index += 1;  // never the current item again
  } else if (n >= 2) {
    index = (playlist.currentIndex % n + 1) % n;
  }
  playlist.currentIndex = index;
  playlist.lastRotatedAt = now;
  return *items[index];
}

velmora::Status apply_chosen_wallpaper(const fs::path& root, const std::optional<std::string>& display_id,
                                       std::string_view package_id) {
  auto packages = scan_library_at(root / kLibraryFolder);
  if (!packages) return velmora::fail(packages.error());
  auto pkg = std::find_if(packages->begin(), packages->end(), [&](const WallPackage& p) { return p.id == package_id; });
  if (pkg == packages->end()) return velmora::fail(fmt::format(fmt::runtime(kItemNotFoundFormat), package_id));
  if (auto st = check_showable(*pkg); !st) return st;
  if (display_id) {
    auto r = wc::select_wallpaper_for_display_at(root, *display_id, std::string(package_id));
    if (!r) return velmora::fail(r.error());
    return {};
  }
  return wc::write_active_selection(root, pkg->path);
}

velmora::Result<std::optional<std::string>> advance_playlist_now_at(const fs::path& root, std::string_view id,
                                                                    const Sources& sources) {
  auto packages = scan_library_at(root / kLibraryFolder);
  if (!packages) return velmora::fail(packages.error());
  std::set<std::string> available = library_ids(*packages);
  uint64_t now = sources.now();
  uint64_t seed = now ^ sources.random();
  std::optional<std::string> chosen, display;
  {
    auto guard = playlists_lock().lock();
    if (guard.poisoned()) return velmora::fail(kLockBrokenText);
    std::vector<Playlist> list = read_playlists_at(root);
    auto found = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == id; });
    if (found == list.end()) return velmora::fail(kPlaylistNotFoundText);
    chosen = select_next_playlist_item(available, *found, now, seed);
    display = found->displayId;
    if (auto st = save_playlists_at(root, list); !st) return velmora::fail(st.error());
  }
  // Applied after the playlists lock is released: it is never held while
  // the configuration lock is taken.
  if (chosen)
    if (auto st = apply_chosen_wallpaper(root, display, *chosen); !st) return velmora::fail(st.error());
  return chosen;
}

namespace {
void tick_once(const fs::path& root, const Sources& sources) {
  auto packages = scan_library_at(root / kLibraryFolder);
  if (!packages) return;
  std::set<std::string> available = library_ids(*packages);
  if (available.empty()) return;
  uint64_t now = sources.now();
  std::vector<std::pair<std::optional<std::string>, std::string>> chosen;
  {
    auto guard = playlists_lock().try_lock();
    if (!guard || guard->poisoned()) return;
    std::vector<Playlist> list = read_playlists_at(root);
    bool moved_back = false;
    for (size_t i = 0; i < list.size(); ++i) {
      Playlist& p = list[i];
      if (!p.active || p.intervalMinutes == 0 || p.items.empty()) continue;
      // A last rotation in the future is one made before the clock was set
      // back: it counts as made now, so the interval runs from here instead
      // of waiting for the clock to catch up.
      if (p.lastRotatedAt > now) {
        p.lastRotatedAt = now;
        moved_back = true;
      }
      if (now - p.lastRotatedAt < uint64_t(p.intervalMinutes) * 60) continue;
      uint64_t seed = (uint64_t(31) * i) ^ sources.random();
      if (auto item = select_next_playlist_item(available, p, now, seed)) chosen.emplace_back(p.displayId, *item);
    }
    if (!chosen.empty() || moved_back) (void)save_playlists_at(root, list);
  }
  for (const auto& [display, item] : chosen) (void)apply_chosen_wallpaper(root, display, item);
}
}  // namespace

void tick_playlists_at(const fs::path& root, const Sources& sources) {
  // The maintenance thread must go on whatever happens here.
  try {
    tick_once(root, sources);
  } catch (...) {
  }
}

}  // namespace velmora_ui::playlists
