#pragma once
// The simulated desktop: an in-process model of what the macOS desktop would
// answer — displays and their spaces, running applications, their windows as
// the accessibility interface and the window server see them, notifications,
// permissions, the Dock, power and audio.
//
// One instance per process (`SimDesktop::shared()`), as there is one desktop.
// The calls named after system functions answer from the model; the model
// operations (open a window, launch an application, add a display, ...) change
// it and fire the notifications a real desktop would. Every system call can be
// made to fail once or N times with a given code (`failNext`).
//
// Thread-safe: every call takes one lock; callbacks run after it is released,
// so a callback may call back into the model.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_types.hpp"

namespace velmora::platform {

// One window as the window server's iterator describes it.
struct WsWindow {
  uint32_t id = 0;
  int pid = 0;
  uint32_t connection = 0;  // owner's connection
  int level = 0;
  float alpha = 1.0f;
  Rect bounds;
  uint32_t parentId = 0;
  uint64_t tags = 0;
  Size constraints[3];  // minimum, maximum, unused
  std::optional<std::string> title;
};

// The window-server query of the key-focus lookup; each member set only when
// the caller had the key for it.
struct WsQuery {
  std::optional<int32_t> owner;
  std::optional<int64_t> includeTags;
  std::optional<int64_t> excludeTags;
  std::optional<int32_t> workspaceListOptions;
  std::optional<std::vector<uint64_t>> spaces;
};

struct ManagedDisplaySpaces {
  std::string uuid;
  std::vector<SpaceSpec> spaces;
  uint64_t current = 0;
};

struct RunningApp {
  int pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  int activationPolicy = policy::regular;
  bool finishedLaunching = true;
  bool hidden = false;
  bool active = false;
  std::optional<std::string> executablePath;
};

// An AppKit screen: frames in AppKit coordinates (origin bottom-left of the
// main display, y growing upwards).
struct NsScreen {
  std::optional<uint32_t> number;  // NSScreenNumber
  std::string name;
  Rect frame;
  Rect visibleFrame;
  double safeAreaTop = 0;
};

// A snapshot of one display of the model.
struct DisplayState {
  uint32_t id = 0;
  std::string uuid;
  Rect bounds;
  Rect visibleFrame;  // global coordinates, less menu bar and Dock
  bool main = false;
  std::string name;
  bool builtin = false;
  double notchHeight = 0;
  double menuBarHeight = 0;
  std::vector<SpaceSpec> spaces;
  uint64_t currentSpace = 0;
  double notchWidth = 0;
  double scale = 1;
};

// A snapshot of one window of the model.
struct WindowState {
  WindowSpec spec;   // spec.id, spec.pid, spec.frame ... as they are now
  int order = 0;     // 0 is the frontmost window
  bool onScreen = false;
  // Overlay windows: this process's own window-server windows.
  std::vector<Rect> shape{};  // the window's shape (window coordinates); empty for other windows
};

// Overlay windows: one window-server call of this process's overlay windows,
// surfaces, regions and layer contexts, with its arguments as text.
struct WsCall {
  std::string name;  // the system function, e.g. "SLSSetWindowResolution"
  std::string args;  // e.g. "cid=6699 wid=101 resolution=2"
  bool operator==(const WsCall&) const = default;
};

// Overlay windows: one surface of such a window.
struct WsSurfaceState {
  uint32_t id = 0;
  Rect bounds{};  // window coordinates
  double resolution = 1;
  bool opaque = true;
  uint64_t colorSpace = 0;
  uint32_t contextId = 0;  // the remote layer context it shows; 0: unbound
  int bindMode = 0;
  bool ordered = false;  // ordered in among the window's surfaces
};

// Overlay windows: a window-server window made by this process.
struct OverlayWindowState {
  uint32_t id = 0;
  uint32_t connection = 0;
  int type = 0;
  uint64_t options = 0;
  std::vector<uint64_t> tags{};
  int tagSize = 0;
  std::vector<Rect> shape{}, opaqueShape{};
  Rect frame{};  // position, and the extent of the shape
  double resolution = 1;
  bool opaque = true;
  Size backingPixels{};  // the backing image: the frame's size times the resolution
  int contextFlushes = 0, contentFlushes = 0;
  std::vector<Rect> cleared{};  // rectangles cleared through its window context, the latest 64
  std::vector<WsSurfaceState> surfaces{};  // in order, back to front
};

// Event-record posts and front-process changes, kept for tests.
struct PostedRecord {
  Psn psn;
  std::vector<uint8_t> bytes;
};

struct CarbonEvent {
  uint32_t eventClass = 0;
  uint32_t kind = 0;
  std::optional<Psn> psn;  // the 'psn ' parameter
};
using CarbonHandler = std::function<int32_t(const CarbonEvent&)>;
using WsNotifyProc = void (*)(uint32_t type, void* data, size_t length, void* context);

// Window-server event codes that the model posts to registered callbacks.
namespace wsevent {
inline constexpr uint32_t all = 0xFFFFFFFFu;
inline constexpr uint32_t windowClosed = 804, windowMoved = 806, windowResized = 807, windowReordered = 808,
                          windowLevelChanged = 811, windowUnhidden = 815, windowHidden = 816,
                          windowTitleChanged = 1322, spaceWindowCreated = 1325, spaceWindowDestroyed = 1326,
                          spaceCreated = 1327, spaceDestroyed = 1328, spaceCurrentChanged = 1329,
                          frontmostApplicationChanged = 1508;
// The front connection of a space, and of the whole window server, changed
// (fired beside 1508 when the front process changes).
inline constexpr uint32_t spaceFrontConnectionChanged = 1334, globalFrontConnectionChanged = 1335;
}  // namespace wsevent

// Display reconfiguration flags passed with "CGDisplayReconfiguration" events.
namespace reconfig {
inline constexpr uint32_t begin = 0x1, setMain = 0x4, add = 0x10, remove = 0x20, enabled = 0x100,
                          disabled = 0x200;
}

// Level of the desktop windows (below every application window).
inline constexpr int kDesktopWindowLevel = -2147483623;

inline constexpr uint32_t kCarbonClassApplication = 0x6170706c;  // 'appl'
inline constexpr uint32_t kCarbonAppLaunched = 5, kCarbonAppTerminated = 6, kCarbonAppFrontSwitched = 7;

class SimDesktop {
 public:
  SimDesktop();
  ~SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // The process's desktop. On first use it is loaded from the scenario file
  // named by VELMORA_SIM_DESKTOP when a loader has been installed, else from
  // the built-in default (one display, no applications).
  static SimDesktop& shared();

