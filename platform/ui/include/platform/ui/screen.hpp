#pragma once
// Screens, fed from the simulated desktop's displays. Frames are in screen
// coordinates: origin at the bottom-left corner of the main display, y up.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.hpp"

namespace velmora::ui {

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Screen {
  uint32_t screenNumber = 0;  // the display number ("NSScreenNumber")
  std::string uuid;           // the display's UUID, upper-case
  std::string localizedName;
  Rect frame;
  Rect visibleFrame;
  EdgeInsets safeAreaInsets;  // top: the notch height
  // The strips left and right of the notch, when the display reports a notch width.
  std::optional<Rect> auxiliaryTopLeftArea, auxiliaryTopRightArea;
  double backingScaleFactor = 1;
  bool isMain = false;

  // The main screen first, then the others in the desktop's order.
  static std::vector<Screen> screens();
  static std::optional<Screen> mainScreen();
  static std::optional<Screen> withNumber(uint32_t number);
  // Calls `callback` on the application's main loop after each change of
  // the displays (the screen-parameters notification); 0 when it cannot.
  static uint64_t observeParameters(std::function<void()> callback);
  static void removeObserver(uint64_t token);

  bool operator==(const Screen&) const = default;
};

// Between the desktop's global coordinates (top-left origin, y down) and
// screen coordinates (bottom-left origin of the main display, y up).
Rect screenRectFromGlobal(const Rect& global);
Rect globalRectFromScreen(const Rect& screen);

}  // namespace velmora::ui
