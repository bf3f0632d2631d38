// The workflows that carry an event's outcome out, in one fixed order, and
// the small routines they share with raising: pointer warps, the focus-
// follows-mouse switch and the layout modes the input actor is told.
#include <algorithm>
#include <cstdio>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "actor/reactor/transaction_manager.hpp"
#include "sys/space_switch.hpp"
#include "sys/window_notifications.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kMissionControlRefresh = "Refreshing window state after Mission Control";
constexpr const char* kWorkflowRaiseSendFailed = "failed to send raise request";
constexpr const char* kKeyWindowFailed = "failed to make key window";
constexpr const char* kCloseTargetNotFound = "Close target not found";
constexpr const char* kStackLineConfigFailed = "failed to update stack line config";
constexpr const char* kMenuBarConfigFailed = "failed to update menu bar config";
constexpr const char* kSwitchStabilized = "Workspace switch stabilized with no further frame changes";

}  // namespace

void Reactor::apply_appeared_windows(std::vector<sys::window_server::WindowServerInfo> windows) {
  for (const auto& info : windows) window_store.mark_window_visible(info.id);
  for (const auto& info : windows) {
    model::WindowServerRecord& record = window_store.window_server_record_mut(info.id);
    record.info = info;
    if (!record.tracked_window) continue;
    const WindowId window = *record.tracked_window;
    // The record stays linked to a window, so it is not one to prune.
    record.appeared = false;
    auto it = window_store.windows.find(window);
    if (it == window_store.windows.end() || !it->second.info) continue;
    if (info.layer == 0) it->second.info->frame = info.frame;
    if (auto change = refresh_window_manageability(window); change && change->before && !change->after)
      apply_layout_event(layout::LayoutEvent{layout::LayoutEvent::WindowRemoved{window}});
  }
}

void Reactor::apply_deferred_mission_control_snapshot() {
  std::optional<ForwardedSpaceState> kept = std::exchange(deferred_space_state, std::nullopt);
  if (!kept) return;
  if (kept->screens.size() != space_state.screens.size()) {
    deferred_space_state = std::move(kept);  // a display came or went: later
    return;
  }
  if (HandlerResult out = handle_space_state_changed(std::move(*kept))) run_workflows(std::move(*out));
}

Reactor::Verdict Reactor::apply_topology_reassignment(const TopologyReassignment& r, EventOutcome& out) {
  std::optional<model::NativeFullscreenRecord> restored =
      window_store.restore_window_from_native_fullscreen_by_window_server_id(r.window_server_id);
  if (!restored) restored = window_store.restore_window_from_native_fullscreen(r.window);

  auto known = [&](WindowId w) {
    auto it = window_store.windows.find(w);
    return it != window_store.windows.end() && it->second.info.has_value();
  };
  std::optional<WindowId> effective;
  if (restored) {
    if (known(restored->window))
      effective = restored->window;
    else
      effective = window_store.tracked_window_id(restored->window_server_id.value_or(r.window_server_id));
  } else if (known(r.window)) {
    effective = r.window;
  }
  if (!effective) return Verdict::NotApplicable;

  if (*effective != r.window) {
    auto it = window_store.windows.find(r.window);
    if (it != window_store.windows.end() && it->second.workspace)
      out.layout_events.push_back(layout::LayoutEvent{layout::LayoutEvent::WindowRemoved{r.window}});
  }
  out.inventory_refresh_pids.push_back(effective->pid);

  std::optional<model::WindowWorkspaceInfo> assigned;
  if (auto it = window_store.windows.find(*effective); it != window_store.windows.end())
    assigned = it->second.workspace;
  if (assigned && assigned->space == r.space) {
    if (is_space_activated(r.space)) add_window_to_space_layout(*effective, r.space);
  } else {
    reassign_window_to_space(*effective, r.space, false);
  }
  return Verdict::Handled;
}

void Reactor::warp_mouse(Point point) {
  if (input_tx) input_tx->send_and_forget(input::Request::WarpMouse{point});
}

std::optional<Point> Reactor::window_center_on_screen(WindowId window) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return std::nullopt;
  const CGRect& f = it->second.info->frame;
  const Point centre{f.x + f.width / 2, f.y + f.height / 2};
  for (const ScreenInfo& screen : space_state.screens)
    if (contains_inclusive(screen.frame, centre)) return centre;
  return std::nullopt;
}

void Reactor::resume_focus_follows_mouse() {
  if (!mission_control_active) return;
  mission_control_active = false;
  if (input_tx)
    input_tx->send_and_forget(
        input::Request::SetFocusFollowsMouseActive{config.settings.focus_follows_mouse && !menu_open_owner});
}

