// The simulated desktop's model: building it, changing it and the
// notifications each change fires.
#include <fmt/format.h>

#include <cctype>
#include <cstring>

#include "desktop_state.hpp"
#include "window_server_surfaces.hpp"
#include "platform/desktop_settings.hpp"

namespace velmora::platform {

namespace {

std::string ascii_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<uint8_t> bytesOf(const void* data, size_t n) {
  std::vector<uint8_t> out(n);
  std::memcpy(out.data(), data, n);
  return out;
}

template <class T>
void appendLe(std::vector<uint8_t>& out, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// ---- state helpers -----------------------------------------------------

std::optional<int32_t> SimDesktop::State::injected(std::string_view call, std::string_view detail) {
  for (auto it = failures.begin(); it != failures.end(); ++it) {
    if (it->call != call || (!it->detail.empty() && it->detail != detail)) continue;
    int32_t code = it->code;
    if (--it->times <= 0) failures.erase(it);
    return code;
  }
  return std::nullopt;
}

SimDesktop::State::App* SimDesktop::State::app(int pid) {
  auto it = apps.find(pid);
  return it == apps.end() ? nullptr : &it->second;
}

SimDesktop::State::Window* SimDesktop::State::window(uint32_t id) {
  auto it = windows.find(id);
  return it == windows.end() ? nullptr : &it->second;
}

SimDesktop::State::Display* SimDesktop::State::display(uint32_t id) {
  for (auto& d : displays)
    if (d.spec.id == id) return &d;
  return nullptr;
}

SimDesktop::State::Display* SimDesktop::State::displayByUuid(std::string_view uuid) {
  std::string key = ascii_upper(std::string(uuid));
  for (auto& d : displays)
    if (d.spec.uuid == key) return &d;
  return nullptr;
}

SimDesktop::State::Display* SimDesktop::State::mainDisplay() {
  for (auto& d : displays)
    if (d.spec.main) return &d;
  return displays.empty() ? nullptr : &displays.front();
}

SimDesktop::State::Display* SimDesktop::State::displayContaining(Point p) {
  for (auto& d : displays)
    if (d.spec.bounds.contains(p)) return &d;
  return nullptr;
}

SimDesktop::State::Display* SimDesktop::State::displayAt(Point p) {
  if (Display* d = displayContaining(p)) return d;
  return mainDisplay();
}

bool SimDesktop::State::spaceCurrent(uint64_t space) const {
  for (const auto& d : displays)
    if (d.spec.currentSpace == space) return true;
  return false;
}

bool SimDesktop::State::ownerHidden(const Window& w) const {
  const auto it = apps.find(w.spec.pid);
  return it != apps.end() && it->second.spec.hidden;
}

bool SimDesktop::State::onScreen(const Window& w) const {
  if (!w.spec.orderedIn || w.spec.minimized) return false;
  if (w.desktop) return true;
  if (ownerHidden(w)) return false;
  for (uint64_t s : w.spec.spaces)
    if (spaceCurrent(s)) return true;
  return false;
}

std::vector<const SimDesktop::State::Window*> SimDesktop::State::zOrder(bool includeDesktop) const {
  std::vector<const Window*> out;
  for (const auto& [id, w] : windows)
    if (includeDesktop || !w.desktop) out.push_back(&w);
  std::sort(out.begin(), out.end(), [](const Window* a, const Window* b) {
    if (a->spec.level != b->spec.level) return a->spec.level > b->spec.level;
    if (a->spec.subLevel != b->spec.subLevel) return a->spec.subLevel > b->spec.subLevel;
    return a->serial > b->serial;
  });
  return out;
}

SimDesktop::State::Display* SimDesktop::State::dockDisplay() {
  if (!dock.display.empty())
    if (auto* d = displayByUuid(dock.display)) return d;
  return mainDisplay();
}

Rect SimDesktop::State::dockRect(const Display& d) const {
  const Rect& b = d.spec.bounds;
  double t = std::max(0.0, dock.size);
  switch (dock.orientation) {
    case dock::left: return {b.x, b.y, t, b.height};
    case dock::right: return {b.x + b.width - t, b.y, t, b.height};
    case dock::top: return {b.x, b.y, b.width, t};
    default: return {b.x, b.y + b.height - t, b.width, t};
  }
}

Rect SimDesktop::State::visibleFrame(const Display& d) const {
  Rect r = d.spec.bounds;
  if (!menuBarAutoHide) {
    r.y += d.spec.menuBarHeight;
    r.height = std::max(0.0, r.height - d.spec.menuBarHeight);
  }
  const Display* dd = const_cast<State*>(this)->dockDisplay();
  if (!dock.autoHide && dd && dd->spec.id == d.spec.id) {
    double t = std::max(0.0, dock.size);
    switch (dock.orientation) {
      case dock::left: r.x += t; r.width = std::max(0.0, r.width - t); break;
      case dock::right: r.width = std::max(0.0, r.width - t); break;
      case dock::top: r.y += t; r.height = std::max(0.0, r.height - t); break;
      default: r.height = std::max(0.0, r.height - t); break;
    }
  }
  return r;
}

void SimDesktop::State::ensureDesktopWindow(Display& d) {
  if (d.desktopWindow) {
    if (auto* w = window(d.desktopWindow)) w->spec.frame = d.spec.bounds;
    return;
  }
  Window w;
  while (windows.count(nextWindow) || scenarioWindowIds.count(nextWindow)) ++nextWindow;
  w.spec.id = nextWindow++;
  w.spec.pid = desktopOwner();
  w.spec.frame = d.spec.bounds;
  w.spec.level = kDesktopWindowLevel;
  w.spec.title = "Desktop";
  w.spec.role = "AXScrollArea";
  w.spec.subrole = "";
  w.spec.tags = 0;
  w.spec.accessible = false;
  w.desktop = true;
  w.serial = nextSerial++;
  d.desktopWindow = w.spec.id;
  windows.emplace(w.spec.id, std::move(w));
}

RunningApp SimDesktop::State::runningApp(const App& a) const {
  return RunningApp{a.spec.pid, a.spec.bundleId, a.spec.name, a.spec.activationPolicy, a.spec.finishedLaunching,
                    a.spec.hidden, a.spec.pid == front, a.spec.executablePath};
}

// ---- notifications -------------------------------------------------------

void SimDesktop::State::axNotify(Pending& p, int pid, const AxElement& target, std::string_view name) {
  const App* a = app(pid);
  // The target's own registrations and its application's, in the order they were made.
  std::span<const Registration> own = registrations.on(target);
  std::span<const Registration> ofApp;
  if (a && a->element != target) ofApp = registrations.on(a->element);
  auto queue = [&](const Registration& r) {
    if (r.name != name) return;
    auto obs = r.observer.lock();
    if (!obs || obs->pid != pid) return;
    queueAxDelivery(p, std::move(obs), target, name, r.refcon);
  };
  size_t i = 0, j = 0;
  while (i < own.size() || j < ofApp.size()) {
    if (j == ofApp.size() || (i < own.size() && own[i].order < ofApp[j].order))
      queue(own[i++]);
    else
      queue(ofApp[j++]);
  }
}

void SimDesktop::State::queueAxDelivery(Pending& p, std::shared_ptr<AxObserverNode> observer, const AxElement& target,
                                        std::string_view name, void* refcon) {
  std::shared_ptr<const Executor> executor = observer->executor;
  auto deliver = [obs = std::move(observer), target, name = std::string(name), refcon] {
    obs->callback(obs, target, name, refcon);
  };
  p.emplace_back(std::move(deliver), std::move(executor));
}

bool StateData::Registrations::add(const std::shared_ptr<AxObserverNode>& observer, const AxElement& element,
                                   std::string_view name, void* refcon) {
  auto& list = byElement_[element.get()];
  for (auto& r : list) {
    if (r.name == name && r.observer.lock() == observer) {
      r.refcon = refcon;
      return false;
    }
  }
  list.push_back({observer, element, std::string(name), refcon, nextOrder_++});
  return true;
}

bool StateData::Registrations::remove(const std::shared_ptr<AxObserverNode>& observer, const AxElement& element,
                                      std::string_view name) {
  auto it = byElement_.find(element.get());
  if (it == byElement_.end()) return false;
  auto& list = it->second;
  for (auto r = list.begin(); r != list.end(); ++r) {
    if (r->name == name && r->observer.lock() == observer) {
      list.erase(r);
      if (list.empty()) byElement_.erase(it);
      return true;
    }
  }
  return false;
}

std::span<const StateData::Registration> StateData::Registrations::on(const AxElement& element) const {
  auto it = byElement_.find(element.get());
  if (it == byElement_.end()) return {};
  return it->second;
}

void SimDesktop::State::wsNotify(Pending& p, uint32_t type, std::vector<uint8_t> payload) {
  for (const auto& r : notifyProcs) {
    if (r.type != type && r.type != wsevent::all) continue;
    p.push_back([r, type, payload] {
      std::vector<uint8_t> copy = payload;
      r.proc(r.type == wsevent::all ? type : r.type, copy.empty() ? nullptr : copy.data(), copy.size(), r.context);
    });
  }
}

void SimDesktop::State::wsNotifyWindow(Pending& p, uint32_t type, uint32_t windowId) {
  wsNotify(p, type, bytesOf(&windowId, 4));
}

void SimDesktop::State::wsNotifySpaceWindow(Pending& p, uint32_t type, uint64_t space, uint32_t windowId) {
  std::vector<uint8_t> payload;
  appendLe(payload, space);
  appendLe(payload, windowId);
  wsNotify(p, type, std::move(payload));
}

void SimDesktop::State::workspaceNotify(Pending& p, WorkspaceEvent event) {
  for (const auto& [token, cb] : workspaceSubs) p.push_back([cb, event] { cb(event); });
}

void SimDesktop::State::carbonNotify(Pending& p, uint32_t kind, Psn psn) {
  for (const auto& r : carbon)
    for (auto [cls, k] : r.types)
      if (cls == kCarbonClassApplication && k == kind)
        p.push_back([h = r.handler, kind, psn] { h(CarbonEvent{kCarbonClassApplication, kind, psn}); });
}

void SimDesktop::State::kvoNotify(Pending& p, int pid, const std::string& keyPath) {
  const App* a = app(pid);
  if (!a) return;
  RunningApp snapshot = runningApp(*a);
  for (const auto& k : kvos)
    if (k.pid == pid && k.keyPath == keyPath) p.push_back([cb = k.callback, snapshot] { cb(snapshot); });
}

// ---- changes ---------------------------------------------------------------

uint32_t SimDesktop::State::addDisplayLocked(Pending& p, DisplaySpec spec, bool notify) {
  if (spec.id == 0 || display(spec.id)) {
    while (display(nextDisplay)) ++nextDisplay;
    spec.id = nextDisplay++;
  }
  spec.uuid = spec.uuid.empty() ? fmt::format("5D1A7E00-0000-4000-8000-{:012X}", spec.id) : ascii_upper(spec.uuid);
  if (spec.menuBarHeight < 0) spec.menuBarHeight = spec.notchHeight > 0 ? spec.notchHeight : 24;
  if (spec.notchHeight > 0) spec.builtin = true;
  if (spec.spaces.empty()) spec.spaces.push_back({});
  for (auto& s : spec.spaces) {
    if (s.id == 0) s.id = nextSpace;
    nextSpace = std::max(nextSpace, s.id + 1);
  }
  bool known = false;
  for (auto& s : spec.spaces) known |= s.id == spec.currentSpace;
  if (!known) spec.currentSpace = spec.spaces.front().id;
  if (spec.main || displays.empty()) {
    for (auto& d : displays) d.spec.main = false;
    spec.main = true;
  }
  displays.push_back(Display{spec, 0});
  ensureDesktopWindow(displays.back());
  if (activeMenuBar.empty() || spec.main) activeMenuBar = spec.uuid;
  // Windows that had no screen to be on (none was there, or the last one
  // went) are gathered on the first display that appears.
  for (auto& [wid, w] : windows) {
    if (w.desktop || !std::all_of(w.spec.spaces.begin(), w.spec.spaces.end(), [](uint64_t sp) { return sp == 0; }))
      continue;
    w.spec.spaces = {spec.currentSpace};
    if (notify) wsNotifySpaceWindow(p, wsevent::spaceWindowCreated, spec.currentSpace, wid);
  }
  if (notify) {
    workspaceNotify(p, {"CGDisplayReconfiguration", 0, spec.id, reconfig::begin});
    workspaceNotify(p, {"CGDisplayReconfiguration", 0, spec.id,
                        reconfig::add | reconfig::enabled | (spec.main ? reconfig::setMain : 0u)});
    workspaceNotify(p, {"NSApplicationDidChangeScreenParametersNotification"});
  }
  return spec.id;
}

int SimDesktop::State::addApp(Pending& p, AppSpec spec, bool notify) {
  if (spec.pid <= 0 || app(spec.pid)) {
    while (app(nextPid)) ++nextPid;
    spec.pid = nextPid++;
  }
  App a;
  a.spec = spec;
  a.psn = Psn{0, nextPsn++};
  a.connection = nextConnection++;
  a.element = std::make_shared<AxNode>();
  a.element->kind = AxNode::Kind::Application;
  a.element->pid = spec.pid;
  if (spec.playsAudio) audioPids.insert(spec.pid);
  int pid = spec.pid;
  apps.emplace(pid, std::move(a));
  launchOrder.push_back(pid);
  if (notify) {
    carbonNotify(p, kCarbonAppLaunched, apps[pid].psn);
    workspaceNotify(p, {"NSWorkspaceWillLaunchApplicationNotification", pid});
    if (spec.finishedLaunching) workspaceNotify(p, {"NSWorkspaceDidLaunchApplicationNotification", pid});
  }
  return pid;
}

uint32_t SimDesktop::State::addWindow(Pending& p, WindowSpec spec, bool notify) {
  App* a = app(spec.pid);
  if (!a && spec.pid != selfPid) return 0;
  if (spec.id == 0) {
    while (windows.count(nextWindow)) ++nextWindow;
    spec.id = nextWindow++;
  } else if (windows.count(spec.id)) {
    return 0;
  }
  if (spec.spaces.empty())
    if (Display* d = displayAt(spec.frame.centre())) spec.spaces.push_back(d->spec.currentSpace);
  Window w;
  w.spec = spec;
  w.serial = nextSerial++;
  w.element = std::make_shared<AxNode>();
  w.element->kind = AxNode::Kind::Window;
  w.element->pid = spec.pid;
  w.element->windowId = spec.id;
  uint32_t id = spec.id;
  AxElement element = w.element;
  windows.emplace(id, std::move(w));
  if (a && spec.accessible) {
    bool becomesMain = a->mainWindow == 0;
    if (becomesMain) a->mainWindow = id;
    if (becomesMain && a->spec.pid == front) a->focusedWindow = id;
    if (notify) {
      axNotify(p, spec.pid, element, "AXWindowCreated");
      if (becomesMain) axNotify(p, spec.pid, element, "AXMainWindowChanged");
      if (becomesMain && a->spec.pid == front) axNotify(p, spec.pid, element, "AXFocusedWindowChanged");
    }
  }
  if (notify)
    for (uint64_t s : spec.spaces) wsNotifySpaceWindow(p, wsevent::spaceWindowCreated, s, id);
  return id;
}

void SimDesktop::State::removeWindow(Pending& p, uint32_t id) {
  auto it = windows.find(id);
  if (it == windows.end()) return;
  Window w = std::move(it->second);
  windows.erase(it);
  w.element->alive = false;
  axNotify(p, w.spec.pid, w.element, "AXUIElementDestroyed");
  wsNotifyWindow(p, wsevent::windowClosed, id);
  for (uint64_t s : w.spec.spaces) wsNotifySpaceWindow(p, wsevent::spaceWindowDestroyed, s, id);
  if (App* a = app(w.spec.pid)) {
    if (a->mainWindow == id || a->focusedWindow == id) {
      uint32_t next = 0;
      for (const Window* o : zOrder(false))
        if (o->spec.pid == a->spec.pid && o->spec.accessible && !o->spec.minimized) {
          next = o->spec.id;
          break;
        }
      bool wasFocused = a->focusedWindow == id;
      if (a->mainWindow == id) a->mainWindow = next;
      if (wasFocused) a->focusedWindow = next;
      if (next) {
        AxElement e = windows[next].element;
        axNotify(p, a->spec.pid, e, "AXMainWindowChanged");
        if (wasFocused) axNotify(p, a->spec.pid, e, "AXFocusedWindowChanged");
      }
    }
  }
  registrations.removeElement(w.element);
}

void SimDesktop::State::activate(Pending& p, int pid) {
  App* a = app(pid);
  if (!a || front == pid) return;
  if (App* old = app(front)) {
    axNotify(p, old->spec.pid, old->element, "AXApplicationDeactivated");
    workspaceNotify(p, {"NSWorkspaceDidDeactivateApplicationNotification", old->spec.pid});
  }
  front = pid;
  setHidden(p, *a, false);
  if (!a->focusedWindow) a->focusedWindow = a->mainWindow;
  if (!mutedActivation.count(pid)) axNotify(p, pid, a->element, "AXApplicationActivated");
  workspaceNotify(p, {"NSWorkspaceDidActivateApplicationNotification", pid});
  carbonNotify(p, kCarbonAppFrontSwitched, a->psn);
  wsNotify(p, wsevent::frontmostApplicationChanged, {});
  // The new front connection, for the space and for the whole server.
  wsNotify(p, wsevent::spaceFrontConnectionChanged, bytesOf(&a->connection, 4));
  wsNotify(p, wsevent::globalFrontConnectionChanged, bytesOf(&a->connection, 4));
}

void SimDesktop::State::setHidden(Pending& p, App& a, bool hidden) {
  if (a.spec.hidden == hidden) return;
  const int pid = a.spec.pid;
  a.spec.hidden = hidden;
  axNotify(p, pid, a.element, hidden ? "AXApplicationHidden" : "AXApplicationShown");
  workspaceNotify(p, {hidden ? "NSWorkspaceDidHideApplicationNotification" : "NSWorkspaceDidUnhideApplicationNotification",
                      pid});
  for (const auto& [id, w] : windows)
    if (w.spec.pid == pid) wsNotifyWindow(p, hidden ? wsevent::windowHidden : wsevent::windowUnhidden, id);
  if (!hidden || front != pid) return;
  // A hidden application is never the active one.
  if (int next = nextShownApp(pid)) return activate(p, next);
  front = 0;
  axNotify(p, pid, a.element, "AXApplicationDeactivated");
  workspaceNotify(p, {"NSWorkspaceDidDeactivateApplicationNotification", pid});
  wsNotify(p, wsevent::frontmostApplicationChanged, {});
}

int SimDesktop::State::nextShownApp(int except) const {
  for (int pid : launchOrder)
    if (const App& a = apps.at(pid); pid != except && !a.spec.hidden && a.spec.activationPolicy == policy::regular)
      return pid;
  return 0;
}

void SimDesktop::State::bringToFront(Pending& p, Window& w) {
  w.serial = nextSerial++;
  wsNotifyWindow(p, wsevent::windowReordered, w.spec.id);
  if (App* a = app(w.spec.pid); a && w.spec.accessible && a->mainWindow != w.spec.id) {
    a->mainWindow = w.spec.id;
    axNotify(p, a->spec.pid, w.element, "AXMainWindowChanged");
    if (a->spec.pid == front && a->focusedWindow != w.spec.id) {
      a->focusedWindow = w.spec.id;
      axNotify(p, a->spec.pid, w.element, "AXFocusedWindowChanged");
    }
  }
}

void SimDesktop::State::setFrame(Pending& p, Window& w, Rect frame) {
  frame.width = std::max(0.0, frame.width);
  frame.height = std::max(0.0, frame.height);
  bool moved = frame.origin() != w.spec.frame.origin();
  bool resized = frame.size() != w.spec.frame.size();
  w.spec.frame = frame;
  if (moved) {
    axNotify(p, w.spec.pid, w.element, "AXWindowMoved");
    wsNotifyWindow(p, wsevent::windowMoved, w.spec.id);
  }
  if (resized) {
    axNotify(p, w.spec.pid, w.element, "AXWindowResized");
    wsNotifyWindow(p, wsevent::windowResized, w.spec.id);
  }
  if (moved || resized) followDisplay(p, w);
}

// A window on one space whose centre now lies on another display joins that
// display's current space, as the window server moves a window the user
// carries across; a window on several spaces, or whose centre lies on no
// display, stays where it is.
void SimDesktop::State::followDisplay(Pending& p, Window& w) {
  if (w.desktop || w.spec.spaces.size() != 1) return;
  Display* under = displayContaining(w.spec.frame.centre());
  if (!under || !under->spec.currentSpace) return;
  const uint64_t old = w.spec.spaces.front();
  for (const SpaceSpec& sp : under->spec.spaces)
    if (sp.id == old) return;
  w.spec.spaces = {under->spec.currentSpace};
  wsNotifySpaceWindow(p, wsevent::spaceWindowDestroyed, old, w.spec.id);
  wsNotifySpaceWindow(p, wsevent::spaceWindowCreated, under->spec.currentSpace, w.spec.id);
}

void SimDesktop::State::setActiveMenuBar(Pending& p, const Display& d) {
  if (activeMenuBar == d.spec.uuid) return;
  activeMenuBar = d.spec.uuid;
  workspaceNotify(p, {"NSWorkspaceActiveDisplayDidChangeNotification"});
}

// A window is on the display that has its space; one on several spaces, or
// on a space of no display, is on the display under its centre.
std::pair<uint32_t, const SimDesktop::State::Display*> SimDesktop::State::keyWindowPlace() {
  const App* a = app(front);
  const Window* w = a && a->focusedWindow ? window(a->focusedWindow) : nullptr;
  if (!w || w->desktop || !onScreen(*w)) return {0, nullptr};
  if (w->spec.spaces.size() == 1)
    for (const Display& d : displays)
      for (const SpaceSpec& sp : d.spec.spaces)
        if (sp.id == w->spec.spaces.front()) return {w->spec.id, &d};
  return {w->spec.id, displayContaining(w->spec.frame.centre())};
}

void SimDesktop::State::followKeyWindow(Pending& p) {
  const auto [key, on] = keyWindowPlace();
  const std::string uuid = on ? on->spec.uuid : std::string();
  if (key == followedKeyWindow && uuid == followedKeyDisplay) return;
  followedKeyWindow = key;
  followedKeyDisplay = uuid;
  if (on) setActiveMenuBar(p, *on);
}

// ---- public model operations -------------------------------------------

SimDesktop::SimDesktop() : s_(std::make_unique<State>()) { load(Scenario{}); }
SimDesktop::~SimDesktop() = default;

void SimDesktop::load(const Scenario& scenario) {
  auto fresh = std::make_unique<State>();
  State& s = *fresh;
  State::Pending ignored;
  s.dock = scenario.dock;
  s.menuBarAutoHide = scenario.menuBarAutoHide;
  s.trusted = scenario.accessibilityTrusted;
  s.inputMonitoring = scenario.inputMonitoring;
  s.lowPower = scenario.lowPower;
  s.battery = scenario.battery;
  s.systemWide = std::make_shared<AxNode>();
  s.systemWide->kind = AxNode::Kind::SystemWide;
  // The scenario's windows keep their ids, however many displays (each with
  // its desktop window) come before them: a desktop written out as a
  // scenario comes back with the same window numbers.
  for (const auto& w : scenario.windows)
    if (w.id != 0) s.scenarioWindowIds.insert(w.id);
  if (scenario.displays.empty() && scenario.defaultDisplay)
    s.addDisplayLocked(ignored, DisplaySpec{}, false);
  for (const auto& d : scenario.displays) s.addDisplayLocked(ignored, d, false);
  for (const auto& a : scenario.apps) s.addApp(ignored, a, false);
  for (const auto& w : scenario.windows) s.addWindow(ignored, w, false);
  s.scenarioWindowIds.clear();
  // The front application is a shown one: activating a hidden application shows it.
  int front = scenario.frontPid;
  if (!s.app(front) || s.apps[front].spec.hidden) front = s.nextShownApp(0);
  s.front = front;
  if (State::App* a = s.app(front)) a->focusedWindow = a->mainWindow;
  // The menu bar starts on the main display and follows the next change of the key window.
  const auto [key, on] = s.keyWindowPlace();
  s.followedKeyWindow = key;
  s.followedKeyDisplay = on ? on->spec.uuid : std::string();
  // Overlay windows and space switching: the system's version.
  s.osVersion = scenario.osVersion;
  std::lock_guard lock(s_->m);
  // What callers subscribed stays subscribed: their tokens keep working, and
  // new tokens never repeat them.
  s.workspaceSubs = std::move(s_->workspaceSubs);
  s.inputSubs = std::move(s_->inputSubs);
  s.kvos = std::move(s_->kvos);
  s.carbon = std::move(s_->carbon);
  s.notifyProcs = std::move(s_->notifyProcs);
  s.nextToken = std::max(s.nextToken, s_->nextToken);
  static_cast<StateData&>(*s_) = std::move(static_cast<StateData&>(s));
  s_->axLatencySet.store(false, std::memory_order_release);  // a scenario has no slow applications
  // Desktop settings: the scenario's appearance, Reduce Motion, defaults and the rest.
  DesktopSettings::shared().load(scenario);
}

uint32_t SimDesktop::addDisplay(DisplaySpec spec) {
  return withLock(*s_, [&](State::Pending& p) { return s_->addDisplayLocked(p, std::move(spec), true); });
}

bool SimDesktop::removeDisplay(uint32_t id) {
  return withLock(*s_, [&](State::Pending& p) {
    State& s = *s_;
    auto it = std::find_if(s.displays.begin(), s.displays.end(), [&](auto& d) { return d.spec.id == id; });
    if (it == s.displays.end()) return false;
    State::Display gone = *it;
    s.displays.erase(it);
    if (gone.desktopWindow) s.windows.erase(gone.desktopWindow);
    bool newMain = gone.spec.main && !s.displays.empty();
    if (newMain) s.displays.front().spec.main = true;
    State::Display* target = s.mainDisplay();
    std::set<uint64_t> lost;
    for (auto& sp : gone.spec.spaces) lost.insert(sp.id);
    // Windows of the removed display move to the main display, as the system
    // gathers them there.
    for (auto& [wid, w] : s.windows) {
      bool moved = false;
      for (auto& sp : w.spec.spaces)
        if (lost.count(sp)) sp = target ? target->spec.currentSpace : 0, moved = true;
      std::sort(w.spec.spaces.begin(), w.spec.spaces.end());
      w.spec.spaces.erase(std::unique(w.spec.spaces.begin(), w.spec.spaces.end()), w.spec.spaces.end());
      if (moved && target) {
        Rect f = w.spec.frame;
        f.x = target->spec.bounds.x + (f.x - gone.spec.bounds.x);
        f.y = target->spec.bounds.y + (f.y - gone.spec.bounds.y);
        s.setFrame(p, w, f);
      }
    }
    if (s.activeMenuBar == gone.spec.uuid) s.activeMenuBar = target ? target->spec.uuid : "";
    s.workspaceNotify(p, {"CGDisplayReconfiguration", 0, id, reconfig::begin});
    s.workspaceNotify(p, {"CGDisplayReconfiguration", 0, id, reconfig::remove | reconfig::disabled});
    if (newMain && target)
      s.workspaceNotify(p, {"CGDisplayReconfiguration", 0, target->spec.id, reconfig::setMain});
    s.workspaceNotify(p, {"NSApplicationDidChangeScreenParametersNotification"});
    for (uint64_t sp : lost) {
      std::vector<uint8_t> payload;
      appendLe(payload, sp);
      s.wsNotify(p, wsevent::spaceDestroyed, std::move(payload));
    }
    return true;
  });
}

bool SimDesktop::setMainDisplay(uint32_t id) {
  return withLock(*s_, [&](State::Pending& p) {
    State& s = *s_;
    if (!s.display(id)) return false;
    for (auto& d : s.displays) d.spec.main = d.spec.id == id;
    s.workspaceNotify(p, {"CGDisplayReconfiguration", 0, id, reconfig::begin});
    s.workspaceNotify(p, {"CGDisplayReconfiguration", 0, id, reconfig::setMain});
    s.workspaceNotify(p, {"NSApplicationDidChangeScreenParametersNotification"});
    return true;
  });
}

uint64_t SimDesktop::addSpace(uint32_t displayId, SpaceSpec spec) {
  return withLock(*s_, [&](State::Pending& p) -> uint64_t {
    State& s = *s_;
    State::Display* d = s.display(displayId);
    if (!d) return 0;
    if (spec.id == 0) spec.id = s.nextSpace;
    for (const auto& o : s.displays)
      for (const auto& sp : o.spec.spaces)
        if (sp.id == spec.id) return 0;
    s.nextSpace = std::max(s.nextSpace, spec.id + 1);
    d->spec.spaces.push_back(spec);
    std::vector<uint8_t> payload;
    appendLe(payload, spec.id);
    s.wsNotify(p, wsevent::spaceCreated, std::move(payload));
    return spec.id;
  });
}

bool SimDesktop::switchSpace(uint32_t displayId, uint64_t space) {
  return withLock(*s_, [&](State::Pending& p) {
    State& s = *s_;
    State::Display* d = s.display(displayId);
    if (!d) return false;
    bool known = false;
    for (const auto& sp : d->spec.spaces) known |= sp.id == space;
    if (!known) return false;
    if (d->spec.currentSpace == space) return true;
    d->spec.currentSpace = space;
    std::vector<uint8_t> payload;
    appendLe(payload, space);
    s.wsNotify(p, wsevent::spaceCurrentChanged, std::move(payload));
    s.workspaceNotify(p, {"NSWorkspaceActiveSpaceDidChangeNotification"});
    return true;
  });
}

int SimDesktop::launchApp(AppSpec spec) {
  return withLock(*s_, [&](State::Pending& p) { return s_->addApp(p, std::move(spec), true); });
}

bool SimDesktop::quitApp(int pid) {
  return withLock(*s_, [&](State::Pending& p) {
    State& s = *s_;
    State::App* a = s.app(pid);
    if (!a) return false;
    std::vector<uint32_t> owned;
    for (const auto& [id, w] : s.windows)
      if (w.spec.pid == pid && !w.desktop) owned.push_back(id);
    for (uint32_t id : owned) s.removeWindow(p, id);
    Psn psn = a->psn;
    a->element->alive = false;
    s.exitedPsns.emplace_back(psn, pid);  // exited processes: GetProcessPID still answers
    s.apps.erase(pid);
    s.launchOrder.erase(std::remove(s.launchOrder.begin(), s.launchOrder.end(), pid), s.launchOrder.end());
    s.audioPids.erase(pid);
    s.kvos.erase(std::remove_if(s.kvos.begin(), s.kvos.end(), [&](auto& k) { return k.pid == pid; }),
                 s.kvos.end());
    s.workspaceNotify(p, {"NSWorkspaceDidTerminateApplicationNotification", pid});
    s.carbonNotify(p, kCarbonAppTerminated, psn);
    if (s.front == pid) {
      // The next application shown comes forward; a hidden one stays hidden.
      s.front = 0;
      if (int next = s.nextShownApp(0)) s.activate(p, next);
    }
    return true;
  });
}

bool SimDesktop::activateApp(int pid) {
  return withLock(*s_, [&](State::Pending& p) {
    if (!s_->app(pid)) return false;
    s_->activate(p, pid);
    return true;
  });
}

bool SimDesktop::setActivationPolicy(int pid, int value) {
  return withLock(*s_, [&](State::Pending& p) {
    State::App* a = s_->app(pid);
    if (!a) return false;
    if (a->spec.activationPolicy != value) {
      a->spec.activationPolicy = value;
      s_->kvoNotify(p, pid, "activationPolicy");
    }
    return true;
  });
}

bool SimDesktop::finishLaunching(int pid) {
  return withLock(*s_, [&](State::Pending& p) {
    State::App* a = s_->app(pid);
    if (!a) return false;
    if (!a->spec.finishedLaunching) {
      a->spec.finishedLaunching = true;
      s_->kvoNotify(p, pid, "finishedLaunching");
      s_->workspaceNotify(p, {"NSWorkspaceDidLaunchApplicationNotification", pid});
    }
    return true;
  });
}

bool SimDesktop::setAppHidden(int pid, bool hidden) {
  return withLock(*s_, [&](State::Pending& p) {
    State::App* a = s_->app(pid);
    if (!a) return false;
    s_->setHidden(p, *a, hidden);
    return true;
  });
}

bool SimDesktop::setPlaysAudio(int pid, bool playing) {
  std::lock_guard lock(s_->m);
  if (playing)
    s_->audioPids.insert(pid);
  else
    s_->audioPids.erase(pid);
  return true;
}

uint32_t SimDesktop::openWindow(WindowSpec spec) {
  return withLock(*s_, [&](State::Pending& p) { return s_->addWindow(p, std::move(spec), true); });
}

bool SimDesktop::closeWindow(uint32_t id) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w || w->desktop) return false;
    s_->removeWindow(p, id);
    return true;
  });
}

