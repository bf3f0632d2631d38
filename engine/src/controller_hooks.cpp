// Calls that later features answer: the web views'
// power state, audio tap and now playing. They keep the controller's record and do
// nothing more yet.
#include "wallpaper_controller.hpp"

namespace velmora::engine {

void WallpaperController::stopAudioTap() {}

void WallpaperController::stopMediaClient() {}

void WallpaperController::syncAudioTapState() {}

void WallpaperController::syncMediaClientState() {}

}  // namespace velmora::engine
