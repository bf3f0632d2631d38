// From a layout file's text to a detached engine: the checks of what the
// file holds, then the state the file does not carry, rebuilt.
#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "layout_engine/persistence/layout_checks.hpp"
#include "layout_engine/persistence/layout_file.hpp"

namespace quarn_wm::layout::persistence {
namespace {

using WindowList = std::set<WindowId, WindowIdLess>;
using Place = std::pair<SpaceId, VirtualWorkspaceId>;

std::optional<std::string> check_read_state(const LayoutEngine& engine) {
  if (auto p = engine.validate_workspace_topology()) return fmt::format(kTopologyPrefix, *p);
  if (auto p = engine.validate_workspace_layouts()) return fmt::format(kLayoutsPrefix, *p);
  if (auto p = engine.validate_floating_positions()) return fmt::format(kFloatingPrefix, *p);
  if (auto p = engine.validate_persisted_sizes()) return p;
  if (auto p = check_layout_state(engine.virtual_workspace_manager)) return fmt::format(kTreesPrefix, *p);
  return std::nullopt;
}

// A floating window keeps the frames of its first place only and leaves the
// tiling layouts; one without frames is tiled again. Frames of windows that
// do not float are dropped.
void reconcile_floating_state(LayoutEngine& engine) {
  auto& positions = engine.floating_positions.positions;
  for (WindowId window : engine.floating.floating_window_list()) {
    std::set<Place> places;
    for (const auto& [key, frame] : positions)
      if (key.window == window) places.emplace(key.space, key.workspace);
    if (places.empty()) {
      engine.floating.remove_floating(window);
      continue;
    }
    const Place first = *places.begin();
    std::erase_if(positions, [&](const auto& entry) {
      return entry.first.window == window && Place{entry.first.space, entry.first.workspace} != first;
    });
    engine.remove_window_from_all_systems(window);
  }
  std::erase_if(positions, [&](const auto& entry) { return !engine.floating.is_floating(entry.first.window); });
  if (engine.floating.last_floating_focus && !engine.floating.is_floating(*engine.floating.last_floating_focus))
    engine.floating.last_floating_focus.reset();
}

void reconcile_last_focused(LayoutEngine& engine) {
  auto& store = engine.virtual_workspace_manager;
  for (VirtualWorkspaceId id : store.workspaces.handles()) {
    model::VirtualWorkspace& ws = *store.workspace(id);
    if (!ws.last_focused) continue;
    const WindowId window = *ws.last_focused;
    bool keep = engine.restore_state.persisted_windows.contains(window);
    if (keep) {
      const std::vector<WindowPlace> places = engine.window_placements(window);
      keep = std::find(places.begin(), places.end(), WindowPlace{ws.space, id}) != places.end();
    }
    if (!keep) ws.last_focused.reset();
  }
}

// Windows the state names without a saved identity cannot be found again.
void drop_unidentified_windows(LayoutEngine& engine) {
  WindowList named;
  for (const auto& [space, workspace, layout] : engine.workspace_layout_refs()) {
    auto windows = engine.workspace_tree(workspace).all_windows_in_layout(layout);
    if (windows) named.insert(windows->begin(), windows->end());
  }
  named.insert(engine.floating.floating_windows.begin(), engine.floating.floating_windows.end());
  for (const auto& [key, frame] : engine.floating_positions.positions) named.insert(key.window);
  std::vector<WindowId> unknown;
  for (const WindowId& w : named)
    if (!engine.restore_state.persisted_windows.contains(w)) unknown.push_back(w);
  if (!unknown.empty()) engine.forget_windows(unknown);
}

}  // namespace

velmora::Result<std::pair<LayoutEngine, std::uint32_t>> read_layout_text(std::string_view text) {
  velmora::Result<PersistedLayout> read = read_persisted_layout(text);
  if (!read) return std::unexpected(std::move(read.error()));
  PersistedLayout& file = *read;

  std::pair<LayoutEngine, std::uint32_t> out;
  LayoutEngine& engine = out.first;
  out.second = file.schema_version;
  engine.workspace_layouts = std::move(file.workspace_layouts);
  engine.floating.floating_windows = std::move(file.floating.floating_windows);
  engine.floating.last_floating_focus = file.floating.last_floating_focus;
  engine.floating_positions = std::move(file.floating_positions);
  engine.virtual_workspace_manager = std::move(file.virtual_workspace_manager);
  engine.space_display_map = std::move(file.space_display_map);
  engine.display_last_space = std::move(file.display_last_space);
  engine.restore_state.persisted_windows = std::move(file.persisted_windows);
  if (file.saved_active_space) engine.restore_state.saved_active_space = SpaceId{*file.saved_active_space};

  if (std::optional<std::string> problem = check_read_state(engine)) return velmora::fail(std::move(*problem));

  reconcile_floating_state(engine);
  reconcile_last_focused(engine);
  drop_unidentified_windows(engine);
  for (const auto& [window, fingerprint] : engine.restore_state.persisted_windows)
    if (!engine.window_placements(window).empty()) engine.restore_state.pending_restore_windows.insert(window);
  return out;
}

}  // namespace quarn_wm::layout::persistence
