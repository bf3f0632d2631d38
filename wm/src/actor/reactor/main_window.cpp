#include "actor/reactor/main_window.hpp"

namespace quarn_wm::actor::reactor {

std::optional<WindowId> MainWindowTracker::main_window() const {
  if (!global_frontmost) return std::nullopt;
  if (window_server_focus && window_server_focus->pid == *global_frontmost) return window_server_focus;
  auto it = apps.find(*global_frontmost);
  if (it != apps.end() && it->second.is_frontmost) return it->second.main_window;
  return std::nullopt;
}

std::optional<WindowId> MainWindowTracker::app_main_window(Pid pid) const {
  auto it = apps.find(pid);
  return it == apps.end() ? std::nullopt : it->second.main_window;
}

// A report goes out only while the window server has not yet spoken and the
// application is the frontmost one.
std::optional<WindowId> MainWindowTracker::report_for(Pid pid) const {
  if (window_server_focus_authoritative || global_frontmost != pid) return std::nullopt;
  return apps.at(pid).main_window;
}

std::optional<WindowId> MainWindowTracker::update(const Event& event) {
  using E = Event;
  duplicate_global_activation_ = false;
  if (auto* e = event.get<E::ApplicationLaunched>()) {
    apps[e->pid] = main_window::AppState{e->main_window, e->is_frontmost, Quiet::No};
    return report_for(e->pid);
  }
  if (auto* e = event.get<E::ApplicationThreadTerminated>()) {
    apps.erase(e->pid);
    if (window_server_focus && window_server_focus->pid == e->pid) window_server_focus.reset();
    return std::nullopt;
  }
  if (auto* e = event.get<E::ApplicationActivated>()) {
    auto it = apps.find(e->pid);
    if (it == apps.end()) return std::nullopt;
    it->second.is_frontmost = true;
    it->second.quiet = e->quiet;
    return e->quiet == Quiet::No ? report_for(e->pid) : std::nullopt;
  }
  if (auto* e = event.get<E::ApplicationDeactivated>()) {
    if (auto it = apps.find(e->pid); it != apps.end()) it->second.is_frontmost = false;
    return std::nullopt;
  }
  if (auto* e = event.get<E::ApplicationGloballyActivated>()) {
    duplicate_global_activation_ = global_frontmost == e->pid;
    global_frontmost = e->pid;
    auto it = apps.find(e->pid);
    if (it == apps.end()) return std::nullopt;
    it->second.is_frontmost = true;
    return it->second.quiet == Quiet::No ? report_for(e->pid) : std::nullopt;
  }
  if (auto* e = event.get<E::ApplicationGloballyDeactivated>()) {
    if (global_frontmost == e->pid) global_frontmost.reset();
    if (auto it = apps.find(e->pid); it != apps.end()) it->second.is_frontmost = false;
    return std::nullopt;
  }
  if (auto* e = event.get<E::ApplicationMainWindowChanged>()) {
    auto it = apps.find(e->pid);
    if (it == apps.end()) return std::nullopt;
    it->second.main_window = e->window;
    return e->quiet == Quiet::No ? report_for(e->pid) : std::nullopt;
  }
  if (auto* e = event.get<E::WindowServerFocusChanged>()) {
    window_server_focus_authoritative = true;
    window_server_focus = e->window;
    return std::nullopt;
  }
  if (auto* e = event.get<E::WindowDestroyed>()) {
    if (window_server_focus == e->window) window_server_focus.reset();
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quarn_wm::actor::reactor
