// Window discovery: one application's window snapshot reconciled with the
// model in one pass. Windows that are gone leave first (stale_cleanup.cpp),
// the reported windows are admitted or refreshed, their minimized state and
// manageability follow the report, and the visible ones take a workspace on
// their space. The layout events come out in a fixed order: the removals,
// then per reported window its admission and state events, then the
// placements space by space, the completion, and the main window's focus.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kMinimizeReconciled = "Window minimize state reconciled from discovery";

using WindowSet = std::set<WindowId, model::WindowIdLess>;
using layout::LayoutEvent;

struct Classified {
  WindowId window;
  WindowInfo info;
  std::optional<SpaceId> server_space;
  std::optional<SpaceId> space;
  bool activated = false;
};

const char* bool_text(bool b) { return b ? "true" : "false"; }


}  // namespace

HandlerResult Reactor::queue_window_discovery(Pid pid, std::vector<std::pair<WindowId, WindowInfo>> new_windows,
                                              std::vector<WindowId> known_visible) {
  EventOutcome out;
  std::optional<AppInfo> info;
  if (auto app = apps.find(pid); app != apps.end()) info = app->second.info;
  out.discovery_requests.push_back({pid, std::move(new_windows), std::move(known_visible), std::move(info)});
  return out;
}

void Reactor::set_window_info(WindowId window, model::RecordedWindowInfo info) {
  const std::optional<WindowServerId> wsid = info.info.sys_id;
  model::WindowRecord& record = window_store.windows[window];
  record.info = std::move(info);
  window_store.windows_by_pid[window.pid].insert(window);
  if (record.workspace) window_store.windows_by_workspace[*record.workspace].insert(window);
  if (wsid) window_store.track_window_server_id(*wsid, window);
}

void Reactor::clear_unclaimed_appearance(WindowServerId wsid) {
  auto it = window_store.window_server_records.find(wsid);
  if (it == window_store.window_server_records.end()) return;
  model::WindowServerRecord& r = it->second;
  r.appeared = false;
  if (!r.tracked_window && !r.space && !r.info && !r.pending_native_fullscreen && !r.visible)
    window_store.window_server_records.erase(it);
}

bool Reactor::window_on_active_workspace(SpaceId space, WindowId window) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.workspace || it->second.workspace->space != space) return true;
  const std::optional<model::VirtualWorkspaceId> active = layout_engine.active_workspace(space);
  return !active || it->second.workspace->workspace == *active;
}

std::optional<WindowId> Reactor::frontmost_main_window() const {
  const MainWindowTracker& t = main_window_tracker;
  if (!t.global_frontmost) return std::nullopt;
  if (t.window_server_focus && t.window_server_focus->pid == *t.global_frontmost) return t.window_server_focus;
  auto it = t.apps.find(*t.global_frontmost);
  if (it != t.apps.end() && it->second.is_frontmost) return it->second.main_window;
  return std::nullopt;
}

std::optional<LayoutEvent> Reactor::window_observed_event(SpaceId space, WindowId window,
                                                          const layout::AppRuleEffects& effects) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return std::nullopt;
  return window_observed_event(space, window, *it->second.info, effects);
}

LayoutEvent Reactor::window_observed_event(SpaceId space, WindowId window, const model::RecordedWindowInfo& recorded,
                                           const layout::AppRuleEffects& effects) {
  const WindowInfo& info = recorded.info;
  layout::WindowLayoutInfo layout_info;
  layout_info.window_id = window;
  layout_info.title = info.title;
  layout_info.ax_role = info.ax_role;
  layout_info.ax_subrole = info.ax_subrole;
  layout_info.is_resizable = info.is_resizable;
  layout_info.current_size = {recorded.frame.width, recorded.frame.height};
  if (info.min_size) layout_info.min_size = layout::SizeWH{info.min_size->width, info.min_size->height};
  if (info.max_size) layout_info.max_size = layout::SizeWH{info.max_size->width, info.max_size->height};
  return LayoutEvent{LayoutEvent::WindowObserved{space, {std::move(layout_info), effects}}};
}

