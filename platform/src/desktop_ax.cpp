// The accessibility interface of the simulated desktop: elements of
// applications and windows, their attributes and actions, observers, trust.
#include <fmt/format.h>

#include "desktop_state.hpp"

namespace velmora::platform {

namespace {

// The element's state check shared by every call: a dead element, or an
// application told to answer with an error.
int32_t checkElement(State& s, const AxElement& e) {
  if (!e) return axerr::illegalArgument;
  if (s.silentlyTerminated.count(e->pid)) return axerr::cannotComplete;  // a process that died silently
  if (!e->alive) return axerr::invalidUIElement;
  if (e->kind != AxNode::Kind::SystemWide) {
    State::App* a = s.app(e->pid);
    if (!a && e->pid != s.selfPid) return axerr::invalidUIElement;
    if (a && a->axError) return a->axError;
  }
  return axerr::success;
}

AxArray windowElements(State& s, int pid) {
  AxArray out;
  for (const auto* w : s.zOrder(false))
    if (w->spec.pid == pid && w->spec.accessible) out.emplace_back().v.emplace<AxElement>(w->element);
  return out;
}

int32_t readAttribute(State& s, const AxElement& e, std::string_view name, AxValue* out) {
  if (int32_t c = checkElement(s, e)) return c;
  if (auto it = e->overrides.find(name); it != e->overrides.end()) {
    if (it->second.empty()) return axerr::noValue;
    if (auto* err = it->second.get<AxErrorValue>()) return err->code;
    *out = it->second;
    return axerr::success;
  }
  auto windowValue = [&](uint32_t id) -> int32_t {
    State::Window* w = id ? s.window(id) : nullptr;
    if (!w) return axerr::noValue;
    *out = AxValue(w->element);
    return axerr::success;
  };
  switch (e->kind) {
    case AxNode::Kind::SystemWide: {
      if (name == "AXRole") return *out = std::string("AXSystemWide"), axerr::success;
      if (name == "AXFocusedApplication") {
        State::App* a = s.app(s.front);
        if (!a) return axerr::noValue;
        return *out = AxValue(a->element), axerr::success;
      }
      return axerr::attributeUnsupported;
    }
    case AxNode::Kind::Application: {
      State::App* a = s.app(e->pid);
      if (!a) return axerr::invalidUIElement;
      if (name == "AXRole") return *out = std::string("AXApplication"), axerr::success;
      if (name == "AXTitle") {
        if (!a->spec.name) return axerr::noValue;
        return *out = *a->spec.name, axerr::success;
      }
      if (name == "AXWindows" || name == "AXChildren") return *out = windowElements(s, a->spec.pid), axerr::success;
      if (name == "AXMainWindow") return windowValue(a->mainWindow);
      if (name == "AXFocusedWindow") return windowValue(a->focusedWindow);
      if (name == "AXFrontmost") return *out = a->spec.pid == s.front, axerr::success;
      if (name == "AXHidden") return *out = a->spec.hidden, axerr::success;
      if (name == "AXEnhancedUserInterface") {
        if (!a->spec.enhancedUserInterfaceSupported) return axerr::attributeUnsupported;
        return *out = a->spec.enhancedUserInterface, axerr::success;
      }
      if (name == "AXParent") return axerr::noValue;
      return axerr::attributeUnsupported;
    }
    case AxNode::Kind::Window: {
      State::Window* w = s.window(e->windowId);
      if (!w) return axerr::invalidUIElement;
      const WindowSpec& sp = w->spec;
      State::App* a = s.app(sp.pid);
      if (name == "AXRole") return *out = sp.role, axerr::success;
      if (name == "AXSubrole") {
        if (sp.subrole.empty()) return axerr::noValue;
        return *out = sp.subrole, axerr::success;
      }
      if (name == "AXTitle") return *out = sp.title, axerr::success;
      if (name == "AXFrame") return *out = sp.frame, axerr::success;
      if (name == "AXPosition") return *out = sp.frame.origin(), axerr::success;
      if (name == "AXSize") return *out = sp.frame.size(), axerr::success;
      if (name == "AXMinimized") return *out = sp.minimized, axerr::success;
      if (name == "AXMain") return *out = bool(a && a->mainWindow == sp.id), axerr::success;
      if (name == "AXFocused") return *out = bool(a && a->focusedWindow == sp.id), axerr::success;
      if (name == "AXFullScreen") return *out = false, axerr::success;
      if (name == "AXParent") {
        if (!a) return axerr::noValue;
        return *out = AxValue(a->element), axerr::success;
      }
      return axerr::attributeUnsupported;
    }
  }
  return axerr::failure;
}

}  // namespace

AxElement SimDesktop::axCreateApplication(int pid) {
  std::lock_guard lock(s_->m);
  if (State::App* a = s_->app(pid)) return a->element;
  // An element for a process that is not running: every call on it fails.
  auto e = std::make_shared<AxNode>();
  e->kind = AxNode::Kind::Application;
  e->pid = pid;
  e->alive = false;
  return e;
}

AxElement SimDesktop::axCreateSystemWide() {
  std::lock_guard lock(s_->m);
  return s_->systemWide;
}

AxElement SimDesktop::axWindowElement(uint32_t windowId) {
  std::lock_guard lock(s_->m);
  State::Window* w = s_->window(windowId);
  return w && !w->desktop ? w->element : nullptr;
}

int32_t SimDesktop::axCopyAttributeValue(const AxElement& element, std::string_view attribute, AxValue* out) {
  axLatencyWait(*s_, element);
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("AXUIElementCopyAttributeValue", attribute)) return *c;
  AxValue value;
  int32_t code = readAttribute(*s_, element, attribute, &value);
  if (code == axerr::success && out) *out = std::move(value);
  return code;
}