  // Replaces the whole desktop (displays, applications, windows, settings)
  // and drops the accessibility observers' registrations and pending
  // failures; nothing is notified. The subscriptions callers hold are kept
  // and hear the new desktop: workspace and input subscriptions, key-value
  // observations, Carbon event handlers and window-server notification
  // procedures (their tokens stay valid for unsubscribing).
  void load(const Scenario& scenario);
  void reset() { load(Scenario{}); }

  // ---- model operations (tests, scenario, control socket) -------------
  uint32_t addDisplay(DisplaySpec spec);
  bool removeDisplay(uint32_t id);
  bool setMainDisplay(uint32_t id);
  uint64_t addSpace(uint32_t displayId, SpaceSpec spec);
  bool switchSpace(uint32_t displayId, uint64_t space);

  int launchApp(AppSpec spec);
  bool quitApp(int pid);
  bool activateApp(int pid);
  bool setActivationPolicy(int pid, int policy);
  bool finishLaunching(int pid);
  bool setAppHidden(int pid, bool hidden);
  bool setPlaysAudio(int pid, bool playing);

  // 0 when the owner is not a running application (or the id is taken).
  uint32_t openWindow(WindowSpec spec);
  bool closeWindow(uint32_t id);
  bool moveWindow(uint32_t id, Point origin);
  bool resizeWindow(uint32_t id, Size size);
  bool setWindowFrame(uint32_t id, Rect frame);
  bool setWindowTitle(uint32_t id, std::string title);
  bool setWindowMinimized(uint32_t id, bool minimized);
  bool setWindowLevel(uint32_t id, int level);
  bool setWindowAlpha(uint32_t id, float alpha);
  bool raiseWindow(uint32_t id);
  // Orders a window in or out without closing it (an application's own
  // windows: panels, overlays).
  bool setWindowOrderedIn(uint32_t id, bool orderedIn);
  // The window server's ordering of a window: `mode` 1 orders it in just in
  // front of `relativeTo` (0: in front of every window of its level), -1
  // just behind it (0: behind every window of its level), 0 out. Levels
  // still come first: a relative window of another level only says where
  // among its own level's windows it goes. False for an unknown window.
  bool orderWindow(uint32_t id, int mode, uint32_t relativeTo);
  bool setWindowIgnoresMouseEvents(uint32_t id, bool ignores);
  bool setWindowSpaces(uint32_t id, std::vector<uint64_t> spaces);

