#pragma once
// The screen-capture service of the simulated desktop: the shareable
// content (the desktop's window list) and one-shot screenshots of single
// windows, both completing on worker threads as the system's capture
// framework does.
//
// A screenshot is an image of exactly the asked pixel size: a flat colour
// derived from the window number (captureColor) with the window's title
// written near its top-left corner. Tests slow captures down (setDelay),
// hold them until released (setHeld / release), make a capture fail
// (failCaptureOf) or leave a window out of the shareable content
// (setMissing); every screenshot asked for is recorded (requests()).
//
//   screen_capture::getShareableContent(true, false, [](std::optional<ShareableContent> c) { ... });
//   screen_capture::captureImage(ContentFilter{id}, config, [](std::shared_ptr<Image> image) { ... });
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_types.hpp"
#include "platform/ui/image.hpp"

namespace velmora::ui::screen_capture {

struct ShareableWindow {
  uint32_t windowID = 0;
  int pid = 0;
  std::string title;
  platform::Rect frame;
  bool onScreen = false;
};

struct ShareableContent {
  std::vector<ShareableWindow> windows;  // front to back
};

// A filter for one window alone (initWithDesktopIndependentWindow:).
struct ContentFilter {
  uint32_t windowID = 0;
};

// The four-character code of 32-bit BGRA pixels.
inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;
inline constexpr int kCaptureResolutionNominal = 2;

struct StreamConfiguration {
  uint64_t width = 0, height = 0;
  uint32_t pixelFormat = 0;
  bool showsCursor = true;
  bool scalesToFit = false;
  bool preservesAspectRatio = false;
  int queueDepth = 8;
  bool capturesAudio = false;
  bool ignoreShadowsSingleWindow = false;
  bool ignoreGlobalClipSingleWindow = false;
  bool shouldBeOpaque = true;
  int captureResolution = 0;
};

// The windows of the desktop, those at desktop level left out when asked,
// those off screen left out only when asked. None when the service fails
// (failNext("getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:")).
void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                         std::function<void(std::optional<ShareableContent>)> completion);

// The window's image at the configured size, or null when the capture fails.
void captureImage(ContentFilter filter, StreamConfiguration configuration,
                  std::function<void(std::shared_ptr<Image>)> completion);

// The flat colour of a window's captures, straight RGB bytes.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
Rgb captureColor(uint32_t windowId);

// ---- test controls ----
struct Request {
  uint32_t windowID = 0;
  StreamConfiguration configuration;
};
// Every screenshot asked for since the last reset, in order.
std::vector<Request> requests();
// Screenshots asked for and not completed yet.
int pending();
// How long each screenshot takes on its worker thread.
void setDelay(std::chrono::nanoseconds delay);
// While held, screenshots wait; release(n) lets the n oldest waiting ones go.
void setHeld(bool held);
void release(int count);
// The window's screenshots fail (no image).
void failCaptureOf(uint32_t windowId, bool fail = true);
// The window is left out of the shareable content.
void setMissing(uint32_t windowId, bool missing = true);
// Waits (up to `timeout`) until no screenshot is pending; true when none is.
bool waitIdle(std::chrono::milliseconds timeout);
// Back to instant, working captures; forgets the recorded requests.
void reset();

}  // namespace velmora::ui::screen_capture
