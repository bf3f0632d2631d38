// Menus, mouse focus, activation and native Mission Control: the facts that
// decide whether focus may follow the mouse, and the raise it asks for.
#include "actor/reactor/reactor.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kOwnerReplaced = "menu-open owner changed without a close notification; replacing stale state";
constexpr const char* kAlreadyOpen = "menu already open for app; ignoring duplicate menu-open notification";
constexpr const char* kMenuOpened = "menu opened";
constexpr const char* kNotOwner = "ignoring menu-closed notification for non-owning app";
constexpr const char* kMenuClosed = "menu closed; clearing menu-open state";
constexpr const char* kNoMenuOpen = "menu closed while no menu was marked open";
constexpr const char* kQuietActivation = "Skipping auto workspace switch for quiet app activation (initiated by Quarn)";

EventOutcome resync_focus_follows_mouse() {
  EventOutcome out;
  out.focus_follows_mouse_resync_requested = true;
  return out;
}

}  // namespace

HandlerResult Reactor::handle_menu_opened(Pid pid) {
  const std::string p = std::to_string(pid);
  if (menu_open_owner && *menu_open_owner != pid)
    velmora::log::debug(kLogTarget, kOwnerReplaced, {{"pid", p}, {"owner", std::to_string(*menu_open_owner)}});
  else if (menu_open_owner)
    velmora::log::debug(kLogTarget, kAlreadyOpen, {{"pid", p}});
  else
    velmora::log::debug(kLogTarget, kMenuOpened, {{"pid", p}});
  menu_open_owner = pid;
  return resync_focus_follows_mouse();
}

HandlerResult Reactor::handle_menu_closed(Pid pid) {
  const std::string p = std::to_string(pid);
  if (menu_open_owner && *menu_open_owner != pid) {
    velmora::log::debug(kLogTarget, kNotOwner, {{"pid", p}, {"owner", std::to_string(*menu_open_owner)}});
    return EventOutcome{};
  }
  velmora::log::debug(kLogTarget, menu_open_owner ? kMenuClosed : kNoMenuOpen, {{"pid", p}});
  menu_open_owner.reset();
  return resync_focus_follows_mouse();
}

HandlerResult Reactor::handle_mouse_focus(const MouseFocusDecision& d) {
  EventOutcome out;
  if (!d.window || !d.focus) return out;
  if (d.is_main_window && !d.differs_from_focus_target) return out;
  const WindowId window = *d.window;
  if (!d.is_main_window) {
    raise_manager::RaiseRequest request;
    request.raise_windows = {{window}};
    request.focus_window = std::pair{window, std::optional<velmora::platform::Point>{}};
    if (auto app = apps.find(window.pid); app != apps.end())
      request.app_handles.emplace(window.pid, app->second.handle);
    out.raise_manager_events.emplace_back(std::move(request));
  }
  if (d.space) out.layout_events.push_back(layout::LayoutEvent{layout::LayoutEvent::WindowFocused{*d.space, window}});
  return out;
}

HandlerResult Reactor::handle_application_activated(Pid pid, Quiet quiet) {
  if (quiet == Quiet::Yes) velmora::log::debug(kLogTarget, kQuietActivation, {{"pid", std::to_string(pid)}});
  return EventOutcome{};
}

HandlerResult Reactor::handle_mission_control_entered() {
  const bool was_active = mission_control_active;
  // Entering ends a window drag where it is: nothing is moved back.
  drop_preview.reset();
  drag_state.reset();
  dragged_window.reset();
  drag_active_flag->store(false, std::memory_order_release);
  mission_control_active = true;
  EventOutcome out;
  out.focus_follows_mouse_resync_requested = !was_active;
  return out;
}

HandlerResult Reactor::handle_mission_control_exited() {
  const bool was_active = mission_control_active;
  mission_control_active = false;
  EventOutcome out;
  out.request_layout(1);
  out.mission_control_refresh_requested = true;
  out.layout_modes_resync_requested = true;
  out.focus_follows_mouse_resync_requested = was_active;
  return out;
}

}  // namespace quarn_wm::actor::reactor
