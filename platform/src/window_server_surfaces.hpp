#pragma once
// Internal state of this process's own window-server windows, their regions,
// window contexts and surfaces, and the remote layer contexts surfaces show.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop_state.hpp"

namespace velmora::platform {

struct OverlayData {
  std::map<uint64_t, std::vector<Rect>> regions;  // live regions by handle
  std::map<uint32_t, OverlayWindowState> windows;  // by window number
  std::map<uint64_t, uint32_t> windowContexts;      // live window contexts -> their window
  std::set<uint64_t> colorSpaces;
  struct Remote {
    uint32_t connection = 0;
    uint64_t layer = 0;
    bool valid = true;
  };
  std::map<uint32_t, Remote> remotes;  // by context id
  std::deque<WsCall> calls;  // oldest first
  uint64_t nextRegion = 1, nextWindowContext = 1, nextColorSpace = 1;
  uint32_t nextSurface = 1, nextContext = 0x4000;
  // Calls kept for tests; older ones are dropped beyond this.
  static constexpr size_t kCallLogSize = 4096;
  // Cleared rectangles kept per window, the latest last; older ones are
  // dropped beyond this, so a window redrawn for hours holds no more.
  static constexpr size_t kClearedKept = 64;
};

// The overlay data of a desktop state, made on first use (with the lock held).
OverlayData& overlaysOf(StateData& s);
// The shape of one of this process's window-server windows; empty for any
// other window (with the lock held).
std::vector<Rect> overlayShape(const StateData& s, uint32_t windowId);

}  // namespace velmora::platform
