// Whether the wallpapers play, decided in one place and applied to every
// player, scene and page; the observers and the one-second sampler that feed
// the decision.
#include <unistd.h>

#include <chrono>
#include <cmath>

#include "fullscreen_detector.hpp"
#include "playback_state.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/number_text.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;
namespace {

constexpr auto kSamplerInterval = std::chrono::seconds(1);
constexpr double kRateTolerance = 0.001;
constexpr double kSilentVolume = 0.001;

// Rates outside what a player takes are bounded; a rate that is not a number plays at 1.
double boundedRate(double rate) {
  if (!std::isfinite(rate)) return 1.0;
  if (rate <= 0.25) return 0.25;
  return std::min(rate, 2.0);
}

void playAt(QueuePlayer& player, double rate) {
  if (std::abs(rate - 1) < kRateTolerance) {
    if (!(player.rate() == 1.0f && player.timeControlStatus() == TimeControlStatus::playing)) player.play();
  } else if (!(player.rate() == static_cast<float>(rate) && player.timeControlStatus() == TimeControlStatus::playing)) {
    player.playImmediately(static_cast<float>(rate));
  }
}

const char* word(bool b) { return b ? "true" : "false"; }

}  // namespace

void WallpaperController::applyPlaybackState() {
  const bool lowPower = desktop_.lowPowerModeEnabled();
  PlaybackInputs in;
  in.userPaused = isPausedByUser_;
  in.contractPaused = isPausedByContract_;
  in.lowPower = lowPower;
  if (!isPausedByUser_ && !isPausedByContract_ && !lowPower) {
    in.fullscreenDetected = fullscreenPause_.isPaused;
    in.maximizedCovering = lastMaximizedCovering_;
    in.onBattery = isOnBattery_;
    in.otherAudioPlaying = lastOtherAudioPlaying_;
    in.runningBundleIDs = lastRunningBundleIDs_;
    in.runningAppNames = lastRunningAppNames_;
    in.frontmostBundleID = lastFrontmostBundleID_;
    in.frontmostAppName = lastFrontmostAppName_;
  }
  const PlaybackVerdict verdict = PerformanceRulePolicy::judge(currentRules_, in);
  const PlaybackDirective directive = verdict.directive;
  lastDirective_ = directive;
  publishPlaybackState(verdict);

  if (!slots_.empty())
    applyVideoSlots(directive);
  else
    applyPlayersWithoutSlots(directive);
  writePlaybackLog(directive, lowPower);
  syncScenePlayback(directive);
  applyWebPlaybackState(directive, lowPower);

  if (!directive.shouldPlay && !webViews_.empty()) {
    setInteractive(false);
    if (!pauseAttentionEmitted_) {
      output_.err(std::string(kWebPauseAttention) + "\n");
      pauseAttentionEmitted_ = true;
    }
  } else {
    pauseAttentionEmitted_ = false;
  }
  syncAudioTapState();
  syncMediaClientState();
}

void WallpaperController::applyVideoSlots(const PlaybackDirective& directive) {
  const ActiveContract* contract = hasAppliedContractState_ && currentContract_ ? &*currentContract_ : nullptr;
  for (ScreenSlot& slot : slots_) {
    if (slot.kind != SlotKind::video || !slot.player) continue;
    QueuePlayer& player = *slot.player;
    // A contract volume of 0 means "not set": the package's own volume holds.
    const double volume = slot.volumeOverride                 ? *slot.volumeOverride
                          : contract && contract->volume > 0 ? contract->volume
                                                             : slot.manifestVolume;
    bool muted;
    if ((contract && contract->muted) || directive.shouldMute || !slot.receivesAudio) {
      muted = true;
    } else if (!directive.shouldPlay) {
      player.setMuted(true);
      player.setVolume(static_cast<float>(volume));
      player.pause();
      continue;
    } else {
      muted = volume <= kSilentVolume;
    }
    player.setMuted(muted);
    player.setVolume(static_cast<float>(volume));
    if (!directive.shouldPlay) {
      player.pause();
      continue;
    }
    playAt(player, boundedRate(slot.playbackRate));
  }
}

