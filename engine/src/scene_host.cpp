#include "scene_host.hpp"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "package_checks.hpp"
#include "velmora/os_error.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {

inline constexpr const char* kSpawned = "SCENEHOST 스폰 root=";
inline constexpr const char* kSpawnFailedFallback = "SCENEHOST 폴백 reason=spawn-failed root=";
inline constexpr const char* kRespawnRefused = "SCENEHOST 재스폰 중단 fallback=true restarts=";
inline constexpr const char* kRestarting = "SCENEHOST 재시작 code=";
inline constexpr const char* kGivingUp = "SCENEHOST 폴백 code=";
inline constexpr const char* kGivingUpTail = " — 스텁/preview 폴백 전환";
inline constexpr const char* kStopped = "SCENEHOST stop root=";
inline constexpr const char* kFed = "SCENEHOST feed paused=";
inline constexpr const char* kFeedDropped = "SCENEHOST feed 폐기 errno=";
inline constexpr const char* kNoProgramFolder = "the engine's program path names no folder";

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string sceneHostStateLine(const SceneHostPlayback& state) {
  return fmt::format("{{\"interactive\":{},\"paused\":{}}}", boolText(state.interactive), boolText(state.paused));
}

std::vector<std::string> sceneHostSpawnArguments(const std::string& packageRoot, const std::string& runtime,
                                                 bool interactive) {
  std::vector<std::string> args{packageRoot, "--runtime", runtime};
  if (interactive) args.emplace_back("--interactive");
  return args;
}

Result<fs::path> sceneHostProgramPath(const std::string& executablePath) {
  // Only a program path with a folder says where the engine lives; looking
  // in the current folder would run whatever was planted there.
  if (executablePath.find('/') == std::string::npos) return fail(kNoProgramFolder);
  fs::path program = fs::path(executablePath);
  if (program.is_relative()) program = fs::current_path() / program;
  return standardized(program).parent_path() / kSceneHostProgram;
}

WriteOutcome writeSceneHostBytes(int fd, std::string_view bytes) {
  // The broken-pipe signal is held back on this thread while writing, and
  // one raised by our write is taken, so a gone reader is an EPIPE error.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);

  WriteOutcome out;
  bool interrupted = false;
  while (out.written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + out.written, bytes.size() - out.written);
    if (n > 0) {
      out.written += static_cast<size_t>(n);
      continue;
    }
    out.error = n < 0 ? errno : 0;
    if (n < 0 && errno == EINTR && !interrupted) {
      interrupted = true;
      continue;
    }
    break;
  }
  if (out.written == bytes.size()) out.error = 0;
  const int saved = errno;
  if (out.error == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return out;
}

int exitStatusNumber(const ExitStatus& status) { return status.signal != 0 ? status.signal : status.code; }

Result<std::shared_ptr<LiveSceneHostProcess>> LiveSceneHostProcess::start(
    RunLoop& loop, const fs::path& helper, const std::vector<std::string>& arguments, const fs::path& supportDirectory,
    ExitHandler onExit, std::function<void(std::string_view)> log) {
  SpawnOptions o;
  o.program = helper.string();
  o.args = arguments;
  o.cwd = helper.parent_path();
  o.env_set = {{"VELMORA_SUPPORT_DIR", supportDirectory.string()}};
  o.stdin_mode = Stdio::Pipe;
  auto child = spawn(o);
  if (!child) return std::unexpected(child.error());
  std::shared_ptr<LiveSceneHostProcess> p(new LiveSceneHostProcess());
  p->child_ = std::move(*child);
  p->onExit_ = std::move(onExit);
  p->log_ = std::move(log);
  LiveSceneHostProcess* self = p.get();
  auto watch = ProcessWatch::start(loop, p->child_.pid(), [self] { self->exited(); });
  if (watch) p->watch_ = std::move(*watch);
  else p->exited();  // already gone before the watch began
  return p;
}

LiveSceneHostProcess::~LiveSceneHostProcess() { watch_ = ProcessWatch(); }

void LiveSceneHostProcess::exited() {
  if (!status_) {
    auto s = child_.wait_for(std::chrono::seconds(1));
    status_ = s.value_or(ExitStatus{});
  }
  if (onExit_) {
    auto handler = onExit_;
    handler(*this, exitStatusNumber(*status_));
  }
}

