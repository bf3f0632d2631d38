// Calls that later features answer: interaction, page properties, scenes,
// the web views' power state, audio tap, now playing and the web windows
// rebuilt after a display change. They keep the controller's record and do
// nothing more yet.
#include "wallpaper_controller.hpp"

namespace velmora::engine {

void WallpaperController::setInteractive(bool interactive) { isInteractive_ = interactive; }

void WallpaperController::pushWebProperties(ScreenSlot&) {}

void WallpaperController::launchScene(const std::filesystem::path&) {}

void WallpaperController::launchUnityScene(const std::filesystem::path&, const json::Object&) {}

void WallpaperController::stopScene() {}

void WallpaperController::stopAudioTap() {}

void WallpaperController::stopMediaClient() {}

void WallpaperController::installWebCursorMonitorIfNeeded() {}

void WallpaperController::syncScenePlayback(const PlaybackDirective&) {}

void WallpaperController::applyWebPlaybackState(const PlaybackDirective&, bool) {}

void WallpaperController::syncAudioTapState() {}

void WallpaperController::syncMediaClientState() {}

void WallpaperController::rebuildWebWindows(const std::filesystem::path&) {}

}  // namespace velmora::engine