void WallpaperController::applyPlayersWithoutSlots(const PlaybackDirective& directive) {
  bool muted = true;
  double volume = 0, rate = 1.0;
  if (hasAppliedContractState_ && currentContract_) {
    volume = currentContract_->volume;
    muted = currentContract_->muted || directive.shouldMute || !directive.shouldPlay || volume <= kSilentVolume;
    rate = boundedRate(currentContract_->playbackRate);
  }
  for (size_t i = 0; i < players_.size(); ++i) {
    QueuePlayer& player = *players_[i];
    // Only the first screen is heard when every screen shows the same video.
    player.setMuted(i == 0 ? muted : muted || currentDisplayMode_ == DisplayMode::clone);
    player.setVolume(static_cast<float>(volume));
    if (!directive.shouldPlay)
      player.pause();
    else if (std::abs(rate - 1) < kRateTolerance)
      player.play();
    else
      player.playImmediately(static_cast<float>(rate));
  }
}

void WallpaperController::publishPlaybackState(const PlaybackVerdict& verdict) {
  PlaybackState state;
  state.pid = ::getpid();
  state.playing = verdict.directive.shouldPlay;
  if (!state.playing) {
    const char* held = holdWord(verdict.hold.cause);
    state.heldBy = held ? held : "";
    state.app = verdict.hold.app;
  }
  if (publishedPlayback_ == state) return;
  const fs::path file = playbackStatePath();
  if (auto written = atomic_file::write_bytes_unsynced(file, playbackStateText(state)); !written) {
    output_.err(std::string(kPlaybackStateFailedPrefix) + written.error() + "\n");
    return;
  }
  publishedPlayback_ = state;
}

void WallpaperController::withdrawPlaybackState() {
  if (!publishedPlayback_) return;
  publishedPlayback_.reset();
  std::error_code ec;
  fs::remove(playbackStatePath(), ec);
}

fs::path WallpaperController::playbackStatePath() const {
  return activeJSONPath().parent_path() / kPlaybackStateFileName;
}

void WallpaperController::writePlaybackLog(const PlaybackDirective& directive, bool lowPower) {
  if (lastLoggedShouldPlay_ == directive.shouldPlay) return;
  lastLoggedShouldPlay_ = directive.shouldPlay;
  std::string line = std::string(kPlaybackLogPrefix) + word(directive.shouldPlay) + " lowPower=" + word(lowPower) +
                     " fullscreen=" + word(fullscreenPause_.isPaused) + " muted=" + word(directive.shouldMute) + " ";
  for (size_t i = 0; i < players_.size(); ++i) {
    const QueuePlayer& p = *players_[i];
    if (i > 0) line += ",";
    const uint64_t window = i < windows_.size() ? windows_[i]->windowNumber() : 0;
    line += "display=" + std::to_string(i) + " window=" + std::to_string(window) +
            " control=" + std::to_string(static_cast<int>(p.timeControlStatus())) +
            " rate=" + number_text::shortest(p.rate(), number_text::FloatStyle::kDebug) +
            " time=" + number_text::shortest(p.currentTime(), number_text::FloatStyle::kDebug);
  }
  output_.err(line + "\n");
}

std::vector<Frame> WallpaperController::coveringWindowFrames() {
  std::vector<Frame> screens;
  for (const Screen& s : desktop_.screens()) screens.push_back(s.frame);
  std::vector<uint64_t> own;
  for (const auto& w : windows_) own.push_back(w->windowNumber());
  return engine::coveringWindowFrames(desktop_, screens, own);
}

void WallpaperController::sampleRuleInputs() {
  std::vector<Frame> screens;
  for (const Screen& s : desktop_.screens()) screens.push_back(s.frame);
  bool changed = fullscreenPause_.feed(FullscreenDetector::anyFullscreenCovering(desktop_, screens, ::getpid()),
                                       loop_.clock().monotonic_seconds());

  // An automatic web wallpaper follows the windows over it every second.
  bool webTick = false;
  for (const ScreenSlot& slot : slots_)
    webTick = webTick || (slot.webPackage && slot.webPackage->powerPolicy() == "auto");
  if (!webTick && webPackage_) webTick = WallpaperPlaybackPolicy::needsCoverageTick(webPackage_->powerPolicy());

  // The expensive queries only run for a rule that needs them.
  bool maximized = false;
  if (currentRules_.onMaximized != RuleAction::keep && !screens.empty())
    maximized = FullscreenDetector::anyFullscreenCovering(coveringWindowFrames(), screens);
  if (maximized != lastMaximizedCovering_) {
    lastMaximizedCovering_ = maximized;
    changed = true;
  }
  const bool otherAudio = currentRules_.onOtherAudio != RuleAction::keep &&
                          OtherAppAudioDetector::isOtherAppPlayingOutput(desktop_, ::getpid());
  if (otherAudio != lastOtherAudioPlaying_) {
    lastOtherAudioPlaying_ = otherAudio;
    changed = true;
  }

  bool applied = false;
  sampleApplications(applied);
  if (applied) return;
  if (changed || webTick) applyPlaybackState();
}

