// Window lifecycle handlers: each answers the empty outcome until its family lands.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::handle_window_created(Event::WindowCreated) { return EventOutcome{}; }
HandlerResult Reactor::handle_window_destroyed(WindowId) { return EventOutcome{}; }
HandlerResult Reactor::handle_window_server_destroyed(WindowServerId, SpaceId, SpaceKind) { return EventOutcome{}; }
HandlerResult Reactor::handle_window_server_appeared(WindowServerId, SpaceId, SpaceKind) { return EventOutcome{}; }
HandlerResult Reactor::handle_window_minimized(WindowId) { return EventOutcome{}; }
HandlerResult Reactor::handle_window_deminiaturized(WindowId, std::optional<SpaceId>, bool) { return EventOutcome{}; }
HandlerResult Reactor::handle_window_frame_changed(Event::WindowFrameChanged) { return EventOutcome{}; }
HandlerResult Reactor::handle_window_title_changed(WindowId, std::string) { return EventOutcome{}; }

}  // namespace quarn_wm::actor::reactor
