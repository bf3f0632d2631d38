#include "layout_engine/engine_state.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "model/layout_system_factory.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

constexpr const char* kUsingLayout = "Using layout {} for workspace {} on space {}";
constexpr const char* kNoLayoutMade = "Could not make a layout for workspace {} on space {}: {}";
constexpr const char* kInvalidWorkspace = "invalid workspace handle {}";

std::int32_t whole_points(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(r);
}

// Adds to `to` the windows of `from` that `keep` keeps and `to` lacks, in
// the order of `from`, after the selection of `to`, which stays where it was.
void carry_windows(LayoutSystemKind& system, LayoutId from, LayoutId to, const std::function<bool(WindowId)>& keep) {
  const std::optional<WindowId> selected = system.selected_window(to).value_or(std::nullopt);
  bool added = false;
  for (WindowId w : system.all_windows_in_layout(from).value_or(std::vector<WindowId>{}))
    if (keep(w) && !system.contains_window(to, w).value_or(true))
      added |= system.add_window_after_selection(to, w).has_value();
  if (added && selected) (void)system.select_window(to, *selected);
}

}  // namespace

Size Size::from_points(double width, double height) { return {whole_points(width), whole_points(height)}; }

std::optional<LayoutId> WorkspaceLayouts::active(SpaceId space, VirtualWorkspaceId workspace) const {
  auto it = layouts.find({space, workspace});
  if (it == layouts.end()) return std::nullopt;
  auto layout = it->second.configurations.find(it->second.active_size);
  if (layout == it->second.configurations.end()) return std::nullopt;
  return layout->second;
}

SpaceLayoutInfo* WorkspaceLayouts::info(SpaceId space, VirtualWorkspaceId workspace) {
  auto it = layouts.find({space, workspace});
  return it == layouts.end() ? nullptr : &it->second;
}

void WorkspaceLayouts::ensure_active_layout(SpaceId space, VirtualWorkspaceId workspace, LayoutSystemKind& system,
                                            velmora::platform::Size display_size,
                                            const std::function<bool(WindowId)>& carried) {
  const Size size = Size::from_points(display_size.width, display_size.height);
  std::optional<LayoutId> previous;
  auto [it, inserted] = layouts.try_emplace({space, workspace}, SpaceLayoutInfo{{}, size, std::nullopt});
  SpaceLayoutInfo& info = it->second;
  if (!inserted) {
    if (auto old = info.configurations.find(info.active_size); old != info.configurations.end())
      previous = old->second;
    info.active_size = size;
  }

  LayoutId layout;
  if (auto existing = info.configurations.find(size); existing != info.configurations.end()) {
    layout = existing->second;
    info.last_saved = layout;
    // Windows that came to the workspace while it was shown at other sizes
    // are in none of this size's layout, which would leave them untiled.
    if (previous && *previous != layout && carried) carry_windows(system, *previous, layout, carried);
  } else {
    velmora::Result<LayoutId> made = previous          ? system.clone_layout(*previous)
                                     : info.last_saved ? system.clone_layout(*info.last_saved)
                                                       : system.create_layout();
    if (!made) {
      // A kind that cannot make layouts leaves the size without one; the
      // queries then answer as for a workspace never shown.
      velmora::log::error(kEngineLogTarget,
                          fmt::format(kNoLayoutMade, model::debug_text(workspace), space.debug_text(), made.error()));
      return;
    }
    layout = *made;
    info.configurations.emplace(size, layout);
  }
  velmora::log::debug(kEngineLogTarget,
                      fmt::format(kUsingLayout, debug_text(layout), model::debug_text(workspace), space.debug_text()));
}

LayoutEngine::LayoutEngine(const config::VirtualWorkspaceSettings& settings, const LayoutSettings& layout,
                           std::optional<EventSender> sender)
    : virtual_workspace_manager(model::WorkspaceStore::new_with_config(settings, layout)),
      layout_settings(layout),
      app_rules(settings.app_rules),
      event_sender(std::move(sender)) {}

bool LayoutEngine::set_layout_settings(const LayoutSettings& settings) {
  layout_settings = settings;
  bool rebuilt = false;
  auto& store = virtual_workspace_manager;
  for (VirtualWorkspaceId id : store.workspaces.handles()) {
    model::VirtualWorkspace& ws = *store.workspace(id);
    std::optional<std::string_view> display;
    if (auto it = space_display_map.find(ws.space); it != space_display_map.end() && it->second)
      display = *it->second;
    rebuilt |= model::apply_layout_settings(ws.layout_system, ws.layout_mode, layout_settings, display);
  }
  return rebuilt;
}

std::optional<VirtualWorkspaceId> LayoutEngine::active_workspace(SpaceId space) const {
  return virtual_workspace_manager.active_workspace(space);
}

model::VirtualWorkspace& LayoutEngine::workspace(VirtualWorkspaceId id) {
  model::VirtualWorkspace* ws = virtual_workspace_manager.workspace(id);
  if (!ws) fatal(fmt::format(kInvalidWorkspace, model::debug_text(id)));
  return *ws;
}

const model::VirtualWorkspace& LayoutEngine::workspace(VirtualWorkspaceId id) const {
  return const_cast<LayoutEngine*>(this)->workspace(id);
}

LayoutSystemKind& LayoutEngine::workspace_tree(VirtualWorkspaceId id) { return workspace(id).layout_system; }

const LayoutSystemKind& LayoutEngine::workspace_tree(VirtualWorkspaceId id) const {
  return workspace(id).layout_system;
}

}  // namespace quarn_wm::layout
