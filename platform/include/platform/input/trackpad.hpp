#pragma once
// The simulated trackpad: gesture frames as the platform delivers them, and
// the trackpads' haptic actuators.
//
// A frame of touches becomes a gesture event (type 29) carrying, as its
// attached HID event, a digitizer collection (type 11) with one child per
// touch; it may be followed by a dock-swipe event (type 30). Both go through
// the event system as hardware input, so the taps see them in order.
//
//   GestureFrame f{{{1, 0.40, 0.50}, {2, 0.45, 0.52}, {3, 0.50, 0.50}}};
//   postGestureFrame(EventSystem::shared(), f, DockSwipe{1, 0.1});
//   std::optional<HidEvent> hid = copyHidEvent(event);   // in a tap callback
//
// Actuators are reached as the multitouch framework offers them: match the
// multitouch services, create an actuator from a service's "Multitouch ID",
// open it, ask whether it is open, actuate it. Every call can be made to fail
// through the desktop's failNext with its name ("IOServiceGetMatchingServices",
// "MTActuatorCreateFromDeviceID", "MTActuatorOpen", "MTActuatorIsOpen",
// "MTActuatorActuate", and "CGEventCopyIOHIDEvent" for copying the HID event);
// every actuation that reached an open actuator is recorded.
//
// Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "platform/input/event.hpp"
#include "platform/input/event_system.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::platform::input {

// HID event types and digitizer fields, by the platform's numbers.
namespace hid {
inline constexpr uint32_t kDigitizerEventType = 11;
inline constexpr uint32_t digitizerX = 0xB0000, digitizerY = 0xB0001, digitizerIndex = 0xB0005,
                          digitizerEventMask = 0xB0007, digitizerTouch = 0xB0009, digitizerCollection = 0xB0016;
// The event-mask bit of a finger resting on the pad.
inline constexpr int64_t kRestingMask = 0x200;
}  // namespace hid

// Fields of gesture and dock-swipe events.
namespace gesture_field {
inline constexpr uint32_t hidType = 110, swipeMotion = 123, swipeProgress = 124, gesturePhase = 132;
inline constexpr int64_t kDockSwipeType = 23, kHorizontalMotion = 1;
}  // namespace gesture_field

// An HID event: its type, numbered fields (integers are held exactly up to
// 2^53) and child events.
struct HidEvent {
  uint32_t type = hid::kDigitizerEventType;
  std::vector<std::pair<uint32_t, double>> fields;
  std::vector<HidEvent> children;

  // A field never set reads 0; an integer read truncates.
  int64_t integerValue(uint32_t field) const;
  double floatValue(uint32_t field) const;
  void setValue(uint32_t field, double value);
  bool operator==(const HidEvent&) const = default;
};

// The event field that carries an attached HID event in its encoded form.
inline constexpr uint32_t kAttachedHidField = 16379;
// Children kept when an HID event is attached; deeper or wider trees are cut.
inline constexpr size_t kMaxHidChildren = 1024;
inline constexpr int kMaxHidDepth = 4;

// Attaches `hid` to the event (replacing an earlier one); false when the
// encoded tree does not fit in an event field.
bool attachHidEvent(Event& event, const HidEvent& hid);
// A copy of the event's attached HID event; none when it carries none or
// "CGEventCopyIOHIDEvent" was made to fail.
std::optional<HidEvent> copyHidEvent(const Event& event, SimDesktop& desktop = SimDesktop::shared());

struct Touch {
  int64_t id = 0;
  double x = 0, y = 0;  // normalised on the pad, 0 to 1
  bool touching = true;
  bool resting = false;
};

struct GestureFrame {
  std::vector<Touch> touches;
  std::optional<Point> centre;  // none: the touches' mean
};

struct DockSwipe {
  int64_t phase = 0;
  double progress = 0;
};

