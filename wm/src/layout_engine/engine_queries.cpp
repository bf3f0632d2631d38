// The engine's read-only questions and the small operations beside them:
// where a window is, whether it floats, the mode and fullscreen state of a
// space's active workspace, drops, and the remembered floating frames.
#include <algorithm>

#include "layout_engine/engine_state.hpp"
#include "layout_engine/floating_check.hpp"

namespace quarn_wm::layout {
namespace {

// The frame size used for a window whose size is not known.
constexpr double kUnknownWindowExtent = 500.0;

}  // namespace

std::optional<SpaceId> LayoutEngine::space_for_window(WindowId window) const {
  std::vector<SpaceId> spaces;
  for (const auto& [key, info] : workspace_layouts.layouts)
    if (spaces.empty() || spaces.back() != key.first) spaces.push_back(key.first);
  for (SpaceId space : spaces) {
    const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
    if (ws)
      if (std::optional<LayoutId> layout = workspace_layouts.active(space, *ws))
        if (workspace_tree(*ws).contains_window(*layout, window).value_or(false)) return space;
    const std::vector<WindowId> active = floating.active_floating_windows_in(space);
    if (std::find(active.begin(), active.end(), window) != active.end()) return space;
  }
  return std::nullopt;
}

bool FloatingCheck::remembers(const FloatingLayoutSystem& layout, WindowId window) {
  return layout.frames.contains(window);
}

bool LayoutEngine::is_window_floating(WindowId window) const {
  return FloatingCheck::floats(floating, window, [&] {
    // Asked for every window of a query: no list of the workspaces is made.
    return virtual_workspace_manager.workspaces.any_of([&](const model::VirtualWorkspace& ws) {
      const auto* f = ws.layout_system.get<FloatingLayoutSystem>();
      return f && FloatingCheck::remembers(*f, window);
    });
  });
}

FloatingCheck::FloatingCheck(const LayoutEngine& engine) : floating_(engine.floating) {
  engine.virtual_workspace_manager.workspaces.for_each_slot(
      [&](std::uint32_t, std::uint32_t, const model::VirtualWorkspace* ws) {
        const auto* f = ws ? ws->layout_system.get<FloatingLayoutSystem>() : nullptr;
        if (f && !f->frames.empty()) layouts_.push_back(f);  // an empty one remembers no window
      });
}

bool FloatingCheck::remembered(WindowId window) const {
  return std::any_of(layouts_.begin(), layouts_.end(),
                     [&](const FloatingLayoutSystem* f) { return remembers(*f, window); });
}

LayoutMode LayoutEngine::active_layout_mode_at(SpaceId space) const {
  const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
  if (!ws) return LayoutMode::traditional;
  return layout_mode_for(workspace_tree(*ws).type());
}

std::optional<bool> LayoutEngine::layout_specific_animate_settings(SpaceId space) const {
  const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
  if (!ws || workspace_tree(*ws).type() != LayoutSystemType::scrolling) return std::nullopt;
  return layout_settings.scrolling.animate;
}

bool LayoutEngine::active_workspace_for_space_has_fullscreen(SpaceId space) const {
  const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
  if (!ws) return false;
  const std::optional<LayoutId> layout = workspace_layouts.active(space, *ws);
  if (!layout) return false;
  return workspace_tree(*ws).has_any_fullscreen_node(*layout).value_or(false);
}

void LayoutEngine::remove_window_from_all_systems(WindowId window) {
  auto& store = virtual_workspace_manager;
  for (VirtualWorkspaceId id : store.workspaces.handles()) (void)store.workspace(id)->layout_system.remove_window(window);
}

bool LayoutEngine::apply_window_drop(const WindowDrop& drop) {
  if (active_layout_mode_at(drop.space) == LayoutMode::floating) return false;
  const std::optional<VirtualWorkspaceId> ws = active_workspace(drop.space);
  if (!ws) return false;
  const std::optional<LayoutId> layout = workspace_layouts.active(drop.space, *ws);
  if (!layout) return false;
  workspace_layouts.info(drop.space, *ws)->last_saved = *layout;
  return workspace_tree(*ws).apply_target_drop(*layout, drop.dragged, drop.target, drop.action).value_or(false);
}

void LayoutEngine::store_floating_position(SpaceId space, VirtualWorkspaceId workspace_id, WindowId window,
                                           const CGRect& frame) {
  LayoutSystemKind& system = workspace_tree(workspace_id);
  if (auto* f = system.get<FloatingLayoutSystem>()) {
    f->store_frame(window, frame);
    return;
  }
  floating_positions.insert(space, workspace_id, window, frame);
}

void LayoutEngine::store_floating_window_positions(SpaceId space,
                                                   const std::vector<std::pair<WindowId, CGRect>>& frames) {
  if (frames.empty()) return;
  const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
  if (!ws) return;
  for (const auto& [window, frame] : frames) store_floating_position(space, *ws, window, frame);
}

void LayoutEngine::remember_floating_frame(std::unordered_map<WindowId, CGRect>& known_frames, SpaceId space,
                                           VirtualWorkspaceId workspace_id, WindowId window,
                                           std::optional<CGRect> frame, bool only_if_absent, const CGRect& screen,
                                           std::span<const CGRect> screens, const WindowStore& windows) {
  std::optional<CGRect> candidate = frame;
  if (!candidate)
    if (auto it = known_frames.find(window); it != known_frames.end()) candidate = it->second;

  CGRect chosen;
  if (candidate && !model::WorkspaceStore::is_hidden_position_multi(screen, *candidate, screens)) {
    chosen = *candidate;
  } else {
    double w = kUnknownWindowExtent, h = kUnknownWindowExtent;
    if (auto it = windows.windows.find(window); it != windows.windows.end() && it->second.info) {
      w = it->second.info->frame.width;
      h = it->second.info->frame.height;
    }
    chosen = {screen.x + screen.width / 2 - w / 2, screen.y + screen.height / 2 - h / 2, w, h};
  }
  known_frames[window] = chosen;
  if (only_if_absent)
    floating_positions.store_if_absent(space, workspace_id, window, chosen);
  else
    floating_positions.insert(space, workspace_id, window, chosen);
}

}  // namespace quarn_wm::layout
