#pragma once
// Value types of the simulated desktop: geometry, accessibility values and
// error codes, and the descriptions from which displays, applications and
// windows are made (by tests, the scenario file and the control socket).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Global window-server coordinates: origin at the top-left corner of the main
// display, y growing downwards, in points.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  Point centre() const { return {x + width / 2, y + height / 2}; }
  // Half-open, as hit-testing a window.
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

// Accessibility error codes as the accessibility interface reports them.
namespace axerr {
inline constexpr int32_t success = 0;
inline constexpr int32_t failure = -25200;
inline constexpr int32_t illegalArgument = -25201;
inline constexpr int32_t invalidUIElement = -25202;
inline constexpr int32_t invalidUIElementObserver = -25203;
inline constexpr int32_t cannotComplete = -25204;
inline constexpr int32_t attributeUnsupported = -25205;
inline constexpr int32_t actionUnsupported = -25206;
inline constexpr int32_t notificationUnsupported = -25207;
inline constexpr int32_t notImplemented = -25208;
inline constexpr int32_t notificationAlreadyRegistered = -25209;
inline constexpr int32_t notificationNotRegistered = -25210;
inline constexpr int32_t apiDisabled = -25211;
inline constexpr int32_t noValue = -25212;
}  // namespace axerr

// One accessibility element of the model (an application, a window, the
// system-wide element). Handles compare by identity: the model hands out the
// same node for the same element, as long as the element lives.
class AxNode;
using AxElement = std::shared_ptr<AxNode>;

struct AxValue;
using AxArray = std::vector<AxValue>;
// The error marker that a multiple-attribute read puts in place of a value.
struct AxErrorValue {
  int32_t code = 0;
  bool operator==(const AxErrorValue&) const = default;
};
// An attribute value. `std::monostate` stands for "no value".
struct AxValue {
  std::variant<std::monostate, bool, int64_t, double, std::string, Point, Size, Rect, AxElement,
               AxErrorValue, AxArray>
      v;
  AxValue() = default;
  // Only from what the variant takes: unconstrained, the constructor would
  // offer itself for std::expected<AxValue, E>, whose own constructors ask
  // whether an AxValue can be made from one, which clang refuses as a
  // constraint that depends on itself.
  template <class T>
    requires std::is_constructible_v<decltype(v), T>
  AxValue(T value) : v(std::move(value)) {}
  bool empty() const { return std::holds_alternative<std::monostate>(v); }
  template <class T>
  const T* get() const { return std::get_if<T>(&v); }
};

class AxObserverNode;
using AxObserver = std::shared_ptr<AxObserverNode>;
// Called with the observer, the element the notification is about, the
// notification name and the reference constant given when it was added.
using AxObserverCallback =
    std::function<void(const AxObserver&, const AxElement&, const std::string&, void*)>;

// Where callbacks of a run-loop-bound object (an observer) run: the poster of
// the thread whose run loop holds its source. Empty means "run in place".
using Executor = std::function<void(std::function<void()>)>;

// Carbon process serial number.
struct Psn {
  uint32_t high = 0, low = 0;
  bool operator==(const Psn&) const = default;
};

// Dock orientation codes as the Dock reports them.
namespace dock {
inline constexpr int top = 1, bottom = 2, left = 3, right = 4;
}

// Space types of the window server: ordinary user spaces and fullscreen ones.
namespace spacetype {
inline constexpr int user = 0, fullscreen = 4;
}

// Activation policies of a running application.
namespace policy {
inline constexpr int regular = 0, accessory = 1, prohibited = 2;
}

struct SpaceSpec {
  uint64_t id = 0;  // 0: the model assigns one
  int type = spacetype::user;
};

struct DisplaySpec {
  uint32_t id = 0;   // display number; 0: the model assigns one
  std::string uuid{};  // empty: the model makes one; kept upper-case
  Rect bounds{0, 0, 1440, 900};
  bool main = false;
  std::string name = "Simulated Display";
  bool builtin = false;
  double notchHeight = 0;     // safe-area top inset of a notched built-in display
  double notchWidth = 0;      // width of the notch between the two top areas beside it; 0: none reported
  double scale = 1;           // backing scale factor (pixels per point)
  double menuBarHeight = -1;  // < 0: 24, or the notch height when there is one
  std::vector<SpaceSpec> spaces{};  // empty: one user space
  uint64_t currentSpace = 0;      // 0: the first space
};