bool SimDesktop::moveWindow(uint32_t id, Point origin) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    Rect f = w->spec.frame;
    f.x = origin.x, f.y = origin.y;
    s_->setFrame(p, *w, f);
    return true;
  });
}

bool SimDesktop::resizeWindow(uint32_t id, Size size) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    Rect f = w->spec.frame;
    f.width = size.width, f.height = size.height;
    s_->setFrame(p, *w, f);
    return true;
  });
}

bool SimDesktop::setWindowFrame(uint32_t id, Rect frame) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    s_->setFrame(p, *w, frame);
    return true;
  });
}

bool SimDesktop::setWindowTitle(uint32_t id, std::string title) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    if (w->spec.title == title) return true;
    w->spec.title = std::move(title);
    s_->axNotify(p, w->spec.pid, w->element, "AXTitleChanged");
    s_->wsNotifyWindow(p, wsevent::windowTitleChanged, id);
    return true;
  });
}

bool SimDesktop::setWindowMinimized(uint32_t id, bool minimized) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    if (w->spec.minimized == minimized) return true;
    w->spec.minimized = minimized;
    s_->axNotify(p, w->spec.pid, w->element, minimized ? "AXWindowMiniaturized" : "AXWindowDeminiaturized");
    s_->wsNotifyWindow(p, minimized ? wsevent::windowHidden : wsevent::windowUnhidden, id);
    // A window restored from the Dock comes back in front of the others.
    if (!minimized) s_->bringToFront(p, *w);
    return true;
  });
}

