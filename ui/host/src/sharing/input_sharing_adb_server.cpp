#include "sharing/input_sharing_adb_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "sharing/input_sharing_protocol.hpp"

namespace velmora_ui::input_sharing {

namespace {

constexpr uint16_t kDefaultAdbPort = 5037;
constexpr auto kAnswerPoll = std::chrono::milliseconds(20);

}  // namespace

std::optional<uint16_t> adb_server_port() {
  if (const char* socket = std::getenv("ADB_SERVER_SOCKET"); socket && *socket) return std::nullopt;
  const char* text = std::getenv("ANDROID_ADB_SERVER_PORT");
  if (!text || !*text) return kDefaultAdbPort;
  const std::string_view digits(text);
  unsigned port = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (err != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
  return uint16_t(port);
}

bool adb_server_answers(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return up;
}

velmora::Status AdbServer::ensure(const std::filesystem::path& adb, const nearby::Counter& counter, uint64_t ticket) {
  const auto port = adb_server_port();
  if (!port) return {};
  std::lock_guard lock(mu_);
  if (stopped_ || counter.load() != ticket) return velmora::fail(words::kCancelled);
  // Ours may have ended meanwhile (an `adb kill-server`, or another server
  // took the port first): a new one is started only where none answers.
  if (child_ && child_->try_wait()) child_.reset();
  if (adb_server_answers(*port)) return {};
  if (!child_) {
    velmora::SpawnOptions o;
    o.program = adb.native();
    o.args = {"nodaemon", "server"};
    o.stdin_mode = o.stdout_mode = o.stderr_mode = velmora::Stdio::Null;
    o.parent_death_signal = SIGTERM;
    auto started = velmora::spawn(o);
    if (!started) return velmora::fail(words::kAdbMissing);
    child_ = std::move(*started);
  }
  const auto deadline = std::chrono::steady_clock::now() + kAdbServerStartLimit;
  for (;;) {
    if (counter.load() != ticket) return velmora::fail(words::kCancelled);
    if (adb_server_answers(*port)) return {};
    if (child_->try_wait()) {
      child_.reset();
      return adb_server_answers(*port) ? velmora::Status{} : velmora::fail(words::kConnectionFailed);
    }
    if (std::chrono::steady_clock::now() >= deadline) return velmora::fail(words::kConnectionFailed);
    std::this_thread::sleep_for(kAnswerPoll);
  }
}

void AdbServer::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  if (!child_) return;
  (void)child_->stop(kAdbServerStopGrace);
  child_.reset();
}

std::optional<pid_t> AdbServer::own_pid() {
  std::lock_guard lock(mu_);
  if (!child_ || child_->try_wait()) return std::nullopt;
  return child_->pid();
}

}  // namespace velmora_ui::input_sharing
