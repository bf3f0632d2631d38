// Calls that later features answer: interaction, scenes, the web views'
// power state, audio tap and now playing. They keep the controller's record and do
// nothing more yet.
#include "wallpaper_controller.hpp"

namespace velmora::engine {

void WallpaperController::setInteractive(bool interactive) { isInteractive_ = interactive; }

void WallpaperController::launchScene(const std::filesystem::path&) {}

void WallpaperController::launchUnityScene(const std::filesystem::path&, const json::Object&) {}

void WallpaperController::stopScene() {}

void WallpaperController::stopAudioTap() {}

void WallpaperController::stopMediaClient() {}

void WallpaperController::installWebCursorMonitorIfNeeded() {}

void WallpaperController::syncScenePlayback(const PlaybackDirective&) {}

void WallpaperController::syncAudioTapState() {}

void WallpaperController::syncMediaClientState() {}

}  // namespace velmora::engine