  void setLowPower(bool on);
  void setBattery(BatterySpec battery);
  void setAccessibilityTrusted(bool trusted);
  void setInputMonitoring(bool granted);
  void setDock(DockSpec dock);
  void setMenuBarAutoHide(bool on);
  void postInput(InputEvent event);
  // Where postInput's events go as hardware input (the event system sets
  // it); kept across load().
  void setInputSink(std::function<void(const InputEvent&)> sink);
  // Fires a notification of the given name (and fields) to the workspace
  // observers, as another part of the system would.
  void postNotification(WorkspaceEvent event);

  // Test hooks on accessibility elements: make an attribute answer a given
  // value (a monostate value is "exists without a value"; an AxErrorValue is
  // that error code), or remove the override again.
  void setAttributeOverride(const AxElement& element, std::string name, AxValue value);
  void clearAttributeOverride(const AxElement& element, const std::string& name);
  // Makes every accessibility call on the application's elements answer a
  // code (0 restores normal answers): a hung or unresponsive application.
  void setAppAxError(int pid, int32_t code);

  // ---- failure injection ------------------------------------------------
  // The next `times` calls of `call` (the system function's name, e.g.
  // "AXObserverAddNotification") fail with `code`. With `detail`, only the
  // calls about that attribute, notification or action name count.
  void failNext(std::string call, int32_t code, int times = 1, std::string detail = {});
  void clearFailures();
  // Takes one pending failure of `call` (and `detail`), for the other
  // stand-ins built on the desktop (the event system's calls).
  std::optional<int32_t> takeFailure(std::string_view call, std::string_view detail = {});

  // ---- snapshots --------------------------------------------------------
  std::vector<DisplayState> displays() const;
  std::optional<DisplayState> display(uint32_t id) const;
  std::vector<RunningApp> apps() const;
  std::vector<WindowState> windows() const;  // front to back
  std::optional<WindowState> window(uint32_t id) const;
  int frontPid() const;
  uint32_t keyWindow() const;  // key window of the front application, 0 when none
  DockSpec dockState() const;
  bool menuBarAutoHide() const;
  BatterySpec battery() const;
  bool lowPowerModeEnabled() const;
  bool accessibilityTrusted() const;
  bool inputMonitoringGranted() const;
  std::vector<int> processesPlayingAudio() const;
  int trustPromptCount() const;
  std::vector<PostedRecord> postedRecords() const;
  std::vector<InputEvent> postedInput() const;
  std::optional<int32_t> connectionProperty(const std::string& key) const;
  // How many registrations of an (element, notification) the observers hold
  // in the model; lets tests see retries and removals.
  int axRegistrationCount(const AxElement& element, const std::string& notification) const;
  int axAddNotificationCalls() const;

  // ---- accessibility ----------------------------------------------------
  AxElement axCreateApplication(int pid);
  AxElement axCreateSystemWide();
  AxElement axWindowElement(uint32_t windowId);  // null when there is no such window
  int32_t axCopyAttributeValue(const AxElement& element, std::string_view attribute, AxValue* out);
  int32_t axCopyMultipleAttributeValues(const AxElement& element, std::span<const std::string> names,
                                        bool stopOnError, AxArray* out);
  int32_t axSetAttributeValue(const AxElement& element, std::string_view attribute, const AxValue& value);
  int32_t axIsAttributeSettable(const AxElement& element, std::string_view attribute, bool* out);
  int32_t axPerformAction(const AxElement& element, std::string_view action);
  int32_t axGetWindow(const AxElement& element, uint32_t* windowId);
  int32_t axGetPid(const AxElement& element, int* pid);
  std::string axDescribe(const AxElement& element) const;
  bool axIsProcessTrusted(bool prompt);

  int32_t axObserverCreate(int pid, AxObserverCallback callback, AxObserver* out);
  // Binds the observer's callbacks to a run loop (adding its source).
  void axObserverSetExecutor(const AxObserver& observer, Executor executor);
  int32_t axObserverAddNotification(const AxObserver& observer, const AxElement& element,
                                    std::string_view notification, void* refcon);
  int32_t axObserverRemoveNotification(const AxObserver& observer, const AxElement& element,
                                       std::string_view notification);

