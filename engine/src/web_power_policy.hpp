#pragma once
// How many frames a second a web wallpaper may draw.
namespace velmora::engine {

struct WebPowerPolicy {
  static constexpr int interactiveFrameRate = 30;
  static constexpr int backgroundFrameRate = 12;
  static constexpr int maximumFrameRate = 120;

  // 0 means no cap. `onBattery` is on battery with the throttle rule in force.
  static int frameRate(bool autoWeb, bool interactive, bool onBattery, bool snapshotMode, bool shouldPlay,
                       int explicitFpsLimit);
};

}  // namespace velmora::engine
