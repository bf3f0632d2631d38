// Raise and focus: what a layout response's raise and focus become once the
// drag, the workspace switch under way, the window under the pointer and the
// visibility of the focus window have had their say, sent to the raise
// manager as one request.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "actor/reactor/reactor.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "sys/cursor.hpp"
#include "sys/haptics.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

using model::VirtualWorkspaceId;

namespace {

constexpr const char* kRaiseSendFailed = "Failed to send raise request to raise manager: {}";
constexpr const char* kSkippingSurface = "Skipping non-application surface under cursor";

const model::VirtualWorkspace* valid_active_workspace(const model::WorkspaceStore& store, SpaceId space) {
  const std::optional<VirtualWorkspaceId> active = store.active_workspace(space);
  if (!active) return nullptr;
  const model::VirtualWorkspace* ws = store.workspace(*active);  // checks the version
  return ws && ws->space == space ? ws : nullptr;
}

model::VirtualWorkspace* valid_active_workspace(model::WorkspaceStore& store, SpaceId space) {
  return const_cast<model::VirtualWorkspace*>(valid_active_workspace(std::as_const(store), space));
}

}  // namespace

std::optional<SpaceId> Reactor::workspace_command_space() const {
  if (auto active = current_active_space(); active && is_space_activated(*active)) return active;
  if (layout_engine.focused_window)
    if (auto s = window_space(*layout_engine.focused_window); s && is_space_activated(*s)) return s;
  if (auto main = main_window_tracker.main_window())
    if (auto s = window_space(*main); s && is_space_activated(*s)) return s;
  return std::nullopt;
}

bool Reactor::is_window_in_active_workspace(SpaceId space, WindowId window) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info || !it->second.info->info.sys_id) return false;
  auto ws = window_store.window_server_records.find(*it->second.info->info.sys_id);
  if (ws == window_store.window_server_records.end() || !ws->second.visible) return false;
  if (window_space(window) != space) return false;
  return layout_engine.virtual_workspace_manager.is_window_in_active_workspace(window_store, space, window);
}

std::optional<std::pair<WindowServerId, WindowId>> Reactor::window_under_cursor() const {
  const std::optional<Point> at = sys::cursor::current_cursor_location();
  if (!at) return std::nullopt;
  const std::optional<WindowServerId> ws = sys::window_server::get_window_at_point(*at);
  if (!ws) return std::nullopt;
  const std::optional<WindowId> window = window_store.tracked_window_id(*ws);
  if (!window) return std::nullopt;
  return std::pair{*ws, *window};
}

std::optional<WindowId> Reactor::remembered_workspace_focus(SpaceId space) const {
  const model::VirtualWorkspace* ws = valid_active_workspace(layout_engine.virtual_workspace_manager, space);
  if (!ws || !ws->last_focused) return std::nullopt;
  const WindowId window = *ws->last_focused;
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return std::nullopt;
  if (window_space(window) != space) return std::nullopt;
  const auto& sys_id = it->second.info->info.sys_id;
  if (!sys_id) return window;
  auto record = window_store.window_server_records.find(*sys_id);
  if (record == window_store.window_server_records.end() || !record->second.visible) return std::nullopt;
  return window;
}

std::optional<WindowId> Reactor::focus_candidate_for_space(SpaceId space, std::optional<WindowId> preferred) const {
  if (preferred && is_window_in_active_workspace(space, *preferred)) return preferred;
  if (auto remembered = remembered_workspace_focus(space); remembered && is_window_in_active_workspace(space, *remembered))
    return remembered;
  for (WindowId w : layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, space))
    if (is_window_in_active_workspace(space, w)) return w;
  return std::nullopt;
}

bool Reactor::focus_desktop_if_workspace_empty(SpaceId space) {
  auto& store = layout_engine.virtual_workspace_manager;
  if (!is_space_activated(space) || !store.windows_in_active_workspace(window_store, space).empty()) return false;
  const ScreenInfo* shown = nullptr;
  for (const ScreenInfo& s : space_state.screens)
    if (s.space == space) {
      shown = &s;
      break;
    }
  if (!shown || !sys::window_server::focus_desktop_window(*shown)) return false;
  layout_engine.focused_window.reset();
  if (model::VirtualWorkspace* ws = valid_active_workspace(store, space)) ws->last_focused.reset();
  return true;
}

bool Reactor::space_shows_unlearned_windows(SpaceId space) const {
  const std::uint64_t one[] = {space.value};
  std::vector<WindowServerId> untracked;
  for (WindowServerId wsid : sys::window_server::space_window_list_for_connection(one, 0, false))
    if (!window_store.tracked_window_id(wsid)) untracked.push_back(wsid);
  if (untracked.empty()) return false;
  for (const sys::window_server::WindowServerInfo& info : sys::window_server::get_windows(untracked))
    if (info.layer == 0) return true;
  return false;
}