bool LiveSceneHostProcess::isRunning() {
  if (status_) return false;
  if (auto s = child_.try_wait()) {
    status_ = *s;
    return false;
  }
  return true;
}

bool LiveSceneHostProcess::feed(const std::string& line) {
  if (!isRunning() || child_.stdin_fd() < 0) return false;
  const std::string bytes = line + "\n";
  const WriteOutcome w = writeSceneHostBytes(child_.stdin_fd(), bytes);
  if (w.written == bytes.size()) return true;
  if (log_) log_(fmt::format("{}{} wrote={}/{}\n", kFeedDropped, w.error, w.written, bytes.size()));
  return false;
}

void LiveSceneHostProcess::terminate() {
  if (!isRunning()) return;
  child_.close_stdin();  // the scene host sees the end of its input first
  child_.send_signal(SIGTERM);
}

SceneHostSupervisor::SceneHostSupervisor(Spawn spawn, std::function<void(std::string_view)> log)
    : spawn_(std::move(spawn)), log_(std::move(log)) {}

std::string SceneHostSupervisor::rootText() const { return packageRoot_ ? packageRoot_->string() : "-"; }

void SceneHostSupervisor::ensureRunning(const fs::path& packageRoot, const std::string& runtime) {
  if (child_) return;
  if (fallback_) {
    if (!fallbackLogged_) log_(fmt::format("{}{} root={}\n", kRespawnRefused, restarts_, packageRoot.string()));
    fallbackLogged_ = true;
    return;
  }
  packageRoot_ = packageRoot;
  runtime_ = runtime;
  spawnChild();
}

void SceneHostSupervisor::spawnChild() {
  if (!packageRoot_) return;
  std::shared_ptr<SceneHostProcess> p = spawn_ ? spawn_(*packageRoot_, runtime_) : nullptr;
  if (!p) {
    fallback_ = true;
    log_(fmt::format("{}{}\n", kSpawnFailedFallback, packageRoot_->string()));
    return;
  }
  child_ = std::move(p);
  lastFed_ = SceneHostPlayback{};
  log_(fmt::format("{}{} runtime={} restarts={}\n", kSpawned, packageRoot_->string(), runtime_, restarts_));
  syncPlayback();
}

void SceneHostSupervisor::feed(bool paused, bool interactive) {
  desired_ = {paused, interactive};
  if (child_) syncPlayback();
}

void SceneHostSupervisor::syncPlayback() {
  if (!child_) return;
  if (lastFed_ && *lastFed_ == desired_) return;
  const SceneHostPlayback wanted = desired_;
  // The child may exit while being fed; keep it alive for the call.
  std::shared_ptr<SceneHostProcess> child = child_;
  if (!child->feed(sceneHostStateLine(wanted))) return;
  lastFed_ = wanted;
  log_(fmt::format("{}{} interactive={}\n", kFed, boolText(wanted.paused), boolText(wanted.interactive)));
}

void SceneHostSupervisor::childDidExit(const SceneHostProcess* process, int exitCode) {
  if (!child_ || child_.get() != process) return;
  // Kept until the end of this call: the exit may come from inside it.
  std::shared_ptr<SceneHostProcess> gone = std::move(child_);
  child_.reset();
  lastFed_.reset();
  if (restarts_ >= maxRestarts) {
    fallback_ = true;
    log_(fmt::format("{}{} restarts={}/{} root={}{}\n", kGivingUp, exitCode, restarts_, maxRestarts, rootText(),
                     kGivingUpTail));
    return;
  }
  ++restarts_;
  log_(fmt::format("{}{} restarts={}/{} root={}\n", kRestarting, exitCode, restarts_, maxRestarts, rootText()));
  spawnChild();
}

void SceneHostSupervisor::stop() {
  if (child_) {
    std::shared_ptr<SceneHostProcess> child = std::move(child_);
    child->terminate();
    log_(fmt::format("{}{}\n", kStopped, rootText()));
  }
  child_.reset();
  restarts_ = 0;
  fallback_ = false;
  fallbackLogged_ = false;
  lastFed_.reset();
  desired_ = {};
  packageRoot_.reset();
}

}  // namespace velmora::engine
