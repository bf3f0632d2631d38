// The automatic workspace switch: an application the user activates whose
// window lives on a hidden workspace of its space brings that workspace up.
#include <algorithm>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kBeforeUserInput =
    "Skipping auto workspace switch for lifecycle-restored activation before user input";

}  // namespace

std::optional<WindowId> Reactor::manageable_window_or_none(std::optional<WindowId> window,
                                                           const model::WindowStore& windows) {
  if (!window) return std::nullopt;
  auto it = windows.windows.find(*window);
  if (it == windows.windows.end() || !it->second.info) return std::nullopt;
  const model::RecordedWindowInfo& recorded = *it->second.info;
  if (recorded.info.is_minimized || !recorded.manageable_override.value_or(recorded.manageable)) return std::nullopt;
  return window;
}

HandlerResult Reactor::auto_switch_workspace_for_activation(Pid pid, std::optional<WindowId> hint) {
  const std::string p = pid_text(pid);
  if (awaiting_user_input) {
    velmora::log::debug(kLogTarget, kBeforeUserInput, {{"pid", p}});
    return EventOutcome{};
  }
  if (workspace_switch.workspace_switch_pending) {
    velmora::log::trace(kLogTarget,
                        "Skipping auto workspace switch for pid " + p + " because a workspace switch is in progress");
    return EventOutcome{};
  }
  if (workspace_switch.workspace_switched && !workspace_switch.workspace_switch_automatic.value_or(false)) {
    velmora::log::debug(kLogTarget,
                        "Skipping auto workspace switch for pid " + p + " because a manual switch is in progress");
    return EventOutcome{};
  }
  if (space_state.command_space && space_state.fullscreen_spaces.contains(*space_state.command_space)) {
    velmora::log::debug(kLogTarget,
                        "Skipping auto workspace switch for pid " + p + " because the active space is fullscreen");
    return EventOutcome{};
  }
  if (std::optional<std::pair<WindowServerId, WindowId>> under = window_under_cursor(); under && under->second.pid == pid) {
    auto it = window_store.windows.find(under->second);
    if (it != window_store.windows.end() && it->second.info && !effectively_manageable(under->second)) {
      velmora::log::debug(kLogTarget,
                          "Skipping auto workspace switch for pid " + p + " because the activated window is not manageable",
                          {{"wsid", std::to_string(under->first.value)}});
      return EventOutcome{};
    }
  }
  auto app = apps.find(pid);
  if (app == apps.end() || !app->second.info.bundle_id) return EventOutcome{};
  const std::string& bundle_id = *app->second.info.bundle_id;
  const auto& blacklist = config.settings.auto_focus_blacklist;
  if (std::find(blacklist.begin(), blacklist.end(), bundle_id) != blacklist.end()) {
    velmora::log::debug(kLogTarget,
                        "App " + bundle_id + " is blacklisted for auto-focus workspace switching, ignoring activation");
    return EventOutcome{};
  }
  velmora::log::debug(kLogTarget,
                      "App activation detected: " + bundle_id + " (pid: " + p + "), checking for workspace switch");
  const std::optional<WindowId> window = manageable_window_or_none(hint, window_store);
  if (!window) return EventOutcome{};
  const std::optional<SpaceId> space = window_space(*window);
  if (!space) return EventOutcome{};
  return switch_to_window_workspace(pid, *window, *space);
}

HandlerResult Reactor::switch_to_window_workspace(Pid pid, WindowId window, SpaceId space) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.workspace || it->second.workspace->space != space)
    return EventOutcome{};
  const model::VirtualWorkspaceId target = it->second.workspace->workspace;
  model::WorkspaceStore& store = layout_engine.virtual_workspace_manager;
  const std::optional<model::VirtualWorkspaceId> active = store.active_workspace(space);
  if (!active || *active == target) return EventOutcome{};
  layout_engine.ensure_space_workspaces(space);
  const auto listed = store.list_workspaces(space);
  auto at = std::find_if(listed.begin(), listed.end(), [&](const auto& w) { return w.first == target; });
  if (at == listed.end()) return EventOutcome{};
  const std::uint64_t index = static_cast<std::uint64_t>(at - listed.begin());
  velmora::log::debug(kLogTarget, "Auto-switching to workspace " + std::to_string(index) +
                                      " for activated app (pid: " + pid_text(pid) + ")");
  store_floating_positions_before_switch(space);
  WorkspaceSwitch& s = workspace_switch;
  s.workspace_switch_counter += 1;
  s.workspace_switch_pending = s.workspace_switch_counter;
  s.workspace_switched = true;
  s.workspace_switch_automatic = true;
  layout::EventResponse response = layout_engine.switch_to_workspace(window_store, space, index, window);
  EventOutcome out;
  out.request_layout(1);
  out.raise_requests.emplace_back(std::move(response), space);
  out.layout_modes_resync_requested = true;
  return out;
}

void Reactor::store_floating_positions_before_switch(SpaceId space) {
  std::vector<std::pair<WindowId, CGRect>> frames;
  for (WindowId window : layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, space)) {
    if (!layout_engine.is_window_floating(window)) continue;
    auto it = window_store.windows.find(window);
    if (it == window_store.windows.end() || !it->second.info) continue;
    frames.emplace_back(window, it->second.info->frame);
  }
  if (!frames.empty()) layout_engine.store_floating_window_positions(space, frames);
}

}  // namespace quarn_wm::actor::reactor
