#include "web_power_policy.hpp"

#include <algorithm>

#include "fullscreen_detector.hpp"

namespace velmora::engine {

int WebPowerPolicy::frameRate(bool autoWeb, bool interactive, bool onBattery, bool snapshotMode, bool shouldPlay,
                              int explicitFpsLimit) {
  if (snapshotMode || !shouldPlay || (autoWeb && onBattery)) return 1;
  if (interactive) return autoWeb ? interactiveFrameRate : std::clamp(explicitFpsLimit, 0, maximumFrameRate);
  if (explicitFpsLimit >= 1) return std::min(explicitFpsLimit, maximumFrameRate);
  return autoWeb ? backgroundFrameRate : 0;
}

bool frameContains(const Frame& outer, const Frame& inner) {
  if (!(outer.width > 0 && outer.height > 0) || !(inner.width >= 0 && inner.height >= 0)) return false;
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

std::vector<bool> WebSnapshotPolicy::modes(const std::vector<Frame>& targetFrames,
                                           const std::vector<Frame>& coveringFrames, bool autoWeb, bool interactive,
                                           bool lowPower) {
  std::vector<bool> out;
  out.reserve(targetFrames.size());
  for (const Frame& target : targetFrames) {
    if (interactive || !autoWeb) {
      out.push_back(false);
    } else if (lowPower) {
      out.push_back(true);
    } else {
      out.push_back(std::any_of(coveringFrames.begin(), coveringFrames.end(),
                                [&](const Frame& c) { return frameContains(c, target); }));
    }
  }
  return out;
}

Frame WebSnapshotPolicy::cocoaFrame(const Frame& windowServerFrame, double primaryScreenTop) {
  return FullscreenDetector::windowServerFrame(windowServerFrame, primaryScreenTop);
}

}  // namespace velmora::engine
