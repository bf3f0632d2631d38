// Steps the workflows, layout application and raising call that belong to
// other families of the reactor: window discovery, manageability, workspace
// reconciliation. Each body here is the least
// that keeps its callers working; they are completed, in place, by the work
// that owns each family.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

// Workspace reconciliation.
void Reactor::reassign_window_to_space(WindowId, SpaceId, bool) {}
void Reactor::add_window_to_space_layout(WindowId, SpaceId) {}

}  // namespace quarn_wm::actor::reactor
