#pragma once
// The now-playing client: keeps the adapter's stream ("stream", "--no-diff",
// "--debounce=150") running, cuts and decodes its output on the
// "dev.brackmoor.velmora.media-input" worker and hands every outcome back to
// the main loop, where outcomes of an earlier launch (by generation) are
// dropped. A stream that ends is started again after 2, 4, 8, 16, then every
// 30 seconds, back to 2 after any good line. Transport commands run as short
// adapter children ("send", "2" / "4" / "5"), at most three at a time, each
// terminated after 3 s. A child is only ever signalled through its handle
// while it still runs, so a reaped child's recycled pid is never hit.
// Main loop only.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/media_state.hpp"
#include "platform/media_adapter.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

inline constexpr const char* kMediaInputQueueLabel = "dev.brackmoor.velmora.media-input";
inline constexpr double kMediaRetryInitialS = 2.0;
inline constexpr double kMediaRetryMaxS = 30.0;
inline constexpr double kMediaCommandLimitS = 3.0;
inline constexpr double kMediaKillGraceS = 1.0;
inline constexpr size_t kMediaMaxCommands = 3;

// Jobs in posting order on one worker thread of their own.
class MediaInputQueue {
 public:
  explicit MediaInputQueue(std::string label);
  ~MediaInputQueue();  // runs what is queued, then joins
  MediaInputQueue(const MediaInputQueue&) = delete;
  MediaInputQueue& operator=(const MediaInputQueue&) = delete;
  void async(std::function<void()> job);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;
};

class MediaRemoteClient : public std::enable_shared_from_this<MediaRemoteClient> {
 public:
  using Job = std::function<void()>;
  struct Environment {
    RunLoop* loop = nullptr;  // the main loop; its clock times restarts and limits
    // None when no adapter is installed.
    std::shared_ptr<platform::MediaAdapter> adapter;
    // Where chunks are cut and decoded; the default is a worker of its own.
    std::function<void(Job)> inputQueue;
  };

  static std::shared_ptr<MediaRemoteClient> make(Environment env);
  ~MediaRemoteClient();

  void start();
  void stop();  // does not call onChange
  void send(int32_t command);

  bool available() const { return available_; }
  bool running() const { return running_; }
  double retryDelay() const { return retryDelay_; }
  uint64_t generation() const { return generation_; }
  size_t commandCount() const { return commandProcesses_.size(); }
  bool hasStream() const { return bool(process_); }

  // Handed the state itself: its artwork is not copied on the way.
  std::function<void(std::optional<MediaState>)> onChange;
  std::function<void(bool)> onAvailabilityChange;

 private:
  explicit MediaRemoteClient(Environment env);
  void launchStream();
  void unavailablePath();
  void setAvailable(bool on);
  void deliver(uint64_t g, MediaState::DecodeResult outcome);
  void streamEnded(uint64_t g);
  void terminate(const platform::MediaAdapterHandle& child);
  void after(double seconds, Job job);

  Environment env_;
  std::unique_ptr<MediaInputQueue> ownQueue_;
  platform::MediaAdapterHandle process_;
  std::vector<platform::MediaAdapterHandle> commandProcesses_;
  std::shared_ptr<bool> retry_;  // the pending restart; false once cancelled
  bool running_ = false;
  uint64_t generation_ = 0;
  double retryDelay_ = kMediaRetryInitialS;
  bool available_ = false;
};

}  // namespace velmora::bar
