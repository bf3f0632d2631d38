// Calls that later features answer: playback state, interaction, page
// properties, scenes, audio tap, now playing, system observers and the web
// views' rule list. They keep the controller's record and do nothing more yet.
#include "wallpaper_controller.hpp"

namespace velmora::engine {

void WallpaperController::applyPlaybackState() {
  // Until the playback policy lands, players play unless a pause is asked for.
  const bool play = !isPausedByContract_ && !isPausedByUser_;
  for (const auto& p : players_) {
    if (play)
      p->play();
    else
      p->pause();
  }
}

void WallpaperController::setInteractive(bool interactive) { isInteractive_ = interactive; }

void WallpaperController::pushWebProperties(ScreenSlot&) {}

void WallpaperController::launchScene(const std::filesystem::path&) {}

void WallpaperController::launchUnityScene(const std::filesystem::path&, const json::Object&) {}

void WallpaperController::stopScene() {}

void WallpaperController::stopAudioTap() {}

void WallpaperController::stopMediaClient() {}

void WallpaperController::setupObservers() {}

void WallpaperController::installWebCursorMonitorIfNeeded() {}

void WallpaperController::compileContentRuleList(const std::vector<std::filesystem::path>&,
                                                 std::function<void(std::optional<std::string>)> completion) {
  // Compiled asynchronously, as the web views' store does; a teardown in
  // between makes the completion a no-op through the generation check.
  loop_.post([completion = std::move(completion)] { completion(std::nullopt); });
}

}  // namespace velmora::engine
