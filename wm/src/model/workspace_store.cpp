#include "model/workspace_store.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "model/layout_system_factory.hpp"
#include "velmora/log.hpp"
#include "velmora/span.hpp"

namespace quarn_wm::model {
namespace {

constexpr const char* kUnnamedWorkspace = "Workspace {}";
constexpr const char* kLimitReached = "Maximum workspace limit ({}) reached for space {}";
constexpr const char* kForeignActive = "Attempted to set non-existent or foreign workspace {} as active for {}";
constexpr const char* kForeignAssign = "Attempted to assign window to non-existent/foreign workspace {} for space {}";
constexpr const char* kStaleActive = "Active workspace no longer exists, clearing reference";
constexpr const char* kNoWorkspaces = "No workspaces for space";
constexpr const char* kDefaultNotSet = "Failed to set default workspace as active";

// A trace-level span around an operation, for the timing report.
velmora::log::Span timed(const char* name) {
  return velmora::log::Span::make(velmora::log::Level::Trace, kWorkspaceLogTarget, name);
}

std::vector<CGRect> other_screens(const CGRect& screen, std::span<const CGRect> all) {
  std::vector<CGRect> out;
  for (const CGRect& s : all)
    if (!(s == screen)) out.push_back(s);
  return out;
}

}  // namespace

std::string WorkspaceError::debug_text() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, NoWorkspacesAvailable>) return "NoWorkspacesAvailable";
        if constexpr (std::is_same_v<V, AssignmentFailed>) return "AssignmentFailed";
        if constexpr (std::is_same_v<V, InvalidWorkspaceId>)
          return "InvalidWorkspaceId(" + model::debug_text(v.id) + ")";
        if constexpr (std::is_same_v<V, InvalidWorkspaceIndex>)
          return "InvalidWorkspaceIndex(" + std::to_string(v.index) + ")";
        if constexpr (std::is_same_v<V, InconsistentState>) return "InconsistentState(\"" + v.message + "\")";
      },
      value);
}

WorkspaceStore WorkspaceStore::new_with_config(const VirtualWorkspaceSettings& settings,
                                               const LayoutSettings& layout) {
  WorkspaceStore store;
  store.layout_settings = layout;
  store.workspace_names = settings.workspace_names;
  store.workspace_rules = settings.workspace_rules;
  store.default_workspace_count = settings.default_workspace_count;
  store.workspace_auto_back_and_forth = settings.workspace_auto_back_and_forth;
  store.prevent_wrapping = settings.prevent_wrapping;
  store.auto_assign_windows = settings.auto_assign_windows;
  store.default_layout_mode = layout.mode;
  store.default_workspace_index = std::min(store.row_limit() - 1, settings.default_workspace);
  return store;
}

std::uint64_t WorkspaceStore::row_limit() const {
  return std::min(max_workspaces, std::max<std::uint64_t>(default_workspace_count, 1));
}

LayoutMode WorkspaceStore::mode_for(std::size_t position, std::string_view name) const {
  LayoutMode mode = default_layout_mode;
  for (const WorkspaceLayoutRule& rule : workspace_rules) {
    const auto* i = std::get_if<std::uint64_t>(&rule.workspace.value);
    const auto* n = std::get_if<std::string>(&rule.workspace.value);
    if ((i && *i == position) || (n && *n == name)) mode = rule.layout;
  }
  return mode;
}

layout::LayoutSystemKind WorkspaceStore::create_layout_system(LayoutMode mode) const {
  return model::create_layout_system(mode, layout_settings);
}

VirtualWorkspaceId WorkspaceStore::add_workspace(SpaceId space, std::string name, std::size_t position) {
  const LayoutMode mode = mode_for(position, name);
  return workspaces.insert(VirtualWorkspace{std::move(name), space, std::nullopt, create_layout_system(mode), mode});
}