void WallpaperController::sampleApplications(bool& applied) {
  if (currentRules_.appRules.empty()) {
    if (lastRunningBundleIDs_.empty() && !lastFrontmostBundleID_) return;
    lastRunningBundleIDs_.clear();
    lastRunningAppNames_.clear();
    lastFrontmostBundleID_.reset();
    lastFrontmostAppName_.reset();
    applyPlaybackState();
    applied = true;
    return;
  }
  std::set<std::string> bundles, names;
  for (const RunningApplication& app : desktop_.runningApplications()) {
    if (app.bundleIdentifier) bundles.insert(*app.bundleIdentifier);
    if (app.localizedName) names.insert(*app.localizedName);
  }
  std::optional<std::string> frontBundle, frontName;
  if (auto front = desktop_.frontmostApplication()) {
    frontBundle = front->bundleIdentifier;
    frontName = front->localizedName;
  }
  if (bundles == lastRunningBundleIDs_ && names == lastRunningAppNames_ && frontBundle == lastFrontmostBundleID_ &&
      frontName == lastFrontmostAppName_)
    return;
  lastRunningBundleIDs_ = std::move(bundles);
  lastRunningAppNames_ = std::move(names);
  lastFrontmostBundleID_ = std::move(frontBundle);
  lastFrontmostAppName_ = std::move(frontName);
  applyPlaybackState();
  applied = true;
}

void WallpaperController::readIsOnBattery() {
  // No information about power sources counts as mains power.
  bool onBattery = false;
  if (auto sources = desktop_.powerSources())
    for (const PowerSource& s : *sources) onBattery = onBattery || s.state == "Battery Power";
  isOnBattery_ = onBattery;
}

void WallpaperController::togglePause() {
  isPausedByUser_ = !isPausedByUser_;
  applyPlaybackState();
}

void WallpaperController::handleDisplayChange() {
  if (hasAppliedContractState_ && currentContract_) {
    const ActiveContract contract = *currentContract_;
    return applyContract(contract, std::nullopt);
  }
  switch (displayContent_.kind) {
    case DisplayContent::Kind::web: return rebuildWebWindows(displayContent_.webRoot);
    case DisplayContent::Kind::video: return buildWindows();
    case DisplayContent::Kind::none: return;
  }
}

void WallpaperController::handleNotification(DesktopNotification notification) {
  switch (notification) {
    case DesktopNotification::screenParametersChanged: return handleDisplayChange();
    case DesktopNotification::powerStateChanged: return applyPlaybackState();
    case DesktopNotification::powerSourcesChanged:
      // Released with the controller's stop, as the other observers are not.
      if (!batteryObserved_) return;
      readIsOnBattery();
      return applyPlaybackState();
    case DesktopNotification::willSleep: return setInteractive(false);
  }
}

void WallpaperController::setupObservers() {
  if (observersRegistered_) return;
  observersRegistered_ = true;
  auto alive = alive_;
  RunLoop* loop = &loop_;
  // Notifications may come on any thread; they are handled on the main loop.
  desktop_.setNotificationHandler([this, alive, loop](DesktopNotification n) {
    loop->post([this, alive, n] {
      if (*alive) handleNotification(n);
    });
  });
  // Low Power Mode is also looked at once at the start.
  loop_.post([this, alive] {
    if (*alive) applyPlaybackState();
  });
  readIsOnBattery();
  batteryObserved_ = true;
  coverageTimer_ = loop_.add_timer(kSamplerInterval, kSamplerInterval, [this, alive] {
    if (*alive) sampleRuleInputs();
  });
}

}  // namespace velmora::engine
