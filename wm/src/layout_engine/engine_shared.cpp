// Operations that events, commands, workspace switching and the layout file
// all use: the workspace/windows events of a space, window constraints,
// per-display column widths, and the bookkeeping of where a window has a
// place and how every trace of it is forgotten.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "layout_engine/engine_state.hpp"
#include "quarn_protocol/events.hpp"

namespace quarn_wm::layout {
namespace {

constexpr const char* kUnnamedWorkspace = "Workspace {}";

SizeWH size_or_none(const std::optional<velmora::platform::Size>& s) {
  return s ? SizeWH{s->width, s->height} : SizeWH{};
}

quarn_protocol::WorkspaceId wire_id(VirtualWorkspaceId id) { return {id.idx, id.version}; }

}  // namespace

std::string unnamed_workspace_name(VirtualWorkspaceId id) {
  return fmt::format(fmt::runtime(kUnnamedWorkspace), model::display_text(id));
}

void WorkspaceLayouts::set_last_saved(SpaceId space, VirtualWorkspaceId workspace, LayoutId layout) {
  if (SpaceLayoutInfo* entry = info(space, workspace)) entry->last_saved = layout;
}

// ---- events of a space ----------------------------------------------------------

void LayoutEngine::publish_workspace_changed(SpaceId space) {
  if (!event_sender || !*event_sender) return;
  const std::optional<VirtualWorkspaceId> ws = virtual_workspace_manager.active_workspace(space);
  if (!ws) return;
  const model::VirtualWorkspace* record = virtual_workspace_manager.workspace(*ws);
  quarn_protocol::QuarnEvent::WorkspaceChanged event;
  event.space_id = {space.value};
  event.workspace_id = wire_id(*ws);
  event.workspace_name = record ? record->name : unnamed_workspace_name(*ws);
  if (auto it = space_display_map.find(space); it != space_display_map.end()) event.display_uuid = it->second;
  (*event_sender)(quarn_protocol::QuarnEvent{std::move(event)});
}

void LayoutEngine::publish_windows_changed(const WindowStore& windows, SpaceId space) {
  if (!event_sender || !*event_sender) return;
  const std::optional<VirtualWorkspaceId> ws = virtual_workspace_manager.active_workspace(space);
  if (!ws) return;
  const model::VirtualWorkspace* record = virtual_workspace_manager.workspace(*ws);
  quarn_protocol::QuarnEvent::WindowsChanged event;
  event.workspace_id = wire_id(*ws);
  event.workspace_name = record ? record->name : unnamed_workspace_name(*ws);
  for (WindowId w : virtual_workspace_manager.windows_in_active_workspace(windows, space))
    event.windows.push_back(quarn_protocol::debug_text(w));
  event.space_id = {space.value};
  if (auto it = space_display_map.find(space); it != space_display_map.end()) event.display_uuid = it->second;
  (*event_sender)(quarn_protocol::QuarnEvent{std::move(event)});
}

// ---- constraints and column widths ----------------------------------------------

void LayoutEngine::refresh_window_constraints(const WindowStore& windows, WindowId window) {
  auto record = windows.windows.find(window);
  if (record == windows.windows.end() || !record->second.info) return;
  const model::RecordedWindowInfo& recorded = *record->second.info;
  // The width follows the frame as it is; the rest is cleaned as for an
  // observed window.
  if (auto it = window_constraints.find(window); it != window_constraints.end()) {
    it->second.current_size.width = recorded.frame.width;
    return;
  }
  WindowLayoutConstraints c;
  c.current_size = {recorded.frame.width, recorded.frame.height};
  c.min_size = size_or_none(recorded.info.min_size);
  c.max_size = size_or_none(recorded.info.max_size);
  c.is_resizable = recorded.info.is_resizable;
  c = c.sanitized();
  c.current_size.width = recorded.frame.width;
  window_constraints[window] = c;
}

ColumnWidths LayoutEngine::apply_display_column_widths(SpaceId space) {
  std::optional<std::string_view> display;
  if (auto it = space_display_map.find(space); it != space_display_map.end() && it->second) display = *it->second;
  const ScrollingWidths widths = layout_settings.scrolling.widths_for_display(display);
  virtual_workspace_manager.for_each_space_workspace(space, [&](VirtualWorkspaceId id) {
    model::VirtualWorkspace* ws = virtual_workspace_manager.workspaces.get(id);
    if (!ws) return;
    auto* scrolling = ws->layout_system.get<ScrollingLayoutSystem>();
    if (!scrolling) return;
    ScrollingLayoutSettings s = scrolling->settings;
    s.column_width_ratio = widths.column_width_ratio;
    s.min_column_width_ratio = widths.min_column_width_ratio;
    s.max_column_width_ratio = widths.max_column_width_ratio;
    scrolling->update_settings(std::move(s));
  });
  return {widths.column_width_ratio, widths.min_column_width_ratio, widths.max_column_width_ratio};
}

// ---- places and forgetting --------------------------------------------------------

std::set<SpaceId> LayoutEngine::saved_spaces() const {
  std::set<SpaceId> spaces;
  for (const auto& [key, info] : workspace_layouts.layouts) spaces.insert(key.first);
  return spaces;
}

std::vector<WorkspaceLayoutRef> LayoutEngine::workspace_layout_refs() const {
  std::set<WorkspaceLayoutRef> refs;
  for (const auto& [key, info] : workspace_layouts.layouts) {
    for (const auto& [size, layout] : info.configurations) refs.insert({key.first, key.second, layout});
    if (info.last_saved) refs.insert({key.first, key.second, *info.last_saved});
  }
  return {refs.begin(), refs.end()};
}

std::vector<WindowPlace> LayoutEngine::window_placements(WindowId window) const {
  std::vector<WindowPlace> places;
  auto known = [&](SpaceId space, VirtualWorkspaceId ws) {
    return std::find(places.begin(), places.end(), WindowPlace{space, ws}) != places.end();
  };
  for (const auto& [space, ws, layout] : workspace_layout_refs())
    if (!known(space, ws) && workspace_tree(ws).contains_window(layout, window).value_or(false))
      places.emplace_back(space, ws);
  for (SpaceId space : saved_spaces())
    for (const auto& [key, info] : workspace_layouts.layouts) {
      if (key.first != space || !info.configurations.contains(info.active_size)) continue;
      if (!known(space, key.second) &&
          floating_positions.positions.contains(model::FloatingPositionKey{space, key.second, window}))
        places.emplace_back(space, key.second);
    }
  return places;
}

std::size_t LayoutEngine::forget_windows(const std::vector<WindowId>& windows) {
  auto& store = virtual_workspace_manager;
  for (WindowId window : windows) {
    remove_window_from_all_systems(window);
    floating_positions.remove_window(window);
    floating.remove_floating(window);
    for (VirtualWorkspaceId id : store.workspaces.handles())
      if (model::VirtualWorkspace* ws = store.workspaces.get(id); ws->last_focused == window) ws->last_focused.reset();
    window_constraints.erase(window);
    if (focused_window == window) focused_window.reset();
    restore_state.pending_restore_windows.erase(window);
    restore_state.persisted_windows.erase(window);
  }
  return windows.size();
}

void LayoutEngine::forget_persisted_window(WindowId window) {
  restore_state.persisted_windows.erase(window);
  restore_state.pending_restore_windows.erase(window);
}

std::vector<WindowId> LayoutEngine::pending_identities_for_app(std::int32_t pid,
                                                               const std::optional<std::string>& bundle_id,
                                                               const std::vector<SpaceId>& spaces) const {
  std::vector<WindowId> found;
  for (WindowId window : restore_state.pending_restore_windows) {
    bool ours = window.pid == pid;
    if (!ours && bundle_id) {
      auto fp = restore_state.persisted_windows.find(window);
      ours = fp != restore_state.persisted_windows.end() && fp->second.app_id == *bundle_id;
    }
    if (!ours) continue;
    for (const auto& [space, ws] : window_placements(window))
      if (std::find(spaces.begin(), spaces.end(), space) != spaces.end()) {
        found.push_back(window);
        break;
      }
  }
  return found;
}

}  // namespace quarn_wm::layout
