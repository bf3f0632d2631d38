// Commands: the routing of each command to its handler with what it needs of
// the reactor's state, the handlers of layout, metrics and reactor commands,
// configuration updates, and the result a command gives its caller.
#include <cstdio>
#include <expected>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "common/config_paths.hpp"
#include "common/log.hpp"
#include "sys/screen.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

using quarn_protocol::LayoutCommand;
using quarn_protocol::ReactorCommand;

constexpr const char* kNoActiveSpaces = "Layout command ignored: no active spaces";
constexpr const char* kSavedLayout = "Saved layout";
constexpr const char* kSavedLayoutLine = "Saved layout to {}";
constexpr const char* kMasterSaveFailed = "Could not save master file: {}";
constexpr const char* kMasterSaveFailedLine = "Could not save master file; Quarn is still running: {}";
constexpr const char* kFocusSpaceUnknown = "Focus window ignored: space unknown";
constexpr const char* kFocusSpaceInactive = "Focus window ignored: space is inactive";
constexpr const char* kFocusUnknownServerWindow = "Focus window ignored: the window server does not give that window to the pid";
constexpr const char* kMoveOnUnmanagedSpace = "Window not moved: its space {} is not managed";
constexpr const char* kFocusWithoutWindow = "Focus window ignored: no tracked window for the window server id";

std::string space_text(std::optional<SpaceId> s) { return s ? s->debug_text() : "None"; }

template <class... T>
bool holds_any(const LayoutCommand& c) {
  return (std::holds_alternative<T>(c.value) || ...);
}

bool is_workspace_command(const LayoutCommand& c) {
  using L = LayoutCommand;
  return holds_any<L::NextWorkspace, L::PrevWorkspace, L::SwitchToWorkspace, L::SetWorkspaceLayout,
                   L::CreateWorkspace, L::SwitchToLastWorkspace, L::MoveWindowToWorkspace>(c);
}

bool follows(const LayoutCommand& c) {
  auto* move = std::get_if<LayoutCommand::MoveWindowToWorkspace>(&c.value);
  return move && move->follow;
}

bool is_view_change(const LayoutCommand& c) {
  using L = LayoutCommand;
  return holds_any<L::NextWorkspace, L::PrevWorkspace, L::SwitchToWorkspace, L::SwitchToLastWorkspace>(c) ||
         follows(c);
}

bool is_stack_change(const LayoutCommand& c) {
  using L = LayoutCommand;
  return holds_any<L::JoinWindow, L::ConsumeOrExpelWindow, L::ToggleStack>(c);
}

void mark_user_switch(Reactor::WorkspaceSwitch& sw) {
  sw.workspace_switch_counter += 1;
  sw.workspace_switch_pending = sw.workspace_switch_counter;
  sw.workspace_switched = true;
  sw.workspace_switch_automatic = false;
}

}  // namespace

// ---- the caller's result and the exit ----

CommandResult Reactor::process_event_with_result(Event event) {
  if (!event.is<Event::Command>()) {
    process_event(std::move(event));
    return CommandResult{};
  }
  command_result = CommandResult{};
  process_event(std::move(event));
  CommandResult result = std::move(*command_result);
  command_result.reset();
  return result;
}

bool Reactor::exit_if_requested() {
  if (!exit_request) return false;
  const int status = exit_request->status;
  exit_request.reset();
  std::cout.flush();
  std::clog.flush();
  std::fflush(nullptr);
  exit_function(status);
  return true;
}

// ---- routing ----

// The display the user last made current comes first, by focusing a window
// there (the focus change moves the command space) or by `display focus`,
// also onto a display with no window to take the focus.
std::optional<SpaceId> Reactor::layout_command_space() const {
  if (auto active = current_active_space(); active && is_space_activated(*active)) return active;
  if (const std::optional<WindowId> focused = layout_engine.focused_window) {
    std::optional<SpaceId> space;
    auto it = window_store.windows.find(*focused);
    if (it != window_store.windows.end() && it->second.workspace)
      space = it->second.workspace->space;  // a recorded space is not second-guessed
    else
      space = window_space(*focused);
    if (space && is_space_activated(*space)) return space;
  }
  if (auto main = main_window_space(); main && is_space_activated(*main)) return main;
  return std::nullopt;
}

