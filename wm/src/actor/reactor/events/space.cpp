// Space topology handlers. Until the topology family lands, a snapshot only
// becomes the reactor's copy of the space state and the activated spaces
// follow its screens.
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

namespace {

// A space came or went: the managed spaces and the layouts follow.
EventOutcome space_set_changed() {
  EventOutcome out;
  out.request_layout(1);
  out.refresh_active_spaces_requested = true;
  out.layout_modes_resync_requested = true;
  return out;
}

}  // namespace

HandlerResult Reactor::handle_space_created(SpaceId space) {
  space_activation_policy.known_spaces.insert(space);
  return space_set_changed();
}

HandlerResult Reactor::handle_space_destroyed(SpaceId space) {
  space_activation_policy.known_spaces.erase(space);
  return space_set_changed();
}

}  // namespace quarn_wm::actor::reactor
