// Steps the workflows, layout application and raising call that belong to
// other families of the reactor: window discovery, manageability, workspace
// reconciliation and the drag's drop target. Each body here is the least
// that keeps its callers working; they are completed, in place, by the work
// that owns each family.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

// Window discovery: admits the snapshot's windows and runs the workflows on
// what it decided.
void Reactor::handle_windows_discovered(Pid, std::vector<std::pair<WindowId, WindowInfo>>, std::vector<WindowId>,
                                        std::optional<AppInfo>) {}

// Window manageability: until the heuristic lands the stored judgement stands.
std::optional<Reactor::ManageabilityChange> Reactor::refresh_window_manageability(WindowId window) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return std::nullopt;
  const model::RecordedWindowInfo& info = *it->second.info;
  const bool effective = !info.info.is_minimized && info.manageable_override.value_or(info.manageable);
  return ManageabilityChange{effective, effective};
}

// Workspace reconciliation.
void Reactor::reassign_window_to_space(WindowId, SpaceId, bool) {}
void Reactor::add_window_to_space_layout(WindowId, SpaceId) {}

// Drag and drop: the drop scene of a tiled window's drag follows the layout.
void Reactor::refresh_drop_target_after_layout() {}

}  // namespace quarn_wm::actor::reactor
