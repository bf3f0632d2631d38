#pragma once
// The simulated desktop's event system: one per process (`EventSystem::shared()`).
//
// Hardware input (the control socket, tests) and posted events queue to the
// event system's own thread. There each event visits the enabled taps whose
// mask holds its type: the HID taps (head-inserted ones newest first, then
// tail-appended ones in order), then the session taps, then the annotated-
// session taps. A tap's callback runs on the thread of the run loop that holds
// its source and answers the event (changed or not), a replacement, or none
// to drop it; a listen-only tap gets a copy and its answer is ignored. A tap
// that does not answer within the tap time-out (1 s) is disabled, the event
// passes, and its callback then gets the time-out notice. Then the system hot
// keys take their key downs, and the event is delivered: keys to the front
// application, pointer events to the owner of the topmost window under the
// pointer that takes them (drags and the release to the window the press went
// to). Every delivery is logged (the last kDeliveryLogSize).
//
//   auto& es = EventSystem::shared();
//   Tap tap = es.createTap(TapLocation::session, TapPlacement::headInsert, TapOptions::defaultTap,
//                          maskBit(type::keyDown), [](uint32_t type, Event e) -> std::optional<Event> { ... });
//   tap->addToRunLoop(RunLoop::current());   // on the thread that runs the callbacks
//   es.hardwareKey(0x0D, true);              // the user presses W
//   es.waitUntilIdle(std::chrono::seconds(1));
//
// Creations and cursor calls fail on request through the desktop's failNext
// with the system function's name ("CGEventTapCreate",
// "CFMachPortCreateRunLoopSource", "CGEventCreate",
// "CGEventCreateKeyboardEvent", "CGEventCreateMouseEvent",
// "CGEventCreateScrollWheelEvent", "CGEventCreateCopy", "CGEventCreateData",
// "CGEventCreateFromData", "CGEventSourceCreate", "CGWarpMouseCursorPosition",
// "CGAssociateMouseAndMouseCursorPosition", "CGDisplayHideCursor",
// "CGDisplayShowCursor", "RegisterEventHotKey"); a keyboard event's failure
// may name "keyDown" or "keyUp" as its detail.
//
// Thread-safe. Callbacks, hot-key handlers and monitors run without the event
// system's lock held, so they may post, create taps or query.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/input/event.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::platform::input {

enum class TapLocation : uint32_t { hid = 0, session = 1, annotatedSession = 2 };
enum class TapPlacement : uint32_t { headInsert = 0, tailAppend = 1 };
enum class TapOptions : uint32_t { defaultTap = 0, listenOnly = 1 };
// Event-source states: a private state, the combined session state (all
// delivered events) and the HID system state (hardware only).
enum class SourceState : int32_t { privateState = -1, combinedSession = 0, hidSystem = 1 };

// Where an event came from.
enum class Origin { hardware, postedHid, postedSession, postedToPid };
// What became of it.
enum class Fate {
  delivered,  // reached its target (or nobody, `to` 0)
  dropped,    // a tap answered none
  hotKey,     // a system hot key took it
  consumed,   // a local monitor of this process took it
  none,       // no event was produced (a Caps Lock release)
};

inline constexpr uint32_t kDefaultKeyboardType = 40;
inline constexpr double kDefaultSuppressionInterval = 0.25;
inline constexpr auto kDefaultTapTimeout = std::chrono::seconds(1);
inline constexpr size_t kDeliveryLogSize = 256;
inline constexpr int32_t kHotKeyExistsErr = -9878;
inline constexpr int32_t kCgErrorFailure = 1000;

// Carbon modifier bits of system hot keys.
namespace carbonmod {
inline constexpr uint32_t cmdKey = 0x100, shiftKey = 0x200, optionKey = 0x800, controlKey = 0x1000;
}

// The session notifications, posted to the desktop's workspace observers.
inline constexpr const char* kWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr const char* kDidWakeNotification = "NSWorkspaceDidWakeNotification";
inline constexpr const char* kScreenLockedNotification = "com.apple.screenIsLocked";
inline constexpr const char* kScreenUnlockedNotification = "com.apple.screenIsUnlocked";
inline constexpr const char* kSessionResignedNotification = "NSWorkspaceSessionDidResignActiveNotification";
inline constexpr const char* kSessionBecameNotification = "NSWorkspaceSessionDidBecomeActiveNotification";

// An event source: events made with it carry its user data (field 42) and
// keyboard type (field 10).
struct EventSource {
  SourceState state = SourceState::privateState;
  int64_t userData = 0;
  uint32_t keyboardType = kDefaultKeyboardType;
  double localEventsSuppressionInterval = kDefaultSuppressionInterval;  // seconds; kept, not enforced
};

struct Delivery {
  uint64_t serial = 0;
  Origin origin = Origin::hardware;
  std::optional<Event> event;  // after every tap ran (the last one seen when dropped)
  Fate fate = Fate::none;
  int to = 0;  // the receiving process; 0: nobody
};
using Done = std::function<void(const Delivery&)>;

