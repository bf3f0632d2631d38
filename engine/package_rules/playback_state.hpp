#pragma once
// What the engine shows, told to velmora_ui: whether its wallpapers play and,
// when they stand still, what holds them. The engine writes it whole to a
// file beside active.json whenever it changes and removes it when it stops;
// velmora_ui reads it for the page and trusts it only while that engine runs.
//
//   {"pid":812,"playing":false,"heldBy":"onBattery"}
//   {"pid":812,"playing":false,"heldBy":"appRule","app":"Final Cut Pro"}
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::engine {

inline constexpr const char* kPlaybackStateFileName = "playback-state.json";

struct PlaybackState {
  pid_t pid = 0;
  bool playing = true;
  std::string heldBy;  // empty while playing
  std::string app;     // the application rule's target, for "appRule"
  bool operator==(const PlaybackState&) const = default;
};

std::string playbackStateText(const PlaybackState& state);
// None for text that is not such a record.
std::optional<PlaybackState> parsePlaybackState(std::string_view text);

// The state in `folder`, when its engine still runs; none otherwise (no
// file, a file that does not read, or an engine that has gone).
std::optional<PlaybackState> readPlaybackState(const std::filesystem::path& folder);

}  // namespace velmora::engine
