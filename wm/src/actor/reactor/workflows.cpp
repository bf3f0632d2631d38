// The workflows that carry an outcome out, and the one path by which a
// layout event reaches the engine. Until they land, the workflows do nothing
// and a layout event only reaches the engine, its response unused.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

void Reactor::run_workflows(EventOutcome) {}

void Reactor::apply_layout_event(layout::LayoutEvent event) {
  (void)layout_engine.handle_event(window_store, std::move(event));
}

void Reactor::answer_query(Query) {}

}  // namespace quarn_wm::actor::reactor