int32_t SimDesktop::axCopyMultipleAttributeValues(const AxElement& element, std::span<const std::string> names,
                                                  bool stopOnError, AxArray* out) {
  axLatencyWait(*s_, element);
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("AXUIElementCopyMultipleAttributeValues")) return *c;
  if (int32_t c = checkElement(*s_, element)) return c;
  AxArray values;
  for (const auto& name : names) {
    AxValue v;
    int32_t code = readAttribute(*s_, element, name, &v);
    if (code != axerr::success) {
      if (stopOnError) return code;
      v = AxErrorValue{code};
    }
    values.push_back(std::move(v));
  }
  if (out) *out = std::move(values);
  return axerr::success;
}

int32_t SimDesktop::axSetAttributeValue(const AxElement& element, std::string_view attribute, const AxValue& value) {
  axLatencyWait(*s_, element);
  return withLock(*s_, [&](State::Pending& p) -> int32_t {
    State& s = *s_;
    s.logAxWrite(element, attribute, value);
    if (auto c = s.injected("AXUIElementSetAttributeValue", attribute)) return *c;
    if (int32_t c = checkElement(s, element)) return c;
    if (auto it = element->overrides.find(attribute); it != element->overrides.end())
      if (auto* err = it->second.get<AxErrorValue>()) return err->code;
    const bool* flag = value.get<bool>();
    if (element->kind == AxNode::Kind::Application) {
      State::App* a = s.app(element->pid);
      if (!a) return axerr::invalidUIElement;
      if (attribute == "AXEnhancedUserInterface") {
        if (!a->spec.enhancedUserInterfaceSupported) return axerr::attributeUnsupported;
        if (!flag) return axerr::illegalArgument;
        a->spec.enhancedUserInterface = *flag;
        return axerr::success;
      }
      if (attribute == "AXFrontmost") {
        if (!flag) return axerr::illegalArgument;
        if (*flag && !s.deferActivation(a->spec.pid, 0)) s.activate(p, a->spec.pid);
        return axerr::success;
      }
      if (attribute == "AXHidden") {
        if (!flag) return axerr::illegalArgument;
        s.setHidden(p, *a, *flag);
        return axerr::success;
      }
      return axerr::attributeUnsupported;
    }
    if (element->kind != AxNode::Kind::Window) return axerr::attributeUnsupported;
    State::Window* w = s.window(element->windowId);
    if (!w) return axerr::invalidUIElement;
    WindowSpec& sp = w->spec;
    if (attribute == "AXPosition") {
      const Point* pt = value.get<Point>();
      if (!pt) return axerr::illegalArgument;
      if (!sp.settable) return axerr::failure;
      Rect f = sp.frame;
      f.x = pt->x, f.y = pt->y;
      s.setFrame(p, *w, f);
      return axerr::success;
    }
    if (attribute == "AXSize") {
      const Size* sz = value.get<Size>();
      if (!sz) return axerr::illegalArgument;
      if (!sp.settable) return axerr::failure;
      // Applications keep their windows within their size limits.
      Rect f = sp.frame;
      f.width = sz->width, f.height = sz->height;
      if (sp.minSize.width > 0) f.width = std::max(f.width, sp.minSize.width);
      if (sp.minSize.height > 0) f.height = std::max(f.height, sp.minSize.height);
      if (sp.maxSize.width > 0) f.width = std::min(f.width, sp.maxSize.width);
      if (sp.maxSize.height > 0) f.height = std::min(f.height, sp.maxSize.height);
      s.setFrame(p, *w, f);
      return axerr::success;
    }
    if (attribute == "AXMinimized") {
      if (!flag) return axerr::illegalArgument;
      if (sp.minimized != *flag) {
        sp.minimized = *flag;
        s.axNotify(p, sp.pid, w->element, *flag ? "AXWindowMiniaturized" : "AXWindowDeminiaturized");
        s.wsNotifyWindow(p, *flag ? wsevent::windowHidden : wsevent::windowUnhidden, sp.id);
      }
      return axerr::success;
    }
    if (attribute == "AXMain" || attribute == "AXFocused") {
      if (!flag) return axerr::illegalArgument;
      State::App* a = s.app(sp.pid);
      if (*flag && a) {
        if (attribute == "AXMain" && a->mainWindow != sp.id) {
          a->mainWindow = sp.id;
          s.axNotify(p, sp.pid, w->element, "AXMainWindowChanged");
        }
        if (attribute == "AXFocused" && a->focusedWindow != sp.id) {
          a->focusedWindow = sp.id;
          s.axNotify(p, sp.pid, w->element, "AXFocusedWindowChanged");
        }
      }
      return axerr::success;
    }
    static const char* const readOnly[] = {"AXRole", "AXSubrole", "AXTitle", "AXFrame", "AXParent", "AXFullScreen"};
    for (const char* r : readOnly)
      if (attribute == r) return axerr::attributeUnsupported;
    return axerr::attributeUnsupported;
  });
}

