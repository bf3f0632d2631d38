#include "core_ipc/core_ipc_client.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <set>
#include <cstring>

#include "velmora/clock.hpp"
#include "velmora/own_socket.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/thread_name.hpp"
#include "velmora/utf8.hpp"

namespace velmora::bar {

namespace {

constexpr const char* kQueueName = "velmora.core-ipc";
constexpr const char* kAbsentPrefix = "코어 부재(";
constexpr const char* kAbsentMiddle = ") — 내장 수집 폴백, ";
constexpr const char* kAbsentSuffix = "s 후 재접속 시도";
constexpr const char* kConnectFailedReason = "connect 실패(코어 부재)";
constexpr const char* kEofReason = "EOF(코어 종료)";
constexpr const char* kFallbackTail = " — 내장 수집 폴백";

// "HH:mm:ss.SSS" of a wall time, in local time.
std::string stamp(Nanos wall) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
  const time_t secs = static_cast<time_t>(ms / 1000);
  tm local{};
  localtime_r(&secs, &local);
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms % 1000));
  return out;
}

std::string secondsText(double s) {
  std::string out;
  json::append_double(out, s);
  return out;
}

}  // namespace

std::string CoreSocketPath::resolve() {
  const char* own = std::getenv("VELMORA_BAR_SOCK");
  if (own && *own) return own;
  const char* tmp = std::getenv("TMPDIR");
  return (std::filesystem::path(tmp ? tmp : "/tmp") / kFileName).string();
}

