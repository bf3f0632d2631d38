#pragma once
// The cursor feed of web pages that ask for it: when a page is fed, and where
// the pointer lies over its window.
#include <optional>

#include "desktop.hpp"

namespace velmora::engine {

struct WebCursorFeedPolicy {
  static constexpr int maxFeedsPerSecond = 60;
  static bool shouldFeed(bool shouldPlay, bool interactive, bool snapshotMode, bool lowPower) {
    return shouldPlay && !interactive && !snapshotMode && !lowPower;
  }
};

struct WebCursorMapper {
  // A frame in screen points as global display coordinates (top left, y down).
  static Frame screenCGFrame(const Frame& appKitFrame, double primaryHeight) {
    return {appKitFrame.x, primaryHeight - (appKitFrame.y + appKitFrame.height), appKitFrame.width,
            appKitFrame.height};
  }
  // The pointer relative to the window's top-left corner, when the window
  // holds it (left and top edges inside, right and bottom edges outside).
  static std::optional<Point> pagePoint(Point cgPoint, const Frame& screenAppKitFrame, double primaryHeight) {
    const Frame f = screenCGFrame(screenAppKitFrame, primaryHeight);
    if (!frameContains(f, cgPoint)) return std::nullopt;
    return Point{cgPoint.x - f.x, cgPoint.y - f.y};
  }
};

}  // namespace velmora::engine
