// Commands and configuration updates. Until their family lands, commands
// answer the empty outcome and a configuration update only replaces the
// reactor's copy.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::handle_command(quarn_protocol::Command) { return EventOutcome{}; }

HandlerResult Reactor::handle_config_updated(config::Config new_config) {
  config = std::move(new_config);
  return EventOutcome{};
}

}  // namespace quarn_wm::actor::reactor
