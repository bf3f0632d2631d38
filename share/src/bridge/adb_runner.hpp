#pragma once
// Runs one short adb command per call and returns what it printed: output
// bounded to 64 KiB, a command that overruns its time-out stopped (SIGTERM,
// then SIGKILL), and the whole runner cancellable, which stops every command
// it runs and fails every later call at once.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/share_error.hpp"

namespace velmora::share {

class BoundedOutput {
 public:
  static constexpr size_t kLimit = 65536;
  // Whether the chunk fit; one that does not is dropped whole.
  bool append(const uint8_t* bytes, size_t count);
  bool exceeded() const;
  // The bytes as UTF-8, ill-formed sequences replaced.
  std::string text() const;

 private:
  mutable std::mutex lock_;
  std::string data_;
  bool exceeded_ = false;
};

// A runner failure: one of the service's error words, or the system's text
// when the command could not be started at all.
struct AdbRunnerError {
  std::variant<ShareError, std::string> value;
  bool operator==(const AdbRunnerError&) const = default;
};

class AdbRunner {
 public:
  using Outcome = std::expected<std::string, AdbRunnerError>;

  AdbRunner() = default;
  ~AdbRunner();
  AdbRunner(const AdbRunner&) = delete;
  AdbRunner& operator=(const AdbRunner&) = delete;

  // runBlocking on a thread of its own; the future gets its outcome.
  std::future<Outcome> run(std::string path, std::vector<std::string> args, double timeout);
  Outcome runBlocking(const std::string& path, const std::vector<std::string>& args, double timeout);
  std::expected<void, ShareError> check() const;
  void cancel();

 private:
  mutable std::mutex lock_;
  std::map<pid_t, int> processes_;  // process id to its pidfd
  bool cancelled_ = false;
};

}  // namespace velmora::share
