#include "actor/reactor/outcome.hpp"

#include <algorithm>

namespace quarn_wm::actor::reactor {

namespace {

template <class T>
void append(OutcomeList<T>& to, OutcomeList<T>& from) {
  to.append(std::move(from));
}

template <class T>
void replace_when_present(T& to, T& from) {
  if (from) to = std::move(from);
}

// Adds `passes` layout passes over `space` (all spaces when absent) to the
// request `out` holds.
void add_layout_passes(EventOutcome& out, std::uint8_t passes, const std::optional<SpaceId>& space) {
  if (passes == 0) return;
  if (out.layout_passes == 0)
    out.layout_space = space;
  else if (out.layout_space != space)
    out.layout_space.reset();
  out.layout_passes = static_cast<std::uint8_t>(std::min<unsigned>(255u, unsigned(out.layout_passes) + passes));
}

}  // namespace

// The moves stay noexcept, as the implicit ones were.
static_assert(std::is_nothrow_move_constructible_v<ConfigUpdate> && std::is_nothrow_move_assignable_v<ConfigUpdate>);
EventOutcome::EventOutcome() = default;
EventOutcome::EventOutcome(const EventOutcome&) = default;
EventOutcome::EventOutcome(EventOutcome&&) noexcept = default;
EventOutcome& EventOutcome::operator=(const EventOutcome&) = default;
EventOutcome& EventOutcome::operator=(EventOutcome&&) noexcept = default;
EventOutcome::~EventOutcome() = default;

void EventOutcome::merge(EventOutcome&& other) {
  append(appeared_windows, other.appeared_windows);
  append(discovery_requests, other.discovery_requests);
  append(wm_commands, other.wm_commands);
  append(wm_events, other.wm_events);
  append(app_requests, other.app_requests);
  append(inventory_refresh_pids, other.inventory_refresh_pids);
  append(workspace_assignments, other.workspace_assignments);
  append(tx_target_clears, other.tx_target_clears);
  append(topology_reassignments, other.topology_reassignments);
  append(raise_manager_events, other.raise_manager_events);
  append(key_window_requests, other.key_window_requests);
  append(mouse_warps, other.mouse_warps);
  append(printed_lines, other.printed_lines);
  append(assign_windows_forced, other.assign_windows_forced);
  append(assign_windows, other.assign_windows);
  append(title_broadcasts, other.title_broadcasts);
  append(layout_events, other.layout_events);
  append(raise_requests, other.raise_requests);

  if (!other.frame_writes.empty() || other.pending_interactive_write) {
    if (pending_interactive_write) frame_writes.push_back(std::move(*pending_interactive_write));
    append(frame_writes, other.frame_writes);
    pending_interactive_write = std::move(other.pending_interactive_write);
  }

  replace_when_present(close_request, other.close_request);
  replace_when_present(warp_window, other.warp_window);
  replace_when_present(workspace_report_window, other.workspace_report_window);
  replace_when_present(main_window_report, other.main_window_report);
  replace_when_present(config_update, other.config_update);
  replace_when_present(space_switch, other.space_switch);

  refresh_active_spaces_requested |= other.refresh_active_spaces_requested;
  mission_control_refresh_requested |= other.mission_control_refresh_requested;
  inventory_refresh_all_requested |= other.inventory_refresh_all_requested;
  synthetic_mouse_up_requested |= other.synthetic_mouse_up_requested;
  selection_changed_requested |= other.selection_changed_requested;
  window_set_changed |= other.window_set_changed;
  focus_follows_mouse_resync_requested |= other.focus_follows_mouse_resync_requested;
  layout_modes_resync_requested |= other.layout_modes_resync_requested;

  if (other.layout_passes != 0) {
    add_layout_passes(*this, other.layout_passes, other.layout_space);
    layout_skip_animation |= other.layout_skip_animation;
    layout_allowed_during_drag |= other.layout_allowed_during_drag;
  }
}

void EventOutcome::request_layout(std::uint8_t passes, std::optional<SpaceId> space) {
  add_layout_passes(*this, passes, space);
}

void EventOutcome::add_frame_write(CGRect frame, WindowId window) {
  frame_writes.push_back(WindowFrameWriteRequest{frame, window, true, false, true});
}

void EventOutcome::set_pending_interactive_write(CGRect frame, WindowId window) {
  if (pending_interactive_write) frame_writes.push_back(std::move(*pending_interactive_write));
  pending_interactive_write = WindowFrameWriteRequest{frame, window, true, true, false};
}

}  // namespace quarn_wm::actor::reactor
