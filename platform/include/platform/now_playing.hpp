#pragma once
// The simulated desktop's now-playing source: what the system's media-remote
// service would report (title, artist, album, play state, rate, duration, the
// elapsed time at a moment, artwork and the player's bundle id), or nothing.
//
// While playing, the elapsed time follows the source's clock: a snapshot taken
// later reports the position moved on by the rate times the time passed,
// clamped to the duration. The transport commands (the adapter's "send"
// numbers) act on it: 2 toggles play and pause, re-anchoring the elapsed time
// at that moment; 4 and 5 step to the next and the previous track of the play
// order (the current track, then the scenario's queue). Every command number is
// recorded. Observers hear of every change on the thread that made it.
// Thread-safe.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/clock.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::platform {

inline constexpr int32_t kMediaCommandTogglePlay = 2;
inline constexpr int32_t kMediaCommandNextTrack = 4;
inline constexpr int32_t kMediaCommandPreviousTrack = 5;

struct NowPlayingState {
  std::string title;  // never blank
  std::string artist{};
  std::string album{};
  bool playing = false;
  double playbackRate = 1.0;  // 0 to 16
  std::optional<double> duration{};
  std::optional<double> elapsedTime{};  // seconds, at `timestamp`
  std::optional<double> timestamp{};    // seconds since 1970; none: when it was set
  std::optional<std::string> artworkBase64{};
  std::optional<std::string> artworkMimeType{};
  std::optional<std::string> bundleIdentifier{};
  bool operator==(const NowPlayingState&) const = default;
};

struct NowPlayingSpec {
  std::optional<NowPlayingState> state{};  // none: nothing plays
  std::vector<NowPlayingState> queue{};    // the tracks after the current one
  bool adapter = true;                     // false: no now-playing adapter is installed
};

// The scenario's `nowPlaying` member and the control socket's states
// (format in platform/SIMULATED_DESKTOP.md); `where` prefixes errors.
Result<NowPlayingSpec> readNowPlayingSpec(const json::Value& v, const std::string& where);
Result<NowPlayingState> readNowPlayingState(const json::Value& v, const std::string& where);
// The adapter's payload object for a state (absent fields left out).
json::Object nowPlayingPayload(const NowPlayingState& state);

class NowPlaying {
 public:
  explicit NowPlaying(Clock& clock = system_clock(), NowPlayingSpec spec = {});
  // The process's source: the scenario file's `nowPlaying` member, else nothing playing.
  static NowPlaying& shared();

  Clock& clock() const { return clock_; }

  // Replaces the state, the queue and the adapter's presence; commands seen
  // are forgotten. Observers are told.
  void load(NowPlayingSpec spec);
  // The current state with its elapsed time and timestamp as of now.
  std::optional<NowPlayingState> snapshot() const;
  // Sets (or with nothing, clears) the current track; the queue stays.
  void set(std::optional<NowPlayingState> state);
  // Acts on a transport command number; false (recorded, nothing changed)
  // for a number other than 2, 4 and 5.
  bool command(int32_t number);
  std::vector<int32_t> commands() const;  // oldest first, the latest 1000

  std::vector<NowPlayingState> playOrder() const;  // the current track, then the queue
  size_t position() const;                         // of the current track in the play order
  bool adapterPresent() const;

  uint64_t subscribe(std::function<void()> onChange);
  void unsubscribe(uint64_t token);

 private:
  double now() const;
  void notify();
  // The elapsed time now, with the lock held.
  std::optional<double> elapsedNow() const;
  void enter(size_t position, bool keepPlayState);  // with the lock held

  Clock& clock_;
  mutable std::mutex m_;
  std::optional<NowPlayingState> state_;  // its timestamp is the anchor of elapsedTime
  std::vector<NowPlayingState> order_;
  size_t position_ = 0;
  bool adapter_ = true;
  std::vector<int32_t> commands_;
  uint64_t nextToken_ = 1;
  std::map<uint64_t, std::function<void()>> observers_;
};

}  // namespace velmora::platform