bool Reactor::focus_fallback_under_cursor(std::optional<SpaceId> space, std::optional<WindowId>& focus) {
  if (auto under = window_under_cursor()) {
    focus = under->second;
    return false;
  }
  const std::optional<Point> at = sys::cursor::current_cursor_location();
  const std::optional<WindowServerId> ws = at ? sys::window_server::get_window_at_point(*at) : std::nullopt;
  if (ws) {
    auto record = window_store.window_server_records.find(*ws);
    const bool unlinked = record == window_store.window_server_records.end() || !record->second.tracked_window;
    if (unlinked) {
      std::optional<sys::window_server::WindowServerInfo> info;
      if (record != window_store.window_server_records.end()) info = record->second.info;
      if (!info) {
        const WindowServerId one[] = {*ws};
        if (auto it = sys::window_server::WindowIterator::create(one); it && it->count() == 1 && it->advance())
          info = sys::window_server::window_info_from_iterator(*it);
      }
      if (info) {
        if (info->layer == 0) {
          if (sys::window_server::make_key_window(info->pid, *ws) == 0) return true;
        } else {
          velmora::log::trace(kLogTarget, kSkippingSurface,
                              {{"wsid", std::to_string(ws->value)}, {"layer", std::to_string(info->layer)}});
        }
      }
    }
  }
  if (space && config.settings.mouse_follows_focus) {
    for (const ScreenInfo& s : space_state.screens) {
      if (s.space != *space) continue;
      warp_mouse(Point{s.frame.x + s.frame.width / 2, s.frame.y + s.frame.height / 2});
      return true;
    }
  }
  return false;
}

void Reactor::add_raise_app_handle(std::map<Pid, AppThreadHandle>& handles, Pid pid) const {
  if (auto app = apps.find(pid); app != apps.end()) handles.insert_or_assign(pid, app->second.handle);
}