std::optional<SpaceId> Reactor::display_current_space(std::string_view display_uuid) const {
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.display_uuid == display_uuid) return screen.space;
  return std::nullopt;
}

std::optional<SpaceId> Reactor::command_target_space(const std::optional<std::string>& display_uuid) const {
  if (!display_uuid) return layout_command_space();
  const std::optional<SpaceId> space = display_current_space(*display_uuid);
  if (space && is_space_activated(*space)) return space;
  return std::nullopt;
}

std::optional<Reactor::ScreenSpaces> Reactor::activated_screen_spaces() const {
  ScreenSpaces out;
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space && is_space_activated(*screen.space)) out.emplace_back(*screen.space, frame_center(screen.frame));
  if (out.empty()) return std::nullopt;
  return out;
}

HandlerResult Reactor::handle_command(quarn_protocol::Command command,
                                      const std::optional<std::string>& display_uuid) {
  HandlerResult result = std::visit(
      [&](auto& c) -> HandlerResult {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LayoutCommand>) {
          LayoutCommandContext context;
          context.command = std::move(c);
          if (config.settings.mouse_follows_focus) context.warp_window = main_window_tracker.main_window();
          context.space = command_target_space(display_uuid);
          context.screen_spaces = activated_screen_spaces();
          return handle_layout_command(context);
        } else if constexpr (std::is_same_v<T, quarn_protocol::MetricsCommand>) {
          return handle_metrics_command(c);
        } else {
          return std::visit(
              [&](auto& r) -> HandlerResult {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, ReactorCommand::Debug>) {
                  return handle_debug_command();
                } else if constexpr (std::is_same_v<R, ReactorCommand::Serialize>) {
                  return handle_serialize_command(serialize_state());
                } else if constexpr (std::is_same_v<R, ReactorCommand::SaveLayout>) {
                  return handle_save_layout(r.path, current_active_space());
                } else if constexpr (std::is_same_v<R, ReactorCommand::SaveAndExit>) {
                  return handle_save_and_exit(current_active_space());
                } else if constexpr (std::is_same_v<R, ReactorCommand::RestoreLayout>) {
                  return restore_layout_command(r);
                } else if constexpr (std::is_same_v<R, ReactorCommand::SwitchSpace>) {
                  return handle_switch_space(r.direction);
                } else if constexpr (std::is_same_v<R, ReactorCommand::ToggleSpaceActivated>) {
                  std::optional<std::pair<std::optional<std::string>, SpaceId>> target;
                  // Managed or not: the named display's space, else the current one.
                  if (std::optional<SpaceId> space =
                          display_uuid ? display_current_space(*display_uuid) : current_active_space())
                    target.emplace(display_identifier_of_space(space_state.screens, *space), *space);
                  return handle_toggle_space_activated(std::move(target));
                } else if constexpr (std::is_same_v<R, ReactorCommand::FocusWindow>) {
                  std::optional<WindowServerId> wsid;
                  if (r.window_server_id) wsid = WindowServerId{*r.window_server_id};
                  WindowId window = r.window_id;
                  if (window.idx == 0) {
                    // Only the window-server id names the window: its tracked window.
                    std::optional<WindowId> tracked = wsid ? window_store.tracked_window_id(*wsid) : std::nullopt;
                    if (!tracked) {
                      velmora::log::warn(kLogTarget, kFocusWithoutWindow,
                                         {{"window_server_id", wsid ? std::to_string(wsid->value) : "None"}});
                      return EventOutcome{};
                    }
                    window = *tracked;
                  }
                  std::optional<SpaceId> space;
                  bool activated = false;
                  if (window_store.contains_window(window)) {
                    space = window_space(window);
                    if (!space) {
                      auto it = window_store.windows.find(window);
                      if (it != window_store.windows.end() && it->second.info) {
                        const auto& sys_id = it->second.info->info.sys_id;
                        if (!suspended_in_native_fullscreen(sys_id)) {
                          if (sys_id) space = resolve_window_server_space(*sys_id, std::nullopt);
                          if (!space) space = hidden_workspace_space(sys_id);
                          if (!space) space = space_for_rect(space_state.screens, it->second.info->frame);
                        }
                      }
                    }
                    activated = space && is_space_activated(*space);
                  }
                  return handle_focus_window(window, wsid, space, activated);
                } else if constexpr (std::is_same_v<R, ReactorCommand::ShowMissionControlAll>) {
                  return forward_mission_control_command(quarn_protocol::WmCmd::ShowMissionControlAll{});
                } else if constexpr (std::is_same_v<R, ReactorCommand::ShowMissionControlCurrent>) {
                  return forward_mission_control_command(quarn_protocol::WmCmd::ShowMissionControlCurrent{});
                } else if constexpr (std::is_same_v<R, ReactorCommand::DismissMissionControl>) {
                  return forward_mission_control_command(quarn_protocol::WmCmd::DismissMissionControl{});
                } else if constexpr (std::is_same_v<R, ReactorCommand::MoveMouseToDisplay>) {
                  return move_mouse_to_display_command(r.selector);
                } else if constexpr (std::is_same_v<R, ReactorCommand::FocusDisplay>) {
                  return focus_display_command(r.selector);
                } else if constexpr (std::is_same_v<R, ReactorCommand::CloseWindow>) {
                  std::optional<WindowServerId> wsid;
                  if (r.window_server_id) wsid = WindowServerId{*r.window_server_id};
                  return handle_close_window(wsid);
                } else if constexpr (std::is_same_v<R, ReactorCommand::MoveWindowToDisplay>) {
                  return move_window_to_display_command(r);
                } else {
                  return move_workspace_to_display_command(r);
                }
              },
              c.value);
        }
      },
      command.value);
  if (!result && command_result && !command_result->error) command_result->error = result.error().display_text();
  return result;
}

