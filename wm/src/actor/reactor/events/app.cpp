// Application lifecycle: a launched application enters the table and its
// visible windows are discovered; a thread that ended leaves the table and
// its windows the layouts; the controller, once registered, is handed the
// commands and a configuration taken before it was.
#include <utility>

#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::handle_application_launched(Event::ApplicationLaunched launch) {
  const Pid pid = launch.pid;
  apps.insert_or_assign(pid, AppRecord{launch.info, std::move(launch.handle)});
  EventOutcome out;
  out.appeared_windows = std::move(launch.window_server_info);
  out.discovery_requests.push_back({pid, std::move(launch.visible_windows), {}, std::move(launch.info)});
  out.request_layout(1);
  out.window_set_changed = true;
  out.layout_modes_resync_requested = true;
  return out;
}

HandlerResult Reactor::handle_application_thread_terminated(Pid pid) {
  apps.erase(pid);
  EventOutcome out;
  out.layout_events.push_back(layout::LayoutEvent{layout::LayoutEvent::AppClosed{pid}});
  // The windows of the other applications take the room of the closed ones.
  out.request_layout(1);
  return out;
}

HandlerResult Reactor::register_wm_sender(velmora::Sender<WmEvent> sender) {
  wm_controller_tx = std::move(sender);
  EventOutcome out;
  // The workflows send them on now that the sender is there, in order.
  out.wm_commands = std::exchange(controller_commands_pending, {});
  if (std::exchange(controller_config_pending, false)) out.wm_events.push_back(wm_controller::ConfigUpdated{config});
  return out;
}

}  // namespace quarn_wm::actor::reactor
