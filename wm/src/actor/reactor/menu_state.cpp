// The menu-open state beside the main-window tracker: while an application
// shows a menu, focus follows mouse must not raise other windows.
#include "actor/reactor/reactor.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {
constexpr const char* kClearingForDeactivated = "Clearing menu-open state for deactivated app";
constexpr const char* kClearingStale = "Clearing stale menu-open state after app focus changed";
}  // namespace

void Reactor::clear_menu_state_for_pid(Pid pid) {
  auto span = velmora::log::Span::make(velmora::log::Level::Info, kLogTarget, "clear_menu_state_for_pid",
                                       {{"pid", std::to_string(pid)}});
  auto entered = span.enter();
  if (menu_open_owner != pid) return;
  velmora::log::debug(kLogTarget, kClearingForDeactivated, {{"pid", std::to_string(pid)}});
  menu_open_owner.reset();
  send_focus_follows_mouse_switch();
}

void Reactor::clear_stale_menu_state(Pid pid) {
  if (!menu_open_owner || *menu_open_owner == pid) return;
  velmora::log::debug(kLogTarget, kClearingStale, {{"pid", std::to_string(pid)}});
  menu_open_owner.reset();
  send_focus_follows_mouse_switch();
}

bool Reactor::is_login_window_app(Pid pid) const {
  auto it = apps.find(pid);
  return it != apps.end() && it->second.info.bundle_id == sys::app::kLoginWindowBundleId;
}

void Reactor::send_focus_follows_mouse_switch() {
  if (!input_tx) return;
  const bool active = config.settings.focus_follows_mouse && !menu_open_owner && !mission_control_active;
  input_tx->send_and_forget(input::Request::SetFocusFollowsMouseActive{active});
}

}  // namespace quarn_wm::actor::reactor
