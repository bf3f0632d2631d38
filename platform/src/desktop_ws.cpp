// The window server and Core Graphics display calls of the simulated desktop.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "desktop_state.hpp"
#include "platform/desktop_scenario.hpp"

namespace velmora::platform {

namespace {

bool sameUuid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

WsWindow entryOf(const State& s, const State::Window& w, bool withTitle) {
  WsWindow e;
  e.id = w.spec.id;
  e.pid = w.spec.pid;
  e.connection = s.apps.count(w.spec.pid) ? s.apps.at(w.spec.pid).connection
                                          : (w.spec.pid == s.selfPid ? s.mainConnection : 0);
  e.level = w.spec.level;
  e.alpha = w.spec.alpha;
  e.bounds = w.spec.frame;
  e.parentId = w.spec.parentId;
  e.tags = w.spec.tags;
  e.constraints[0] = w.spec.minSize;
  e.constraints[1] = w.spec.maxSize;
  if (withTitle) e.title = w.spec.title;
  return e;
}

bool onSpaces(const State::Window& w, std::span<const uint64_t> spaces) {
  for (uint64_t a : w.spec.spaces)
    for (uint64_t b : spaces)
      if (a == b) return true;
  return false;
}

}  // namespace

// ---- Core Graphics -----------------------------------------------------------

int32_t SimDesktop::cgGetActiveDisplayList(uint32_t max, std::vector<uint32_t>* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("CGGetActiveDisplayList")) return *c;
  std::vector<uint32_t> ids;
  for (const auto& d : s_->displays) {
    if (ids.size() >= max) break;
    ids.push_back(d.spec.id);
  }
  if (out) *out = std::move(ids);
  return 0;
}

int32_t SimDesktop::cgGetDisplaysWithPoint(Point point, uint32_t max, std::vector<uint32_t>* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("CGGetDisplaysWithPoint")) return *c;
  std::vector<uint32_t> ids;
  for (const auto& d : s_->displays) {
    if (ids.size() >= max) break;
    if (d.spec.bounds.contains(point)) ids.push_back(d.spec.id);
  }
  if (out) *out = std::move(ids);
  return 0;
}

Rect SimDesktop::cgDisplayBounds(uint32_t id) const {
  std::lock_guard lock(s_->m);
  const State::Display* d = s_->display(id);
  return d ? d->spec.bounds : Rect{0, 0, 0, 0};
}

Size SimDesktop::cgDisplayModePixelSize(uint32_t id) const {
  std::lock_guard lock(s_->m);
  const State::Display* d = s_->display(id);
  if (!d) return {0, 0};
  const double scale = d->spec.scale > 0 ? d->spec.scale : 1;
  return {std::round(d->spec.bounds.width * scale), std::round(d->spec.bounds.height * scale)};
}

uint32_t SimDesktop::cgMainDisplayId() const {
  std::lock_guard lock(s_->m);
  const State::Display* d = s_->mainDisplay();
  return d ? d->spec.id : 0;
}

bool SimDesktop::cgDisplayIsBuiltin(uint32_t id) const {
  std::lock_guard lock(s_->m);
  const State::Display* d = s_->display(id);
  return d && d->spec.builtin;
}

bool SimDesktop::cgDisplayIsMain(uint32_t id) const {
  std::lock_guard lock(s_->m);
  const State::Display* d = s_->mainDisplay();
  return d && d->spec.id == id;
}

std::optional<std::string> SimDesktop::cgDisplayUuid(uint32_t id) {
  std::lock_guard lock(s_->m);
  if (s_->injected("CGDisplayCreateUUIDFromDisplayID")) return std::nullopt;
  const State::Display* d = s_->display(id);
  if (!d) return std::nullopt;
  return d->spec.uuid;
}

uint32_t SimDesktop::cgDisplayIdFromUuid(std::string_view uuid) const {
  std::lock_guard lock(s_->m);
  for (const auto& d : s_->displays)
    if (sameUuid(d.spec.uuid, uuid)) return d.spec.id;
  return 0;
}

// ---- window server ---------------------------------------------------------

uint32_t SimDesktop::wsMainConnectionId() const {
  std::lock_guard lock(s_->m);
  return s_->mainConnection;
}

uint32_t SimDesktop::wsConnectionForPid(int pid) const {
  std::lock_guard lock(s_->m);
  if (pid == s_->selfPid) return s_->mainConnection;
  auto it = s_->apps.find(pid);
  return it == s_->apps.end() ? 0 : it->second.connection;
}

