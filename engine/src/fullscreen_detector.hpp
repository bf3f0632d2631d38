#pragma once
// The detectors behind the playback rules: a window that covers a whole
// display, the frames of other windows, and another process playing sound.
// They only read the desktop's state.
#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "desktop.hpp"

namespace velmora::engine {

struct FullscreenDetector {
  // The share of a screen's area a window must cover to count as fullscreen.
  static constexpr double coverageThreshold = 0.98;

  static bool covers(const Frame& screen, const Frame& window);
  // Screens in order, and for each the windows in order; false without screens.
  static bool anyFullscreenCovering(const std::vector<Frame>& windows, const std::vector<Frame>& screens);
  // Screens in screen coordinates (y up); normal-layer windows of other
  // processes from the desktop's window list.
  static bool anyFullscreenCovering(Desktop& desktop, const std::vector<Frame>& screens, pid_t pid);
  // (x, top - maximum y, width, height): converts either way.
  static Frame windowServerFrame(const Frame& frame, double primaryScreenTop);
  // The top edge of the first screen, 0 without screens.
  static double primaryScreenTop(const std::vector<Frame>& screens);
};

// Normal-layer windows other than `ownWindows`, in screen coordinates (y up).
std::vector<Frame> coveringWindowFrames(Desktop& desktop, const std::vector<Frame>& screens,
                                        const std::vector<uint64_t>& ownWindows);

struct OtherAppAudioDetector {
  static bool isOtherAppPlayingOutput(Desktop& desktop, pid_t excludingPID);
};

}  // namespace velmora::engine
