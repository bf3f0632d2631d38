// Workspace reconciliation: a least body until its family lands.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

void Reactor::reconcile_workspace_assignments(const std::vector<std::pair<WindowServerId, std::optional<SpaceId>>>&,
                                              bool) {}

}  // namespace quarn_wm::actor::reactor
