#pragma once
// Events as views receive them, and the areas and cursors that ask for them.
// Delivery from the desktop's input is the application's (application.hpp).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/geometry.hpp"

namespace velmora::ui {

class View;

// Raw event types of the desktop.
namespace eventtype {
inline constexpr int leftMouseDown = 1, leftMouseUp = 2, rightMouseDown = 3, rightMouseUp = 4, mouseMoved = 5,
                     leftMouseDragged = 6, rightMouseDragged = 7, mouseEntered = 8, mouseExited = 9, keyDown = 10,
                     keyUp = 11, flagsChanged = 12, scrollWheel = 22, otherMouseDown = 25, otherMouseUp = 26,
                     otherMouseDragged = 27;
}

// The mask bit of an event type, as event monitors and modal tracking take it.
constexpr uint64_t eventMask(int type) { return type >= 0 && type < 64 ? uint64_t(1) << type : 0; }
inline constexpr uint64_t anyEventMask = ~uint64_t(0);

struct Event {
  int type = 0;
  Point locationInWindow;  // y up, window coordinates (screen coordinates without a window)
  uint16_t keyCode = 0;
  uint64_t modifierFlags = 0;
  int clickCount = 0;
  double timestamp = 0;  // seconds of uptime
  double scrollingDeltaX = 0, scrollingDeltaY = 0;
  uint32_t windowNumber = 0;  // 0: none of this program's windows
  int buttonNumber = 0;
  bool isARepeat = false;
  uint64_t trackingArea = 0;  // entered, exited and moved events of an area: its id
  Point locationInScreen;      // screen coordinates (bottom-left origin, y up)

  // Whether the event stands for one of the desktop's event system (its
  // underlying system event), as every delivered event does; an Event made
  // by hand in a program carries none.
  bool hasSystemEvent = false;
};

// Tracking-area options with the platform's raw values.
namespace tracking {
inline constexpr uint32_t mouseEnteredAndExited = 0x1, mouseMoved = 0x2, cursorUpdate = 0x4,
                          activeWhenFirstResponder = 0x10, activeInKeyWindow = 0x20, activeInActiveApp = 0x40,
                          activeAlways = 0x80, assumeInside = 0x100, inVisibleRect = 0x200,
                          enabledDuringMouseDrag = 0x400;
}

struct TrackingArea {
  Rect rect;  // the coordinates of the view it was added to
  uint32_t options = 0;
  uint64_t id = 0;
  // Who gets its entered, exited and moved events (none: that view).
  std::weak_ptr<View> owner;
  bool hasOwner = false;
};

// A pointer shape. `set` makes it current; push and pop keep a stack.
class Cursor {
 public:
  static Cursor arrow() { return Cursor("arrow"); }
  static Cursor pointingHand() { return Cursor("pointingHand"); }
  static Cursor iBeam() { return Cursor("IBeam"); }
  static Cursor resizeLeftRight() { return Cursor("resizeLeftRight"); }
  static Cursor current();
  const std::string& name() const { return name_; }
  void set() const;
  void push() const;
  static void pop();
  bool operator==(const Cursor& o) const { return name_ == o.name_; }

 private:
  explicit Cursor(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

struct CursorRect {
  Rect rect;
  Cursor cursor;
};

}  // namespace velmora::ui
