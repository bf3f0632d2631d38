#pragma once
// Internal state of the simulated desktop, shared by its source files.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/desktop.hpp"

namespace velmora::platform {

class AxNode {
 public:
  enum class Kind { Application, Window, SystemWide };
  Kind kind = Kind::Application;
  int pid = 0;
  uint32_t windowId = 0;
  bool alive = true;
  std::map<std::string, AxValue, std::less<>> overrides;
};

class AxObserverNode {
 public:
  int pid = 0;
  AxObserverCallback callback;
  // Shared, so a queued delivery holds it without copying the function.
  std::shared_ptr<const Executor> executor;
};

// Everything but the lock, so that a scenario load can replace it whole.
struct StateData {
  struct Display {
    DisplaySpec spec;  // spec.spaces and spec.currentSpace are kept current
    uint32_t desktopWindow = 0;
  };
  struct App {
    AppSpec spec;
    Psn psn;
    uint32_t connection = 0;
    AxElement element;
    int32_t axError = 0;
    uint32_t mainWindow = 0;
    uint32_t focusedWindow = 0;
  };
  struct Window {
    WindowSpec spec;
    AxElement element;
    bool desktop = false;
    uint64_t serial = 0;  // orders windows of one level: higher is nearer the front
  };
  struct Registration {
    std::weak_ptr<AxObserverNode> observer;
    AxElement element;
    std::string name;
    void* refcon = nullptr;
    uint64_t order = 0;  // when it was made, across all elements
  };
  // Observer registrations by the element they are on, each element's in the
  // order they were made, so firing, adding and removing cost what one
  // element holds rather than what the whole desktop holds.
  class Registrations {
   public:
    // False (the refcon replaced) when the observer already has it.
    bool add(const std::shared_ptr<AxObserverNode>& observer, const AxElement& element, std::string_view name,
             void* refcon);
    bool remove(const std::shared_ptr<AxObserverNode>& observer, const AxElement& element, std::string_view name);
    void removeElement(const AxElement& element) { byElement_.erase(element.get()); }
    // The registrations on `element` (empty when none).
    std::span<const Registration> on(const AxElement& element) const;

   private:
    std::unordered_map<const AxNode*, std::vector<Registration>> byElement_;
    uint64_t nextOrder_ = 1;
  };
  struct Kvo {
    uint64_t token = 0;
    int pid = 0;
    std::string keyPath;
    SimDesktop::KvoCallback callback;
  };
  struct Failure {
    std::string call, detail;
    int32_t code = 0;
    int times = 0;
  };
  struct CarbonReg {
    uint64_t ref = 0;
    void* target = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> types;
    CarbonHandler handler;
  };
  struct NotifyReg {
    uint32_t type = 0;
    WsNotifyProc proc = nullptr;
    void* context = nullptr;
  };
  // A callback queued under the lock and run once it is let go: in place,
  // or handed to the executor of the observer it is for.
  struct Job {
    template <class F>
      requires(!std::is_same_v<std::decay_t<F>, Job>)
    Job(F&& f) : run(std::forward<F>(f)) {}
    Job(std::function<void()> f, std::shared_ptr<const Executor> e) : run(std::move(f)), via(std::move(e)) {}
    // Runs once: the callback moves on to the executor.
    void operator()() {
      if (via)
        (*via)(std::move(run));
      else
        run();
    }
    std::function<void()> run;
    std::shared_ptr<const Executor> via;
  };
  using Pending = std::vector<Job>;

  std::vector<Display> displays;  // the active display list's order
  std::map<int, App> apps;
  std::vector<int> launchOrder;
  std::map<uint32_t, Window> windows;
  int front = 0;
  DockSpec dock;
  bool menuBarAutoHide = false;
  bool trusted = true, inputMonitoring = true, lowPower = false;
  BatterySpec battery;
  std::set<int> audioPids;
  int prompts = 0;
  std::vector<PostedRecord> records;
  std::vector<InputEvent> inputs;
  std::map<std::string, int32_t> connectionProps;
  std::set<std::string, std::less<>> missingKeys;
  std::string activeMenuBar;
  // The key window and the display it was on when the menu bar last
  // followed it (0 and empty: no key window).
  uint32_t followedKeyWindow = 0;
  std::string followedKeyDisplay;
  Registrations registrations;
  int addNotificationCalls = 0;
  std::vector<Kvo> kvos;
  std::map<uint64_t, SimDesktop::WorkspaceCallback> workspaceSubs;
  std::map<uint64_t, SimDesktop::InputCallback> inputSubs;
  std::vector<CarbonReg> carbon;
  std::vector<NotifyReg> notifyProcs;
  std::vector<Failure> failures;
  AxElement systemWide;
  uint64_t nextToken = 1, nextSerial = 1, nextSpace = 1;
  uint32_t nextDisplay = 1, nextWindow = 100, nextPsn = 1, nextConnection = 0x2000;
  // While a scenario loads: its windows' ids, which the displays' desktop
  // windows made before them leave free.
  std::set<uint32_t> scenarioWindowIds;
  int nextPid = 500;
  uint32_t mainConnection = 0x1a2b;
  int selfPid = static_cast<int>(getpid());
  static constexpr int kSystemPid = 90;  // owns the desktop windows unless the Dock is given
  static constexpr int32_t kCgFailure = 1000, kCgIllegalArgument = 1001, kProcNotFound = -600;