void Reactor::raise_and_focus(layout::EventResponse response, std::optional<SpaceId> space) {
  auto& sw = workspace_switch;
  // 1. Nothing is raised or focused while a window is dragged.
  if (drag_state) {
    sw.workspace_switched = false;
    sw.workspace_switch_automatic.reset();
    return;
  }
  // 2-3.
  std::optional<SpaceId> pending = std::exchange(sw.pending_focus_space, std::nullopt);
  std::vector<WindowId> raise = std::move(response.raise_windows);
  std::optional<WindowId> focus = (space && sw.workspace_switched)
                                      ? focus_candidate_for_space(*space, response.focus_window)
                                      : response.focus_window;

  // 4. A swipe past the end of a scrolling layout carries on as a workspace switch.
  if (response.strip_overscroll && config.settings.layout.scrolling.gestures.propagate_to_workspace_swipe) {
    bool forward = *response.strip_overscroll == layout::StripOverscroll::end;
    if (config.settings.layout.scrolling.gestures.invert_horizontal) forward = !forward;
    const std::optional<bool> skip_empty = config.settings.gestures.skip_empty;
    quarn_protocol::LayoutCommand command =
        forward ? quarn_protocol::LayoutCommand{quarn_protocol::LayoutCommand::NextWorkspace{skip_empty}}
                : quarn_protocol::LayoutCommand{quarn_protocol::LayoutCommand::PrevWorkspace{skip_empty}};
    if (std::optional<SpaceId> target = space ? space : workspace_command_space()) {
      layout::EventResponse next = layout_engine.handle_virtual_workspace_command(*target, window_store, command);
      if (config.settings.gestures.haptics_enabled)
        (void)sys::haptics::perform_haptic(static_cast<std::uint8_t>(config.settings.gestures.haptic_pattern));
      raise_and_focus(std::move(next), target);
      send_layout_modes_to_input();
      return;
    }
  }

  // 5. Nothing named: what lies under the pointer, or the space waiting for focus.
  bool handled = false;
  bool pending_used = false;
  if (raise.empty() && !focus) {
    if (sw.workspace_switched) {
      std::optional<std::pair<WindowServerId, WindowId>> under = window_under_cursor();
      // Until the layout pass parks them, the windows of the workspace just
      // left are still on screen: one of them under the pointer is no focus.
      if (under)
        if (const std::optional<SpaceId> at = space ? space : window_space(under->second);
            at && window_on_inactive_workspace(*at, under->second))
          under.reset();
      if (under) {
        if (main_window_tracker.main_window() != under->second) focus = under->second;
      } else if (space) {
        handled = layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, *space).empty()
                      ? focus_desktop_if_workspace_empty(*space)
                      : focus_fallback_under_cursor(space, focus);
      } else {
        handled = focus_fallback_under_cursor(workspace_command_space(), focus);
      }
    } else if (pending) {
      focus = focus_candidate_for_space(*pending, std::nullopt);
      if (!focus) handled = focus_fallback_under_cursor(pending, focus);
      pending_used = true;
    }
  }

  // 6. The focus window must be visible on a managed space.
  if (focus) {
    auto it = window_store.windows.find(*focus);
    const bool checkable = it != window_store.windows.end() && it->second.info && it->second.info->info.sys_id;
    if (checkable) {
      const WindowServerId ws = *it->second.info->info.sys_id;
      auto record = window_store.window_server_records.find(ws);
      const bool visible = record != window_store.window_server_records.end() && record->second.visible;
      auto parked = window_store.native_fullscreen_record_for_window_server_id(ws);
      bool dropped_invisible = false;
      if (parked && parked->in_native_fullscreen) {
        focus.reset();
        dropped_invisible = !visible;
      } else if (visible) {
        std::optional<SpaceId> on = resolve_window_server_space(ws, std::nullopt);
        if (!on) on = hidden_workspace_space(ws);
        if (!on) on = space_for_rect(space_state.screens, it->second.info->frame);
        if (!on || !is_space_activated(*on)) focus.reset();
      } else {
        focus.reset();
        dropped_invisible = true;
      }
      if (dropped_invisible && space) handled = focus_fallback_under_cursor(space, focus);
    }
  }
  // A window filed on a workspace its space does not show is no focus, be it
  // named by the response or found under the pointer before the layout has
  // parked it (as at a start with a saved layout): raising it would activate
  // its application, and the activation switches the display to that workspace.
  if (focus)
    if (auto it = window_store.windows.find(*focus); it != window_store.windows.end() && it->second.workspace &&
                                                     window_on_inactive_workspace(it->second.workspace->space, *focus))
      focus.reset();

  // 7. Nothing left to send.
  if (raise.empty() && !focus) {
    if (handled) {
      sw.workspace_switched = false;
      sw.workspace_switch_automatic.reset();
      if (pending && !pending_used && !sw.pending_focus_space) sw.pending_focus_space = pending;
      return;
    }
    if (!sw.workspace_switched) {
      if (pending && !pending_used && !sw.pending_focus_space) sw.pending_focus_space = pending;
      return;
    }
  }
  // 8.
  if (pending && !pending_used && !sw.pending_focus_space) sw.pending_focus_space = pending;

  // 9-10.
  raise_manager::RaiseRequest request;
  for (WindowId w : raise) add_raise_app_handle(request.app_handles, w.pid);
  if (focus) add_raise_app_handle(request.app_handles, focus->pid);
  std::vector<std::pair<WindowId, std::optional<SpaceId>>> placed;
  for (WindowId w : raise) {
    std::optional<SpaceId> on = window_space(w);
    if (on && is_space_activated(*on)) placed.emplace_back(w, on);
  }
  if (focus) {
    std::optional<SpaceId> on = window_space(*focus);
    if (!on || !is_space_activated(*on)) focus.reset();
  }
  // 11.
  if (space) layout_engine.commit_workspace_focus(window_store, *space, focus);
  // 12. One inner list per (application, space).
  std::vector<std::pair<std::pair<Pid, std::optional<SpaceId>>, std::vector<WindowId>>> groups;
  for (const auto& [w, on] : placed) {
    const std::pair<Pid, std::optional<SpaceId>> key{w.pid, on};
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == key; });
    if (g == groups.end()) {
      groups.push_back({key, {w}});
    } else {
      g->second.push_back(w);
    }
  }
  for (auto& [key, list] : groups) request.raise_windows.push_back(std::move(list));
  // 13. The pointer follows the focus, after the layout when a switch is under way.
  if (focus) {
    std::optional<Point> point;
    if (config.settings.mouse_follows_focus) {
      if (sw.workspace_switched)
        sw.pending_warp_window = focus;
      else
        point = window_center_on_screen(*focus);
    }
    request.focus_window = std::pair{*focus, point};
  } else if (const std::optional<WindowId> focused = layout_engine.focused_window;
             !space && focused && request.raise_windows.size() > 1 &&
             std::any_of(placed.begin(), placed.end(), [&](const auto& p) { return p.first == *focused; })) {
    // Several applications raise their windows side by side (a container
    // restacked), and the one that finishes last would come out in front:
    // the focused window is raised last, so it keeps the focus. The pointer
    // stays where it is.
    request.focus_window = std::pair{*focused, std::optional<Point>{}};
  }
  // 14. The reactor committed the focus itself when a space was given.
  request.quiet = space.has_value();
  if (!raise_manager_tx.send(raise_manager::Event{std::move(request)}))
    velmora::log::warn(kLogTarget, fmt::format(fmt::runtime(kRaiseSendFailed), "SendError { .. }"));
}

}  // namespace quarn_wm::actor::reactor