// ---- layout commands ----

void Reactor::save_floating_positions(SpaceId space) {
  const bool all = layout_engine.active_layout_mode_at(space) == quarn_protocol::LayoutMode::floating;
  const std::optional<model::VirtualWorkspaceId> shown = layout_engine.active_workspace(space);
  std::vector<std::pair<WindowId, CGRect>> frames;
  for (WindowId w : layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, space)) {
    if (!all && !layout_engine.is_window_floating(w)) continue;
    // One covering the screen in its layout keeps the frame it goes back to.
    if (all && shown && layout_engine.layout_return_of(space, *shown, w)) continue;
    auto it = window_store.windows.find(w);
    if (it == window_store.windows.end() || !it->second.info) continue;
    frames.emplace_back(w, it->second.info->frame);
  }
  layout_engine.store_floating_window_positions(space, frames);
}

HandlerResult Reactor::handle_layout_command(const LayoutCommandContext& context) {
  const LayoutCommand& cmd = context.command;
  std::optional<SpaceId> space = context.space;
  velmora::log::info(kLogTarget, "", {{"cmd", quarn_protocol::debug_string(cmd)}});
  // A window is moved between the workspaces of its own display, which need
  // not be the command's; a move with nothing to move is refused, not done.
  if (const auto* move = std::get_if<LayoutCommand::MoveWindowToWorkspace>(&cmd.value)) {
    std::expected<SpaceId, std::string> home = layout_engine.window_move_space(space, window_store, *move);
    if (!home) return std::unexpected(ReactorError::failed(std::move(home.error())));
    if (!is_space_activated(*home))
      return std::unexpected(ReactorError::failed(fmt::format(fmt::runtime(kMoveOnUnmanagedSpace), space_text(*home))));
    space = *home;
  }

  const bool workspace_command = is_workspace_command(cmd);
  const bool view_change = is_view_change(cmd);
  const bool move_without_follow =
      std::holds_alternative<LayoutCommand::MoveWindowToWorkspace>(cmd.value) && !follows(cmd);

  // Floating windows keep where they were before the layout changes under them.
  if (space) {
    const bool floating_stack_change =
        is_stack_change(cmd) && layout_engine.active_layout_mode_at(*space) == quarn_protocol::LayoutMode::floating;
    if (floating_stack_change || (workspace_command && !move_without_follow)) save_floating_positions(*space);
  }

  auto& sw = workspace_switch;
  if (view_change) {
    mark_user_switch(sw);
  } else {
    sw.workspace_switched = false;
    sw.workspace_switch_automatic.reset();
  }

  layout::EventResponse response;
  if (workspace_command) {
    if (space) response = layout_engine.handle_virtual_workspace_command(*space, window_store, cmd);
    if (!response.needs_layout) return EventOutcome{};
  } else {
    if (!context.screen_spaces) {
      velmora::log::warn(kLogTarget, kNoActiveSpaces);
      return EventOutcome{};
    }
    std::vector<SpaceId> visible;
    layout::SpaceCenters centers;
    for (const auto& [s, centre] : *context.screen_spaces) {
      visible.push_back(s);
      centers.emplace(s, centre);
    }
    const std::optional<WindowId> focused = layout_engine.focused_window;
    const std::optional<SpaceId> was = focused ? recorded_window_space(*focused) : std::nullopt;
    response = layout_engine.handle_command(space, visible, window_store, centers, cmd);
    // The focused window moved onto another display takes the current space
    // along, as a focus moved there does: quarn-cli's queries speak of that
    // display now, and the display it left, maybe empty, keeps no claim on
    // the focus for its desktop.
    if (std::holds_alternative<LayoutCommand::MoveNode>(cmd.value) && focused)
      if (const std::optional<SpaceId> now = recorded_window_space(*focused);
          now && now != was && is_space_activated(*now))
        for (const ScreenInfo& screen : space_state.screens)
          if (screen.space == now) {
            make_screen_current(screen, *now);
            break;
          }
  }

  EventOutcome out;
  // One pass after every layout command, whatever the response says: some
  // commands move windows and answer an empty response.
  out.request_layout(1, view_change ? space : std::nullopt);
  out.layout_modes_resync_requested = true;
  if (holds_any<LayoutCommand::Ascend, LayoutCommand::Descend>(cmd))
    out.selection_changed_requested = response.needs_layout;
  if (std::holds_alternative<LayoutCommand::MoveNode>(cmd.value) && context.warp_window)
    out.warp_window = context.warp_window;
  else if (config.settings.mouse_follows_focus)
    out.warp_window = response.focus_window;
  out.raise_requests.emplace_back(std::move(response), workspace_command ? space : std::nullopt);
  return out;
}

