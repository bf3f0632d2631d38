#pragma once
// The now-playing client: runs the adapter's stream ("stream", "--no-diff",
// "--debounce=150"), frames and decodes its lines on a worker queue, and hands
// every state to onChange on the main loop. A stream that ends or writes a bad
// line is started again after 2, 4, 8, 16, then every 30 seconds (back to 2
// after a good line); without an adapter, or when it cannot start, the client
// stays running without a process until it is stopped. Every effect checks the
// launch's generation, so an earlier process's output never arrives after a
// stop or a restart. Dropping the client ends its worker before the drop
// returns; what the adapter hands over after that is dropped. Main loop
// only, except where said.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media_state.hpp"
#include "platform/media_adapter.hpp"
#include "serial_queue.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::engine {

inline constexpr const char* kMediaQueueLabel = "dev.brackmoor.velmora.engine-media";
inline constexpr double kMediaInitialRetryDelay = 2.0;
inline constexpr double kMediaMaximumRetryDelay = 30.0;

// Where the adapter may sit, in the order tried: the executable's folder; the
// folder holding the main bundle (the nearest ".app" folder above the
// executable, else the executable's folder); the bundle's resource folder
// with "resources" appended.
std::vector<std::filesystem::path> mediaAdapterCandidates(const std::string& executablePath);

class EngineMediaRemoteClient : public std::enable_shared_from_this<EngineMediaRemoteClient> {
 public:
  using AdapterFactory = std::function<std::unique_ptr<platform::MediaAdapter>()>;
  using ChangeFn = std::function<void(const std::optional<EngineMediaState>&)>;

  // `makeAdapter` gives the adapter for each launch, or none.
  static std::shared_ptr<EngineMediaRemoteClient> make(RunLoop& loop, AdapterFactory makeAdapter);
  ~EngineMediaRemoteClient();
  EngineMediaRemoteClient(const EngineMediaRemoteClient&) = delete;
  EngineMediaRemoteClient& operator=(const EngineMediaRemoteClient&) = delete;

  ChangeFn onChange;

  void start();
  void stop();
  bool running() const { return running_; }
  bool hasProcess() const { return process_ != nullptr; }
  bool retryPending() const { return retry_.has_value(); }
  double retryDelay() const { return retryDelay_; }
  int64_t generation() const { return generation_; }
  // Returns once what the adapter has handed over so far (its output and its
  // end) has been framed and decoded and its effects posted to the main loop.
  // Not from the decoding queue itself.
  void waitForInput() const { inputQueue_->sync([] {}); }

 private:
  EngineMediaRemoteClient(RunLoop& loop, AdapterFactory makeAdapter);
  void launchStream();
  void terminate(const platform::MediaAdapterHandle& process);
  void notify(const std::optional<EngineMediaState>& state);
  void lineDecoded(int64_t g, Result<std::optional<EngineMediaState>> result);
  void ended(int64_t g);

  RunLoop& loop_;
  AdapterFactory makeAdapter_;
  std::unique_ptr<platform::MediaAdapter> adapter_;
  platform::MediaAdapterHandle process_;
  std::optional<RunLoop::TimerId> retry_;
  bool running_ = false;
  int64_t generation_ = 0;
  double retryDelay_ = kMediaInitialRetryDelay;
  std::shared_ptr<SerialQueue> inputQueue_ = std::make_shared<SerialQueue>(kMediaQueueLabel);
};

}  // namespace velmora::engine
