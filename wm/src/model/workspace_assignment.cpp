#include "model/workspace_assignment.hpp"

#include <algorithm>
#include <cctype>

#include "velmora/log.hpp"

namespace quarn_wm::model {

namespace {

constexpr const char* kRuleWorkspaceMissing = "App rule workspace was not found; preserving assignment";
constexpr const char* kAssignFailed = "Failed to apply window workspace assignment";

std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const bool blank = std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c) != 0; });
  return blank ? std::nullopt : text;
}

std::string selector_text(const WorkspaceSelector& selector) {
  if (const auto* index = std::get_if<std::uint64_t>(&selector.value)) return std::to_string(*index);
  return std::get<std::string>(selector.value);
}

std::optional<VirtualWorkspaceId> resolve_selector(const WorkspaceStore& store, SpaceId space,
                                                   const WorkspaceSelector& selector) {
  const auto listed = store.list_workspaces(space);
  if (const auto* index = std::get_if<std::uint64_t>(&selector.value)) {
    if (*index < listed.size()) return listed[*index].first;
    return std::nullopt;
  }
  const std::string& name = std::get<std::string>(selector.value);
  for (const auto& [id, workspace_name] : listed)
    if (workspace_name == name) return id;
  return std::nullopt;
}

}  // namespace

layout::WindowFingerprint window_fingerprint(const RecordedWindowInfo& info,
                                             const std::optional<std::string>& bundle_id) {
  layout::WindowFingerprint fingerprint;
  fingerprint.title = unless_blank(info.info.title);
  fingerprint.app_id = unless_blank(bundle_id);
  if (info.info.sys_id) fingerprint.window_server_id = info.info.sys_id->value;
  fingerprint.width = info.frame.width;
  fingerprint.height = info.frame.height;
  return fingerprint;
}

std::expected<RuleAssignment, WorkspaceError> assign_window_from_rules(layout::LayoutEngine& engine,
                                                                      WindowStore& windows,
                                                                      const RuleAssignmentRequest& request) {
  WorkspaceStore& store = engine.virtual_workspace_manager;
  const WindowId window = request.window;
  const SpaceId space = request.space;
  auto record = [&]() -> WindowRecord* {
    auto it = windows.windows.find(window);
    return it == windows.windows.end() || !it->second.info ? nullptr : &it->second;
  };

  // 1. A place a restored layout kept for the window.
  bool restored = false;
  if (WindowRecord* r = record()) {
    layout::WindowFingerprint fingerprint = window_fingerprint(*r->info, request.bundle_id);
    restored = engine.reconcile_persisted_windows(windows, space, window, fingerprint).second;
    engine.restore_state.persisted_windows.insert_or_assign(window, std::move(fingerprint));
  }

  // 2. The rule.
  std::optional<std::string> title = request.title;
  if (!title)
    if (WindowRecord* r = record()) title = r->info->info.title;
  const config::WindowFacts facts{request.bundle_id, request.app_name, title, request.ax_role, request.ax_subrole};
  std::optional<AppRuleOutcome> rule;
  if (request.title_changed) {
    rule = engine.app_rules.evaluate_for_title_change(facts);
  } else if (const CompiledRule* matched = engine.app_rules.match_window(facts)) {
    rule = matched->effects;
  }
  // A restored place wins over the rule's workspace; so does the setting
  // that keeps app rules from sending windows to workspaces.
  if (rule && (restored || !store.auto_assign_windows)) rule->workspace.reset();

  // 3. The space's workspaces.
  engine.ensure_space_workspaces(space);
  if (!store.has_space_workspaces(space)) return std::unexpected(WorkspaceError{WorkspaceError::NoWorkspacesAvailable{}});

  // 4. Whether the window is managed at all.
  const std::optional<bool> manage = rule ? rule->manage : std::nullopt;
  bool manageable = manage.value_or(true);
  if (WindowRecord* r = record()) {
    r->info->manageable_override = manage;
    manageable = !r->info->info.is_minimized && manage.value_or(r->info->manageable);
  }
  if (!manageable) {
    if (auto it = windows.windows.find(window); it != windows.windows.end()) windows.replace_rule_floating(window, false);
    return Unmanaged{manage != false};
  }

  // 5. The target workspace.
  std::optional<VirtualWorkspaceId> ruled;
  if (rule && rule->workspace) {
    ruled = resolve_selector(store, space, *rule->workspace);
    if (!ruled)
      velmora::log::warn(kWorkspaceLogTarget, kRuleWorkspaceMissing,
                         {{"space", space.debug_text()}, {"selector", selector_text(*rule->workspace)}});
  }
  std::optional<VirtualWorkspaceId> current;
  if (auto it = windows.windows.find(window); it != windows.windows.end() && it->second.workspace &&
                                              it->second.workspace->space == space)
    current = it->second.workspace->workspace;
  VirtualWorkspaceId target;
  if (current) {
    target = request.title_changed && ruled ? *ruled : *current;
  } else if (ruled) {
    target = *ruled;
  } else {
    velmora::Result<VirtualWorkspaceId> active = store.ensure_active_workspace(space);
    if (!active) return std::unexpected(WorkspaceError{WorkspaceError::InconsistentState{active.error()}});
    target = *active;
  }

  // 6. The assignment.
  const bool changed = current != target;
  if (changed && !store.assign_window_to_workspace(windows, space, window, target)) {
    velmora::log::error(kWorkspaceLogTarget, kAssignFailed);
    return std::unexpected(WorkspaceError{WorkspaceError::AssignmentFailed{}});
  }

  // 7. Floating.
  const bool floating = rule && rule->floating;
  const bool was_rule_floating = windows.replace_rule_floating(window, floating);

  // 8. What the rule asks for besides.
  layout::AppRuleEffects effects;
  effects.workspace_id = target;
  effects.floating = floating;
  effects.was_rule_floating = was_rule_floating;
  if (rule) {
    effects.position = rule->position;
    effects.size = rule->size;
    effects.focus = rule->focus && (changed || floating != was_rule_floating);
  }
  return effects;
}

}  // namespace quarn_wm::model