bool SimDesktop::setWindowLevel(uint32_t id, int level) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    if (w->spec.level == level) return true;
    w->spec.level = level;
    s_->wsNotifyWindow(p, wsevent::windowLevelChanged, id);
    return true;
  });
}

bool SimDesktop::setWindowAlpha(uint32_t id, float alpha) {
  std::lock_guard lock(s_->m);
  State::Window* w = s_->window(id);
  if (!w) return false;
  w->spec.alpha = alpha;
  return true;
}

bool SimDesktop::setWindowOrderedIn(uint32_t id, bool orderedIn) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    if (w->spec.orderedIn == orderedIn) return true;
    w->spec.orderedIn = orderedIn;
    s_->wsNotifyWindow(p, orderedIn ? wsevent::windowUnhidden : wsevent::windowHidden, id);
    return true;
  });
}

bool SimDesktop::orderWindow(uint32_t id, int mode, uint32_t relativeTo) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    if (relativeTo == id) relativeTo = 0;
    State::Window* r = relativeTo ? s_->window(relativeTo) : nullptr;
    if (relativeTo && !r) return false;
    if (mode == 0) {
      if (w->spec.orderedIn) s_->wsNotifyWindow(p, wsevent::windowHidden, id);
      w->spec.orderedIn = false;
      return true;
    }
    if (!w->spec.orderedIn) s_->wsNotifyWindow(p, wsevent::windowUnhidden, id);
    w->spec.orderedIn = true;
    // Every window by its serial, back to front, with this one put in its
    // new place; then numbered again in that order.
    std::vector<State::Window*> stack;
    for (auto& [wid, other] : s_->windows)
      if (wid != id) stack.push_back(&other);
    std::sort(stack.begin(), stack.end(), [](const State::Window* a, const State::Window* b) { return a->serial < b->serial; });
    auto at = stack.end();
    if (r) {
      at = std::find(stack.begin(), stack.end(), r);
      if (mode > 0) ++at;
    } else if (mode < 0) {
      at = stack.begin();
    }
    stack.insert(at, w);
    uint64_t serial = 1;
    for (State::Window* each : stack) each->serial = serial++;
    s_->nextSerial = serial;
    s_->wsNotifyWindow(p, wsevent::windowReordered, id);
    return true;
  });
}

