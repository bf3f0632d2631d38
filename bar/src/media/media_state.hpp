#pragma once
// Now-playing snapshots as the adapter streams them: one JSON value per line,
// cut out of the stream by MediaStreamBuffer and read by MediaState::decode;
// plus the two time helpers the media views use.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/json.hpp"

namespace velmora::bar {

inline constexpr size_t kMediaArtworkMaxBase64Bytes = 2'000'000;
inline constexpr double kMediaMaxPlaybackRate = 16.0;

struct MediaDecodeResult;

struct MediaState {
  enum class DecodeError { invalidSnapshot };
  // A line that is not JSON fails with the reader's error; a JSON value that
  // is no snapshot with invalidSnapshot.
  using DecodeFailure = std::variant<DecodeError, json::ParseError>;
  using DecodeResult = MediaDecodeResult;

  std::string title;  // as sent; never empty or blank
  std::string artist;
  bool playing = false;
  double playbackRate = 1.0;  // 0…16
  std::optional<double> duration;
  std::optional<double> elapsedTime;  // as of `timestamp`
  std::optional<double> timestamp;    // seconds since 1970-01-01 00:00 UTC
  std::optional<std::string> artwork;  // the image file's bytes

  bool operator==(const MediaState&) const = default;

  static DecodeResult decode(std::string_view line);
  // The estimated position in seconds at `now` (seconds since 1970), clamped
  // to 0…duration; nothing without a positive duration and an elapsed time.
  std::optional<double> elapsed(double now) const;
};

struct MediaDecodeResult {
  std::optional<MediaState> state;  // nothing plays when empty and ok
  std::optional<MediaState::DecodeFailure> error;
  bool ok() const { return !error; }
};

// "invalidSnapshot", or the reader's "<message> at line L column C".
std::string describe(const MediaState::DecodeFailure& failure);

struct MediaStreamBuffer {
  enum class BufferError { oversizedFrame };
  struct AppendResult {
    std::vector<std::string> lines;
    bool oversized = false;
  };

  MediaStreamBuffer() = default;
  explicit MediaStreamBuffer(size_t maximum) : maximumBytes(maximum) {}

  size_t maximumBytes = 4'000'000;
  std::string bytes;  // received, not yet cut into lines (so no line feed)

  // The complete lines (without their line feeds), in order; the rest waits
  // for the next chunk. More than maximumBytes held: emptied, and oversized.
  AppendResult append(std::string_view chunk);
};

enum class MediaRemoteCommand : int32_t { togglePlay = 2, nextTrack = 4, previousTrack = 5 };
std::optional<MediaRemoteCommand> mediaRemoteCommand(int32_t raw);

namespace MediaTime {
// "m:ss" (minutes without a cap); "—" for a value that is not finite, is
// negative or does not fit 63 bits.
std::string label(double seconds);
}  // namespace MediaTime

}  // namespace velmora::bar