// The digitizer collection of a frame: X/Y the centre (or the mean of the
// touches, 0 without any), one child per touch.
HidEvent digitizerCollection(const GestureFrame& frame);
// A gesture event (type 29, field 132 = 0) at `location` with the frame's
// collection attached.
Event gestureEvent(const GestureFrame& frame, Point location = {});
// A dock-swipe event (type 30): fields 110 = 23, 123 = 1, 132 = phase, 124 = progress.
Event dockSwipeEvent(const DockSwipe& swipe, Point location = {});
// Posts the frame's gesture event, then the dock swipe when given, as
// hardware input at the cursor; `done` follows the last of them.
void postGestureFrame(EventSystem& events, const GestureFrame& frame, std::optional<DockSwipe> swipe = std::nullopt,
                      Done done = {});

// ---- actuators -------------------------------------------------------------

// One actuation that reached an open actuator.
struct Actuation {
  int64_t multitouchId = 0;
  int32_t actuationId = 0;
  uint32_t unknown = 0;
  float unknown1 = 0, unknown2 = 0;
  int32_t result = 0;
  bool operator==(const Actuation&) const = default;
};

// One trackpad: its "Multitouch ID" and whether it has a haptic actuator.
struct TrackpadSpec {
  int64_t multitouchId = 0;
  bool actuator = true;
  bool operator==(const TrackpadSpec&) const = default;
};
// The trackpad there is when the scenario names none.
inline constexpr int64_t kBuiltInTrackpadId = 0x100000000000001;

class Trackpads {
 public:
  explicit Trackpads(SimDesktop& desktop) : desktop_(desktop) {}
  // The process's trackpads, on SimDesktop::shared(): on first use those of
  // the scenario file named by VELMORA_SIM_DESKTOP (a file the desktop
  // refuses is refused there).
  static Trackpads& shared();

  // Replaces the trackpads (none: the built-in one with an actuator).
  void load(std::optional<std::vector<TrackpadSpec>> trackpads);
  std::vector<TrackpadSpec> trackpads() const;

  // The "Multitouch ID" of each multitouch service; none when the matching
  // call fails.
  std::optional<std::vector<int64_t>> matchingServices();
  // A new actuator handle (never 0), or 0 when the device has no actuator or
  // the call fails.
  uint64_t actuatorCreateFromDeviceId(int64_t multitouchId);
  // 0 on success, else the failing status.
  int32_t actuatorOpen(uint64_t actuator);
  bool actuatorIsOpen(uint64_t actuator);
  int32_t actuatorActuate(uint64_t actuator, int32_t actuationId, uint32_t unknown, float unknown1, float unknown2);
  void actuatorRelease(uint64_t actuator);

  std::vector<Actuation> actuations() const;
  // Forgets the recorded actuations and goes back to the built-in trackpad
  // (opened actuators stay open, as a device's would).
  void reset();

 private:
  struct Actuator {
    int64_t multitouchId = 0;
    bool open = false;
  };
  SimDesktop& desktop_;
  mutable std::mutex m_;
  std::optional<std::vector<TrackpadSpec>> pads_;
  std::map<uint64_t, Actuator> actuators_;
  uint64_t next_ = 1;
  std::vector<Actuation> actuations_;
};

// The status an actuator call answers when its handle is unknown or closed.
inline constexpr int32_t kActuatorNotOpen = -536870212;  // kIOReturnNotOpen

// ---- scenario and control socket --------------------------------------------

// The scenario's `trackpads`: an array of {"multitouchId": integer,
// "actuator": boolean}; errors name the field.
Result<std::vector<TrackpadSpec>> readTrackpads(const json::Value& value, const std::string& where);
// The `trackpads` member of a scenario text; none when it has none.
Result<std::optional<std::vector<TrackpadSpec>>> scenarioTrackpads(std::string_view text);

// The control commands `gesture` and `haptics` (SIMULATED_DESKTOP.md).
Result<json::Object> gestureCommand(const json::Object& command);
Result<json::Object> hapticsCommand(const json::Object& command);
std::vector<std::pair<std::string, DesktopControl::Command>> trackpadCommands();

}  // namespace velmora::platform::input