bool SimDesktop::setWindowIgnoresMouseEvents(uint32_t id, bool ignores) {
  std::lock_guard lock(s_->m);
  State::Window* w = s_->window(id);
  if (!w) return false;
  w->spec.ignoresMouseEvents = ignores;
  return true;
}

bool SimDesktop::setWindowSpaces(uint32_t id, std::vector<uint64_t> spaces) {
  std::lock_guard lock(s_->m);
  State::Window* w = s_->window(id);
  if (!w) return false;
  w->spec.spaces = std::move(spaces);
  return true;
}

bool SimDesktop::raiseWindow(uint32_t id) {
  return withLock(*s_, [&](State::Pending& p) {
    State::Window* w = s_->window(id);
    if (!w) return false;
    s_->bringToFront(p, *w);
    return true;
  });
}

void SimDesktop::setLowPower(bool on) {
  withLock(*s_, [&](State::Pending& p) {
    if (s_->lowPower == on) return;
    s_->lowPower = on;
    s_->workspaceNotify(p, {"NSProcessInfoPowerStateDidChangeNotification"});
  });
}

void SimDesktop::setBattery(BatterySpec battery) {
  withLock(*s_, [&](State::Pending& p) {
    s_->battery = battery;
    s_->workspaceNotify(p, {"IOPSPowerSourcesChanged"});
  });
}

