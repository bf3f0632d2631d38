// Steps the workflows, layout application and raising call that belong to
// other families of the reactor: window discovery, manageability, workspace
// reconciliation and the drag's drop target. Each body here is the least
// that keeps its callers working; they are completed, in place, by the work
// that owns each family.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

// Drag and drop: the drop scene of a tiled window's drag follows the layout.
void Reactor::refresh_drop_target_after_layout() {}

}  // namespace quarn_wm::actor::reactor
