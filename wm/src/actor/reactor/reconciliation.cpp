// One window's workspace assignment following the space the window server
// reports for it, and its place in that space's layout. A report that puts a
// window on another display's space for no reason the reactor can see is
// taken for the transient kind that follows a display change, and vetoed.
#include <cmath>

#include "actor/reactor/reactor.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kVetoedTransient = "Vetoed transient cross-display space reassignment";

using layout::LayoutEvent;

// The overlap of two rectangles in square points; NaN edges are ignored by
// the minimum and maximum, so a NaN area only comes from NaN sizes.
double overlap_area(const CGRect& a, const CGRect& b) {
  const double width = std::fmax(0.0, std::fmin(a.x + a.width, b.x + b.width) - std::fmax(a.x, b.x));
  const double height = std::fmax(0.0, std::fmin(a.y + a.height, b.y + b.height) - std::fmax(a.y, b.y));
  return width * height;
}

}  // namespace

std::optional<std::string> Reactor::display_uuid_of_space(const std::vector<ScreenInfo>& screens, SpaceId space) {
  for (const ScreenInfo& screen : screens)
    if (screen.space == space)
      return screen.display_uuid.empty() ? std::nullopt : std::optional<std::string>(screen.display_uuid);
  return std::nullopt;
}

bool Reactor::is_transient_cross_display_move(WindowId window, SpaceId assigned, SpaceId reported) const {
  const std::vector<ScreenInfo>& screens = space_state.screens;
  if (space_state.fullscreen_spaces.contains(reported)) return false;
  if (window_on_inactive_workspace(assigned, window)) return false;
  const std::optional<std::string> reported_display = display_uuid_of_space(screens, reported);
  if (!reported_display) return false;
  if (display_uuid_of_space(screens, assigned) == reported_display) return false;
  const ScreenInfo* target = nullptr;
  for (const ScreenInfo& screen : screens)
    if (screen.space == reported) {
      target = &screen;
      break;
    }
  if (!target) return false;
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return false;
  const model::RecordedWindowInfo& recorded = *it->second.info;
  // The reactor itself is writing the window onto that display.
  if (recorded.info.sys_id)
    if (std::optional<model::TxRecord> tx = tx_store.get(*recorded.info.sys_id);
        tx && tx->target && overlap_area(*tx->target, target->frame) > 0)
      return false;
  const double area = overlap_area(recorded.frame, target->frame);
  return !(area > 0 || std::isnan(area));
}

void Reactor::reassign_window_to_space(WindowId window, SpaceId space, bool preserve_ordinal) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info || !effectively_manageable(window)) {
    apply_layout_event(LayoutEvent{LayoutEvent::WindowRemoved{window}});
    return;
  }
  const std::optional<model::WindowWorkspaceInfo> assignment = it->second.workspace;
  const std::optional<WindowServerId> wsid = it->second.info->info.sys_id;
  if (assignment && assignment->space == space) {
    add_window_to_space_layout(window, space);
    return;
  }
  if (assignment && is_space_activated(assignment->space) && is_space_activated(space) && !drag_state &&
      !topology_reassignment_active && !space_state.fullscreen_spaces.contains(assignment->space) &&
      is_transient_cross_display_move(window, assignment->space, space)) {
    velmora::log::debug(kLogTarget, kVetoedTransient,
                        {{"wid", quarn_protocol::debug_text(window)},
                         {"wsid", wsid ? std::to_string(wsid->value) : std::string("None")},
                         {"assigned_space", assignment->space.debug_text()},
                         {"reported_space", space.debug_text()}});
    if (wsid) {
      window_store.set_window_server_space(*wsid, assignment->space);
      window_store.mark_window_visible(*wsid);
    }
    return;
  }

  apply_layout_event(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{window}});
  model::WorkspaceStore& store = layout_engine.virtual_workspace_manager;
  layout_engine.ensure_space_workspaces(space);
  bool assigned = false;
  if (preserve_ordinal) {
    assigned = store.assign_window_to_workspace_preserving_ordinal(window_store, space, window).has_value();
  } else {
    std::optional<model::VirtualWorkspaceId> workspace;
    if (auto info = layout_engine.ensure_active_workspace_info(space)) workspace = info->first;
    if (!workspace) workspace = store.active_workspace(space);
    if (!workspace) return;
    assigned = store.assign_window_to_workspace(window_store, space, window, *workspace);
  }
  if (assigned) add_window_to_space_layout(window, space);
}

void Reactor::add_window_to_space_layout(WindowId window, SpaceId space) {
  if (!is_space_activated(space)) return;
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return;
  if (!effectively_manageable(window)) {
    apply_layout_event(LayoutEvent{LayoutEvent::WindowRemoved{window}});
    return;
  }
  const std::optional<WindowServerId> wsid = it->second.info->info.sys_id;
  if (!wsid) return;
  auto ws = window_store.window_server_records.find(*wsid);
  if (ws == window_store.window_server_records.end() || !ws->second.visible) return;
  apply_layout_event(LayoutEvent{LayoutEvent::WindowAdded{space, window}});
}

}  // namespace quarn_wm::actor::reactor