void SimDesktop::setAccessibilityTrusted(bool trusted) {
  std::lock_guard lock(s_->m);
  s_->trusted = trusted;
}

void SimDesktop::setInputMonitoring(bool granted) {
  std::lock_guard lock(s_->m);
  s_->inputMonitoring = granted;
}

void SimDesktop::setDock(DockSpec value) {
  withLock(*s_, [&](State::Pending& p) {
    s_->dock = std::move(value);
    s_->workspaceNotify(p, {"com.apple.dock.prefchanged"});
  });
}

void SimDesktop::setMenuBarAutoHide(bool on) {
  withLock(*s_, [&](State::Pending& p) {
    s_->menuBarAutoHide = on;
    s_->workspaceNotify(p, {"AppleInterfaceMenuBarHidingChangedNotification"});
  });
}

void SimDesktop::postInput(InputEvent event) {
  withLock(*s_, [&](State::Pending& p) {
    s_->inputs.push_back(event);
    for (const auto& [token, cb] : s_->inputSubs) p.push_back([cb, event] { cb(event); });
    if (auto sink = s_->inputSink) p.push_back([sink, event] { (*sink)(event); });
  });
}

void SimDesktop::setInputSink(std::function<void(const InputEvent&)> sink) {
  std::lock_guard lock(s_->m);
  s_->inputSink = sink ? std::make_shared<const std::function<void(const InputEvent&)>>(std::move(sink)) : nullptr;
}

