// Application lifecycle handlers. Until their family lands in full, each
// keeps only the application table in step and answers the empty outcome.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::handle_application_launched(Event::ApplicationLaunched launch) {
  apps.insert_or_assign(launch.pid, AppRecord{std::move(launch.info), std::move(launch.handle)});
  return EventOutcome{};
}

HandlerResult Reactor::handle_application_thread_terminated(Pid pid) {
  apps.erase(pid);
  return EventOutcome{};
}

HandlerResult Reactor::register_wm_sender(velmora::Sender<WmEvent> sender) {
  wm_controller_tx = std::move(sender);
  return EventOutcome{};
}

}  // namespace quarn_wm::actor::reactor
