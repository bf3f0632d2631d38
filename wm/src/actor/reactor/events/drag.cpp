// Window drag and drop: each answers the empty outcome until its family lands.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::handle_mouse_up(MouseButton) { return EventOutcome{}; }
HandlerResult Reactor::handle_drag_motion(DragMotion) { return EventOutcome{}; }
HandlerResult Reactor::handle_modifier_mouse_down(Event::ModifierMouseDown) { return EventOutcome{}; }
HandlerResult Reactor::cancel_window_drag() { return EventOutcome{}; }

}  // namespace quarn_wm::actor::reactor