std::optional<std::vector<WsWindow>> SimDesktop::wsQueryWindows(uint32_t, std::span<const uint32_t> ids,
                                                                int options) {
  std::lock_guard lock(s_->m);
  if (s_->injected("SLSWindowQueryWindows")) return std::nullopt;
  std::vector<WsWindow> out;
  for (uint32_t id : ids)
    if (const State::Window* w = s_->window(id)) out.push_back(entryOf(*s_, *w, options & 1));
  return out;
}

int32_t SimDesktop::wsPackagesGetWindowConstraints(uint32_t, uint32_t windowId, Size out[3]) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLSPackagesGetWindowConstraints")) return *c;
  const State::Window* w = s_->window(windowId);
  if (!w) return State::kCgIllegalArgument;
  out[0] = w->spec.packageMinSize;
  out[1] = w->spec.packageMaxSize;
  out[2] = Size{};
  return 0;
}

std::optional<std::vector<int64_t>> SimDesktop::wsCopySpacesForWindows(uint32_t, int,
                                                                       std::span<const uint32_t> ids) {
  std::lock_guard lock(s_->m);
  if (s_->injected("SLSCopySpacesForWindows")) return std::nullopt;
  std::vector<int64_t> out;
  for (uint32_t id : ids)
    if (const State::Window* w = s_->window(id))
      for (uint64_t sp : w->spec.spaces)
        if (std::find(out.begin(), out.end(), static_cast<int64_t>(sp)) == out.end())
          out.push_back(static_cast<int64_t>(sp));
  return out;
}

int SimDesktop::wsSpaceGetType(uint32_t, uint64_t space) const {
  std::lock_guard lock(s_->m);
  for (const auto& d : s_->displays)
    for (const auto& sp : d.spec.spaces)
      if (sp.id == space) return sp.type;
  return 0;
}

int32_t SimDesktop::wsWindowIsOrderedIn(uint32_t, uint32_t windowId, bool* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLSWindowIsOrderedIn")) return *c;
  const State::Window* w = s_->window(windowId);
  if (!w) return State::kCgIllegalArgument;
  if (out) *out = w->spec.orderedIn && !w->spec.minimized && !s_->ownerHidden(*w);
  return 0;
}

int32_t SimDesktop::getProcessForPid(int pid, Psn* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("GetProcessForPID")) return *c;
  if (const State::App* a = s_->app(pid)) {
    if (out) *out = a->psn;
    return 0;
  }
  if (pid == s_->desktopOwner() || pid == s_->selfPid) {
    // System processes outside the application list keep fixed numbers.
    if (out) *out = Psn{1, static_cast<uint32_t>(pid)};
    return 0;
  }
  return State::kProcNotFound;
}

int32_t SimDesktop::setFrontProcessWithOptions(Psn psn, uint32_t windowId, uint32_t) {
  return withLock(*s_, [&](State::Pending& p) -> int32_t {
    State& s = *s_;
    if (auto c = s.injected("_SLPSSetFrontProcessWithOptions")) return *c;
    if (psn.high == 1) {
      // The desktop's owner: the key window becomes the desktop itself.
      if (State::App* old = s.app(s.front)) {
        s.axNotify(p, old->spec.pid, old->element, "AXApplicationDeactivated");
        s.workspaceNotify(p, {"NSWorkspaceDidDeactivateApplicationNotification", old->spec.pid});
      }
      s.front = 0;
      return 0;
    }
    for (auto& [pid, a] : s.apps) {
      if (!(a.psn == psn)) continue;
      if (s.deferActivation(pid, windowId)) return 0;  // the test completes it
      s.activate(p, pid);
      if (State::Window* w = s.window(windowId); w && w->spec.pid == pid) {
        s.bringToFront(p, *w);
        if (a.focusedWindow != windowId && w->spec.accessible) {
          a.focusedWindow = windowId;
          s.axNotify(p, pid, w->element, "AXFocusedWindowChanged");
        }
      }
      return 0;
    }
    return State::kProcNotFound;
  });
}

int32_t SimDesktop::postEventRecordTo(Psn psn, std::span<const uint8_t> bytes) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLPSPostEventRecordTo")) return *c;
  s_->records.push_back({psn, {bytes.begin(), bytes.end()}});
  return 0;
}