// ---- metrics and reactor commands ----

HandlerResult Reactor::handle_metrics_command(const quarn_protocol::MetricsCommand&) {
  quarn_wm::log::show_timing();
  return EventOutcome{};
}

HandlerResult Reactor::handle_debug_command() {
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space) layout_engine.debug_tree_desc(*screen.space, "", true);
  return EventOutcome{};
}

HandlerResult Reactor::handle_save_layout(const std::filesystem::path& path, std::optional<SpaceId> space) {
  if (velmora::Status saved = layout_engine.save_current_layout(path, window_store, space); !saved)
    return std::unexpected(ReactorError::failed(saved.error()));
  velmora::log::info(kLogTarget, kSavedLayout, {{"path", path.string()}});
  EventOutcome out;
  out.printed_lines.push_back(fmt::format(fmt::runtime(kSavedLayoutLine), path.string()));
  return out;
}

HandlerResult Reactor::handle_save_and_exit(std::optional<SpaceId> space) {
  velmora::Result<std::filesystem::path> path = config::restore_file();
  HandlerResult saved = path ? handle_save_layout(*path, space)
                             : HandlerResult(std::unexpected(ReactorError::failed(path.error())));
  if (!saved) {
    const std::string error = saved.error().display_text();
    velmora::log::error(kLogTarget, fmt::format(fmt::runtime(kMasterSaveFailed), error));
    EventOutcome out;
    out.printed_lines.push_back(fmt::format(fmt::runtime(kMasterSaveFailedLine), error));
    if (command_result) command_result->error = out.printed_lines.back();
    return out;
  }
  // The process ends once the caller has answered and everything is flushed,
  // not from inside the handler.
  exit_request = ExitRequest{0};
  return saved;
}

HandlerResult Reactor::handle_switch_space(quarn_protocol::Direction direction) {
  EventOutcome out;
  out.space_switch = direction;
  return out;
}

