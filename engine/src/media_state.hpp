#pragma once
// Now-playing snapshots as the adapter streams them: one JSON value per line,
// framed by EngineMediaStreamBuffer and read by EngineMediaState::decode.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.hpp"

namespace velmora::engine {

inline constexpr const char* kInvalidSnapshot = "invalidSnapshot";
inline constexpr const char* kOversizedFrame = "oversizedFrame";
inline constexpr size_t kMaxArtworkBase64Bytes = 2'000'000;

struct EngineMediaState {
  std::string title;  // never blank
  std::string artist;
  std::string album;
  bool playing = false;
  double playbackRate = 1;  // 0…16
  std::optional<double> duration;
  std::optional<double> elapsedTime;  // as of `timestamp`
  std::optional<double> timestamp;    // seconds since 1 January 1970
  std::optional<std::string> artworkBase64;
  std::optional<std::string> artworkMimeType;  // never empty
  std::optional<std::string> bundleIdentifier;
  bool operator==(const EngineMediaState&) const = default;

  // One line: a state, nothing (nothing plays), or an error — the JSON
  // reader's text, or kInvalidSnapshot.
  static Result<std::optional<EngineMediaState>> decode(std::string_view line);
  // The position in seconds at `now` (seconds since 1970), when there is a
  // positive duration and an elapsed time.
  std::optional<double> elapsed(double now) const;
};

struct EngineMediaStreamBuffer {
  size_t maximumBytes = 4'000'000;
  std::string bytes;
  // The complete lines without their line feeds; the rest waits for the next
  // call. More than maximumBytes held: emptied, and kOversizedFrame.
  Result<std::vector<std::string>> append(std::string_view data);
};

}  // namespace velmora::engine
