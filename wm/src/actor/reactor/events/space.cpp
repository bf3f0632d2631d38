// Space topology handlers: the spaces actor's picture of screens and spaces
// becomes the reactor's, the layout engine's records of spaces and displays
// follow it, and windows are re-filed where the window server now shows them.
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

namespace {

// One optional space per screen: the screen's space when the snapshot lists it
// as active (none for every screen when it lists no active space).
std::vector<std::optional<SpaceId>> active_inputs_of(const ForwardedSpaceState& s) {
  std::vector<std::optional<SpaceId>> out;
  out.reserve(s.screens.size());
  for (const ScreenInfo& screen : s.screens)
    out.push_back(screen.space && s.active_spaces.contains(*screen.space) ? screen.space : std::nullopt);
  return out;
}

}  // namespace

HandlerResult Reactor::handle_space_state_changed(ForwardedSpaceState snapshot, bool topology_same) {
  EventOutcome out;
  out.request_layout(1);
  out.window_set_changed = true;
  out.layout_modes_resync_requested = true;

  // A snapshot taken while Mission Control is not showing is newer than one
  // put aside while it showed: replaying the older one later would bring the
  // old screens back.
  if (!mission_control_active) deferred_space_state.reset();

  const std::vector<std::optional<SpaceId>> active_inputs = active_inputs_of(snapshot);
  const bool unchanged = space_state_unchanged(snapshot, active_inputs, topology_same);
  const bool topo = snapshot.display_set_changed || snapshot.should_force_refresh_layout ||
                    !snapshot.space_remaps.empty() || !snapshot.resized_spaces.empty() ||
                    snapshot.topology_window_delta.has_value();

  // Kept whole only when it may be put aside below.
  std::optional<ForwardedSpaceState> kept;
  if (mission_control_active) kept = snapshot;
  space_state.active_window_spaces = std::move(snapshot.active_window_spaces);

  // Only a restore still waiting for its spaces needs the screens' pairs.
  if (layout_engine.startup_restore_pending) {
    std::vector<std::pair<SpaceId, std::string>> startup_pairs;
    for (const ScreenInfo& screen : snapshot.screens)
      if (screen.space) startup_pairs.emplace_back(*screen.space, screen.display_uuid);
    layout_engine.reconcile_startup_spaces(window_store, startup_pairs, snapshot.screens.size());
  }

  space_state.has_seen_display_set = snapshot.has_seen_display_set;
  space_state.fullscreen_spaces = std::move(snapshot.fullscreen_spaces);
  space_state.active_spaces = std::move(snapshot.active_spaces);

  if (unchanged) {
    space_state.menu_bar_space = snapshot.menu_bar_space;
    space_state.command_space = snapshot.command_space;
    return out;
  }

  if (snapshot.display_set_changed) {
    std::vector<std::string> kept_displays;
    for (const ScreenInfo& screen : snapshot.screens) kept_displays.push_back(screen.display_uuid);
    layout_engine.prune_display_state(kept_displays);
  }

  space_state.menu_bar_space = snapshot.menu_bar_space;
  space_state.command_space = snapshot.command_space;
  space_state.display_space_ids = std::move(snapshot.display_space_ids);
  space_state.last_user_space_by_display = std::move(snapshot.last_user_space_by_display);

  if (snapshot.screens.empty()) {
    no_screen_has_space = true;
    space_state.screens.clear();
    refresh_active_spaces({});
    window_store.clear_visible_windows();
    apply_deferred_mission_control_snapshot();
    return out;
  }
  no_screen_has_space = false;
  space_state.screens = std::move(snapshot.screens);

  if (topo)
    for (const auto& [window, record] : window_store.windows) {
      if (!record.info || !record.info->info.sys_id) continue;
      const WindowServerId wsid = *record.info->info.sys_id;
      if (hidden_workspace_space(wsid)) tx_store.clear_target(wsid);
    }

  if (mission_control_active) {
    deferred_space_state = std::move(kept);
    return out;
  }

  for (const auto& [from, to] : snapshot.space_remaps) layout_engine.remap_space(window_store, from, to);
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space && !screen.display_uuid.empty())
      layout_engine.update_space_display(*screen.space, screen.display_uuid);

  space_activation_policy.on_spaces_updated(config.settings.default_disable, space_state.screens);
  refresh_active_spaces(active_inputs);

  restore_windows_from_native_fullscreen();

  for (const auto& [space, size] : snapshot.resized_spaces) {
    if (!is_space_activated(space)) continue;
    layout_engine.ensure_space_workspaces(space);
    out.layout_events.push_back(layout::LayoutEvent{layout::LayoutEvent::SpaceExposed{space, size.width, size.height}});
  }

  if (snapshot.topology_window_delta) out.merge(apply_topology_window_delta(*snapshot.topology_window_delta));

  const auto authoritative = authoritative_active_space_windows();

  no_screen_has_space = true;
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space) no_screen_has_space = false;
  refresh_screen_spaces();

  if (std::optional<WindowId> main_window = frontmost_main_window())
    if (std::optional<SpaceId> s = main_window_space())
      apply_layout_event(layout::LayoutEvent{layout::LayoutEvent::WindowFocused{*s, *main_window}});

  reconcile_workspace_assignments(authoritative, snapshot.releases_lifecycle_refresh_quarantine);
  refresh_all_window_inventories();

  // The first screens come before the applications are learned, when every
  // workspace looks empty, and an application window the window manager
  // does not track yet makes one look empty: the front application keeps
  // the focus it had.
  if (std::optional<SpaceId> current = current_active_space();
      screens_known && current && is_space_activated(*current) &&
      layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, *current).empty() &&
      !space_shows_unlearned_windows(*current))
    focus_desktop_if_workspace_empty(*current);

  announce_current_workspace();
  apply_deferred_mission_control_snapshot();

  if (snapshot.should_force_refresh_layout) {
    out.inventory_refresh_all_requested = true;
    out.layout_passes = 1;
  }
  return out;
}