EventOutcome Reactor::admit_discovered_window(WindowId window, std::optional<WindowServerId> previous,
                                              std::optional<WindowServerId> reported,
                                              std::optional<SpaceId> server_space) {
  EventOutcome out;
  if (previous && !(reported && *reported == *previous)) {
    if (window_store.tracked_window_id(*previous) == window) window_store.remove_window_server_state(*previous);
    if (!reported) return out;
  }
  if (!reported) return out;
  {
    const std::optional<WindowId> before = window_store.track_window_server_id(*reported, window);
    if (before && *before != window) {
      // The same window-server window under a new WindowId keeps its place.
      const WindowId old = *before;
      std::optional<model::RecordedWindowInfo> copied;
      if (auto it = window_store.windows.find(old); it != window_store.windows.end()) copied = it->second.info;
      window_store.transfer_persistent_window_metadata(old, window);
      layout_engine.transfer_window_identity(old, window);
      if (!window_store.contains_window(window) && copied) set_window_info(window, *copied);
      out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{old}});
      window_store.remove_window(old);
    }
  }
  clear_unclaimed_appearance(*reported);

  const bool parked = window_store.native_fullscreen.contains(window) ||
                      window_store.native_fullscreen_by_window.contains(window);
  if (parked && server_space) {
    std::optional<model::NativeFullscreenRecord> record =
        window_store.native_fullscreen_record_for_window_server_id(*reported);
    if (!record) {
      auto key = window_store.native_fullscreen_by_window.find(window);
      auto found = window_store.native_fullscreen.find(key == window_store.native_fullscreen_by_window.end()
                                                           ? window
                                                           : key->second);
      if (found != window_store.native_fullscreen.end()) record = found->second;
    }
    if (record && record->previous_space == server_space && record->fullscreen_space != *server_space)
      window_store.restore_window_from_native_fullscreen(window);
  }
  return out;
}

