#pragma once
// The looping video player of a wallpaper window, on libav: an item opens its
// file in the background and becomes ready to play (its first frame decoded)
// or failed, with libav's error text; the player loops it without end. No
// pixels reach a screen. Main thread only; status observers are called on it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::engine {

enum class MediaStatus { unknown, readyToPlay, failed };
enum class TimeControlStatus { paused = 0, waitingToPlayAtSpecifiedRate = 1, playing = 2 };
enum class LooperStatus { unknown, ready, failed, cancelled };

// Changes of one status, reported to whoever observes it.
class StatusObservers {
 public:
  uint64_t add(std::function<void()> onChange);
  void remove(uint64_t token);
  void notify();

 private:
  uint64_t next_ = 1;
  std::map<uint64_t, std::function<void()>> observers_;
};

// Opens and decodes videos off the main thread and hands each result back to
// the loop.
class MediaLoader {
 public:
  struct Info {
    double duration = 0;  // seconds; 0 when the container does not know
  };
  using Done = std::function<void(Result<Info>)>;

  explicit MediaLoader(RunLoop& loop);
  ~MediaLoader();  // waits for the job being done, drops the rest
  MediaLoader(const MediaLoader&) = delete;
  MediaLoader& operator=(const MediaLoader&) = delete;

  void load(std::filesystem::path file, Done done);
  // Runs `job` on the loader's thread, then what it returns on the loop.
  void perform(std::function<std::function<void()>()> job);

 private:
  void work();
  RunLoop& loop_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<std::function<void()>()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

class PlayerItem {
 public:
  PlayerItem(std::filesystem::path url, double maxWidth, double maxHeight)
      : url_(std::move(url)), preferredMaximumResolution_{maxWidth, maxHeight} {}

  const std::filesystem::path& url() const { return url_; }
  std::pair<double, double> preferredMaximumResolution() const { return preferredMaximumResolution_; }
  MediaStatus status() const { return status_; }
  const std::optional<std::string>& error() const { return error_; }
  double duration() const { return duration_; }
  StatusObservers& statusObservers() { return observers_; }

  void finishLoading(const Result<MediaLoader::Info>& result);

 private:
  std::filesystem::path url_;
  std::pair<double, double> preferredMaximumResolution_;
  MediaStatus status_ = MediaStatus::unknown;
  std::optional<std::string> error_;
  double duration_ = 0;
  StatusObservers observers_;
};

class QueuePlayer {
 public:
  explicit QueuePlayer(Clock& clock) : clock_(clock) {}

  MediaStatus status() const { return status_; }
  const std::optional<std::string>& error() const { return error_; }
  std::shared_ptr<PlayerItem> currentItem() const { return item_; }
  StatusObservers& statusObservers() { return observers_; }

  float volume() const { return volume_; }
  bool muted() const { return muted_; }
  void setVolume(float v) { volume_ = v; }
  void setMuted(bool m) { muted_ = m; }
  // 0 is paused; play() plays at the default rate 1.
  float rate() const { return rate_; }
  void setRate(float r);
  void play() { setRate(defaultRate_); }
  void playImmediately(float rate) { setRate(rate); }
  void pause() { setRate(0); }
  // Playing once a rate is set and the item can play; waiting before.
  TimeControlStatus timeControlStatus() const {
    if (rate_ == 0) return TimeControlStatus::paused;
    return status_ == MediaStatus::readyToPlay ? TimeControlStatus::playing
                                               : TimeControlStatus::waitingToPlayAtSpecifiedRate;
  }
  void setDefaultRate(float r) { defaultRate_ = r; }
  // Seconds into the current item; wraps at its end, since the item loops.
  double currentTime() const;

  void insert(std::shared_ptr<PlayerItem> item);
  void removeAllItems();
  // The current item has become ready: so is the player.
  void itemBecameReady();

 private:
  Clock& clock_;
  MediaStatus status_ = MediaStatus::unknown;
  std::optional<std::string> error_;
  std::shared_ptr<PlayerItem> item_;
  StatusObservers observers_;
  float volume_ = 1, rate_ = 0, defaultRate_ = 1;
  bool muted_ = false;
  double positionAtRateChange_ = 0;
  double rateChangedAt_ = 0;
};

// The video layer gravities: the frame fitted inside the layer (bars beside
// it), stretched to it, or filling it (cut to the layer's shape).
inline constexpr const char* kGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* kGravityResize = "AVLayerVideoGravityResize";
inline constexpr const char* kGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

// The layer of a player view that shows its player.
struct PlayerLayer {
  std::shared_ptr<QueuePlayer> player;
  std::string videoGravity = kGravityResizeAspectFill;
};

// Repeats one item on a player for as long as it lives.
class PlayerLooper {
 public:
  PlayerLooper(MediaLoader& loader, const std::shared_ptr<QueuePlayer>& player, std::shared_ptr<PlayerItem> item);
  ~PlayerLooper();
  PlayerLooper(const PlayerLooper&) = delete;
  PlayerLooper& operator=(const PlayerLooper&) = delete;

  LooperStatus status() const { return state_->status; }
  const std::optional<std::string>& error() const { return state_->error; }
  StatusObservers& statusObservers() { return state_->observers; }

 private:
  struct State {
    LooperStatus status = LooperStatus::unknown;
    std::optional<std::string> error;
    StatusObservers observers;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmora::engine