int32_t SimDesktop::getKeyFocusProcess(Psn* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLPSGetKeyFocusProcess")) return *c;
  const State::App* a = s_->app(s_->front);
  if (!a) return State::kProcNotFound;
  if (out) *out = a->psn;
  return 0;
}

int32_t SimDesktop::getConnectionIdForPsn(uint32_t, Psn psn, uint32_t* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLSGetConnectionIDForPSN")) return *c;
  for (const auto& [pid, a] : s_->apps)
    if (a.psn == psn) {
      if (out) *out = a.connection;
      return 0;
    }
  return State::kCgIllegalArgument;
}

int32_t SimDesktop::setConnectionProperty(uint32_t, uint32_t, std::string key, int32_t value) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("CGSSetConnectionProperty")) return *c;
  s_->connectionProps[std::move(key)] = value;
  return 0;
}

bool SimDesktop::wsQueryKeyExists(std::string_view symbol) const {
  std::lock_guard lock(s_->m);
  return !s_->missingKeys.count(symbol);
}

void SimDesktop::setQueryKeyMissing(std::string symbol, bool missing) {
  std::lock_guard lock(s_->m);
  if (missing)
    s_->missingKeys.insert(std::move(symbol));
  else
    s_->missingKeys.erase(symbol);
}

std::optional<std::vector<WsWindow>> SimDesktop::wsWindowQueryRun(uint32_t, const WsQuery& q, int) {
  std::lock_guard lock(s_->m);
  if (s_->injected("SLSWindowQueryRun")) return std::nullopt;
  std::vector<WsWindow> out;
  for (const State::Window* w : s_->zOrder(false)) {
    WsWindow e = entryOf(*s_, *w, false);
    if (q.owner && static_cast<uint32_t>(*q.owner) != e.connection) continue;
    if (q.spaces && !onSpaces(*w, *q.spaces)) continue;
    if (q.includeTags && !(e.tags & static_cast<uint64_t>(*q.includeTags))) continue;
    if (q.excludeTags && (e.tags & static_cast<uint64_t>(*q.excludeTags))) continue;
    if (!w->spec.orderedIn || w->spec.minimized) continue;
    out.push_back(e);
  }
  return out;
}

int32_t SimDesktop::wsFindWindowAndOwner(uint32_t, uint32_t startWindow, int, Point point, uint32_t* windowId,
                                         uint32_t* owner) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLSFindWindowAndOwner")) return *c;
  bool started = startWindow == 0;
  uint32_t found = 0, foundOwner = 0;
  for (const State::Window* w : s_->zOrder(true)) {
    if (!started) {
      started = w->spec.id == startWindow;
      continue;
    }
    if (!s_->onScreen(*w) || !w->spec.frame.contains(point)) continue;
    found = w->spec.id;
    foundOwner = entryOf(*s_, *w, false).connection;
    break;
  }
  if (windowId) *windowId = found;
  if (owner) *owner = foundOwner;
  return 0;
}

std::optional<std::vector<int64_t>> SimDesktop::wsManagedDisplaysCopyRoleWindows(uint32_t,
                                                                                  std::span<const std::string> uuids,
                                                                                  int) {
  std::lock_guard lock(s_->m);
  if (s_->injected("SLSManagedDisplaysCopyRoleWindows")) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& u : uuids)
    if (const State::Display* d = s_->displayByUuid(u); d && d->desktopWindow) out.push_back(d->desktopWindow);
  return out;
}

std::optional<std::vector<int64_t>> SimDesktop::wsCopyWindowsWithOptionsAndTags(uint32_t, uint32_t owner,
                                                                                std::span<const uint64_t> spaces,
                                                                                int, uint64_t, uint64_t) {
  std::lock_guard lock(s_->m);
  if (s_->injected("SLSCopyWindowsWithOptionsAndTags")) return std::nullopt;
  std::vector<int64_t> out;
  for (const State::Window* w : s_->zOrder(false)) {
    if (!onSpaces(*w, spaces)) continue;
    if (owner && entryOf(*s_, *w, false).connection != owner) continue;
    out.push_back(w->spec.id);
  }
  return out;
}

uint64_t SimDesktop::wsManagedDisplayGetCurrentSpace(uint32_t, std::string_view uuid) {
  std::lock_guard lock(s_->m);
  if (s_->injected("CGSManagedDisplayGetCurrentSpace")) return 0;
  const State::Display* d = s_->displayByUuid(uuid);
  return d ? d->spec.currentSpace : 0;
}

