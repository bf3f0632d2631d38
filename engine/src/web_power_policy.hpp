#pragma once
// How much a web wallpaper may do: its frame-rate cap, whether its media and
// the page itself are paused, and when a still image of it stands in for the
// live page.
#include <cstdint>
#include <vector>

#include "desktop.hpp"

namespace velmora::engine {

// The power state last pushed to one web view.
struct WebPowerSignal {
  int frameRate = 0;  // 0: no cap
  bool mediaSuspended = false;
  bool paused = false;
  bool operator==(const WebPowerSignal&) const = default;
};

struct WebPowerPolicy {
  static constexpr int interactiveFrameRate = 30;
  static constexpr int backgroundFrameRate = 12;
  static constexpr int maximumFrameRate = 120;

  // 0 means no cap. `onBattery` is on battery with the throttle rule in force.
  static int frameRate(bool autoWeb, bool interactive, bool onBattery, bool snapshotMode, bool shouldPlay,
                       int explicitFpsLimit);
  static bool mediaSuspended(bool shouldPlay, bool snapshotMode) { return !shouldPlay || snapshotMode; }
  static bool paused(bool shouldPlay, bool snapshotMode) { return !shouldPlay || snapshotMode; }
};

struct WebSnapshotPolicy {
  // A window that only passes over the wallpaper causes no snapshot.
  static constexpr double detachDebounce = 0.4;

  // For each target frame, whether it shows a still image: an automatic,
  // non-interactive wallpaper in Low Power Mode, or one whose whole frame
  // lies inside a covering window. All frames in screen coordinates.
  static std::vector<bool> modes(const std::vector<Frame>& targetFrames, const std::vector<Frame>& coveringFrames,
                                 bool autoWeb, bool interactive, bool lowPower);
  // Whether a finished snapshot may still replace its view.
  static bool acceptsCompletion(bool autoWeb, bool interactive, bool requiredNow, int64_t requestGeneration,
                                int64_t currentGeneration) {
    return autoWeb && !interactive && requiredNow && requestGeneration == currentGeneration;
  }
  static Frame cocoaFrame(const Frame& windowServerFrame, double primaryScreenTop);
};

// Whether `outer` holds the whole of `inner`; an empty rectangle holds nothing.
bool frameContains(const Frame& outer, const Frame& inner);

}  // namespace velmora::engine
