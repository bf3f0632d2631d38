// The parts of a space-state change that move windows: windows back from
// native fullscreen, the window delta of a display change, and the
// announcement of the workspace now current.
#include <map>
#include <set>

#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

void Reactor::restore_windows_from_native_fullscreen() {
  if (window_store.native_fullscreen.empty()) return;
  std::vector<SpaceId> shown;
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space && !space_state.fullscreen_spaces.contains(*screen.space)) shown.push_back(*screen.space);

  for (SpaceId s : shown) {
    std::vector<model::NativeFullscreenRecord> returning;
    for (const auto& [key, record] : window_store.native_fullscreen)
      if (record.previous_space == s || record.fullscreen_space == s) returning.push_back(record);
    if (returning.empty()) continue;

    for (const model::NativeFullscreenRecord& record : returning) {
      window_store.restore_window_from_native_fullscreen(record.window);
      request_window_inventory(record.window.pid);

      std::optional<WindowId> window;
      if (record.window_server_id) window = window_store.tracked_window_id(*record.window_server_id);
      if (!window) {
        auto it = window_store.windows.find(record.window);
        if (it == window_store.windows.end() || !it->second.info) continue;
        window = record.window;
      }
      std::optional<SpaceId> target = record.workspace ? std::optional<SpaceId>(record.workspace->space)
                                                       : record.previous_space;
      if (!target) continue;

      std::optional<SpaceId> current = known_window_space(*window);
      if (!current) {
        auto it = window_store.windows.find(*window);
        if (it == window_store.windows.end() || !it->second.info) continue;
        current = window_space(*window);
        if (!current) current = target;
      }
      if (*current == *target) continue;

      velmora::platform::Size size{0, 0};
      for (const ScreenInfo& screen : space_state.screens)
        if (screen.space == target) {
          size = {screen.frame.width, screen.frame.height};
          break;
        }
      layout::EventResponse response =
          layout_engine.move_window_to_space(window_store, *current, *target, *window, size);
      raise_and_focus(std::move(response), std::nullopt);
    }
    workspace_switch.pending_focus_space = s;
    update_layout(false, false, std::nullopt);
    send_focus_follows_mouse_switch();
  }
}

EventOutcome Reactor::apply_topology_window_delta(const spaces::TopologyWindowDelta& delta) {
  topology_reassignment_active = true;
  std::map<WindowServerId, SpaceId> now_on, left;
  for (const auto& [wsid, space] : delta.appeared) now_on.insert_or_assign(wsid, space);
  for (const auto& [wsid, space] : delta.disappeared) left.insert_or_assign(wsid, space);
  // Ascending window-server id, each id once.
  std::set<WindowServerId> ids;
  for (const auto& entry : now_on) ids.insert(entry.first);
  for (const auto& entry : left) ids.insert(entry.first);

  EventOutcome follow_ups;
  for (WindowServerId wsid : ids) {
    auto seen = now_on.find(wsid);
    const std::optional<SpaceId> observed = seen == now_on.end() ? std::nullopt : std::optional(seen->second);
    if (std::optional<SpaceId> resolved = resolve_window_server_space(wsid, observed)) {
      window_store.set_window_server_space(wsid, resolved);
      if (observed == resolved && pending_window_server_space(wsid) == resolved) tx_store.clear_target(wsid);
      if (is_space_activated(*resolved))
        window_store.mark_window_visible(wsid);
      else
        window_store.mark_window_hidden(wsid);
      if (std::optional<WindowId> window = window_store.tracked_window_id(wsid))
        if (apply_topology_reassignment(TopologyReassignment{*resolved, wsid, *window}, follow_ups) ==
            Verdict::NotApplicable)
          reassign_window_to_space(*window, *resolved, true);
      continue;
    }
    auto gone = left.find(wsid);
    if (gone == left.end()) continue;
    window_store.set_window_server_space(wsid, gone->second);
    window_store.mark_window_hidden(wsid);
    std::optional<WindowId> window = window_store.tracked_window_id(wsid);
    if (!window) continue;
    auto it = window_store.windows.find(*window);
    if (it != window_store.windows.end() && it->second.workspace && it->second.workspace->space == gone->second &&
        is_space_activated(gone->second))
      follow_ups.layout_events.push_back(
          layout::LayoutEvent{layout::LayoutEvent::WindowRemovedPreserveFloating{*window}});
  }
  topology_reassignment_active = false;
  return follow_ups;
}

void Reactor::announce_current_workspace() {
  std::optional<SpaceId> target = current_active_space();
  if (target && !is_space_activated(*target)) target.reset();
  if (!target)
    for (const ScreenInfo& screen : space_state.screens)
      if (screen.space && is_space_activated(*screen.space)) {
        target = screen.space;
        break;
      }
  if (!target) return;
  const SpaceId space = *target;
  std::optional<std::pair<model::VirtualWorkspaceId, std::string>> active =
      layout_engine.ensure_active_workspace_info(space);
  if (!active) return;
  quarn_protocol::QuarnEvent::WorkspaceChanged event;
  event.workspace_id = {active->first.idx, active->first.version};
  event.workspace_name = std::move(active->second);
  event.space_id = {space.value};
  event.display_uuid = display_uuid_of_space(space_state.screens, space);
  ipc_events_tx.send_and_forget(quarn_protocol::QuarnEvent{std::move(event)});
}

}  // namespace quarn_wm::actor::reactor
