#pragma once
// Starts the helper app on the device as a long-lived adb child whose three
// standard streams become the channel to it. Everything put on adb's command
// line is checked before anything starts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "velmora/process.hpp"
#include "velmora/result.hpp"

namespace velmora::share {

inline constexpr const char* kInvalidSelectedResource = "invalid selected resource";
// The helper's output is read in chunks no larger than this, so that the frame
// parser's bound (an incomplete frame plus one chunk) holds for valid traffic.
inline constexpr size_t kHelperReadChunk = 16384;

struct AdbTransportError {
  struct ProcessSpawnFailed {
    std::string reason;
    bool operator==(const ProcessSpawnFailed&) const = default;
  };
  struct AdbMissing {
    bool operator==(const AdbMissing&) const = default;
  };
  std::variant<ProcessSpawnFailed, AdbMissing> value;
  bool operator==(const AdbTransportError&) const = default;
};

// Whether the path names a regular file this process may execute.
bool isExecutableFile(const std::string& path);

class AdbTransport {
 public:
  struct LaunchConfiguration {
    std::string serial;
    std::string apkPath;
    std::string helperClass;  // carried for the caller; the launch names its own class
    std::function<void(const std::string&)> stderrHandler;
    std::function<void()> terminationHandler;
  };

  // One launched child. Its stream handlers run on the channel's own threads.
  class Channel : public std::enable_shared_from_this<Channel> {
   public:
    ~Channel();
    bool isRunning();
    // Terminates the child if it still runs; an ended channel is left as it is.
    void close();
    // Writes all the bytes to the child's standard input; a child that has
    // gone gives the system's error (a broken pipe), never a signal.
    Status write(std::span<const uint8_t> bytes);
    // Starts handing the child's standard output to `handler`, chunk by chunk,
    // and an empty chunk at its end. Once only.
    void setOutputHandler(std::function<void(std::span<const uint8_t>)> handler);
    // Stops both stream handlers; nothing is delivered after this returns
    // (except to a handler already running).
    void removeReadingHandlers();
    pid_t pid() const { return pid_; }

   private:
    friend class AdbTransport;
    Channel() = default;
    static void start(const std::shared_ptr<Channel>& self, std::function<void(const std::string&)> stderrHandler,
                      std::function<void()> terminationHandler);

    std::mutex lock_;  // guards terminating and reaping the process
    Child process_;
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, error_ = -1;
    std::atomic<bool> outputAttached_{false}, errorAttached_{true};
    std::atomic<bool> outputStarted_{false};
    std::mutex outputMutex_;
    std::condition_variable outputDone_;
    bool outputEnded_ = false;
    std::mutex writeMutex_;
  };

  explicit AdbTransport(std::optional<std::string> path = std::nullopt) : configuredPath(std::move(path)) {}

  static std::optional<std::string> locate();
  std::expected<std::shared_ptr<Channel>, AdbTransportError> launch(const LaunchConfiguration& configuration) const;

  std::optional<std::string> configuredPath;
};

}  // namespace velmora::share