HandlerResult Reactor::handle_toggle_space_activated(
    std::optional<std::pair<std::optional<std::string>, SpaceId>> target) {
  if (!target) return EventOutcome{};
  space_activation_policy.toggle_space_activated(config.settings.default_disable, *target);
  EventOutcome out;
  out.request_layout(1);
  out.refresh_active_spaces_requested = true;
  out.layout_modes_resync_requested = true;
  return out;
}

raise_manager::RaiseRequest Reactor::raise_request_for_window(WindowId window) const {
  raise_manager::RaiseRequest request;
  request.raise_windows = {{window}};
  request.focus_window = std::pair{window, std::optional<Point>{}};
  add_raise_app_handle(request.app_handles, window.pid);
  return request;
}

HandlerResult Reactor::handle_focus_window(WindowId window, std::optional<WindowServerId> wsid,
                                           std::optional<SpaceId> space, bool space_activated) {
  EventOutcome out;
  if (!window_store.contains_window(window)) {
    if (!wsid) return out;
    // Another process's window is never made key on a pid's behalf.
    const std::optional<sys::window_server::WindowServerInfo> info = sys::window_server::get_window(*wsid);
    if (!info || info->pid != window.pid) {
      velmora::log::warn(kLogTarget, kFocusUnknownServerWindow,
                         {{"window_id", quarn_protocol::debug_text(window)}, {"window_server_id", std::to_string(wsid->value)}});
      return out;
    }
    out.key_window_requests.emplace_back(window.pid, *wsid);
    return out;
  }
  if (!space) {
    velmora::log::warn(kLogTarget, kFocusSpaceUnknown, {{"window_id", quarn_protocol::debug_text(window)}});
    return out;
  }
  if (!space_activated) {
    velmora::log::warn(kLogTarget, kFocusSpaceInactive,
                       {{"window_id", quarn_protocol::debug_text(window)}, {"space", space_text(space)}});
    return out;
  }
  out.layout_events.push_back(layout::LayoutEvent{layout::LayoutEvent::WindowFocused{*space, window}});
  out.raise_manager_events.emplace_back(raise_request_for_window(window));
  return out;
}

HandlerResult Reactor::forward_mission_control_command(quarn_protocol::WmCmd command) {
  EventOutcome out;
  out.wm_commands.push_back(std::move(command));
  return out;
}

HandlerResult Reactor::handle_close_window(std::optional<WindowServerId> wsid) {
  EventOutcome out;
  out.close_request.emplace(wsid);
  return out;
}

// ---- configuration ----

HandlerResult Reactor::handle_config_updated(config::Config new_config) {
  const config::DragDropSettings& before = config.settings.drag_drop;
  const config::DragDropSettings& after = new_config.settings.drag_drop;
  EventOutcome out;
  if (!(before == after)) {
    HandlerResult cancelled = cancel_window_drag();
    if (!cancelled) return cancelled;
    out = std::move(*cancelled);
  }
  // Gaps and the layout systems' tuning are read by the layout pass: a change
  // of them retiles the windows shown now, not only the next ones to move.
  const bool layout_changed = !(config.settings.layout == new_config.settings.layout) ||
                              !(config.virtual_workspaces == new_config.virtual_workspaces);
  config = std::move(new_config);
  // A master and stack layout whose ratio or count a command adjusted is
  // rebuilt to the configured ones even by an update that leaves the layout
  // settings as they were: its windows are laid out again too.
  const bool rebuilt = layout_engine.set_layout_settings(config.settings.layout);
  // The workspace settings give every workspace the layout its rules or the
  // default mode name: only a change of them does so, and lays out again
  // below. Another setting changed keeps the layout a workspace was given,
  // which the windows on screen show.
  if (layout_changed) layout_engine.update_virtual_workspace_settings(window_store, config.virtual_workspaces);

  const config::DragDropSettings& drag = config.settings.drag_drop;
  drag_actor.set_settings(drag.drop_zone_fraction, configured_drop_action(drag));
  if (!drag.enabled) end_drag_session();
  drop_preview_enabled = drag.enabled && drag.preview;
  if (!drop_preview_enabled && drop_preview) (void)drop_preview->hide();
  update_drag_preview();

  if (layout_changed || rebuilt) out.request_layout(1);
  if (layout_changed) out.layout_modes_resync_requested = true;
  out.config_update = config;
  return out;
}

}  // namespace quarn_wm::actor::reactor
