// Workspace assignment of a list of one application's windows outside
// discovery: after a title change (title rules may move the window), for
// windows queued for reassignment, and for the windows of spaces that have
// just become managed. Each resulting layout event is applied at once.
#include <fmt/format.h>

#include <map>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "model/workspace_assignment.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kAssignFailed = "Failed to assign window {} to workspace: {}";

using layout::LayoutEvent;

}  // namespace

std::optional<layout::AppRuleEffects> Reactor::assign_window_workspace(SpaceId space, WindowId window,
                                                                       const std::optional<AppInfo>& app,
                                                                       bool title_changed, bool& still_placed) {
  still_placed = false;
  auto result = std::expected<model::RuleAssignment, model::WorkspaceError>(
      std::unexpected(model::WorkspaceError{model::WorkspaceError::AssignmentFailed{}}));
  if (window_store.contains_window(window)) {
    const WindowInfo& stored = window_store.windows.at(window).info->info;
    result = model::assign_window_from_rules(
        layout_engine, window_store,
        {window, space, app ? app->bundle_id : std::nullopt, app ? app->localized_name : std::nullopt, stored.title,
         stored.ax_role, stored.ax_subrole, title_changed});
  }
  if (!result) {
    std::string name = result.error().debug_text();
    velmora::log::warn(kWindowDiscoveryTarget,
                       fmt::format(fmt::runtime(kAssignFailed), quarn_protocol::debug_text(window),
                                   name.substr(0, name.find('('))));
    if (auto it = window_store.windows.find(window); it != window_store.windows.end() && it->second.info)
      it->second.info->manageable_override.reset();
    return std::nullopt;
  }
  if (std::holds_alternative<model::Unmanaged>(*result)) {
    auto it = window_store.windows.find(window);
    still_placed = (it != window_store.windows.end() && it->second.workspace && it->second.workspace->space == space) ||
                   layout_engine.is_window_floating(window);
    return std::nullopt;
  }
  return std::get<layout::AppRuleEffects>(*result);
}

void Reactor::assign_windows_to_workspaces(Pid, const std::vector<WindowId>& windows, const AppInfo& info,
                                           bool title_changed) {
  if (windows.empty()) return;
  std::map<SpaceId, std::vector<WindowId>> groups;
  for (WindowId w : windows) {
    auto it = window_store.windows.find(w);
    if (it == window_store.windows.end() || !it->second.info || it->second.info->info.is_minimized) continue;
    if (std::optional<SpaceId> s = window_space(w)) groups[*s].push_back(w);
  }
  const std::optional<AppInfo> app = info;
  for (const auto& [space, members] : groups) {
    if (!activated_spaces.contains(space)) continue;
    std::vector<std::pair<WindowId, layout::AppRuleEffects>> queued;
    for (WindowId w : members) {
      auto it = window_store.windows.find(w);
      if (it == window_store.windows.end() || !it->second.info) continue;
      const bool was_floating = layout_engine.is_window_floating(w);
      const bool was_unmanaged_by_rule = it->second.info->manageable_override == false;
      std::optional<model::WindowWorkspaceInfo> before = it->second.workspace;
      if (before && before->space != space) before.reset();
      bool still_placed = false;
      std::optional<layout::AppRuleEffects> effects = assign_window_workspace(space, w, app, title_changed, still_placed);
      if (!effects) {
        if (still_placed) apply_layout_event(LayoutEvent{LayoutEvent::WindowRemoved{w}});
        continue;
      }
      const bool floating_changes = (!was_floating && effects->floating) ||
                                    (was_floating && effects->was_rule_floating && !effects->floating);
      if (title_changed || !before || before->workspace != effects->workspace_id || was_unmanaged_by_rule ||
          floating_changes)
        queued.emplace_back(w, *effects);
    }
    for (const auto& [w, effects] : queued)
      if (auto observed = window_observed_event(space, w, effects)) apply_layout_event(std::move(*observed));
  }
}

}  // namespace quarn_wm::actor::reactor