bool WorkspaceStore::belongs(VirtualWorkspaceId id, SpaceId space) const {
  const VirtualWorkspace* ws = workspaces.get(id);
  return ws && ws->space == space;
}

void WorkspaceStore::update_settings(const VirtualWorkspaceSettings& settings, const LayoutSettings& layout) {
  if (max_workspaces == 0) max_workspaces = kMaxWorkspaces;
  workspace_rules = settings.workspace_rules;
  default_layout_mode = layout.mode;
  layout_settings = layout;
  default_workspace_count = settings.default_workspace_count;
  workspace_names = settings.workspace_names;
  workspace_auto_back_and_forth = settings.workspace_auto_back_and_forth;
  prevent_wrapping = settings.prevent_wrapping;
  auto_assign_windows = settings.auto_assign_windows;
  const std::uint64_t limit = row_limit();
  default_workspace_index = std::min(limit - 1, settings.default_workspace);

  for (auto& [space, list] : workspaces_by_space) {
    std::sort(list.begin(), list.end());
    for (std::size_t p = 0; p < list.size() && p < workspace_names.size(); ++p)
      if (VirtualWorkspace* ws = workspaces.get(list[p])) ws->name = workspace_names[p];
    while (list.size() < limit) {
      const std::size_t p = list.size();
      std::string name =
          p < workspace_names.size() ? workspace_names[p] : fmt::format(kUnnamedWorkspace, workspace_counter++);
      list.push_back(add_workspace(space, std::move(name), p));
    }
  }
}

void WorkspaceStore::ensure_space_workspaces(SpaceId space) {
  if (workspaces_by_space.contains(space)) return;
  const std::uint64_t count = row_limit();
  std::vector<VirtualWorkspaceId> list;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = i < workspace_names.size() ? workspace_names[i] : fmt::format(kUnnamedWorkspace, i + 1);
    list.push_back(add_workspace(space, std::move(name), i));
  }
  const VirtualWorkspaceId current = list[std::min<std::uint64_t>(default_workspace_index, count - 1)];
  workspaces_by_space[space] = std::move(list);
  active_workspace_per_space.insert_or_assign(space, ActiveWorkspace{std::nullopt, current});
}

velmora::Result<VirtualWorkspaceId> WorkspaceStore::create_workspace(SpaceId space, std::optional<std::string> name) {
  ensure_space_workspaces(space);
  std::vector<VirtualWorkspaceId>& list = workspaces_by_space[space];
  if (list.size() >= max_workspaces) return velmora::fail(fmt::format(kLimitReached, max_workspaces, space.debug_text()));
  std::string chosen = name ? std::move(*name) : fmt::format(kUnnamedWorkspace, workspace_counter++);
  const VirtualWorkspaceId id = add_workspace(space, std::move(chosen), list.size());
  list.push_back(id);
  return id;
}

