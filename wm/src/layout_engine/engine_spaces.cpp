// What the engine does when macOS renumbers a space, when a space shows up
// on a display, when displays go away, when a window moves to another space
// and when a window comes back under a new identity.
#include <algorithm>
#include <set>
#include <vector>

#include "layout_engine/engine_state.hpp"

namespace quarn_wm::layout {

void LayoutEngine::remap_space(WindowStore& windows, SpaceId old_space, SpaceId new_space) {
  if (old_space == new_space) return;

  auto& layouts = workspace_layouts.layouts;
  const bool old_has_layouts = std::any_of(layouts.begin(), layouts.end(),
                                           [&](const auto& e) { return e.first.first == old_space; });
  if (old_has_layouts) {
    std::erase_if(layouts, [&](const auto& e) { return e.first.first == new_space; });
    std::vector<std::pair<WorkspaceKey, SpaceLayoutInfo>> moved;
    for (auto it = layouts.begin(); it != layouts.end();) {
      if (it->first.first == old_space) {
        moved.emplace_back(WorkspaceKey{new_space, it->first.second}, std::move(it->second));
        it = layouts.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [key, info] : moved) layouts.insert_or_assign(key, std::move(info));
  }

  auto& active = floating.active_floating_windows;
  if (auto old_sets = active.find(old_space); old_sets != active.end()) {
    auto merged = std::move(old_sets->second);
    active.erase(old_sets);
    if (auto new_sets = active.find(new_space); new_sets != active.end())
      for (auto& [pid, set] : new_sets->second) merged[pid].insert(set.begin(), set.end());
    std::erase_if(merged, [](const auto& e) { return e.second.empty(); });
    if (merged.empty())
      active.erase(new_space);
    else
      active.insert_or_assign(new_space, std::move(merged));
  }

  floating_positions.remap_space(old_space, new_space);
  virtual_workspace_manager.remap_space(windows, old_space, new_space);
  // The workspaces the new space had are gone when the old space's took
  // their place, even when those were never shown: their layouts go with
  // them, and the arrivals get layouts when they have none.
  if (virtual_workspace_manager.workspaces_by_space.contains(new_space)) {
    std::erase_if(layouts, [&](const auto& e) {
      if (e.first.first != new_space) return false;
      const model::VirtualWorkspace* ws = virtual_workspace_manager.workspace(e.first.second);
      return !ws || ws->space != new_space;
    });
    ensure_space_workspaces(new_space);
  }

  if (auto it = space_display_map.find(old_space); it != space_display_map.end()) {
    std::optional<std::string> display = std::move(it->second);
    space_display_map.erase(it);
    space_display_map.insert_or_assign(new_space, std::move(display));
  }
  for (auto& [display, space] : display_last_space)
    if (space == old_space) space = new_space;
}

void LayoutEngine::update_space_display(SpaceId space, std::optional<std::string> display) {
  if (!display) {
    space_display_map.erase(space);
  } else {
    space_display_map.insert_or_assign(space, *display);
    display_last_space.insert_or_assign(*display, space);
  }
  apply_display_column_widths(space);
}

void LayoutEngine::prune_display_state(const std::vector<std::string>& displays) {
  const std::set<std::string_view> present(displays.begin(), displays.end());
  std::erase_if(display_last_space, [&](const auto& e) { return !present.contains(e.first); });
  std::erase_if(space_display_map, [&](const auto& e) { return !e.second || !present.contains(*e.second); });
  for (SpaceId space : virtual_workspace_manager.initialized_spaces()) apply_display_column_widths(space);
}

void LayoutEngine::prepare_space_layouts(const WindowStore& windows, SpaceId space, velmora::platform::Size size) {
  virtual_workspace_manager.ensure_space_workspaces(space);
  apply_display_column_widths(space);
  for (VirtualWorkspaceId id : virtual_workspace_manager.space_workspaces(space))
    show_workspace_at(windows, space, id, size);
}

void LayoutEngine::show_workspace_at(const WindowStore& windows, SpaceId space, VirtualWorkspaceId workspace,
                                     velmora::platform::Size size) {
  const model::WindowSet* own = windows.workspace_window_set(space, workspace);
  workspace_layouts.ensure_active_layout(space, workspace, workspace_tree(workspace), size, [&](WindowId w) {
    return own && own->contains(w) && !floating.is_floating(w);
  });
}

EventResponse LayoutEngine::move_window_to_space(WindowStore& windows, SpaceId from, SpaceId to, WindowId window,
                                                 velmora::platform::Size size) {
  const EventResponse moved{{window}, window, true, std::nullopt};
  if (from == to) return moved;

  auto& store = virtual_workspace_manager;
  ensure_space_workspaces(from);
  ensure_space_workspaces(to);
  std::optional<VirtualWorkspaceId> source;
  if (auto record = windows.windows.find(window);
      record != windows.windows.end() && record->second.workspace && record->second.workspace->space == from)
    source = record->second.workspace->workspace;
  else
    source = active_workspace(from);
  const std::optional<VirtualWorkspaceId> destination = active_workspace(to);
  if (!source || !destination) return {};

  prepare_space_layouts(windows, to, size);
  if (!transfer_window_to_workspace(windows, from, *source, to, *destination, window)) return {};

  if (active_workspace(from) == source)
    if (model::VirtualWorkspace* ws = store.workspace(*source); ws && ws->space == from) ws->last_focused.reset();
  if (model::VirtualWorkspace* ws = store.workspace(*destination); ws && ws->space == to) ws->last_focused = window;
  focused_window = window;
  publish_windows_changed(windows, from);
  publish_windows_changed(windows, to);
  return moved;
}

void LayoutEngine::transfer_window_identity(WindowId old_window, WindowId new_window) {
  if (old_window == new_window) return;

  // The new id may already sit in a layout (the window was seen under it
  // before the link was made): it must end up only where the old one was.
  remove_window_from_all_systems(new_window);
  auto& store = virtual_workspace_manager;
  for (VirtualWorkspaceId id : store.workspaces.handles())
    (void)store.workspace(id)->layout_system.replace_window(old_window, new_window);
  for (VirtualWorkspaceId id : store.workspaces.handles()) {
    std::optional<WindowId>& last = store.workspace(id)->last_focused;
    if (last == new_window)
      last.reset();
    else if (last == old_window)
      last = new_window;
  }

  floating_positions.transfer_window_identity(old_window, new_window);

  const bool was_floating = floating.floating_windows.erase(old_window) > 0;
  floating.floating_windows.erase(new_window);
  if (was_floating) floating.floating_windows.insert(new_window);

  std::optional<model::FloatingFullscreenKind> fullscreen;
  if (auto it = floating.floating_fullscreen.find(old_window); it != floating.floating_fullscreen.end())
    fullscreen = it->second;
  floating.floating_fullscreen.erase(old_window);
  floating.floating_fullscreen.erase(new_window);
  if (fullscreen) floating.floating_fullscreen.emplace(new_window, *fullscreen);

  std::vector<SpaceId> held;
  for (const auto& [space, by_pid] : floating.active_floating_windows)
    if (auto it = by_pid.find(old_window.pid); it != by_pid.end() && it->second.contains(old_window))
      held.push_back(space);
  floating.remove_active(old_window);
  floating.remove_active(new_window);
  for (SpaceId space : held) floating.add_active(space, new_window.pid, new_window);

  if (floating.last_floating_focus == old_window) floating.last_floating_focus = new_window;

  auto& persisted = restore_state.persisted_windows;
  if (auto it = persisted.find(old_window); it != persisted.end()) {
    WindowFingerprint print = std::move(it->second);
    persisted.erase(it);
    persisted.insert_or_assign(new_window, std::move(print));
  }
  if (restore_state.pending_restore_windows.erase(old_window) > 0)
    restore_state.pending_restore_windows.insert(new_window);

  if (auto it = window_constraints.find(old_window); it != window_constraints.end()) {
    WindowLayoutConstraints constraints = it->second;
    window_constraints.erase(it);
    window_constraints.insert_or_assign(new_window, constraints);
  }

  if (focused_window == old_window) focused_window = new_window;
}

}  // namespace quarn_wm::layout