void SimDesktop::postNotification(WorkspaceEvent event) {
  withLock(*s_, [&](State::Pending& p) { s_->workspaceNotify(p, std::move(event)); });
}

std::optional<int32_t> SimDesktop::takeFailure(std::string_view call, std::string_view detail) {
  std::lock_guard lock(s_->m);
  return s_->injected(call, detail);
}

void SimDesktop::setAttributeOverride(const AxElement& element, std::string name, AxValue value) {
  std::lock_guard lock(s_->m);
  if (element) element->overrides[std::move(name)] = std::move(value);
}

void SimDesktop::clearAttributeOverride(const AxElement& element, const std::string& name) {
  std::lock_guard lock(s_->m);
  if (element) element->overrides.erase(name);
}

void SimDesktop::setAppAxError(int pid, int32_t code) {
  std::lock_guard lock(s_->m);
  if (State::App* a = s_->app(pid)) a->axError = code;
}

void SimDesktop::failNext(std::string call, int32_t code, int times, std::string detail) {
  std::lock_guard lock(s_->m);
  if (times > 0) s_->failures.push_back({std::move(call), std::move(detail), code, times});
}

void SimDesktop::clearFailures() {
  std::lock_guard lock(s_->m);
  s_->failures.clear();
}

// ---- snapshots -----------------------------------------------------------