void Reactor::send_layout_modes_to_input() {
  if (!input_tx) return;
  std::vector<std::pair<SpaceId, quarn_protocol::LayoutMode>> modes;
  for (const ScreenInfo& screen : space_state.screens) {
    if (!screen.space) continue;
    const bool seen = std::any_of(modes.begin(), modes.end(), [&](const auto& m) { return m.first == *screen.space; });
    if (!seen) modes.emplace_back(*screen.space, layout_engine.active_layout_mode_at(*screen.space));
  }
  if (modes.empty()) return;
  bool changed = modes.size() != layout_modes_sent.size();
  for (const auto& [space, mode] : modes) {
    auto it = layout_modes_sent.find(space);
    if (it == layout_modes_sent.end() || it->second != mode) changed = true;
  }
  if (!changed) return;
  layout_modes_sent = decltype(layout_modes_sent)(modes.begin(), modes.end());
  input_tx->send_and_forget(input::Request::SpaceLayoutModes{std::move(modes)});
}

void Reactor::run_workflows(EventOutcome&& outcome) {
  // 1. What the window server showed.
  if (!outcome.appeared_windows.empty()) apply_appeared_windows(std::move(outcome.appeared_windows));

  // 2. The managed spaces of the screens.
  if (outcome.refresh_active_spaces_requested) {
    std::vector<std::optional<SpaceId>> entries;
    for (const ScreenInfo& screen : space_state.screens) {
      const bool active = screen.space && space_state.active_spaces.contains(*screen.space);
      entries.push_back(active ? screen.space : std::nullopt);
    }
    refresh_active_spaces(entries);
  }

  // 3. Window state once Mission Control is gone.
  if (outcome.mission_control_refresh_requested) {
    apply_deferred_mission_control_snapshot();
    velmora::log::debug(kLogTarget, kMissionControlRefresh);
    const std::optional<SpaceId> shown = space_state.command_space;
    if (shown && !space_state.fullscreen_spaces.contains(*shown)) {
      auto snapshot = authoritative_active_space_windows();
      if (!any_quarantine()) {
        reconcile_workspace_assignments(snapshot, false);
        refresh_all_window_inventories();
        update_layout(false, false, std::nullopt);
        maybe_send_menu_update();
      } else {
        inventory_refresh_deferred = true;
      }
    }
  }

  // 4-5. Inventories and the snapshots they brought.
  if (outcome.inventory_refresh_all_requested) refresh_all_window_inventories();
  for (WindowDiscoveryRequest& request : outcome.discovery_requests)
    handle_windows_discovered(request.pid, std::move(request.new_windows), std::move(request.known_visible),
                              std::move(request.app_info));

  // 6. Application rules again after a title change.
  if (config.virtual_workspaces.reapply_app_rules_on_title_change) {
    for (WindowId window : outcome.assign_windows_forced) {
      const std::optional<SpaceId> space = window_space(window);
      if (!space || !is_space_activated(*space)) continue;
      auto it = window_store.windows.find(window);
      if (it == window_store.windows.end() || !it->second.info || it->second.info->info.is_minimized) continue;
      auto app = apps.find(window.pid);
      if (app == apps.end()) continue;
      assign_windows_to_workspaces(window.pid, {window}, app->second.info, true);
    }
  }

  // 7. Windows whose workspace follows their space.
  for (WindowId window : outcome.assign_windows) {
    auto it = window_store.windows.find(window);
    if (it == window_store.windows.end() || !it->second.info) continue;
    std::optional<SpaceId> space;
    if (const auto& ws = it->second.info->info.sys_id) {
      auto parked = window_store.native_fullscreen_record_for_window_server_id(*ws);
      if (parked && parked->in_native_fullscreen) continue;
      space = resolve_window_server_space(*ws, std::nullopt);
      if (!space) space = hidden_workspace_space(*ws);
      if (!space) space = space_for_rect(space_state.screens, it->second.info->frame);
      if (!space || !is_space_activated(*space)) continue;
    } else {
      space = space_for_rect(space_state.screens, it->second.info->frame);
      if (!space || !is_space_activated(*space)) space = current_active_space();
      if (!space || !is_space_activated(*space)) continue;
    }
    if (auto app = apps.find(window.pid); app != apps.end())
      assign_windows_to_workspaces(window.pid, {window}, app->second.info, false);
    auto again = window_store.windows.find(window);
    if (again == window_store.windows.end() || !again->second.info) continue;
    const model::RecordedWindowInfo& info = *again->second.info;
    if (info.info.is_minimized || !info.manageable_override.value_or(info.manageable)) continue;
    apply_layout_event(layout::LayoutEvent{layout::LayoutEvent::WindowAdded{*space, window}});
    // A window the front application opens is its key window: it takes the
    // selection as it lands, so the next one lands beside it. The window
    // server's focus reports cannot be waited for: one may have come before
    // the window was known (and found nothing to focus), and the reports of a
    // quick succession of windows are merged into the last one.
    if (layout_engine.focused_window != window &&
        (main_window_tracker.window_server_focus == window || main_window_tracker.global_frontmost == window.pid)) {
      if (main_window_tracker.window_server_focus != window) focus_taken_on_open = window;
      apply_layout_event(layout::LayoutEvent{layout::LayoutEvent::WindowFocused{*space, window}});
    }
  }

  // 8. Targets of writes that put a window on a space it has reached.
  for (const auto& [ws, space] : outcome.tx_target_clears)
    if (pending_window_server_space(ws) == space) tx_store.clear_target(ws);

  // 9. The window server moved windows between spaces.
  for (const TopologyReassignment& r : outcome.topology_reassignments) {
    EventOutcome nested;
    if (apply_topology_reassignment(r, nested) == Verdict::NotApplicable)
      reassign_window_to_space(r.window, r.space, false);
    run_workflows(std::move(nested));
  }

  // 10.
  for (const auto& [window, space, preserve] : outcome.workspace_assignments)
    reassign_window_to_space(window, space, preserve);

  // 11. Frame writes, the pending interactive one last.
  if (outcome.pending_interactive_write) outcome.frame_writes.push_back(*outcome.pending_interactive_write);
  for (const WindowFrameWriteRequest& q : outcome.frame_writes) {
    // An interactive write belongs to a drag; once it is over it is stale.
    if (q.interactive && !drag_state) continue;
    model::TransactionId txid = 0;
    if (auto it = window_store.windows.find(q.window); it != window_store.windows.end() && it->second.info) {
      if (const auto& ws = it->second.info->info.sys_id) txid = begin_transaction(tx_store, *ws, q.frame);
    }
    auto app = apps.find(q.window.pid);
    if (app == apps.end()) continue;
    if (!q.interactive)
      app->second.handle.send(app::Request::SetWindowFrame{q.window, q.frame, txid, q.request_flag});
    else
      app->second.handle.push_interactive_frame(q.window, q.frame, q.queue_flag, txid);
  }

  // 12-14.
  apply_layout_events(std::move(outcome.layout_events));
  for (auto& [response, space] : outcome.raise_requests) raise_and_focus(std::move(response), space);
  if (outcome.synthetic_mouse_up_requested &&
      !(drag_state && drag_state->phase == drag::DragState::Phase::Active))
    handle_event(Event::MouseUp{MouseButton::Left});

  // 15. Layout passes.
  bool layout_changed = false;
  const bool passes_blocked = outcome.layout_passes == 0 || (drag_state && !outcome.layout_allowed_during_drag);
  if (!passes_blocked) {
    for (unsigned pass = 0; pass < outcome.layout_passes; ++pass)
      layout_changed |= update_layout(outcome.layout_skip_animation, workspace_switch.workspace_switched,
                                      outcome.layout_space);
    maybe_send_menu_update();
    if (layout_changed && outcome.warp_window)
      if (auto centre = window_center_on_screen(*outcome.warp_window)) warp_mouse(*centre);
  }

  // 16. Raise-manager events.
  for (raise_manager::Event& event : outcome.raise_manager_events) {
    if (auto sent = raise_manager_tx.send(std::move(event)); !sent)
      velmora::log::warn(kLogTarget, kWorkflowRaiseSendFailed, {{"error", "SendError { .. }"}});
  }

  // 17. The main window the event settled on.
  if (outcome.main_window_report)
    if (auto space = window_space(*outcome.main_window_report))
      apply_layout_event(layout::LayoutEvent{layout::LayoutEvent::WindowFocused{*space, *outcome.main_window_report}});

  // 18-20.
  if (outcome.space_switch) sys::space_switch::switch_space(*outcome.space_switch);
  for (const auto& [pid, ws] : outcome.key_window_requests)
    if (std::int32_t err = sys::window_server::make_key_window(pid, ws); err != 0)
      velmora::log::warn(kLogTarget, kKeyWindowFailed, {{"error", std::to_string(err)}});
  for (Point point : outcome.mouse_warps) warp_mouse(point);

  // 21-22. The window-manager controller.
  for (quarn_protocol::WmCmd& cmd : outcome.wm_commands) {
    if (wm_controller_tx) {
      wm_controller_tx->send_and_forget(wm_controller::Command{quarn_protocol::WmCommand{std::move(cmd)}});
      continue;
    }
    if (std::holds_alternative<quarn_protocol::WmCmd::DismissMissionControl>(cmd.value)) resume_focus_follows_mouse();
    controller_commands_pending.push_back(std::move(cmd));
  }
  for (WmEvent& event : outcome.wm_events)
    if (wm_controller_tx) wm_controller_tx->send_and_forget(std::move(event));

  // 23. Closing a window.
  if (outcome.close_request) {
    const std::optional<WindowServerId> target = *outcome.close_request;
    const std::optional<WindowId> window =
        target ? window_store.tracked_window_id(*target) : main_window_tracker.main_window();
    if (!window) {
      velmora::log::warn(kLogTarget, kCloseTargetNotFound,
                         {{"window_server_id", target ? std::to_string(target->value) : "None"}});
    } else if (auto app = apps.find(window->pid); app != apps.end()) {
      app->second.handle.send(app::Request::CloseWindow{target});
    }
  }

  // 24. A new configuration for the overlays and the controller.
  if (outcome.config_update) {
    if (stack_line_tx && !stack_line_tx->send(ui::stack_line::ConfigUpdated{*outcome.config_update}))
      velmora::log::warn(kLogTarget, kStackLineConfigFailed, {{"error", "SendError { .. }"}});
    if (menu_bar_tx && !menu_bar_tx->send(ui::menu_bar::ConfigUpdated{*outcome.config_update}))
      velmora::log::warn(kLogTarget, kMenuBarConfigFailed, {{"error", "SendError { .. }"}});
    if (wm_controller_tx)
      wm_controller_tx->send_and_forget(wm_controller::ConfigUpdated{*outcome.config_update});
    else
      controller_config_pending = true;
  }

  // 25. Command output.
  for (const std::string& line : outcome.printed_lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (!outcome.printed_lines.empty()) std::fflush(stdout);

  // 26. The event's switch bookkeeping ends here.
  workspace_switch.workspace_switched = false;
  workspace_switch.workspace_switch_automatic.reset();
  if (workspace_switch.workspace_switch_pending && !layout_changed) {
    workspace_switch.workspace_switch_pending.reset();
    if (velmora::log::enabled(velmora::log::Level::Trace, kLogTarget)) velmora::log::trace(kLogTarget, kSwitchStabilized);
  }
  if (std::optional<WindowId> warp = std::exchange(workspace_switch.pending_warp_window, std::nullopt))
    if (auto centre = window_center_on_screen(*warp)) warp_mouse(*centre);

  // 27. Window-server notifications for exactly the linked windows.
  if (outcome.window_set_changed) {
    std::vector<WindowServerId> linked;
    linked.reserve(4);
    for (const auto& [ws, record] : window_store.window_server_records)
      if (record.tracked_window) linked.push_back(ws);
    std::sort(linked.begin(), linked.end());
    if (linked != notified_window_server_ids) {
      std::vector<std::uint32_t> ids;
      ids.reserve(linked.size());
      for (WindowServerId ws : linked) ids.push_back(ws.value);
      (void)sys::window_notifications::request_for_windows(ids);
      notified_window_server_ids = std::move(linked);
    }
  }

  // 28. The input actor's view.
  if (outcome.focus_follows_mouse_resync_requested) send_focus_follows_mouse_switch();
  if (outcome.layout_modes_resync_requested) send_layout_modes_to_input();

  // 29-32. IPC events.
  auto event_space = [&]() -> std::optional<SpaceId> {
    if (outcome.layout_space) return outcome.layout_space;
    if (auto active = current_active_space(); active && is_space_activated(*active)) return active;
    return std::nullopt;
  };
  if (outcome.layout_passes != 0 && layout_changed)
    if (auto space = event_space()) publish_workspace_layout_event(space, WorkspaceLayoutEventKind::LayoutChanged);
  if (outcome.selection_changed_requested)
    if (auto space = event_space()) publish_workspace_layout_event(space, WorkspaceLayoutEventKind::SelectionChanged);
  for (const WindowTitleBroadcast& b : outcome.title_broadcasts) publish_window_title_changed(b);
  if (outcome.workspace_report_window) publish_focused_window_changed(*outcome.workspace_report_window);

  // 33-34.
  for (auto& [pid, request] : outcome.app_requests)
    if (auto app = apps.find(pid); app != apps.end()) app->second.handle.send(std::move(request));
  for (Pid pid : outcome.inventory_refresh_pids) request_window_inventory(pid);
}

}  // namespace quarn_wm::actor::reactor
