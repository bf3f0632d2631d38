// Scenes: the package's own executable (a plain scene) or a Unity build in
// the scene host, which the supervisor keeps running; and their part of the
// playback pass (suspend and resume, the scene host's state lines).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package_checks.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {
inline constexpr const char* kBuildKeyMissing = "SCENEHOST 스폰 생략 reason=builds-macos-key-missing root=";
inline constexpr const char* kBuildFileMissing = "SCENEHOST 스폰 생략 reason=builds-macos-file-missing path=";
inline constexpr const char* kHelperMissing = "SCENEHOST 스폰 실패 reason=helper-missing path=";
inline constexpr const char* kLaunchError = "SCENEHOST 스폰 실패 reason=launch error=";
inline constexpr const char* kInteractiveArgument = "--interactive";
}  // namespace

std::string WallpaperController::sceneReadinessID(const fs::path& url) const {
  return lastAppliedActive_ ? *lastAppliedActive_ : url.string();
}

SceneHostSupervisor& WallpaperController::sceneSupervisor() {
  if (!sceneSupervisor_) {
    auto alive = alive_;
    sceneSupervisor_ = std::make_unique<SceneHostSupervisor>(
        [this, alive](const fs::path& root, const std::string& runtime) -> std::shared_ptr<SceneHostProcess> {
          if (!*alive) return nullptr;
          return spawnLiveSceneHost(root, runtime);
        },
        output_.err);
  }
  return *sceneSupervisor_;
}