std::vector<DisplayState> SimDesktop::displays() const {
  std::lock_guard lock(s_->m);
  std::vector<DisplayState> out;
  for (const auto& d : s_->displays) {
    const DisplaySpec& sp = d.spec;
    out.push_back({sp.id, sp.uuid, sp.bounds, s_->visibleFrame(d), sp.main, sp.name, sp.builtin, sp.notchHeight,
                   sp.menuBarHeight, sp.spaces, sp.currentSpace, sp.notchWidth, sp.scale});
  }
  return out;
}

std::optional<DisplayState> SimDesktop::display(uint32_t id) const {
  for (auto& d : displays())
    if (d.id == id) return d;
  return std::nullopt;
}

std::vector<RunningApp> SimDesktop::apps() const {
  std::lock_guard lock(s_->m);
  std::vector<RunningApp> out;
  for (int pid : s_->launchOrder) out.push_back(s_->runningApp(s_->apps.at(pid)));
  return out;
}

std::vector<WindowState> SimDesktop::windows() const {
  std::lock_guard lock(s_->m);
  std::vector<WindowState> out;
  int order = 0;
  for (const auto* w : s_->zOrder(false)) out.push_back({w->spec, order++, s_->onScreen(*w)});
  // Overlay windows: this process's window-server windows show their shape.
  for (auto& w : out) w.shape = overlayShape(*s_, w.spec.id);
  return out;
}

std::optional<WindowState> SimDesktop::window(uint32_t id) const {
  for (auto& w : windows())
    if (w.spec.id == id) return w;
  return std::nullopt;
}

int SimDesktop::frontPid() const {
  std::lock_guard lock(s_->m);
  return s_->front;
}

uint32_t SimDesktop::keyWindow() const {
  std::lock_guard lock(s_->m);
  const State::App* a = s_->app(s_->front);
  return a ? a->focusedWindow : 0;
}

DockSpec SimDesktop::dockState() const {
  std::lock_guard lock(s_->m);
  return s_->dock;
}

bool SimDesktop::menuBarAutoHide() const {
  std::lock_guard lock(s_->m);
  return s_->menuBarAutoHide;
}

BatterySpec SimDesktop::battery() const {
  std::lock_guard lock(s_->m);
  return s_->battery;
}

bool SimDesktop::lowPowerModeEnabled() const {
  std::lock_guard lock(s_->m);
  return s_->lowPower;
}

bool SimDesktop::accessibilityTrusted() const {
  std::lock_guard lock(s_->m);
  return s_->trusted;
}

bool SimDesktop::inputMonitoringGranted() const {
  std::lock_guard lock(s_->m);
  return s_->inputMonitoring;
}

std::vector<int> SimDesktop::processesPlayingAudio() const {
  std::lock_guard lock(s_->m);
  return {s_->audioPids.begin(), s_->audioPids.end()};
}

int SimDesktop::trustPromptCount() const {
  std::lock_guard lock(s_->m);
  return s_->prompts;
}

std::vector<PostedRecord> SimDesktop::postedRecords() const {
  std::lock_guard lock(s_->m);
  return s_->records;
}

std::vector<InputEvent> SimDesktop::postedInput() const {
  std::lock_guard lock(s_->m);
  return s_->inputs;
}

std::optional<int32_t> SimDesktop::connectionProperty(const std::string& key) const {
  std::lock_guard lock(s_->m);
  auto it = s_->connectionProps.find(key);
  if (it == s_->connectionProps.end()) return std::nullopt;
  return it->second;
}

int SimDesktop::axRegistrationCount(const AxElement& element, const std::string& notification) const {
  std::lock_guard lock(s_->m);
  int n = 0;
  for (const auto& r : s_->registrations.on(element))
    if (r.name == notification && !r.observer.expired()) ++n;
  return n;
}

int SimDesktop::axAddNotificationCalls() const {
  std::lock_guard lock(s_->m);
  return s_->addNotificationCalls;
}

// ---- workspace, KVO, subscriptions ------------------------------------------

std::optional<RunningApp> SimDesktop::runningApplication(int pid) const {
  std::lock_guard lock(s_->m);
  const State::App* a = s_->app(pid);
  if (!a) return std::nullopt;
  return s_->runningApp(*a);
}

std::vector<RunningApp> SimDesktop::runningApplicationsWithBundleId(std::string_view bundleId) const {
  std::vector<RunningApp> out;
  for (auto& a : apps())
    if (a.bundleId && *a.bundleId == bundleId) out.push_back(a);
  return out;
}

uint64_t SimDesktop::kvoAdd(int pid, std::string keyPath, bool initial, KvoCallback callback) {
  std::optional<RunningApp> snapshot;
  uint64_t token = 0;
  {
    std::lock_guard lock(s_->m);
    const State::App* a = s_->app(pid);
    if (!a || (keyPath != "activationPolicy" && keyPath != "finishedLaunching")) return 0;
    token = s_->nextToken++;
    s_->kvos.push_back({token, pid, keyPath, callback});
    if (initial) snapshot = s_->runningApp(*a);
  }
  if (snapshot) callback(*snapshot);
  return token;
}

bool SimDesktop::kvoRemove(uint64_t token) {
  std::lock_guard lock(s_->m);
  auto& k = s_->kvos;
  auto it = std::find_if(k.begin(), k.end(), [&](auto& e) { return e.token == token; });
  if (it == k.end()) return false;
  k.erase(it);
  return true;
}

