// Activation, menus, mouse focus and native Mission Control: each answers
// the empty outcome until its family lands.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::handle_application_activated(Pid, Quiet) { return EventOutcome{}; }
HandlerResult Reactor::auto_switch_workspace_for_activation(Pid, std::optional<WindowId>) { return EventOutcome{}; }
HandlerResult Reactor::handle_menu_opened(Pid) { return EventOutcome{}; }
HandlerResult Reactor::handle_menu_closed(Pid) { return EventOutcome{}; }
HandlerResult Reactor::handle_mouse_focus(WindowServerId) { return EventOutcome{}; }
HandlerResult Reactor::handle_mission_control_entered() { return EventOutcome{}; }
HandlerResult Reactor::handle_mission_control_exited() { return EventOutcome{}; }

}  // namespace quarn_wm::actor::reactor
