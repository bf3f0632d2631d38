// The windows of a space, the displays with their spaces and the running
// applications: read-only answers for the IPC server and the inbox queries.
#include <algorithm>

#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

namespace {
constexpr const char* kUnknownApplication = "Unknown";
}  // namespace

// The active workspace's windows of the space, by pid then index; without
// any space every known window. Windows without a record are left out.
std::vector<RuntimeWindowData> Reactor::query_windows(std::optional<SpaceId> space) const {
  std::vector<WindowId> ids;
  if (auto s = resolve_query_space(space)) {
    ids = layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, *s);
    std::stable_sort(ids.begin(), ids.end());
  } else {
    // The store keeps its windows by (pid, idx): the order is ascending pid.
    for (const auto& [id, record] : window_store.windows)
      if (record.info) ids.push_back(id);
  }
  std::vector<RuntimeWindowData> out;
  for (WindowId id : ids)
    if (auto data = window_data(id)) out.push_back(std::move(*data));
  return out;
}

std::vector<RuntimeDisplayData> Reactor::query_displays() const {
  const std::optional<SpaceId> active = current_active_space();
  std::vector<RuntimeDisplayData> out;
  for (const ScreenInfo& screen : space_state.screens) {
    RuntimeDisplayData d;
    std::vector<SpaceId> spaces;
    if (auto it = space_state.display_space_ids.find(screen.display_uuid); it != space_state.display_space_ids.end())
      spaces = it->second;
    else if (screen.space)
      spaces = {*screen.space};
    for (SpaceId s : spaces) (is_space_activated(s) ? d.active_space_ids : d.inactive_space_ids).push_back(s);
    d.is_active_space = screen.space && is_space_activated(*screen.space);
    d.is_active_context = screen.space && active && *screen.space == *active;
    d.space = screen.space;
    d.uuid = screen.display_uuid;
    d.name = screen.name;
    d.frame = screen.frame;
    d.screen_id = screen.id;
    out.push_back(std::move(d));
  }
  return out;
}

// In ascending pid, the application table's order.
std::vector<RuntimeApplicationData> Reactor::query_applications() const {
  const std::optional<WindowId> main = main_window_tracker.main_window();
  std::vector<RuntimeApplicationData> out;
  for (const auto& [pid, record] : apps) {
    RuntimeApplicationData a;
    a.pid = pid;
    a.name = record.info.localized_name.value_or(kUnknownApplication);
    a.bundle_id = record.info.bundle_id;
    // Index 0 names no window, so it comes before every window of the pid.
    for (auto it = window_store.windows.lower_bound(WindowId{pid, 0});
         it != window_store.windows.end() && it->first.pid == pid; ++it)
      ++a.window_count;
    a.is_frontmost = main && main->pid == pid;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace quarn_wm::actor::reactor
