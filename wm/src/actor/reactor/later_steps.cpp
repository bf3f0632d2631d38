// Steps the workflows, layout application and raising call that belong to
// other families of the reactor: window discovery, manageability, workspace
// reconciliation, the menu bar, the workflows' IPC events and the drag's
// drop target. Each body here is the least that keeps its callers working;
// they are completed, in place, by the work that owns each family.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

// Workspace reconciliation.
void Reactor::reassign_window_to_space(WindowId, SpaceId, bool) {}
void Reactor::add_window_to_space_layout(WindowId, SpaceId) {}

// The menu-bar snapshot.
void Reactor::maybe_send_menu_update() {}

// The workflows' IPC events.
void Reactor::publish_workspace_layout_event(std::optional<SpaceId>, WorkspaceLayoutEventKind) {}
void Reactor::publish_window_title_changed(const WindowTitleBroadcast&) {}
void Reactor::publish_focused_window_changed(WindowId) {}

// Drag and drop: the drop scene of a tiled window's drag follows the layout.
void Reactor::refresh_drop_target_after_layout() {}

// Queries.
void Reactor::answer_query(Query) {}

}  // namespace quarn_wm::actor::reactor