  // ---- workspace, running applications, power -----------------------------
  std::vector<RunningApp> runningApplications() const { return apps(); }
  std::optional<RunningApp> runningApplication(int pid) const;
  std::vector<RunningApp> runningApplicationsWithBundleId(std::string_view bundleId) const;
  using KvoCallback = std::function<void(const RunningApp&)>;
  // Key-value observation of "activationPolicy" or "finishedLaunching" of one
  // application: 0 when there is no such application or key path. With
  // `initial`, the callback is called once before this returns.
  uint64_t kvoAdd(int pid, std::string keyPath, bool initial, KvoCallback callback);
  // false when no such observation exists (the system raises then).
  bool kvoRemove(uint64_t token);

  using WorkspaceCallback = std::function<void(const WorkspaceEvent&)>;
  uint64_t subscribeWorkspace(WorkspaceCallback callback);
  using InputCallback = std::function<void(const InputEvent&)>;
  uint64_t subscribeInput(InputCallback callback);
  void unsubscribe(uint64_t token);

  std::vector<NsScreen> nsScreens() const;

  void* carbonApplicationTarget() const;
  // 0 and a handler reference on success.
  int32_t carbonInstallHandler(void* target, std::span<const std::pair<uint32_t, uint32_t>> types,
                               CarbonHandler handler, uint64_t* handlerRef);
  int32_t carbonRemoveHandler(uint64_t handlerRef);
  int32_t getProcessPid(Psn psn, int* pid) const;

  // ---- Core Graphics displays -----------------------------------------
  int32_t cgGetActiveDisplayList(uint32_t max, std::vector<uint32_t>* out);
  // The displays whose bounds hold the point (at most `max`, in display
  // order); fails on request as "CGGetDisplaysWithPoint".
  int32_t cgGetDisplaysWithPoint(Point point, uint32_t max, std::vector<uint32_t>* out);
  Rect cgDisplayBounds(uint32_t id) const;
  // The size in pixels of the display's current mode (its bounds, which are
  // in points, times its backing scale); 0 by 0 for an unknown display.
  Size cgDisplayModePixelSize(uint32_t id) const;
  uint32_t cgMainDisplayId() const;
  bool cgDisplayIsBuiltin(uint32_t id) const;
  bool cgDisplayIsMain(uint32_t id) const;
  std::optional<std::string> cgDisplayUuid(uint32_t id);  // upper-case text
  uint32_t cgDisplayIdFromUuid(std::string_view uuid) const;

  // ---- window server --------------------------------------------------
  uint32_t wsMainConnectionId() const;
  uint32_t wsConnectionForPid(int pid) const;  // 0 when none
  std::optional<std::vector<WsWindow>> wsQueryWindows(uint32_t cid, std::span<const uint32_t> ids, int options);
  int32_t wsPackagesGetWindowConstraints(uint32_t cid, uint32_t windowId, Size out[3]);
  std::optional<std::vector<int64_t>> wsCopySpacesForWindows(uint32_t cid, int mask, std::span<const uint32_t> ids);
  int wsSpaceGetType(uint32_t cid, uint64_t space) const;
  int32_t wsWindowIsOrderedIn(uint32_t cid, uint32_t windowId, bool* out);
  int32_t getProcessForPid(int pid, Psn* out);
  int32_t setFrontProcessWithOptions(Psn psn, uint32_t windowId, uint32_t options);
  int32_t postEventRecordTo(Psn psn, std::span<const uint8_t> bytes);
  int32_t getKeyFocusProcess(Psn* out);
  int32_t getConnectionIdForPsn(uint32_t cid, Psn psn, uint32_t* out);
  int32_t setConnectionProperty(uint32_t cid, uint32_t owner, std::string key, int32_t value);
  bool wsQueryKeyExists(std::string_view symbol) const;
  void setQueryKeyMissing(std::string symbol, bool missing);  // test hook
  std::optional<std::vector<WsWindow>> wsWindowQueryRun(uint32_t cid, const WsQuery& query, int options);
  int32_t wsFindWindowAndOwner(uint32_t cid, uint32_t startWindow, int direction, Point point,
                               uint32_t* windowId, uint32_t* owner);
  std::optional<std::vector<int64_t>> wsManagedDisplaysCopyRoleWindows(uint32_t cid, std::span<const std::string> uuids,
                                                                       int role);
  std::optional<std::vector<int64_t>> wsCopyWindowsWithOptionsAndTags(uint32_t cid, uint32_t owner,
                                                                      std::span<const uint64_t> spaces, int options,
                                                                      uint64_t setTags, uint64_t clearTags);
  uint64_t wsManagedDisplayGetCurrentSpace(uint32_t cid, std::string_view uuid);
  std::optional<std::string> wsCopyActiveMenuBarDisplayIdentifier(uint32_t cid);
  int32_t wsSetActiveMenuBarDisplayIdentifier(uint32_t cid, std::string_view uuid, std::string_view again);
  std::optional<std::vector<ManagedDisplaySpaces>> wsCopyManagedDisplaySpaces(uint32_t cid);
  bool wsMenuBarAutohideEnabled(uint32_t cid) const;
  int wsDisplayMenubarHeight(uint32_t displayId) const;
  bool dockAutoHideEnabled() const;
  int32_t wsGetDockRectWithReason(uint32_t cid, Rect* rect, int* reason);
  int dockOrientation() const;
  std::optional<std::string> wsCopyBestManagedDisplayForRect(uint32_t cid, Rect rect);
  int32_t wsRegisterConnectionNotifyProc(uint32_t cid, WsNotifyProc proc, uint32_t type, void* context);
  int wsWindowSubLevel(uint32_t cid, uint32_t windowId) const;