struct AppSpec {
  int pid = 0;  // 0: the model assigns one
  std::optional<std::string> bundleId{};
  std::optional<std::string> name{};
  int activationPolicy = policy::regular;
  bool finishedLaunching = true;
  bool hidden = false;
  bool playsAudio = false;
  bool enhancedUserInterface = false;
  // false: the application lacks AXEnhancedUserInterface (reads answer -25205)
  bool enhancedUserInterfaceSupported = true;
  // Legacy process information: the four-character process type ("XPC!"
  // for a service) and the bundle URL as an absolute URL text.
  std::string processType = "APPL";
  std::optional<std::string> bundleUrl{};
  // The file-system path of the application's executable, when it has one.
  std::optional<std::string> executablePath{};
};

struct WindowSpec {
  uint32_t id = 0;  // 0: the model assigns one
  int pid = 0;
  Rect frame{100, 100, 800, 600};
  int level = 0;
  int subLevel = 0;
  float alpha = 1.0f;
  std::string title{};
  std::string role = "AXWindow";
  std::string subrole = "AXStandardWindow";
  std::vector<uint64_t> spaces{};  // empty: the current space of the display under its centre
  uint32_t parentId = 0;
  uint64_t tags = 0x1;
  Size minSize{}, maxSize{};                 // what the window iterator reports
  Size packageMinSize{}, packageMaxSize{};   // what the package constraint query reports
  bool minimized = false;
  bool orderedIn = true;
  bool accessible = true;  // listed in its application's AXWindows
  bool settable = true;    // AXPosition and AXSize can be written
  bool ignoresMouseEvents = false;  // clicks fall through to the window below
};

struct DockSpec {
  int orientation = dock::bottom;
  bool autoHide = false;
  double size = 64;        // thickness in points
  std::string display{};     // UUID; empty: the main display
  int reason = -1;         // reason code of the Dock rectangle; < 0: 1 when hidden, else 0
  int pid = 0;             // process owning the desktop windows; 0: a fixed system pid
};

struct BatterySpec {
  bool present = false;
  bool onBattery = false;
  int percent = 100;
  bool charging = false;
};

// A whole desktop: what the scenario file describes.
struct Scenario {
  std::vector<DisplaySpec> displays{};
  // With no displays listed: true gives the built-in default display, false
  // a desktop without any screen (a scenario's "displays": []).
  bool defaultDisplay = true;
  std::vector<AppSpec> apps{};
  std::vector<WindowSpec> windows{};
  DockSpec dock{};
  bool menuBarAutoHide = false;
  bool accessibilityTrusted = true;
  bool inputMonitoring = true;
  bool lowPower = false;
  BatterySpec battery{};
  int frontPid = 0;  // 0: the first regular application, if any
  // Physical keyboards and input sources (platform/input/keyboard_scenario.hpp);
  // none: the built-in keyboard and the default sources.
  std::shared_ptr<const struct KeyboardScenario> keyboards{};
  // Overlay windows and space switching: the system's major version.
  int osVersion = 15;
  // Desktop settings the toolkit reads (platform/desktop_settings.hpp):
  // appearance ("" light, or an appearance name), Reduce Motion, the user
  // defaults, whether the glass view class exists, application paths by name.
  std::string appearance{};
  bool reduceMotion = false;
  std::map<std::string, std::variant<bool, int64_t, double, std::string>> defaults{};
  bool glassEffect = false;
  std::map<std::string, std::string> applicationPaths{};
  // Two presses of a button make a double click when the second comes
  // within this many seconds of the first and this many points from it.
  double doubleClickInterval = 0.5;
  double doubleClickDistance = 4;
};

// A synthetic key or pointer event posted to the model (the control socket's
// "post" command, event posting of the input code).
struct InputEvent {
  std::string type{};  // "keyDown", "keyUp", "flagsChanged", "mouseMoved", "leftMouseDown", ...
  int keyCode = 0;
  uint64_t flags = 0;
  Point location{};
  int64_t userData = 0;  // event field 42
};

// A notification of the workspace, the default notification centre or the
// display-reconfiguration callback, named as the system names it.
struct WorkspaceEvent {
  std::string name{};
  int pid = 0;             // application notifications
  uint32_t displayId = 0;  // display reconfiguration
  uint32_t flags = 0;      // display reconfiguration flags
  // The notification's user info (posted notifications).
  std::map<std::string, std::variant<bool, int64_t, double, std::string>> userInfo{};
};

}  // namespace velmora::platform