int32_t SimDesktop::axIsAttributeSettable(const AxElement& element, std::string_view attribute, bool* out) {
  axLatencyWait(*s_, element);
  std::lock_guard lock(s_->m);
  State& s = *s_;
  if (auto c = s.injected("AXUIElementIsAttributeSettable", attribute)) return *c;
  if (int32_t c = checkElement(s, element)) return c;
  if (auto it = element->overrides.find(attribute); it != element->overrides.end()) {
    if (it->second.empty()) return axerr::noValue;
    if (auto* err = it->second.get<AxErrorValue>()) return err->code;
  }
  bool settable = false;
  AxValue probe;
  if (int32_t c = readAttribute(s, element, attribute, &probe); c != axerr::success && c != axerr::noValue) return c;
  if (element->kind == AxNode::Kind::Application) {
    settable = attribute == "AXEnhancedUserInterface" || attribute == "AXFrontmost" || attribute == "AXHidden";
  } else if (element->kind == AxNode::Kind::Window) {
    State::Window* w = s.window(element->windowId);
    if (attribute == "AXPosition" || attribute == "AXSize")
      settable = w && w->spec.settable;
    else
      settable = attribute == "AXMinimized" || attribute == "AXMain" || attribute == "AXFocused";
  }
  if (out) *out = settable;
  return axerr::success;
}