std::optional<std::string> SimDesktop::wsCopyActiveMenuBarDisplayIdentifier(uint32_t) {
  std::lock_guard lock(s_->m);
  if (s_->injected("SLSCopyActiveMenuBarDisplayIdentifier") || s_->activeMenuBar.empty()) return std::nullopt;
  return s_->activeMenuBar;
}

int32_t SimDesktop::wsSetActiveMenuBarDisplayIdentifier(uint32_t, std::string_view uuid, std::string_view) {
  return withLock(*s_, [&](State::Pending& p) -> int32_t {
    if (auto c = s_->injected("SLSSetActiveMenuBarDisplayIdentifier")) return *c;
    const State::Display* d = s_->displayByUuid(uuid);
    if (!d) return State::kCgIllegalArgument;
    s_->setActiveMenuBar(p, *d);
    return 0;
  });
}

std::optional<std::vector<ManagedDisplaySpaces>> SimDesktop::wsCopyManagedDisplaySpaces(uint32_t) {
  std::lock_guard lock(s_->m);
  if (s_->injected("CGSCopyManagedDisplaySpaces")) return std::nullopt;
  std::vector<ManagedDisplaySpaces> out;
  for (const auto& d : s_->displays) out.push_back({d.spec.uuid, d.spec.spaces, d.spec.currentSpace});
  return out;
}

bool SimDesktop::wsMenuBarAutohideEnabled(uint32_t) const {
  std::lock_guard lock(s_->m);
  return s_->menuBarAutoHide;
}

int SimDesktop::wsDisplayMenubarHeight(uint32_t displayId) const {
  std::lock_guard lock(s_->m);
  const State::Display* d = s_->display(displayId);
  return d ? static_cast<int>(d->spec.menuBarHeight) : 0;
}

bool SimDesktop::dockAutoHideEnabled() const {
  std::lock_guard lock(s_->m);
  return s_->dock.autoHide;
}

int32_t SimDesktop::wsGetDockRectWithReason(uint32_t, Rect* rect, int* reason) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLSGetDockRectWithReason")) return *c;
  State::Display* d = s_->dockDisplay();
  if (!d) return State::kCgFailure;
  if (rect) *rect = s_->dockRect(*d);
  if (reason) *reason = s_->dock.reason >= 0 ? s_->dock.reason : (s_->dock.autoHide ? 1 : 0);
  return 0;
}

int SimDesktop::dockOrientation() const {
  std::lock_guard lock(s_->m);
  return s_->dock.orientation;
}

std::optional<std::string> SimDesktop::wsCopyBestManagedDisplayForRect(uint32_t, Rect rect) {
  std::lock_guard lock(s_->m);
  if (s_->injected("CGSCopyBestManagedDisplayForRect")) return std::nullopt;
  const State::Display* best = nullptr;
  double bestArea = 0;
  for (const auto& d : s_->displays) {
    const Rect& b = d.spec.bounds;
    double w = std::min(rect.x + rect.width, b.x + b.width) - std::max(rect.x, b.x);
    double h = std::min(rect.y + rect.height, b.y + b.height) - std::max(rect.y, b.y);
    double area = (w > 0 && h > 0) ? w * h : 0;
    if (area > bestArea) best = &d, bestArea = area;
  }
  if (!best) return std::nullopt;
  return best->spec.uuid;
}

int32_t SimDesktop::wsRegisterConnectionNotifyProc(uint32_t, WsNotifyProc proc, uint32_t type, void* context) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("SLSRegisterConnectionNotifyProc")) return *c;
  if (!proc) return State::kCgIllegalArgument;
  s_->notifyProcs.push_back({type, proc, context});
  return 0;
}

int SimDesktop::wsWindowSubLevel(uint32_t, uint32_t windowId) const {
  std::lock_guard lock(s_->m);
  const State::Window* w = s_->window(windowId);
  return w ? w->spec.subLevel : 0;
}

SimDesktop& SimDesktop::shared() {
  // A program started on its own takes its desktop from the scenario file; a
  // file that cannot be used stops it with the reason rather than running on
  // a desktop the user did not describe.
  static SimDesktop* instance = [] {
    auto* d = new SimDesktop;
    auto scenario = scenarioFromEnvironment();
    if (!scenario) {
      std::fprintf(stderr, "%s: %s\n", kScenarioEnv, scenario.error().c_str());
      std::exit(2);
    }
    d->load(*scenario);
    return d;
  }();
  return *instance;
}

}  // namespace velmora::platform
