#include "web_power_policy.hpp"

#include <algorithm>

namespace velmora::engine {

int WebPowerPolicy::frameRate(bool autoWeb, bool interactive, bool onBattery, bool snapshotMode, bool shouldPlay,
                              int explicitFpsLimit) {
  if (snapshotMode || !shouldPlay || (autoWeb && onBattery)) return 1;
  if (interactive) return autoWeb ? interactiveFrameRate : std::clamp(explicitFpsLimit, 0, maximumFrameRate);
  if (explicitFpsLimit >= 1) return std::min(explicitFpsLimit, maximumFrameRate);
  return autoWeb ? backgroundFrameRate : 0;
}

}  // namespace velmora::engine