// What a tap's callback answers: the event to pass on (changed or not), a
// replacement, or none to drop it. `type` is the event's type, or one of the
// two disable notices (then `event` is an empty event of that type).
using TapCallback = std::function<std::optional<Event>(uint32_t type, Event event)>;

class EventSystem;
struct EventSystemCore;

// An event tap's port. The tap lives while its port is valid and some handle
// holds it; dropping the last handle removes it (do that on the thread whose
// run loop holds the source).
class TapPort {
 public:
  ~TapPort();
  TapPort(const TapPort&) = delete;
  TapPort& operator=(const TapPort&) = delete;

  uint64_t id() const { return id_; }
  TapLocation location() const { return location_; }
  TapPlacement placement() const { return placement_; }
  TapOptions options() const { return options_; }
  uint64_t mask() const { return mask_; }

  // The run-loop source: called on `loop`'s thread, makes the callback run
  // there. false when the port is invalid, already on a loop, or
  // "CFMachPortCreateRunLoopSource" was made to fail.
  bool addToRunLoop(RunLoop& loop);
  // On the loop's thread; events waiting for the callback pass unchanged.
  void removeFromRunLoop();
  bool onRunLoop() const;

  void enable(bool on);
  bool isEnabled() const;
  bool isValid() const;
  // Called once when the port dies: in place for invalidate(), on the tap's
  // run loop when the system kills it. An empty function removes it.
  void setInvalidationCallback(std::function<void()> callback);
  void invalidate();

  struct Mailbox;

 private:
  friend class EventSystem;
  friend struct EventSystemCore;
  TapPort() = default;

  std::shared_ptr<EventSystemCore> core_;
  uint64_t id_ = 0;
  TapLocation location_ = TapLocation::hid;
  TapPlacement placement_ = TapPlacement::headInsert;
  TapOptions options_ = TapOptions::defaultTap;
  uint64_t mask_ = 0;
  std::shared_ptr<Mailbox> mailbox_;
};
using Tap = std::shared_ptr<TapPort>;

struct TapInfo {
  uint64_t id = 0;
  int pid = 0;  // the owning process (always this one)
  TapLocation location = TapLocation::hid;
  TapPlacement placement = TapPlacement::headInsert;
  TapOptions options = TapOptions::defaultTap;
  uint64_t mask = 0;
  bool enabled = false, valid = false, onRunLoop = false;
  size_t queued = 0;  // events and notices waiting for its callback to run
};

struct CursorState {
  Point location;
  bool associated = true;
  int hideCount = 0;  // hides not yet undone; visible at 0
};

struct HardwareKey {
  uint64_t flags = 0;  // added to the modifier state
  bool autorepeat = false;
  int sourcePid = 0;
};

class EventSystem {
 public:
  explicit EventSystem(SimDesktop& desktop, Clock& clock = system_clock());
  ~EventSystem();
  EventSystem(const EventSystem&) = delete;
  EventSystem& operator=(const EventSystem&) = delete;

  // The process's event system, on SimDesktop::shared(); the desktop's
  // postInput becomes hardware input of it.
  static EventSystem& shared();
  // Back to a fresh state: taps invalidated (without their callbacks), hot
  // keys, monitors, held keys and buttons, the cursor and the log cleared.
  void reset();

  // ---- events ---------------------------------------------------------------
  // Made at the cursor, stamped now; with a source, its user data and
  // keyboard type. None when made to fail.
  std::optional<Event> createEvent(const EventSource* source);
  std::optional<Event> createKeyboardEvent(const EventSource* source, uint16_t keyCode, bool down);
  std::optional<Event> createMouseEvent(const EventSource* source, uint32_t type, Point location, uint32_t button);
  // Axis 1 is vertical, axis 2 horizontal.
  std::optional<Event> createScrollWheelEvent(const EventSource* source, int32_t dy, int32_t dx);
  std::optional<Event> copyEvent(const Event& event);
  Result<std::vector<uint8_t>> createData(const Event& event);
  Result<Event> createFromData(std::span<const uint8_t> bytes);

  std::optional<EventSource> createSource(SourceState state);

  // ---- taps ----------------------------------------------------------------
  // None when made to fail or without the permission: active taps need
  // Accessibility, listen-only ones Input Monitoring. Created enabled.
  Tap createTap(TapLocation location, TapPlacement placement, TapOptions options, uint64_t mask,
                TapCallback callback);
  std::vector<TapInfo> taps() const;
  // Until the live taps have the shape a caller waits for: woken by every
  // change of a tap (created, enabled or disabled, added to or taken off its
  // run loop, an event queued for or answered by its callback, invalidated,
  // dropped), never by polling. Runs no run loop. false on time-out.
  bool waitForTaps(const std::function<bool(const std::vector<TapInfo>&)>& shape, Nanos timeout);
  void setTapTimeout(Nanos timeout);