std::vector<VirtualWorkspaceId> WorkspaceStore::space_workspaces(SpaceId space) const {
  std::vector<VirtualWorkspaceId> out;
  auto it = workspaces_by_space.find(space);
  if (it == workspaces_by_space.end()) return out;
  for (VirtualWorkspaceId id : it->second)
    if (belongs(id, space)) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

bool WorkspaceStore::has_space_workspaces(SpaceId space) const {
  auto it = workspaces_by_space.find(space);
  return it != workspaces_by_space.end() &&
         std::any_of(it->second.begin(), it->second.end(), [&](VirtualWorkspaceId id) { return belongs(id, space); });
}

std::vector<std::pair<VirtualWorkspaceId, std::string>> WorkspaceStore::list_workspaces(SpaceId space) const {
  std::vector<std::pair<VirtualWorkspaceId, std::string>> out;
  for (VirtualWorkspaceId id : space_workspaces(space)) out.emplace_back(id, workspaces.get(id)->name);
  return out;
}

std::vector<SpaceId> WorkspaceStore::initialized_spaces() const {
  std::vector<SpaceId> out;
  for (const auto& [space, list] : workspaces_by_space) out.push_back(space);
  return out;
}

std::optional<VirtualWorkspaceId> WorkspaceStore::active_workspace(SpaceId space) const {
  auto it = active_workspace_per_space.find(space);
  if (it == active_workspace_per_space.end()) return std::nullopt;
  return it->second.current;
}

std::optional<std::size_t> WorkspaceStore::active_workspace_idx(SpaceId space) const {
  const std::optional<VirtualWorkspaceId> current = active_workspace(space);
  if (!current) return std::nullopt;
  auto it = workspaces_by_space.find(space);
  if (it == workspaces_by_space.end()) return std::nullopt;
  // Its place in space_workspaces' order, without making the list: the
  // number of the space's workspaces that sort before it.
  bool listed = false;
  std::size_t before = 0;
  for (VirtualWorkspaceId id : it->second) {
    if (!belongs(id, space)) continue;
    if (id == *current)
      listed = true;
    else if (id < *current)
      ++before;
  }
  if (!listed) return std::nullopt;
  return before;
}

bool WorkspaceStore::set_active_workspace(SpaceId space, VirtualWorkspaceId id) {
  const auto span = timed("set_active_workspace");
  const auto entered = span.enter();
  if (!belongs(id, space)) {
    velmora::log::error(kWorkspaceLogTarget, fmt::format(kForeignActive, debug_text(id), space.debug_text()));
    return false;
  }
  std::optional<VirtualWorkspaceId> previous;
  if (auto it = active_workspace_per_space.find(space); it != active_workspace_per_space.end())
    previous = it->second.current;
  active_workspace_per_space.insert_or_assign(space, ActiveWorkspace{previous, id});
  return true;
}

velmora::Result<VirtualWorkspaceId> WorkspaceStore::ensure_active_workspace(SpaceId space) {
  ensure_space_workspaces(space);
  if (auto it = active_workspace_per_space.find(space); it != active_workspace_per_space.end()) {
    if (workspaces.contains(it->second.current)) return it->second.current;
    velmora::log::warn(kWorkspaceLogTarget, kStaleActive);
    active_workspace_per_space.erase(it);
  }
  const std::vector<VirtualWorkspaceId> order = space_workspaces(space);
  if (order.empty()) return velmora::fail(kNoWorkspaces);
  if (!set_active_workspace(space, order.front())) return velmora::fail(kDefaultNotSet);
  return order.front();
}

std::optional<VirtualWorkspaceId> WorkspaceStore::adjacent_workspace(const WindowStore& windows, SpaceId space,
                                                                     VirtualWorkspaceId current,
                                                                     std::optional<bool> skip_empty,
                                                                     bool forward) const {
  const std::vector<VirtualWorkspaceId> order = space_workspaces(space);
  auto it = std::find(order.begin(), order.end(), current);
  if (it == order.end()) return std::nullopt;
  const std::size_t n = order.size();
  const std::size_t p = std::size_t(it - order.begin());

  if (!skip_empty.value_or(false)) {
    if (forward) {
      if (p + 1 < n) return order[p + 1];
      return prevent_wrapping ? std::nullopt : std::optional(order.front());
    }
    if (p > 0) return order[p - 1];
    return prevent_wrapping ? std::nullopt : std::optional(order.back());
  }

  std::size_t at = p;
  for (std::size_t step = 0; step < n; ++step) {
    if (forward) {
      if (at + 1 < n)
        ++at;
      else if (prevent_wrapping)
        return std::nullopt;
      else
        at = 0;
    } else {
      if (at > 0)
        --at;
      else if (prevent_wrapping)
        return std::nullopt;
      else
        at = n - 1;
    }
    const VirtualWorkspaceId candidate = order[at];
    if (belongs(candidate, space) && !windows.workspace_windows(space, candidate).empty()) return candidate;
  }
  return std::nullopt;
}

bool WorkspaceStore::assign_window_to_workspace(WindowStore& windows, SpaceId space, WindowId window,
                                                VirtualWorkspaceId id) {
  const auto span = timed("assign_window_to_workspace");
  const auto entered = span.enter();
  if (!belongs(id, space)) {
    velmora::log::error(kWorkspaceLogTarget, fmt::format(kForeignAssign, debug_text(id), space.debug_text()));
    return false;
  }
  std::optional<WindowWorkspaceInfo> before;
  if (auto it = windows.windows.find(window); it != windows.windows.end()) before = it->second.workspace;
  windows.assign_window_to_workspace(window, WindowWorkspaceInfo{id, space});
  if (before && before->workspace != id && before->space == space)
    if (VirtualWorkspace* old = workspaces.get(before->workspace); old && old->last_focused == window)
      old->last_focused.reset();
  return true;
}

std::optional<VirtualWorkspaceId> WorkspaceStore::assign_window_to_workspace_preserving_ordinal(
    WindowStore& windows, SpaceId target, WindowId window) {
  ensure_space_workspaces(target);
  auto it = windows.windows.find(window);
  if (it == windows.windows.end() || !it->second.workspace) return std::nullopt;
  const WindowWorkspaceInfo assigned = *it->second.workspace;
  if (assigned.space == target) return assigned.workspace;
  const std::vector<VirtualWorkspaceId> old_order = space_workspaces(assigned.space);
  auto pos = std::find(old_order.begin(), old_order.end(), assigned.workspace);
  if (pos == old_order.end()) return std::nullopt;
  const std::vector<VirtualWorkspaceId> new_order = space_workspaces(target);
  const std::size_t p = std::size_t(pos - old_order.begin());
  if (p >= new_order.size()) return std::nullopt;
  if (!assign_window_to_workspace(windows, target, window, new_order[p])) return std::nullopt;
  return new_order[p];
}

std::expected<VirtualWorkspaceId, WorkspaceError> WorkspaceStore::auto_assign_window(WindowStore& windows,
                                                                                     WindowId window,
                                                                                     SpaceId space) {
  auto active = ensure_active_workspace(space);
  if (!active) return std::unexpected(WorkspaceError{WorkspaceError::InconsistentState{active.error()}});
  if (!assign_window_to_workspace(windows, space, window, *active))
    return std::unexpected(WorkspaceError{WorkspaceError::AssignmentFailed{}});
  if (auto it = windows.windows.find(window); it != windows.windows.end()) {
    it->second.rule_floating = false;
    if (it->second.rule_floating_state == RuleFloatingState::Floating)
      it->second.rule_floating_state = RuleFloatingState::NotFloating;
  }
  windows.prune_window_record(window);
  return *active;
}

void WorkspaceStore::remove_window(WindowStore& windows, WindowId window) {
  windows.remove_window_assignment(window);
  if (auto it = windows.windows.find(window); it != windows.windows.end()) it->second.rule_floating = false;
  windows.prune_window_record(window);
}

void WorkspaceStore::remove_windows_for_app(WindowStore& windows, std::int32_t pid) {
  std::vector<WindowId> assigned;
  if (auto it = windows.windows_by_pid.find(pid); it != windows.windows_by_pid.end())
    for (WindowId w : it->second)
      if (auto r = windows.windows.find(w); r != windows.windows.end() && r->second.workspace) assigned.push_back(w);
  for (WindowId w : assigned) remove_window(windows, w);
}

void WorkspaceStore::remap_space(WindowStore& windows, SpaceId old_space, SpaceId new_space) {
  if (old_space == new_space || !workspaces_by_space.contains(old_space)) return;

  std::vector<VirtualWorkspaceId> purged;
  if (auto it = workspaces_by_space.find(new_space); it != workspaces_by_space.end()) {
    for (VirtualWorkspaceId id : it->second)
      if (belongs(id, new_space) && workspaces.remove(id)) purged.push_back(id);
    workspaces_by_space.erase(it);
  }
  active_workspace_per_space.erase(new_space);

  if (!purged.empty()) {
    std::vector<WindowId> orphans;
    for (const auto& [w, r] : windows.windows)
      if (r.workspace && std::find(purged.begin(), purged.end(), r.workspace->workspace) != purged.end())
        orphans.push_back(w);
    for (WindowId w : orphans) windows.remove_window_assignment(w);
    for (VirtualWorkspaceId id : purged) windows.forget_native_fullscreen_workspace(id);
  }

  std::vector<VirtualWorkspaceId> moved = std::move(workspaces_by_space[old_space]);
  workspaces_by_space.erase(old_space);
  for (VirtualWorkspaceId id : moved)
    if (VirtualWorkspace* ws = workspaces.get(id)) ws->space = new_space;
  workspaces_by_space[new_space] = std::move(moved);

  if (auto it = active_workspace_per_space.find(old_space); it != active_workspace_per_space.end()) {
    const ActiveWorkspace pair = it->second;
    active_workspace_per_space.erase(it);
    active_workspace_per_space[new_space] = pair;
  }
  windows.remap_space(old_space, new_space);
}

std::vector<WindowId> WorkspaceStore::windows_in_active_workspace(const WindowStore& windows, SpaceId space) const {
  const std::optional<VirtualWorkspaceId> current = active_workspace(space);
  if (!current || !belongs(*current, space)) return {};
  return windows.workspace_windows(space, *current);
}

bool WorkspaceStore::is_window_in_active_workspace(const WindowStore& windows, SpaceId space,
                                                   WindowId window) const {
  auto it = windows.windows.find(window);
  return it == windows.windows.end() || is_window_in_active_workspace(it->second, space);
}

bool WorkspaceStore::is_window_in_active_workspace(const WindowRecord& record, SpaceId space) const {
  if (!record.workspace) return true;
  const std::optional<VirtualWorkspaceId> current = active_workspace(space);
  if (!current) return true;
  const WindowWorkspaceInfo& a = *record.workspace;
  return a.space != space || a.workspace == *current;
}

std::vector<WindowId> WorkspaceStore::windows_in_inactive_workspaces(const WindowStore& windows,
                                                                     SpaceId space) const {
  const std::optional<VirtualWorkspaceId> current = active_workspace(space);
  std::vector<WindowId> out;
  for_each_space_workspace(space, [&](VirtualWorkspaceId id) {
    if (id == current) return;
    auto it = windows.windows_by_workspace.find(WindowWorkspaceInfo{id, space});
    if (it != windows.windows_by_workspace.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  });
  return out;
}

CGRect WorkspaceStore::calculate_hidden_position_multi(const CGRect& screen, const CGRect& window,
                                                       HiddenCorner corner, std::span<const CGRect> all_screens) {
  return HiddenWindowPlacement::calculate(screen, window, corner, other_screens(screen, all_screens));
}

bool WorkspaceStore::is_hidden_position_multi(const CGRect& screen, const CGRect& window,
                                              std::span<const CGRect> all_screens) {
  return HiddenWindowPlacement::is_hidden(screen, window, other_screens(screen, all_screens));
}

WorkspaceStats WorkspaceStore::get_stats(const WindowStore& windows) const {
  WorkspaceStats stats;
  stats.total_workspaces = std::uint32_t(workspaces.size());
  for (const auto& [w, r] : windows.windows)
    if (r.workspace) ++stats.total_windows;
  stats.active_spaces = active_workspace_per_space.size();
  for (VirtualWorkspaceId id : workspaces.handles()) {
    auto it = windows.windows_by_workspace.find(WindowWorkspaceInfo{id, workspaces.get(id)->space});
    stats.workspace_window_counts[id] = it == windows.windows_by_workspace.end() ? 0 : it->second.size();
  }
  return stats;
}

}  // namespace quarn_wm::model
