// Space topology handlers. Until the topology family lands, a snapshot only
// becomes the reactor's copy of the space state and the activated spaces
// follow its screens; created and destroyed spaces answer the empty outcome.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::handle_space_state_changed(ForwardedSpaceState snapshot) {
  space_state = std::move(snapshot);
  space_activation_policy.on_spaces_updated(config.settings.default_disable, space_state.screens);
  std::vector<std::optional<SpaceId>> shown;
  for (const ScreenInfo& screen : space_state.screens)
    shown.push_back(screen.space && space_state.active_spaces.contains(*screen.space) ? screen.space : std::nullopt);
  refresh_active_spaces(shown);
  return EventOutcome{};
}

HandlerResult Reactor::handle_space_created(SpaceId) { return EventOutcome{}; }
HandlerResult Reactor::handle_space_destroyed(SpaceId) { return EventOutcome{}; }

}  // namespace quarn_wm::actor::reactor
