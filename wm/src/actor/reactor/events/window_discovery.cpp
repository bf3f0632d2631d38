// Window discovery: the snapshot request answers the empty outcome until discovery lands.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

HandlerResult Reactor::queue_window_discovery(Pid, std::vector<std::pair<WindowId, WindowInfo>>, std::vector<WindowId>) {
  return EventOutcome{};
}

void Reactor::assign_windows_to_workspaces(Pid, const std::vector<WindowId>&, const AppInfo&, bool) {}

void Reactor::reconcile_workspace_assignments(const std::vector<std::pair<WindowServerId, std::optional<SpaceId>>>&,
                                              bool) {}

}  // namespace quarn_wm::actor::reactor
