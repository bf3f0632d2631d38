#include "fullscreen_detector.hpp"

#include <algorithm>

namespace velmora::engine {
namespace {

constexpr int64_t kNormalWindowLayer = 0;

std::optional<Frame> intersection(const Frame& a, const Frame& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 < x0 || y1 < y0) return std::nullopt;
  return Frame{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

bool FullscreenDetector::covers(const Frame& screen, const Frame& window) {
  auto overlap = intersection(screen, window);
  if (!overlap || !(overlap->width > 0) || !(overlap->height > 0)) return false;
  return overlap->width * overlap->height >= coverageThreshold * (screen.width * screen.height);
}

bool FullscreenDetector::anyFullscreenCovering(const std::vector<Frame>& windows, const std::vector<Frame>& screens) {
  for (const Frame& s : screens)
    for (const Frame& w : windows)
      if (covers(s, w)) return true;
  return false;
}

Frame FullscreenDetector::windowServerFrame(const Frame& f, double top) {
  return {f.x, top - (f.y + f.height), f.width, f.height};
}

double FullscreenDetector::primaryScreenTop(const std::vector<Frame>& screens) {
  return screens.empty() ? 0 : screens.front().y + screens.front().height;
}

bool FullscreenDetector::anyFullscreenCovering(Desktop& desktop, const std::vector<Frame>& screens, pid_t pid) {
  auto list = desktop.onScreenWindows(false);
  if (!list) return false;
  const double top = primaryScreenTop(screens);
  std::vector<Frame> windows;
  for (const WindowListEntry& w : *list) {
    if (w.layer != kNormalWindowLayer || !w.bounds) continue;
    // A window whose owner cannot be read still counts.
    if (w.ownerPID && *w.ownerPID == pid) continue;
    windows.push_back(*w.bounds);
  }
  std::vector<Frame> serverScreens;
  for (const Frame& s : screens) serverScreens.push_back(windowServerFrame(s, top));
  return anyFullscreenCovering(windows, serverScreens);
}

std::vector<Frame> coveringWindowFrames(Desktop& desktop, const std::vector<Frame>& screens,
                                        const std::vector<uint64_t>& ownWindows) {
  std::vector<Frame> out;
  auto list = desktop.onScreenWindows(true);
  if (!list) return out;
  const double top = FullscreenDetector::primaryScreenTop(screens);
  for (const WindowListEntry& w : *list) {
    if (!w.number || w.layer != kNormalWindowLayer || !w.bounds) continue;
    if (std::find(ownWindows.begin(), ownWindows.end(), static_cast<uint64_t>(*w.number)) != ownWindows.end())
      continue;
    out.push_back(FullscreenDetector::windowServerFrame(*w.bounds, top));
  }
  return out;
}

bool OtherAppAudioDetector::isOtherAppPlayingOutput(Desktop& desktop, pid_t excludingPID) {
  auto processes = desktop.audioProcesses();
  if (!processes) return false;
  for (const AudioProcess& p : *processes) {
    if (!p.pid) continue;
    if (*p.pid > 0 && *p.pid != excludingPID && p.isRunningOutput && *p.isRunningOutput != 0) return true;
  }
  return false;
}

}  // namespace velmora::engine
