#pragma once
// Playlists: named, ordered lists of package identifiers that change the
// wallpaper by themselves every so many minutes, for the whole desktop or
// one display, in order or at random. They live in playlists.json; the
// maintenance thread ticks them every 16 seconds.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/clock.hpp"
#include "velmora/poisoned_mutex.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::playlists {

inline constexpr const char* kPlaylistsFileName = "playlists.json";
inline constexpr const char* kNameEmptyText = "플레이리스트 이름을 입력하세요";
inline constexpr const char* kLockBrokenText = "플레이리스트 잠금 오류";
inline constexpr const char* kPlaylistNotFoundText = "플레이리스트를 찾을 수 없습니다";
inline constexpr const char* kItemNotFoundFormat = "플레이리스트 배경을 찾을 수 없습니다: {}";

struct Playlist {
  std::string id;
  std::string name;
  std::vector<std::string> items;
  std::string order = "sequential";
  uint32_t intervalMinutes = 0;
  std::optional<std::string> displayId;
  bool active = false;
  uint64_t currentIndex = 0;
  uint64_t lastRotatedAt = 0;
  bool operator==(const Playlist&) const = default;
};

struct SavePlaylistInput {
  std::optional<std::string> id;
  std::string name;
  std::vector<std::string> items;
  std::string order;
  uint32_t intervalMinutes = 0;
  std::optional<std::string> displayId;
  bool active = false;
};

constexpr auto describe(velmora::serde::of<Playlist>) {
  using namespace velmora::serde;
  return record<Playlist>("Playlist", field("id", &Playlist::id).required(), field("name", &Playlist::name).required(),
                          field("items", &Playlist::items), field("order", &Playlist::order),
                          field("intervalMinutes", &Playlist::intervalMinutes),
                          field("displayId", &Playlist::displayId).skip_if_none(), field("active", &Playlist::active),
                          field("currentIndex", &Playlist::currentIndex),
                          field("lastRotatedAt", &Playlist::lastRotatedAt))
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

constexpr auto describe(velmora::serde::of<SavePlaylistInput>) {
  using namespace velmora::serde;
  using S = SavePlaylistInput;
  return record<S>("SavePlaylistInput", field("id", &S::id), field("name", &S::name).required(),
                   field("items", &S::items).required(), field("order", &S::order).required(),
                   field("intervalMinutes", &S::intervalMinutes).required(), field("displayId", &S::displayId),
                   field("active", &S::active).required())
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

// Where "now" and the random seeds come from; tests pass their own.
struct Sources {
  velmora::Clock* clock = &velmora::system_clock();
  // The last 8 bytes of a fresh version-4 UUID, big-endian.
  std::function<uint64_t()> random = [] { return uuid_tail(); };
  static uint64_t uuid_tail();
  // Whole Unix seconds; 0 before 1970.
  uint64_t now() const;
};

velmora::PoisonedMutex<int>& playlists_lock();

// Never fails: a missing, unreadable or unparseable file is the empty list.
std::vector<Playlist> read_playlists_at(const std::filesystem::path& root);
std::vector<Playlist> parse_playlists(std::string_view text);
velmora::Status save_playlists_at(const std::filesystem::path& root, const std::vector<Playlist>& list);

velmora::Result<std::vector<Playlist>> save_playlist_at(const std::filesystem::path& root, SavePlaylistInput input,
                                                        const Sources& sources = {});
velmora::Result<std::vector<Playlist>> delete_playlist_at(const std::filesystem::path& root, std::string_view id);
velmora::Result<std::vector<Playlist>> set_active_playlist_at(const std::filesystem::path& root,
                                                              const std::optional<std::string>& id,
                                                              const Sources& sources = {});
// The package identifier now shown, or none when nothing of the list is in the library.
velmora::Result<std::optional<std::string>> advance_playlist_now_at(const std::filesystem::path& root,
                                                                    std::string_view id, const Sources& sources = {});
// Rotates every due playlist. Never fails and never waits for the lock.
void tick_playlists_at(const std::filesystem::path& root, const Sources& sources = {});

// Picks the next available item, updating the playlist's index and time.
std::optional<std::string> select_next_playlist_item(const std::set<std::string>& available, Playlist& playlist,
                                                     uint64_t now, uint64_t seed);
// Shows the package on the playlist's display, or as the whole-desktop selection.
velmora::Status apply_chosen_wallpaper(const std::filesystem::path& root, const std::optional<std::string>& display_id,
                                       std::string_view package_id);

}  // namespace velmora_ui::playlists