void Reactor::handle_windows_discovered(Pid pid, std::vector<std::pair<WindowId, WindowInfo>> new_windows,
                                        std::vector<WindowId> known_visible, std::optional<AppInfo> app_info) {
  // 1. The application's identity.
  if (!app_info)
    if (auto app = apps.find(pid); app != apps.end()) app_info = app->second.info;

  auto present = [&](WindowId w) { return window_store.contains_window(w); };
  auto pid_windows = [&]() {
    std::vector<WindowId> out;
    if (auto it = window_store.windows_by_pid.find(pid); it != window_store.windows_by_pid.end())
      for (WindowId w : it->second)
        if (present(w)) out.push_back(w);
    return out;
  };

  // The front application, already on screen, opening more windows: the new
  // ones take the selection as they land, as those it announces one by one do.
  const bool front_opening = main_window_tracker.global_frontmost == pid && !pid_windows().empty();

  // 2. Windows on spaces the window manager does not manage.
  WindowSet inactive_space_windows;
  for (WindowId w : pid_windows())
    if (std::optional<SpaceId> s = known_window_space(w); s && !activated_spaces.contains(*s))
      inactive_space_windows.insert(w);

  // 3. Windows that are gone.
  EventOutcome cleanup = remove_stale_windows(pid, new_windows, known_visible, std::move(inactive_space_windows));

  // 4. The space of each reported window.
  std::vector<Classified> classified;
  classified.reserve(new_windows.size());
  for (auto& [window, info] : new_windows) {
    Classified c{window, std::move(info), std::nullopt, std::nullopt, false};
    if (c.info.sys_id) {
      const WindowServerId ws = *c.info.sys_id;
      c.server_space = resolve_window_server_space(ws, std::nullopt);
      if (!suspended_in_native_fullscreen(ws)) {
        c.space = c.server_space;
        if (!c.space) c.space = hidden_workspace_space(ws);
        if (!c.space) c.space = space_for_rect(space_state.screens, c.info.frame);
        c.activated = c.space && activated_spaces.contains(*c.space);
      }
    } else {
      c.space = space_for_rect(space_state.screens, c.info.frame);
      if (!c.space || !activated_spaces.contains(*c.space)) c.space = current_active_space();
      c.activated = c.space && activated_spaces.contains(*c.space);
    }
    classified.push_back(std::move(c));
  }

  // 5-8. Admission, then the refresh of windows already known.
  EventOutcome main;
  std::vector<std::pair<WindowId, WindowInfo>> pending;
  for (Classified& c : classified) {
    const bool was_present = present(c.window);
    std::optional<WindowServerId> previous;
    if (was_present) previous = window_store.windows.at(c.window).window_server_id;
    main.merge(admit_discovered_window(c.window, previous, c.info.sys_id, c.server_space));
    if (!was_present) {
      pending.emplace_back(c.window, std::move(c.info));
      continue;
    }
    auto it = window_store.windows.find(c.window);
    if (it == window_store.windows.end() || !it->second.info) continue;
    model::RecordedWindowInfo& recorded = *it->second.info;
    const bool was_minimized = recorded.info.is_minimized;
    const bool was_manageable = !was_minimized && recorded.manageable_override.value_or(recorded.manageable);
    WindowInfo& stored = recorded.info;
    stored.title = c.info.title;
    stored.min_size = c.info.min_size;
    stored.max_size = c.info.max_size;
    stored.sys_id = c.info.sys_id;
    stored.bundle_id = c.info.bundle_id;
    stored.path = c.info.path;
    stored.ax_role = c.info.ax_role;
    stored.ax_subrole = c.info.ax_subrole;
    stored.is_standard = c.info.is_standard;
    stored.is_root = c.info.is_root;
    stored.is_resizable = c.info.is_resizable;
    if (c.info.frame.width != 0 || c.info.frame.height != 0) {
      // Found somewhere its last report did not say (its reports are held
      // back while the displays change, for one): a pass made meanwhile took
      // it to be in place and wrote nothing, so it is laid out again.
      if (!frames_nearly_equal(recorded.frame, c.info.frame)) main.request_layout(1);
      recorded.frame = c.info.frame;
    }

    const bool is_minimized = c.info.is_minimized;
    if (!was_minimized && is_minimized) {
      if (HandlerResult r = handle_window_minimized(c.window)) main.merge(std::move(*r));
    } else if (was_minimized && !is_minimized) {
      if (HandlerResult r = handle_window_deminiaturized(c.window, c.space, c.activated)) main.merge(std::move(*r));
    } else {
      recorded.info.is_minimized = is_minimized;
      const std::optional<ManageabilityChange> change = refresh_window_manageability(c.window);
      if (!change || (was_manageable && !change->after))
        main.layout_events.push_back(LayoutEvent{LayoutEvent::WindowRemoved{c.window}});
    }
    if (was_minimized != is_minimized)
      velmora::log::debug(kWindowDiscoveryTarget, kMinimizeReconciled,
                          {{"wid", quarn_protocol::debug_text(c.window)},
                           {"was_minimized", bool_text(was_minimized)},
                           {"is_minimized", bool_text(is_minimized)}});
  }

  // 9. New windows enter the model.
  bool some_new_manageable = false;
  WindowSet inserted;
  for (auto& [window, info] : pending) {
    const CGRect frame = info.frame;
    set_window_info(window, model::RecordedWindowInfo{std::move(info), frame, false, std::nullopt});
    refresh_window_manageability(window);
    inserted.insert(window);
    if (effectively_manageable(window)) some_new_manageable = true;
  }

  // 10. Where the application's windows are (steps 10 and 11 change nothing,
  // so the listing holds for step 12 too).
  const std::vector<WindowId> listed = pid_windows();
  std::vector<WindowId> app_windows = listed;
  for (WindowId w : known_visible)
    if (w.pid == pid && present(w) && std::find(app_windows.begin(), app_windows.end(), w) == app_windows.end())
      app_windows.push_back(w);
  std::map<WindowId, SpaceId, model::WindowIdLess> known_space;
  std::map<WindowId, SpaceId, model::WindowIdLess> placement_space;
  for (WindowId w : app_windows) {
    std::optional<SpaceId> known = known_window_space(w);
    if (known) known_space.emplace(w, *known);
    std::optional<SpaceId> placed = known;
    if (!placed) {
      const std::optional<SpaceId> by_frame =
          space_for_rect(space_state.screens, window_store.windows.at(w).info->frame);
      placed = by_frame && activated_spaces.contains(*by_frame) ? by_frame : window_space(w);
    }
    if (placed) placement_space.emplace(w, *placed);
  }
  std::vector<SpaceId> active_screen_spaces;
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space && activated_spaces.contains(*screen.space)) active_screen_spaces.push_back(*screen.space);
  auto on_active_screen = [&](SpaceId s) {
    return std::find(active_screen_spaces.begin(), active_screen_spaces.end(), s) != active_screen_spaces.end();
  };

  // 11. The main window may take the layout focus; not from the windows the
  // front application opens now, nor from one it opened after the main window
  // was last reported.
  std::optional<std::pair<SpaceId, WindowId>> focus_candidate;
  const std::optional<WindowId> main_window = frontmost_main_window();
  const bool opened_after_main =
      focus_taken_on_open && focus_taken_on_open->pid == pid && focus_taken_on_open != main_window;
  if (main_window && main_window->pid == pid && !opened_after_main && !(front_opening && some_new_manageable)) {
    const std::optional<SpaceId> main_space = main_window_space();
    const std::optional<SpaceId> active = current_active_space();
    if (main_space && active && activated_spaces.contains(*active) && *active == *main_space &&
        (!some_new_manageable || inserted.contains(*main_window)))
      focus_candidate.emplace(*main_space, *main_window);
  }

  // 12. The visible windows, by space.
  if (listed.empty()) {
    cleanup.merge(std::move(main));
    run_workflows(std::move(cleanup));
    return;
  }
  WindowSet visible;
  std::map<SpaceId, std::vector<WindowId>> groups;
  auto include = [&](WindowId w) {
    auto placed = placement_space.find(w);
    if (placed == placement_space.end() || !window_on_active_workspace(placed->second, w)) return;
    if (visible.insert(w).second) groups[placed->second].push_back(w);
  };
  // A window's record when it has a description and is not minimized, in one look-up.
  auto shown_record = [&](WindowId w) -> const model::WindowRecord* {
    auto it = window_store.windows.find(w);
    return it != window_store.windows.end() && it->second.info && !it->second.info->info.is_minimized ? &it->second
                                                                                                     : nullptr;
  };
  bool server_reports_visible = false;
  for (WindowId w : listed) {
    const model::WindowRecord* shown = shown_record(w);
    if (!shown || !shown->window_server_id) continue;
    auto record = window_store.window_server_records.find(*shown->window_server_id);
    if (record == window_store.window_server_records.end() || !record->second.visible ||
        record->second.tracked_window != w)
      continue;
    server_reports_visible = true;
    include(w);
  }
  for (WindowId w : known_visible) {
    if (w.pid != pid || visible.contains(w) || !shown_record(w)) continue;
    if (server_reports_visible) {
      auto known = known_space.find(w);
      if (known == known_space.end() || !on_active_screen(known->second)) continue;
    }
    include(w);
  }

  // 13. A workspace for each, space by space.
  const std::optional<std::string> bundle_id = app_info ? app_info->bundle_id : std::nullopt;
  for (auto& [group_space, members] : groups) {
    std::sort(members.begin(), members.end(), model::WindowIdLess{});
    for (WindowId w : members) {
      // Filed under another space's workspace: the window server moved it
      // after the reactor last placed it, and this report came before the
      // window server's own. Observed onto a shown space, the engine takes it
      // out of every other layout; otherwise the old space's layout lets go of
      // it here, before the workspace changes under it (the engine removes a
      // window from the layouts of the workspace it is assigned to).
      if (!on_active_screen(group_space))
        if (auto it = window_store.windows.find(w);
            it != window_store.windows.end() && it->second.workspace && it->second.workspace->space != group_space) {
          apply_layout_event(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{w}});
          main.request_layout(1);
        }
      bool still_placed = false;
      std::optional<layout::AppRuleEffects> effects = assign_window_workspace(group_space, w, app_info, false, still_placed);
      if (!effects) {
        if (still_placed) main.layout_events.push_back(LayoutEvent{LayoutEvent::WindowRemoved{w}});
        continue;
      }
      if (!on_active_screen(group_space)) continue;
      if (auto it = window_store.windows.find(w);
          it != window_store.windows.end() && it->second.info && effectively_manageable(*it->second.info)) {
        main.layout_events.push_back(window_observed_event(group_space, w, *it->second.info, *effects));
        if (front_opening && inserted.contains(w)) {
          main.layout_events.push_back(LayoutEvent{LayoutEvent::WindowFocused{group_space, w}});
          focus_taken_on_open = w;
        }
      }
    }
  }

  // 14. The closing events.
  main.layout_events.push_back(LayoutEvent{LayoutEvent::WindowDiscoveryCompleted{pid, bundle_id, active_screen_spaces}});
  if (focus_candidate)
    main.layout_events.push_back(LayoutEvent{LayoutEvent::WindowFocused{focus_candidate->first, focus_candidate->second}});

  // 15. The removals first, then the rest.
  cleanup.merge(std::move(main));
  run_workflows(std::move(cleanup));
}

}  // namespace quarn_wm::actor::reactor