std::optional<CoreIPCEnvelope> CoreIPCEnvelope::parse(std::string_view line) {
  auto parsed = json::parse(line, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* v = parsed->find("v");
  if (!v || !v->is_number() || v->as_double() != 1.0) return std::nullopt;
  const json::Value* module = parsed->find("module");
  if (!module || !module->is_string() || module->as_string().empty()) return std::nullopt;
  CoreIPCEnvelope env;
  env.module = module->as_string();
  if (const json::Value* data = parsed->find("data"); data && !data->is_null()) env.data = *data;
  if (const json::Value* ts = parsed->find("ts_ms"); ts && ts->is_number()) env.tsMs = ts->as_double();
  return env;
}

// Everything that touches the socket, on the client's own thread and loop.
struct CoreIPCClient::Worker {
  Worker(RunLoop& loop, RunLoop& owner, std::weak_ptr<CoreIPCClient*> self, std::string path, bool verbose)
      : loop(loop), owner(owner), self(std::move(self)), path(std::move(path)), verbose(verbose) {}

  RunLoop& loop;
  RunLoop& owner;
  std::weak_ptr<CoreIPCClient*> self;
  const std::string path;
  const bool verbose;

  int fd = -1;
  RunLoop::FdId readSource = 0;
  std::string buffer;
  bool skipping = false;  // inside an over-long line, until its line feed
  bool connected = false;
  int64_t reconnectAttempts = 0;
  std::optional<RunLoop::TimerId> reconnectTimer;
  std::set<std::string> loggedModules;

  // Runs `job` with the client on the owner's loop, unless the client is gone.
  void deliver(std::function<void(CoreIPCClient&)> job) {
    owner.post([weak = self, job = std::move(job)] {
      if (auto s = weak.lock()) job(**s);
    });
  }

  static void emitLog(CoreIPCClient& c, const std::string& message) {
    if (c.onUpdateLog) c.onUpdateLog(kLogPrefix + stamp(c.clock_.wall()) + "] " + message);
  }

  void log(std::string message) {
    deliver([message = std::move(message)](CoreIPCClient& c) { emitLog(c, message); });
  }

  double nextDelay() const { return backoffSeconds[std::min<int64_t>(reconnectAttempts, 2)]; }

  void closeSocket(int s) {
    while (::close(s) != 0 && errno == EINTR) {
    }
  }

  // Fails the attempt: logged, reported and retried. The retry is armed
  // before anything is posted, so whoever sees the lines sees it pending.
  void connectFailed() {
    const std::string line = kAbsentPrefix + path + kAbsentMiddle + secondsText(nextDelay()) + kAbsentSuffix;
    scheduleReconnect();
    log(line);
    setConnected(false, kConnectFailedReason);
  }

  void connect() {
    if (fd != -1) return;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      scheduleReconnect();
      return;
    }
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() > kMaxPathBytes) {
      log("path too long " + path);
      closeSocket(s);
      return;  // stays disconnected for good
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    // In a folder every local user may write to, what lies at the path may
    // be another user's: only a socket of our own is connected to at all.
    const bool own = is_own_socket(path);
    const int result = own ? ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) : -1;
    const int err = own ? errno : EACCES;
    if (verbose)
      log("connect(" + path + ") → " + std::to_string(result) +
          (result != 0 ? " errno=" + std::to_string(err) : std::string()));
    if (result != 0 || !peerIsOwnUser(s)) {
      closeSocket(s);
      connectFailed();
      return;
    }
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    fd = s;
    buffer.clear();
    skipping = false;
    auto source = loop.add_fd(fd, EPOLLIN, [this](uint32_t) { onReadable(); });
    if (!source) {
      teardown();
      connectFailed();
      return;
    }
    readSource = *source;
    reconnectAttempts = 0;
    if (verbose) log("socket fd=" + std::to_string(fd) + " 읽기 소스 등록 완료");
    setConnected(true, "connected");
  }

  // Data from another user's process is not ours to show.
  static bool peerIsOwnUser(int s) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
  }

  void teardown() {
    if (readSource) loop.remove_fd(readSource);
    readSource = 0;
    if (fd >= 0) closeSocket(fd);
    fd = -1;
  }

  void onReadable() {
    static thread_local char chunk[kReadChunk];
    while (fd >= 0) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      const int err = n < 0 ? errno : 0;
      if (verbose) log("read event n=" + std::to_string(n) + " errno=" + std::to_string(err));
      if (n > 0) {
        append(std::string_view(chunk, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) == sizeof chunk) continue;
        return;
      }
      if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return;
      if (n < 0 && err == EINTR) continue;
      teardown();
      scheduleReconnect();
      setConnected(false, n < 0 ? "read errno=" + std::to_string(err) : std::string(kEofReason));
      return;
    }
  }

  void append(std::string_view bytes) {
    if (skipping) {
      const size_t lf = bytes.find('\n');
      if (lf == std::string_view::npos) return;
      bytes.remove_prefix(lf + 1);
      skipping = false;
    }
    buffer.append(bytes);
    consumeLines();
    if (buffer.size() > kMaxLineBytes) {
      buffer.clear();
      skipping = true;
    }
  }

  void consumeLines() {
    size_t start = 0;
    for (size_t lf; (lf = buffer.find('\n', start)) != std::string::npos; start = lf + 1) {
      const std::string_view line(buffer.data() + start, lf - start);
      if (line.size() > kMaxLineBytes || !utf8::valid(line)) continue;
      auto env = CoreIPCEnvelope::parse(line);
      if (!env) continue;
      const bool first = loggedModules.insert(env->module).second;
      deliver([first, verbose = verbose, env = std::move(*env)](CoreIPCClient& c) {
        if (first || verbose)
          emitLog(c, "apply module=" + env.module + " data=" + (env.data ? json::write(*env.data) : "null"));
        if (c.onMessage) c.onMessage(env.module, env.data);
      });
    }
    buffer.erase(0, start);
  }

  void setConnected(bool up, const std::string& reason) {
    if (up == connected) return;
    connected = up;
    if (up) loggedModules.clear();
    log(std::string(up ? "연결" : "단절") + "(" + reason + ")" + (up ? "" : kFallbackTail));
    deliver([up](CoreIPCClient& c) {
      if (c.onConnection) c.onConnection(up);
    });
  }

  void scheduleReconnect() {
    if (reconnectTimer) return;
    const double delay = nextDelay();
    ++reconnectAttempts;
    reconnectTimer = loop.add_timer(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(delay)),
                                    Nanos(0), [this] {
                                      reconnectTimer.reset();
                                      connect();
                                    });
  }

  void stop() {
    if (reconnectTimer) loop.cancel_timer(*reconnectTimer);
    reconnectTimer.reset();
    teardown();
  }
};

CoreIPCClient::CoreIPCClient(std::string path) : CoreIPCClient(std::move(path), system_clock(), RunLoop::current()) {}

CoreIPCClient::CoreIPCClient(std::string path, Clock& clock, RunLoop& ownerLoop)
    : path_(std::move(path)), clock_(clock), owner_(ownerLoop), self_(std::make_shared<CoreIPCClient*>(this)) {
  const char* v = std::getenv("VELMORA_CORE_IPC_VERBOSE");
  verbose_ = v && std::string_view(v) == "1";
  std::promise<std::pair<RunLoop*, Worker*>> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] {
    set_thread_name(kQueueName);
    RunLoop loop(clock_);
    Worker worker(loop, owner_, self_, path_, verbose_);
    ready.set_value({&loop, &worker});
    loop.run();
    worker.stop();
  });
  auto [loop, worker] = started.get();
  loop_ = loop;
  worker_ = worker;
}

CoreIPCClient::~CoreIPCClient() {
  self_.reset();  // jobs already posted to the owner's loop now do nothing
  loop_->stop();
  thread_.join();
}

void CoreIPCClient::post(std::function<void(Worker&)> job) {
  loop_->post([w = worker_, job = std::move(job)] { job(*w); });
}

void CoreIPCClient::start() {
  post([](Worker& w) { w.connect(); });
}

void CoreIPCClient::stop() {
  post([](Worker& w) { w.stop(); });
}

}  // namespace velmora::bar
