#pragma once
// The adb server that velmora_ui's adb calls, and the service's, talk to.
// adb's client starts a server by itself when none answers, as a daemon
// that outlives whoever ran it; so before its first adb call velmora_ui
// looks for a server on adb's port, and when none answers it runs one of its
// own in the foreground (`adb nodaemon server`) as its child. That server
// ends when velmora_ui ends, however it ends: stopped at the module's exit,
// or sent SIGTERM by the kernel when velmora_ui is gone. A server found
// answering is someone else's and is left alone.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "sharing/input_sharing_nearby.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::input_sharing {

// How long a server of velmora_ui's own may take to answer after its start.
inline constexpr auto kAdbServerStartLimit = std::chrono::seconds(5);
inline constexpr auto kAdbServerStopGrace = std::chrono::seconds(2);

// The port adb's client and server meet on: ANDROID_ADB_SERVER_PORT, else
// 5037. None when adb is pointed at a server socket of the user's choice
// (ADB_SERVER_SOCKET) or the port is no number adb takes: adb is then left
// to do as it does.
std::optional<uint16_t> adb_server_port();
// Whether something answers on 127.0.0.1 at `port`.
bool adb_server_answers(uint16_t port);

class AdbServer {
 public:
  AdbServer() = default;
  AdbServer(const AdbServer&) = delete;
  AdbServer& operator=(const AdbServer&) = delete;
  ~AdbServer() { stop(); }

  // Before an adb call: a server answers on adb's port, one found there or
  // one of velmora_ui's own started with `adb`. "cancelled" when the
  // counter moves on from `ticket` (or after stop), "adb_missing" when adb
  // cannot be started, "connection_failed" when the server started does not
  // answer in time.
  velmora::Status ensure(const std::filesystem::path& adb, const nearby::Counter& counter, uint64_t ticket);
  // Ends the server of velmora_ui's own, if it runs; no server is started after.
  void stop();
  // The process id of the server of velmora_ui's own while it runs.
  std::optional<pid_t> own_pid();

 private:
  std::mutex mu_;
  std::optional<velmora::Child> child_;
  bool stopped_ = false;
};

}  // namespace velmora_ui::input_sharing
