#pragma once
// What the engine needs of the desktop: the screen list with its display
// numbers and UUIDs, and windows to show. The program's implementation sits on
// the simulated desktop; tests use their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::engine {

// A rectangle in screen points, origin at the bottom left of the main screen.
struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Frame&) const = default;
  Frame united(const Frame& o) const;
};

// A point: in screen points (origin bottom left, y up) or, where said, in
// global display coordinates (origin top left of the main screen, y down).
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Whether a frame holds a point: left and bottom edges in, right and top out.
inline bool frameContains(const Frame& f, Point p) {
  return p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height;
}

struct Screen {
  std::optional<uint32_t> number;  // absent: the screen reports no display number
  Frame frame;
};

// Everything a desktop needs to show one window.
struct WindowDescription {
  Frame frame;
  int level = 0;
  bool opaque = true;
  bool blackBackground = false;
  bool ignoresMouseEvents = false;
  bool acceptsMouseMovedEvents = false;
  uint64_t collectionBehavior = 0;
  // What the window holds, for observers: "video", "web", or "snapshot" (a
  // still image of its page, scaled to fill the window).
  std::string content;
  std::string shows;    // the package or file it plays, for observers
};

// One window of the window server's list of on-screen windows, as it
// describes it: every member may be missing. Bounds are in window-server
// coordinates (origin at the top left of the main screen, y down).
struct WindowListEntry {
  std::optional<int64_t> number;
  std::optional<int64_t> layer;
  std::optional<int64_t> ownerPID;
  std::optional<Frame> bounds;
};

// One audio process object: its process id and whether it plays output,
// each absent when the query about it failed.
struct AudioProcess {
  std::optional<int32_t> pid;
  std::optional<uint32_t> isRunningOutput;
};

struct RunningApplication {
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  std::optional<int> pid;  // to activate it again
};

// Event types and masks, by the platform's numbers.
namespace event_type {
inline constexpr uint32_t leftMouseDown = 1, leftMouseUp = 2, rightMouseDown = 3, rightMouseUp = 4, mouseMoved = 5,
                          leftMouseDragged = 6, rightMouseDragged = 7, keyDown = 10, keyUp = 11;
}
constexpr uint64_t eventMaskBit(uint32_t type) { return type < 64 ? uint64_t(1) << type : 0; }
// Pointer moves and drags with either button.
inline constexpr uint64_t kPointerMoveMask = 224;
inline constexpr uint16_t kEscapeKeyCode = 53;

// A key or pointer event as the desktop delivers it; the location in
// global display coordinates.
struct DesktopEvent {
  uint32_t type = 0;
  Point location;
  uint16_t keyCode = 0;
  std::string characters;  // what a key types, when known
  uint64_t modifierFlags = 0;
  uint32_t button = 0;
  int clickCount = 1;
};

// A power source's description: its "Power Source State" when it has one.
struct PowerSource {
  std::optional<std::string> state;
};

// What the desktop tells its applications about.
enum class DesktopNotification {
  screenParametersChanged,  // displays added, removed or rearranged
  powerStateChanged,        // Low Power Mode and the system's power state
  powerSourcesChanged,      // on battery or on mains
  willSleep,
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // In the system's order: the first is the screen with the menu bar.
  virtual std::vector<Screen> screens() = 0;
  virtual std::optional<std::string> displayUuid(uint32_t number) = 0;
  // Puts a window on screen, in front of the other windows of its level
  // (whether or not the application is active); 0 when it cannot.
  virtual uint64_t showWindow(const WindowDescription& window) = 0;
  virtual void updateWindow(uint64_t id, const WindowDescription& window) = 0;
  virtual void removeWindow(uint64_t id) = 0;

  // ---- what the playback rules sample; a desktop without them answers
  // as an idle machine on mains power ----
  // On-screen windows, front to back; absent when the list cannot be read.
  virtual std::optional<std::vector<WindowListEntry>> onScreenWindows(bool excludeDesktopElements) {
    (void)excludeDesktopElements;
    return std::vector<WindowListEntry>{};
  }
  // The system's audio process objects; absent on a system without them or
  // when the list cannot be read.
  virtual std::optional<std::vector<AudioProcess>> audioProcesses() { return std::nullopt; }
  virtual std::vector<RunningApplication> runningApplications() { return {}; }
  virtual std::optional<RunningApplication> frontmostApplication() { return std::nullopt; }
  virtual bool lowPowerModeEnabled() { return false; }
  // Absent when the system gives no power-source information.
  virtual std::optional<std::vector<PowerSource>> powerSources() { return std::vector<PowerSource>{}; }
  // The handler may be called on any thread; one handler at a time (null
  // removes it).
  virtual void setNotificationHandler(std::function<void(DesktopNotification)> handler) { (void)handler; }

  // ---- interaction ----
  // Brings the engine to the front, ignoring other applications.
  virtual void activateIgnoringOtherApps() {}
  virtual void activateApplication(int pid) { (void)pid; }
  // Makes a shown window the key window and puts it in front of its level.
  virtual void makeKeyAndOrderFront(uint64_t id) { (void)id; }
  virtual void resignKey(uint64_t id) { (void)id; }
  // The pointer, in screen points.
  virtual Point mouseLocation() { return {}; }
  // Monitors of the events whose types are in `mask`: a local one sees
  // those delivered to this process and answers true to consume one; a
  // global one sees those delivered to other applications. Handlers may run
  // on any thread and must return at once. 0 when none can be installed.
  virtual uint64_t addLocalMonitor(uint64_t mask, std::function<bool(const DesktopEvent&)> handler) {
    (void)mask, (void)handler;
    return 0;
  }
  virtual uint64_t addGlobalMonitor(uint64_t mask, std::function<void(const DesktopEvent&)> handler) {
    (void)mask, (void)handler;
    return 0;
  }
  virtual void removeMonitor(uint64_t token) { (void)token; }
  // The events delivered to this process that no local monitor consumed;
  // any thread (null removes it).
  virtual void setEventHandler(std::function<void(const DesktopEvent&)> handler) { (void)handler; }
};

}  // namespace velmora::engine