std::shared_ptr<SceneHostProcess> WallpaperController::spawnLiveSceneHost(const fs::path& packageRoot,
                                                                          const std::string& runtime) {
  auto helper = sceneHostProgramPath(options_.executablePath);
  if (!helper) {
    output_.err(std::string(kLaunchError) + helper.error() + "\n");
    return nullptr;
  }
  struct stat st{};
  if (::stat(helper->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(helper->c_str(), X_OK) != 0) {
    output_.err(std::string(kHelperMissing) + helper->string() + "\n");
    return nullptr;
  }
  auto alive = alive_;
  auto onExit = [this, alive](LiveSceneHostProcess& process, int status) {
    std::weak_ptr<SceneHostProcess> gone = process.weak_from_this();
    loop_.post([this, alive, gone, status] {
      if (!*alive || !sceneSupervisor_) return;
      if (auto p = gone.lock()) sceneSupervisor_->childDidExit(p.get(), status);
    });
  };
  auto process = LiveSceneHostProcess::start(loop_, *helper,
                                             sceneHostSpawnArguments(packageRoot.string(), runtime, sceneInteractive_),
                                             activeJSONPath().parent_path(), std::move(onExit), output_.err);
  if (!process) {
    output_.err(std::string(kLaunchError) + process.error() + "\n");
    return nullptr;
  }
  return *process;
}

void WallpaperController::launchUnityScene(const fs::path& packageURL, const json::Object& manifest) {
  displayContent_ = {};
  teardown();
  currentWebEntry_.reset();
  const std::string id = sceneReadinessID(packageURL);
  const SceneRuntime runtime = parseSceneRuntime(manifest);
  if (!runtime.macosBuild) {
    output_.err(std::string(kBuildKeyMissing) + packageURL.string() + "\n");
    return emitReadiness("failure", id, kReasonBuildKeyMissing);
  }
  const fs::path build = packageURL / *runtime.macosBuild;
  std::error_code ec;
  if (!fs::is_directory(build, ec)) {
    output_.err(std::string(kBuildFileMissing) + build.string() + "\n");
    return emitReadiness("failure", id, kReasonBuildFileMissing);
  }
  activeUnityScene_ = std::pair(packageURL, std::string(kSceneRuntimeUnity));
  applyPlaybackState();
  if (sceneSupervisor().isRunning())
    emitReadiness("ack", id);
  else
    emitReadiness("failure", id, kReasonSceneHostSpawnFailed);
}

void WallpaperController::launchScene(const fs::path& entry) {
  displayContent_ = {};
  teardown();
  const std::string id = sceneReadinessID(entry);
  if (desktop_.screens().empty()) return emitReadiness("failure", id, kReasonNoScreens);
  SpawnOptions o;
  o.program = entry.string();
  if (sceneInteractive_) o.args = {kInteractiveArgument};
  o.cwd = entry.parent_path();
  auto child = spawn(o);
  if (!child) {
    emitReadiness("failure", id, std::string(kReasonSceneLaunchFailed) + child.error());
    return buildWindows();
  }
  sceneProcess_ = std::move(*child);
  sceneSuspended_ = false;
  const uint64_t serial = ++sceneLaunchSerial_;
  auto alive = alive_;
  auto watch = ProcessWatch::start(loop_, sceneProcess_->pid(), [this, alive, serial, entry] {
    // Handled from the main queue, outside the watch's own call.
    loop_.post([this, alive, serial, entry] {
      if (*alive && sceneProcess_ && serial == sceneLaunchSerial_) sceneProcessEnded(entry);
    });
  });
  if (watch) sceneProcessWatch_ = std::move(*watch);
  applyPlaybackState();
  emitReadiness("ack", id);
}

void WallpaperController::sceneProcessEnded(const fs::path& entry) {
  auto status = sceneProcess_->wait();
  const int code = status ? exitStatusNumber(*status) : -1;
  sceneProcessWatch_ = ProcessWatch();
  sceneProcess_.reset();
  sceneSuspended_ = false;
  emitReadiness("failure", sceneReadinessID(entry), std::string(kReasonSceneExited) + std::to_string(code));
  currentWebEntry_.reset();
  packageGravity_ = "cover";
  activeGravityOverride_.reset();
  buildWindows();
}

void WallpaperController::toggleSceneInteraction() {
  if (activeUnityScene_ || !sceneProcess_ || sceneProcess_->try_wait()) return;
  sceneInteractive_ = !sceneInteractive_;
  if (!lastAppliedActive_ || *lastAppliedActive_ == "none") return;
  auto entry = validateWallpkg(standardized(*lastAppliedActive_));
  if (!entry) {
    output_.err(std::string(kSceneRestartFailedPrefix) + entry.error() + "\n");
    return;
  }
  launchScene(*entry);
}

void WallpaperController::stopScene() {
  if (sceneSupervisor_) sceneSupervisor_->stop();
  activeUnityScene_.reset();
  // The end handler goes first, so a scene ended here reports nothing.
  sceneProcessWatch_ = ProcessWatch();
  ++sceneLaunchSerial_;
  if (sceneProcess_) {
    if (!sceneProcess_->try_wait()) {
      sceneProcess_->send_signal(SIGTERM);
      if (sceneSuspended_) sceneProcess_->send_signal(SIGCONT);
    }
    sceneProcess_.reset();  // reaped in the background
  }
  sceneSuspended_ = false;
}

void WallpaperController::syncScenePlayback(const PlaybackDirective& directive) {
  if (sceneProcess_ && !sceneProcess_->try_wait()) {
    if (directive.shouldPlay && sceneSuspended_) {
      sceneProcess_->send_signal(SIGCONT);
      sceneSuspended_ = false;
    } else if (!directive.shouldPlay && !sceneSuspended_) {
      sceneProcess_->send_signal(SIGSTOP);
      sceneSuspended_ = true;
    }
  }
  if (activeUnityScene_) {
    SceneHostSupervisor& supervisor = sceneSupervisor();
    supervisor.ensureRunning(activeUnityScene_->first, activeUnityScene_->second);
    supervisor.setDesired({!directive.shouldPlay, sceneHostInteractive_});
    if (supervisor.isRunning()) supervisor.syncPlayback();
  }
}

}  // namespace velmora::engine