bool Reactor::space_state_unchanged(const ForwardedSpaceState& s,
                                    const std::vector<std::optional<SpaceId>>& active_inputs,
                                    bool topology_same) const {
  // Cheap tests first, the window map last of the maps; the policy is asked last.
  if (s.display_set_changed || s.should_force_refresh_layout || !s.space_remaps.empty() ||
      !s.resized_spaces.empty() || s.topology_window_delta)
    return false;
  if (space_state.fullscreen_spaces != s.fullscreen_spaces ||
      space_state.last_user_space_by_display != s.last_user_space_by_display)
    return false;
  if (!topology_same && (space_state.screens != s.screens || space_state.display_space_ids != s.display_space_ids ||
                         space_state.active_window_spaces != s.active_window_spaces))
    return false;
  const std::vector<std::optional<SpaceId>> now = space_activation_policy.compute_active_spaces_on_screens(
      config.settings.default_disable, one_space_only, active_inputs, s.screens);
  std::set<SpaceId> managed;
  for (const auto& space : now)
    if (space) managed.insert(*space);
  return managed == activated_spaces;
}

namespace {

// A space came or went: the managed spaces and the layouts follow.
EventOutcome space_set_changed() {
  EventOutcome out;
  out.request_layout(1);
  out.refresh_active_spaces_requested = true;
  out.layout_modes_resync_requested = true;
  return out;
}

}  // namespace

HandlerResult Reactor::handle_space_created(SpaceId space) {
  space_activation_policy.known_spaces.insert(space);
  return space_set_changed();
}

HandlerResult Reactor::handle_space_destroyed(SpaceId space) {
  space_activation_policy.known_spaces.erase(space);
  return space_set_changed();
}

}  // namespace quarn_wm::actor::reactor