  // ---- application actors (desktop_app_actor.cpp) ----
  std::set<int> silentlyTerminated;
  std::map<int, std::chrono::nanoseconds> axLatency;
  std::map<int, int> axCallsWaiting;  // pid -> calls waiting out its latency now
  std::set<int> deferredActivation;
  std::map<int, uint32_t> pendingActivation;  // pid -> window to make key (0: none)
  std::set<int> mutedActivation;              // activations that post no AXApplicationActivated
  // The latest accessibility writes and actions, oldest first, kept only
  // while recording (a test asks for it); a long run keeps only the last
  // kAxWriteLogLimit of them.
  static constexpr size_t kAxWriteLogLimit = 10000;
  bool recordAxWrites = false;
  std::deque<SimDesktop::AxWrite> axWrites;
  // Overlay windows and surfaces (made on first use; window_server_surfaces.hpp),
  // the system's major version, the Dock's gesture in progress.
  std::shared_ptr<struct OverlayData> overlays;
  int osVersion = 15;
  std::optional<int> dockSwipeStep;  // set while a Dock swipe has begun
  // Exited processes: GetProcessPID still answers for their serial numbers,
  // as the termination event of a process names one that is already gone.
  std::vector<std::pair<Psn, int>> exitedPsns;
};

struct SimDesktop::State : StateData {
  mutable std::mutex m;
  // Whether any application answers accessibility calls slowly (axLatency is
  // not empty): the calls of the others need not look it up.
  std::atomic<bool> axLatencySet{false};
  // Signalled whenever a latency changes: a call waiting out the old one
  // measures itself against the new one.
  std::condition_variable axLatencyChanged;
  std::shared_ptr<const std::function<void(const InputEvent&)>> inputSink;  // survives load()

  // ---- helpers; all called with `m` held ----
  std::optional<int32_t> injected(std::string_view call, std::string_view detail = {});
  App* app(int pid);
  Window* window(uint32_t id);
  Display* display(uint32_t id);
  Display* displayByUuid(std::string_view uuid);
  Display* mainDisplay();
  // The display whose bounds hold p, or none.
  Display* displayContaining(Point p);
  // The display whose bounds hold p, else the main one.
  Display* displayAt(Point p);
  void followDisplay(Pending& p, Window& w);
  int desktopOwner() const { return dock.pid ? dock.pid : kSystemPid; }
  bool spaceCurrent(uint64_t space) const;
  bool onScreen(const Window& w) const;
  // The window's application is hidden (its windows are ordered out with it).
  bool ownerHidden(const Window& w) const;
  std::vector<const Window*> zOrder(bool includeDesktop) const;  // front to back
  Rect visibleFrame(const Display& d) const;
  Rect dockRect(const Display& d) const;
  Display* dockDisplay();
  void ensureDesktopWindow(Display& d);

  void axNotify(Pending& p, int pid, const AxElement& target, std::string_view name);
  // Queues one observer's callback for `name` on `target`: through the
  // observer's executor when it has one, in place otherwise.
  static void queueAxDelivery(Pending& p, std::shared_ptr<AxObserverNode> observer, const AxElement& target,
                              std::string_view name, void* refcon);
  void wsNotify(Pending& p, uint32_t type, std::vector<uint8_t> payload);
  void wsNotifyWindow(Pending& p, uint32_t type, uint32_t windowId);
  void wsNotifySpaceWindow(Pending& p, uint32_t type, uint64_t space, uint32_t windowId);
  void workspaceNotify(Pending& p, WorkspaceEvent event);
  void carbonNotify(Pending& p, uint32_t kind, Psn psn);
  void kvoNotify(Pending& p, int pid, const std::string& keyPath);
  RunningApp runningApp(const App& a) const;

  int addApp(Pending& p, AppSpec spec, bool notify);
  uint32_t addWindow(Pending& p, WindowSpec spec, bool notify);
  void removeWindow(Pending& p, uint32_t id);
  void activate(Pending& p, int pid);
  // Hides or shows an application with its windows; the front application,
  // once hidden, hands activation to the next one shown.
  void setHidden(Pending& p, App& a, bool hidden);
  // The first regular application in launch order that is shown and is not
  // `except`; 0 when there is none.
  int nextShownApp(int except) const;
  void bringToFront(Pending& p, Window& w);
  void setFrame(Pending& p, Window& w, Rect frame);
  uint32_t addDisplayLocked(Pending& p, DisplaySpec spec, bool notify);
  // Gives `d` the active menu bar, telling the workspace when it moves.
  void setActiveMenuBar(Pending& p, const Display& d);
  // The front application's key window on screen and the display it is on
  // (0 and none when there is no such window).
  std::pair<uint32_t, const Display*> keyWindowPlace();
  // Moves the active menu bar to the key window's display when another
  // window became key or the key window went to another display, as the
  // system's main screen follows the keyboard focus. Called after every
  // change (withLock); a menu bar moved elsewhere stays there until then.
  void followKeyWindow(Pending& p);

  // ---- application actors (desktop_app_actor.cpp) ----
  // Queues the activation instead when the application defers it.
  bool deferActivation(int pid, uint32_t windowId);
  void logAxWrite(const AxElement& element, std::string_view name, const AxValue& value);
};

// The name the simulated desktop's source files give its state.
using State = SimDesktop::State;

// Sleeps for the element's application's accessibility latency; call
// without the lock.
void axLatencyWait(SimDesktop::State& s, const AxElement& element);

// Runs `f` under the lock, lets the menu bar follow the key window, then
// runs the callbacks they queued, outside the lock.
template <class F>
auto withLock(SimDesktop::State& s, F&& f) {
  SimDesktop::State::Pending pending;
  if constexpr (std::is_void_v<decltype(f(pending))>) {
    {
      std::lock_guard lock(s.m);
      f(pending);
      s.followKeyWindow(pending);
    }
    for (auto& job : pending) job();
  } else {
    auto result = [&] {
      std::lock_guard lock(s.m);
      auto r = f(pending);
      s.followKeyWindow(pending);
      return r;
    }();
    for (auto& job : pending) job();
    return result;
  }
}

}  // namespace velmora::platform
