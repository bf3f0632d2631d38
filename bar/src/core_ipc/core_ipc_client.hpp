#pragma once
// The client of the bar's core socket: a core process pushes newline-ended
// JSON envelopes {"v":1,"module":…,"data":…,"ts_ms":…}; the client connects,
// reconnects on a fixed back-off (2, 8, then every 30 s), cuts the stream
// into lines and hands each accepted envelope to its owner. It knows nothing
// of the modules and never writes to the socket.
//
//   CoreIPCClient client;                    // path from CoreSocketPath::resolve()
//   client.onMessage = [](const std::string& module, const std::optional<json::Value>& data) { ... };
//   client.onConnection = [](bool up) { ... };
//   client.onUpdateLog = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
//   client.start();
//
// The socket work runs on a worker thread with its own run loop (on the
// given clock, so tests drive the back-off with a FakeClock); the three
// callbacks run on the owner's loop, in the order the events happened.
// Create, set the callbacks and destroy the client on the owner's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "velmora/json.hpp"

namespace velmora {
class Clock;
class RunLoop;
}  // namespace velmora

namespace velmora::bar {

namespace CoreSocketPath {
inline constexpr const char* kFileName = "velmora-bar.sock";
// VELMORA_BAR_SOCK when set and not empty, else velmora-bar.sock in TMPDIR
// (or /tmp without it).
std::string resolve();
}  // namespace CoreSocketPath

struct CoreIPCEnvelope {
  std::string module;              // never empty
  std::optional<json::Value> data;  // none when missing or null
  double tsMs = 0;                 // 0 when missing or not a number

  // One line; none unless it is a JSON object whose `v` is the number 1 (1
  // or 1.0; not true, not "1") and whose `module` is a non-empty string.
  static std::optional<CoreIPCEnvelope> parse(std::string_view line);
};

class CoreIPCClient {
 public:
  using MessageHandler = std::function<void(const std::string& module, const std::optional<json::Value>& data)>;

  static constexpr double backoffSeconds[] = {2.0, 8.0, 30.0};
  static constexpr size_t kReadChunk = 65536;
  // A line longer than this is dropped unread, up to its line feed.
  static constexpr size_t kMaxLineBytes = 1 << 20;
  static constexpr size_t kMaxPathBytes = 104;
  static constexpr const char* kLogPrefix = "[core-ipc ";

  explicit CoreIPCClient(std::string path = CoreSocketPath::resolve());
  CoreIPCClient(std::string path, Clock& clock, RunLoop& ownerLoop);
  ~CoreIPCClient();
  CoreIPCClient(const CoreIPCClient&) = delete;
  CoreIPCClient& operator=(const CoreIPCClient&) = delete;

  MessageHandler onMessage;
  std::function<void(bool)> onConnection;
  std::function<void(const std::string&)> onUpdateLog;

  const std::string& path() const { return path_; }
  bool verbose() const { return verbose_; }

  // Both only post work to the client's thread; callable from any thread.
  void start();
  void stop();

 private:
  struct Worker;
  void post(std::function<void(Worker&)> job);

  std::string path_;
  bool verbose_ = false;
  Clock& clock_;
  RunLoop& owner_;
  // What posted jobs reach on the owner's loop; gone once the client is.
  std::shared_ptr<CoreIPCClient*> self_;
  Worker* worker_ = nullptr;  // lives on the client's thread
  std::thread thread_;
  RunLoop* loop_ = nullptr;
};

}  // namespace velmora::bar