  // ---- application actors: process information, termination, element
  // renewal, accessibility latency, deferred activation, write log ----------
  // The legacy process record: its four-character type ("APPL", "XPC!") and
  // the bundle URL. Fails with procNotFound for an unknown process
  // (failNext("GetProcessInformation") makes it fail on purpose).
  struct ProcessInformation {
    std::string processType;
    std::optional<std::string> bundleUrl;
  };
  int32_t getProcessInformation(Psn psn, ProcessInformation* out);
  // The running application's bundle URL (absoluteString), none without one.
  std::optional<std::string> runningApplicationBundleUrl(int pid) const;
  // True once the process is gone (quit or terminated silently).
  bool isTerminated(int pid) const;
  // The process dies without any notification: it leaves the application
  // list with its windows, and every accessibility call on its elements
  // answers -25204 from then on.
  bool terminateAppSilently(int pid);
  // A new element for the same window: AXWindows and notifications name the
  // new one; the old one keeps working and keeps its registrations.
  AxElement renewWindowElement(uint32_t windowId);
  // Fires a notification to the registrations on exactly `registeredOn`,
  // naming `target` (that element itself when null).
  void postAxNotification(const AxElement& registeredOn, const std::string& notification,
                          const AxElement& target = nullptr);
  // Every accessibility call on the application's elements takes this long,
  // spent outside the model's lock (0 restores instant answers). A call
  // already waiting goes by the latency set last: a long one holds the
  // application's calls, 0 lets them go at once.
  void setAppAxLatency(int pid, std::chrono::nanoseconds latency);
  // How many calls on the application's elements are waiting out its
  // latency now.
  int axCallsWaiting(int pid) const;
  // While set, making the application front (make-key, an AXFrontmost
  // write) only queues the activation; completeActivation carries it out,
  // with or without the AXApplicationActivated notification.
  void setDeferredActivation(int pid, bool deferred);
  bool activationPending(int pid) const;
  bool completeActivation(int pid, bool notify = true);
  // Accessibility writes and actions, in the order made, once recordAxWrites
  // is on (loading a scenario turns it off again).
  struct AxWrite {
    int pid = 0;
    uint32_t windowId = 0;  // 0: the application element
    std::string name;       // attribute or action
    AxValue value;          // empty for an action
  };
  void recordAxWrites(bool on);
  std::vector<AxWrite> axWriteLog() const;
  void clearAxWriteLog();
  // An application that receives Command-W closes its focused window.
  void appReceivedKeyDown(int pid, uint16_t keyCode, uint64_t flags);
  // ---- overlay windows and surfaces; OS version; the Dock's space switching ----
  // Regions, window-server windows of this process's main connection, their
  // window contexts and surfaces, and the remote layer contexts surfaces show
  // (the view toolkit ties a layer tree to a context id). Handles are numbers,
  // 0 for none. Every call is recorded with its arguments (wsCalls) and fails
  // on request by its system name (failNext); a failing call that gives a
  // handle gives 0.
  int32_t cgsNewRegionWithRect(Rect rect, uint64_t* region);
  int32_t cgsNewRegionWithRectList(std::span<const Rect> rects, uint64_t* region);
  uint64_t cgRegionCreateEmptyRegion();
  void cgsReleaseRegion(uint64_t region);  // CFRelease of a region
  std::optional<std::vector<Rect>> regionRects(uint64_t region) const;
  int liveRegionCount() const;
  int32_t wsNewWindowWithOpaqueShapeAndContext(uint32_t cid, int type, uint64_t shape, uint64_t opaqueShape,
                                               uint64_t options, std::span<const uint64_t> tags, int tagSize,
                                               uint32_t* windowId, float x, float y, uint64_t context);
  int32_t wsSetWindowResolution(uint32_t cid, uint32_t windowId, double resolution);
  int32_t wsSetWindowOpacity(uint32_t cid, uint32_t windowId, bool opaque);
  uint64_t wsWindowContextCreate(uint32_t cid, uint32_t windowId);  // 0: none
  void cgContextClearRect(uint64_t context, Rect rect);
  void cgContextFlush(uint64_t context);
  void cgContextRelease(uint64_t context);
  int32_t wsFlushWindowContentRegion(uint32_t cid, uint32_t windowId, uint64_t region);
  int32_t wsReleaseWindow(uint32_t cid, uint32_t windowId);
  int32_t wsAddSurface(uint32_t cid, uint32_t windowId, uint32_t* surface);
  int32_t wsBindSurface(uint32_t cid, uint32_t windowId, uint32_t surface, int mode, int arg, uint32_t contextId);
  int32_t wsSetSurfaceBounds(uint32_t cid, uint32_t windowId, uint32_t surface, Rect bounds);
  int32_t wsSetSurfaceResolution(uint32_t cid, uint32_t windowId, uint32_t surface, double resolution);
  int32_t wsSetSurfaceOpacity(uint32_t cid, uint32_t windowId, uint32_t surface, bool opaque);
  int32_t wsSetSurfaceColorSpace(uint32_t cid, uint32_t windowId, uint32_t surface, uint64_t colorSpace);
  int32_t wsOrderSurface(uint32_t cid, uint32_t windowId, uint32_t surface, int order, int relativeTo);
  int32_t wsRemoveSurface(uint32_t cid, uint32_t windowId, uint32_t surface);
  uint64_t cgColorSpaceCreateDeviceRGB();  // 0: none
  void cgColorSpaceRelease(uint64_t colorSpace);
  // Remote layer contexts of a connection: 0 when none can be made.
  uint32_t caContextCreate(uint32_t cid);
  void caContextSetLayer(uint32_t contextId, uint64_t layerId);  // 0: no layer
  void caContextInvalidate(uint32_t contextId);
  bool caContextValid(uint32_t contextId) const;
  // Whether a filter of the type can be made ("gaussianBlur", ...).
  bool caFilterCreate(std::string_view type);
  std::vector<WsCall> wsCalls() const;
  void clearWsCalls();
  std::optional<OverlayWindowState> overlayWindow(uint32_t windowId) const;
  bool hasOverlayWindow(uint32_t windowId) const;  // overlayWindow(id).has_value(), without the copy
  // A new shape (window coordinates) for one of them, as the window server's
  // shape calls give it; false for another window.
  bool setOverlayShape(uint32_t windowId, std::vector<Rect> shape);
  // The operating system's major version (the scenario's osVersion).
  int processInfoOsMajorVersion() const;
  // The Dock's half of a Dock-swipe gesture: phase 1 begins one, phase 4
  // completes it and moves the display under `pointer` to the user space
  // before (step < 0) or after (step > 0) its current one; a completion
  // without a step takes the beginning's.
  void dockSwipe(int phase, int step, Point pointer);

  // ---- spaces and events for the window manager's main-thread actors ----
  // Removes a space. Its windows move to its display's first user space
  // (window by window: 1326 from the old space, then 1325 into the new one),
  // then 1328 is fired; a current space hands over to that first space.
  // False for an unknown space, or for the display's only user space.
  bool removeSpace(uint64_t space);
  // Moves a window to other spaces: 1326 for each space it leaves, then
  // 1325 for each it joins. False for an unknown window.
  bool moveWindowToSpaces(uint32_t windowId, std::vector<uint64_t> spaces);
  // CGSGetActiveSpace: the current space of the display that has the menu
  // bar (else the main display); 0 without displays.
  uint64_t cgsGetActiveSpace(uint32_t cid) const;
  // Fires a window-server event of any type, with this payload, to the
  // registered callbacks; callable from any thread.
  void postWindowServerEvent(uint32_t type, std::vector<uint8_t> payload);
  // A Carbon application event of this kind for any process serial number,
  // one whose process has exited included.
  void postCarbonApplicationEvent(uint32_t kind, Psn psn);

  struct State;  // internal to the model's sources

 private:
  std::unique_ptr<State> s_;
};

}  // namespace velmora::platform