  // Test hooks: the system disables the tap and sends it a notice
  // (type::tapDisabledByTimeout or type::tapDisabledByUserInput); the next
  // `times` enable(true) calls leave the tap off; the port dies.
  void sendTapNotice(const Tap& tap, uint32_t notice);
  void refuseReenable(const Tap& tap, int times = 1);
  void killPort(const Tap& tap);

  // ---- posting (never blocks) ----------------------------------------------
  // At the HID point (every tap) or the session point (session taps on).
  // Field 41 becomes this process's id unless it was set.
  void post(TapLocation location, Event event, Done done = {});
  // Straight to one process: no taps, no hot keys.
  void postToPid(int pid, Event event, Done done = {});
  // Until the queue is empty and nothing is being handled; pumps the calling
  // thread's run loop meanwhile (so taps on it answer). false on time-out.
  bool waitUntilIdle(Nanos timeout);

  // ---- hardware ----------------------------------------------------------------
  // A key press or release. Modifier keys give flags-changed events (Caps
  // Lock toggles its latch on the press, its release gives no event).
  void hardwareKey(uint16_t keyCode, bool down, HardwareKey options = {}, Done done = {});
  // Moves to a point or by a delta (dragged while a button is held).
  void hardwareMoveTo(Point to, Done done = {});
  void hardwareMoveBy(double dx, double dy, Done done = {});
  // A button press or release, at a point when given (the cursor goes there).
  void hardwareButton(uint32_t button, bool down, std::optional<Point> at = std::nullopt, Done done = {});
  void hardwareScroll(int32_t dx, int32_t dy, Done done = {});
  // An event as the hardware gave it (the desktop's postInput): held keys,
  // buttons and the cursor follow it.
  void hardwareEvent(Event event, Done done = {});

  // Key, button and flags state: the HID system state (hardware only) or the
  // combined session state (everything delivered); a private state holds none.
  bool keyState(SourceState state, uint16_t keyCode) const;
  bool buttonState(SourceState state, uint32_t button) const;
  uint64_t flagsState(SourceState state) const;

  // ---- cursor -------------------------------------------------------------------
  CursorState cursor() const;
  // 0, or the code the call was made to fail with. A warp posts no event.
  int32_t warpCursor(Point to);
  int32_t associateMouseAndCursor(bool associated);
  int32_t hideCursor();
  int32_t showCursor();

  // Windows that let the pointer through to what lies below.
  void setWindowIgnoresMouse(uint32_t windowId, bool ignores);
  // While a process tracks a menu, key events go to it instead of the front
  // application (0: to the front application again).
  void setKeyboardGrab(int pid);

  // ---- system hot keys ----------------------------------------------------------
  using HotKeyHandler = std::function<void(uint32_t signature, uint32_t id)>;
  // 0 and *ref, kHotKeyExistsErr when the combination is taken, or the
  // injected status. Its key down is swallowed after the taps; the handler
  // runs through `executor` (empty: on the event system's thread).
  int32_t registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t signature, uint32_t id, Executor executor,
                         HotKeyHandler handler, uint64_t* ref);
  int32_t unregisterHotKey(uint64_t ref);

  // ---- monitors -----------------------------------------------------------------
  // Deliveries to other processes whose type is in the mask (global monitors).
  uint64_t addGlobalMonitor(uint64_t mask, std::function<void(const Delivery&)> monitor);
  // Deliveries to this process: a monitor answers the event to go on with, or
  // none to consume it (local monitors, in the order added).
  uint64_t addLocalMonitor(uint64_t mask, std::function<std::optional<Event>(Event)> monitor);
  void removeMonitor(uint64_t token);

  std::vector<Delivery> recentDeliveries(size_t limit = kDeliveryLogSize) const;

  // ---- permissions and session ---------------------------------------------------
  bool preflightListenEventAccess() const;
  bool requestListenEventAccess();  // counted; answers the current grant
  int listenAccessRequests() const;
  // Changes the desktop's permissions; a withdrawn one disables the live taps
  // that need it (they get the user-input notice).
  void setPermissions(std::optional<bool> accessibility, std::optional<bool> inputMonitoring);

  void sleep();
  void wake();
  void lockScreen();
  void unlockScreen();
  void resignSession();
  void becomeSession();
  bool asleep() const;
  bool screenLocked() const;
  bool sessionActive() const;
  // Any named notification, to the desktop's workspace observers.
  void postNotification(WorkspaceEvent event);

  SimDesktop& desktop() const;

  // ---- Caps Lock latch (the HID system's modifier lock) ----------------------------
  // Whether Caps Lock is latched (AlphaShift in the hardware flags).
  bool capsLockLatch() const;
  // Sets the latch without an event, as the HID system's lock-state call does.
  void setCapsLockLatch(bool on);

 private:
  std::shared_ptr<EventSystemCore> core_;
};

}  // namespace velmora::platform::input
