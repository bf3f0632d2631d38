// The controller's start, stop and teardown, and the termination signal.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

EngineOutput EngineOutput::standardStreams() {
  // Flushed line by line: every line leaves the process at once.
  auto to = [](FILE* stream) {
    return [stream](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stream);
      std::fflush(stream);
    };
  };
  return {to(stdout), to(stderr)};
}

WallpaperController::WallpaperController(RunLoop& loop, Desktop& desktop, EngineOutput output, fs::path video,
                                         ControllerOptions options)
    : loop_(loop),
      desktop_(desktop),
      output_(std::move(output)),
      options_(std::move(options)),
      mediaLoader_(std::make_unique<MediaLoader>(loop)),
      currentVideo_(std::move(video)) {}

WallpaperController::~WallpaperController() {
  *alive_ = false;
  stop();
  if (observersRegistered_) desktop_.setNotificationHandler(nullptr);
  if (eventHandlerInstalled_) desktop_.setEventHandler(nullptr);
}

fs::path WallpaperController::activeJSONPath() const {
  if (const char* dir = std::getenv("VELMORA_SUPPORT_DIR")) return fs::path(dir) / "active.json";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / "Library/Application Support/Velmora/active.json";
}

std::optional<fs::path> videoArgument(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments)
    if (a.rfind("--", 0) != 0) return fs::path(a);
  return std::nullopt;
}

void WallpaperController::installTerminationSignal() {
  // The signals are taken from a descriptor on the main loop instead of
  // killing the process, so the wallpapers are stopped first.
  end_signals::block();
  auto alive = alive_;
  terminationSignal_ = end_signals::Watch(loop_, [this, alive](int signal) {
    if (!*alive) return;
    stop();
    if (options_.onTerminate) options_.onTerminate(signal);
  });
}

void WallpaperController::removeTerminationSignal() { terminationSignal_ = end_signals::Watch(); }

void WallpaperController::start() {
  if (options_.handleTerminationSignal) installTerminationSignal();
  WebPackage::sweepOrphans();
  (void)removeLeftAdoptions(activeJSONPath().parent_path() / kLibraryFolderName);
  // The desktop is listened to before anything is built: a display that
  // appears once a build found none (and said so) must not go unseen.
  setupObservers();
  if (auto video = videoArgument(options_.arguments)) {
    (void)adoptVideoAsPackage(*video);
    currentVideo_ = *video;
    buildWindows();
  }
  pollActiveJSON();
  watchActiveJSON();
  auto alive = alive_;
  pollTimer_ = loop_.add_timer(std::chrono::milliseconds(750), std::chrono::milliseconds(750), [this, alive] {
    if (!*alive) return;
    if (ActiveJSONWatchPolicy::fallbackTickDue(lastWatcherFire_, loop_.clock().absolute_seconds()))
      pollActiveJSON();
  });
}

void WallpaperController::stop() {
  displayContent_ = {};
  if (pollTimer_) loop_.cancel_timer(*pollTimer_);
  pollTimer_.reset();
  // The sampler and the power-source observer end here; the other
  // observers stay until the controller goes.
  if (coverageTimer_) loop_.cancel_timer(*coverageTimer_);
  coverageTimer_.reset();
  batteryObserved_ = false;
  activeJSONWatcher_.reset();
  removeTerminationSignal();
  teardown();
  webPackage_.reset();
  withdrawPlaybackState();
}

void WallpaperController::teardown() {
  ++readinessGeneration_;
  stopAudioTap();
  stopMediaClient();
  stopScene();
  stopReadinessWatch();
  loopers_.clear();
  for (const auto& p : players_) {
    p->pause();
    p->removeAllItems();
  }
  playerLayers_.clear();
  setInteractive(false);
  removeWebCursorMonitor();
  for (const auto& w : webViews_) {
    std::erase(w->scriptMessageHandlers, kBridgeHandlerName);
    w->close();
  }
  webViews_.clear();
  loadedWebViews_.clear();
  webPowerSignals_.clear();
  webSnapshots_.clear();
  webSnapshotPending_.clear();
  players_.clear();
  for (const auto& w : windows_) w->orderOut();
  windows_.clear();
  slots_.clear();
}

}  // namespace velmora::engine