int32_t SimDesktop::axPerformAction(const AxElement& element, std::string_view action) {
  axLatencyWait(*s_, element);
  return withLock(*s_, [&](State::Pending& p) -> int32_t {
    State& s = *s_;
    s.logAxWrite(element, action, AxValue());
    if (auto c = s.injected("AXUIElementPerformAction", action)) return *c;
    if (int32_t c = checkElement(s, element)) return c;
    if (element->kind == AxNode::Kind::Window && action == "AXRaise") {
      State::Window* w = s.window(element->windowId);
      if (!w) return axerr::invalidUIElement;
      if (w->spec.minimized) {
        w->spec.minimized = false;
        s.axNotify(p, w->spec.pid, w->element, "AXWindowDeminiaturized");
      }
      s.bringToFront(p, *w);
      return axerr::success;
    }
    return axerr::actionUnsupported;
  });
}

int32_t SimDesktop::axGetWindow(const AxElement& element, uint32_t* windowId) {
  axLatencyWait(*s_, element);
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("_AXUIElementGetWindow")) return *c;
  if (int32_t c = checkElement(*s_, element)) return c;
  if (element->kind != AxNode::Kind::Window) return axerr::illegalArgument;
  if (windowId) *windowId = element->windowId;
  return axerr::success;
}

int32_t SimDesktop::axGetPid(const AxElement& element, int* pid) {
  std::lock_guard lock(s_->m);
  if (!element) return axerr::illegalArgument;
  if (!element->alive) return axerr::invalidUIElement;
  if (pid) *pid = element->pid;
  return axerr::success;
}

std::string SimDesktop::axDescribe(const AxElement& element) const {
  std::lock_guard lock(s_->m);
  if (!element) return "<AXUIElement null>";
  const void* addr = element.get();
  switch (element->kind) {
    case AxNode::Kind::SystemWide: return fmt::format("<AXUIElement {} {{System Wide}}>", addr);
    case AxNode::Kind::Application:
      return fmt::format("<AXUIElement Application {} {{pid={}}}>", addr, element->pid);
    case AxNode::Kind::Window:
      return fmt::format("<AXUIElement {} {{pid={}}} {{wid={}}}>", addr, element->pid, element->windowId);
  }
  return "<AXUIElement>";
}

bool SimDesktop::axIsProcessTrusted(bool prompt) {
  std::lock_guard lock(s_->m);
  if (prompt) ++s_->prompts;
  return s_->trusted;
}

int32_t SimDesktop::axObserverCreate(int pid, AxObserverCallback callback, AxObserver* out) {
  std::lock_guard lock(s_->m);
  if (auto c = s_->injected("AXObserverCreate")) return *c;
  if (pid <= 0) return axerr::illegalArgument;
  auto obs = std::make_shared<AxObserverNode>();
  obs->pid = pid;
  obs->callback = std::move(callback);
  if (out) *out = std::move(obs);
  return axerr::success;
}

void SimDesktop::axObserverSetExecutor(const AxObserver& observer, Executor executor) {
  std::lock_guard lock(s_->m);
  if (observer)
    observer->executor = executor ? std::make_shared<const Executor>(std::move(executor)) : nullptr;
}

int32_t SimDesktop::axObserverAddNotification(const AxObserver& observer, const AxElement& element,
                                              std::string_view notification, void* refcon) {
  std::lock_guard lock(s_->m);
  State& s = *s_;
  ++s.addNotificationCalls;
  if (auto c = s.injected("AXObserverAddNotification", notification)) return *c;
  if (!observer) return axerr::invalidUIElementObserver;
  if (int32_t c = checkElement(s, element)) return c;
  return s.registrations.add(observer, element, notification, refcon) ? axerr::success
                                                                     : axerr::notificationAlreadyRegistered;
}

int32_t SimDesktop::axObserverRemoveNotification(const AxObserver& observer, const AxElement& element,
                                                 std::string_view notification) {
  std::lock_guard lock(s_->m);
  State& s = *s_;
  if (auto c = s.injected("AXObserverRemoveNotification", notification)) return *c;
  if (!observer) return axerr::invalidUIElementObserver;
  if (s.registrations.remove(observer, element, notification)) return axerr::success;
  if (int32_t c = checkElement(s, element)) return c;
  return axerr::notificationNotRegistered;
}

}  // namespace velmora::platform