uint64_t SimDesktop::subscribeWorkspace(WorkspaceCallback callback) {
  std::lock_guard lock(s_->m);
  uint64_t token = s_->nextToken++;
  s_->workspaceSubs.emplace(token, std::move(callback));
  return token;
}

uint64_t SimDesktop::subscribeInput(InputCallback callback) {
  std::lock_guard lock(s_->m);
  uint64_t token = s_->nextToken++;
  s_->inputSubs.emplace(token, std::move(callback));
  return token;
}

void SimDesktop::unsubscribe(uint64_t token) {
  std::lock_guard lock(s_->m);
  s_->workspaceSubs.erase(token);
  s_->inputSubs.erase(token);
}

std::vector<NsScreen> SimDesktop::nsScreens() const {
  std::lock_guard lock(s_->m);
  std::vector<NsScreen> out;
  const State::Display* mainD = s_->mainDisplay();
  if (!mainD) return out;
  double top = mainD->spec.bounds.y + mainD->spec.bounds.height;
  auto flip = [&](Rect r) { return Rect{r.x, top - (r.y + r.height), r.width, r.height}; };
  auto add = [&](const State::Display& d) {
    out.push_back({d.spec.id, d.spec.name, flip(d.spec.bounds), flip(s_->visibleFrame(d)), d.spec.notchHeight});
  };
  add(*mainD);
  for (const auto& d : s_->displays)
    if (&d != mainD) add(d);
  return out;
}

// ---- Carbon ----------------------------------------------------------------

void* SimDesktop::carbonApplicationTarget() const { return s_.get(); }

int32_t SimDesktop::carbonInstallHandler(void* target, std::span<const std::pair<uint32_t, uint32_t>> types,
                                         CarbonHandler handler, uint64_t* handlerRef) {
  std::lock_guard lock(s_->m);
  if (auto code = s_->injected("InstallEventHandler")) return *code;
  if (!target) return -50;  // paramErr
  uint64_t ref = s_->nextToken++;
  s_->carbon.push_back({ref, target, {types.begin(), types.end()}, std::move(handler)});
  if (handlerRef) *handlerRef = ref;
  return 0;
}

int32_t SimDesktop::carbonRemoveHandler(uint64_t handlerRef) {
  std::lock_guard lock(s_->m);
  if (auto code = s_->injected("RemoveEventHandler")) return *code;
  auto& c = s_->carbon;
  auto it = std::find_if(c.begin(), c.end(), [&](auto& r) { return r.ref == handlerRef; });
  if (it == c.end()) return -9876;  // eventHandlerNotInstalledErr
  c.erase(it);
  return 0;
}

int32_t SimDesktop::getProcessPid(Psn psn, int* pid) const {
  std::lock_guard lock(s_->m);
  for (const auto& [p, a] : s_->apps)
    if (a.psn == psn) {
      if (pid) *pid = p;
      return 0;
    }
  // Exited processes: the serial number of a process that has gone still names it.
  for (const auto& [exited, p] : s_->exitedPsns)
    if (exited == psn) {
      if (pid) *pid = p;
      return 0;
    }
  return State::kProcNotFound;
}


// ---- spaces and events for the window manager's main-thread actors ---------

bool SimDesktop::removeSpace(uint64_t space) {
  return withLock(*s_, [&](State::Pending& p) {
    State& s = *s_;
    for (auto& d : s.displays) {
      auto& spaces = d.spec.spaces;
      auto gone = std::find_if(spaces.begin(), spaces.end(), [&](const SpaceSpec& sp) { return sp.id == space; });
      if (gone == spaces.end()) continue;
      auto first = std::find_if(spaces.begin(), spaces.end(),
                                [&](const SpaceSpec& sp) { return sp.id != space && sp.type == spacetype::user; });
      if (first == spaces.end()) return false;
      const uint64_t target = first->id;
      for (auto& [id, w] : s.windows) {
        auto& on = w.spec.spaces;
        if (std::find(on.begin(), on.end(), space) == on.end()) continue;
        on.erase(std::remove(on.begin(), on.end(), space), on.end());
        s.wsNotifySpaceWindow(p, wsevent::spaceWindowDestroyed, space, id);
        if (std::find(on.begin(), on.end(), target) == on.end()) {
          on.push_back(target);
          s.wsNotifySpaceWindow(p, wsevent::spaceWindowCreated, target, id);
        }
      }
      spaces.erase(gone);
      std::vector<uint8_t> payload;
      appendLe(payload, space);
      s.wsNotify(p, wsevent::spaceDestroyed, std::move(payload));
      if (d.spec.currentSpace == space) {
        d.spec.currentSpace = target;
        std::vector<uint8_t> current;
        appendLe(current, target);
        s.wsNotify(p, wsevent::spaceCurrentChanged, std::move(current));
        s.workspaceNotify(p, {"NSWorkspaceActiveSpaceDidChangeNotification"});
      }
      return true;
    }
    return false;
  });
}

bool SimDesktop::moveWindowToSpaces(uint32_t windowId, std::vector<uint64_t> spaces) {
  return withLock(*s_, [&](State::Pending& p) {
    State& s = *s_;
    State::Window* w = s.window(windowId);
    if (!w) return false;
    auto has = [](const std::vector<uint64_t>& list, uint64_t id) {
      return std::find(list.begin(), list.end(), id) != list.end();
    };
    for (uint64_t old : w->spec.spaces)
      if (!has(spaces, old)) s.wsNotifySpaceWindow(p, wsevent::spaceWindowDestroyed, old, windowId);
    for (uint64_t fresh : spaces)
      if (!has(w->spec.spaces, fresh)) s.wsNotifySpaceWindow(p, wsevent::spaceWindowCreated, fresh, windowId);
    w->spec.spaces = std::move(spaces);
    return true;
  });
}

uint64_t SimDesktop::cgsGetActiveSpace(uint32_t) const {
  std::lock_guard lock(s_->m);
  State& s = *s_;
  const State::Display* d = s.activeMenuBar.empty() ? nullptr : s.displayByUuid(s.activeMenuBar);
  if (!d) d = s.mainDisplay();
  return d ? d->spec.currentSpace : 0;
}

void SimDesktop::postWindowServerEvent(uint32_t type, std::vector<uint8_t> payload) {
  withLock(*s_, [&](State::Pending& p) { s_->wsNotify(p, type, std::move(payload)); });
}

void SimDesktop::postCarbonApplicationEvent(uint32_t kind, Psn psn) {
  withLock(*s_, [&](State::Pending& p) { s_->carbonNotify(p, kind, psn); });
}

}  // namespace velmora::platform
