// Working with the virtual workspaces of a space: switching, moving windows
// between workspaces, changing a workspace's layout mode, new workspace
// settings, and moving a space's active workspace to another display. The
// engine only changes its model and publishes events; the reactor shows and
// parks the windows when the response asks for a layout.
#include <algorithm>
#include <expected>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "layout_engine/engine_state.hpp"
#include "model/layout_system_factory.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

using quarn_protocol::LayoutCommand;

constexpr const char* kCreateFailed = "Failed to create new workspace: {}";
// The relative selectors of MoveWindowToWorkspace.
constexpr std::string_view kNextSelector = "next";
constexpr std::string_view kPrevSelector = "prev";
constexpr const char* kMoveWindowNotFound = "Window not found: {}";
constexpr const char* kMoveWithoutWindow = "No focused window to move";
constexpr const char* kMoveWorkspaceNotFound = "Workspace not found: {}";
// The size a workspace's layout is filed under before it was ever shown.
constexpr velmora::platform::Size kUnshownSize{1000, 1000};

bool assigned_to(const WindowStore& windows, WindowId window, SpaceId space, VirtualWorkspaceId workspace) {
  auto it = windows.windows.find(window);
  return it != windows.windows.end() && it->second.workspace == model::WindowWorkspaceInfo{workspace, space};
}

bool contains(const std::vector<WindowId>& list, WindowId window) {
  return std::find(list.begin(), list.end(), window) != list.end();
}

EventResponse focus_only_response(std::optional<WindowId> focus) { return {{}, focus, true, std::nullopt}; }

void add_to_active_layout(LayoutEngine& e, WindowStore& windows, SpaceId space, VirtualWorkspaceId workspace_id,
                          WindowId window, bool refresh_for_scrolling) {
  const std::optional<LayoutId> layout = e.workspace_layouts.active(space, workspace_id);
  if (!layout) return;
  LayoutSystemKind& system = e.workspace_tree(workspace_id);
  if (refresh_for_scrolling && system.type() == LayoutSystemType::scrolling &&
      e.layout_settings.scrolling.preserve_window_sizes)
    e.refresh_window_constraints(windows, window);
  (void)system.add_window_after_selection(*layout, window);
}

EventResponse set_workspace_layout(LayoutEngine& e, WindowStore& windows, SpaceId space,
                                   std::optional<std::uint64_t> index, LayoutMode mode) {
  auto& store = e.virtual_workspace_manager;
  std::optional<VirtualWorkspaceId> target;
  if (index) {
    e.ensure_space_workspaces(space);
    const std::vector<VirtualWorkspaceId> listed = store.space_workspaces(space);
    if (*index >= listed.size()) return {};
    target = listed[*index];
  } else {
    target = e.active_workspace(space);
  }
  if (!target || !e.set_workspace_layout_mode(windows, space, *target, mode)) return {};
  EventResponse response = focus_only_response(std::nullopt);
  if (e.active_workspace(space) == target) {
    response.raise_windows = store.windows_in_active_workspace(windows, space);
    response.focus_window = e.focused_window;
  }
  e.publish_workspace_changed(space);
  e.publish_windows_changed(windows, space);
  return response;
}

std::optional<WindowId> window_by_index(const LayoutEngine& e, const WindowStore& windows,
                                        std::optional<SpaceId> space, std::uint32_t idx) {
  // Several processes may have a window with this index: the focused
  // application's comes first, then the others by ascending process id
  // (the window store's order).
  std::optional<WindowId> first;
  for (const auto& [window, record] : windows.windows) {
    if (window.idx != idx || !record.workspace || (space && record.workspace->space != *space)) continue;
    if (e.focused_window && window.pid == e.focused_window->pid) return window;
    if (!first) first = window;
  }
  return first;
}

// A window move resolved: the window, the space whose workspaces it moves
// between, the workspace it is on and the one it goes to.
struct WindowMove {
  WindowId window;
  SpaceId home;
  VirtualWorkspaceId from, target;
};

std::string selector_text(const quarn_protocol::WorkspaceSelector& selector) {
  if (const auto* i = std::get_if<std::uint64_t>(&selector.value)) return std::to_string(*i);
  return std::get<std::string>(selector.value);
}

// The window named by its index, on `space` first and else wherever it is
// (the focused window when the command names none), the workspace it is on
// and the target among its own space's workspaces; or why nothing can move.
std::expected<WindowMove, std::string> resolve_window_move(LayoutEngine& e, WindowStore& windows,
                                                           std::optional<SpaceId> space,
                                                           const LayoutCommand::MoveWindowToWorkspace& command) {
  auto& store = e.virtual_workspace_manager;
  std::optional<WindowId> chosen = e.focused_window;
  if (command.window_id) {
    chosen = space ? window_by_index(e, windows, space, *command.window_id) : std::nullopt;
    if (!chosen) chosen = window_by_index(e, windows, std::nullopt, *command.window_id);
  }
  const auto missing = [&] {
    return std::unexpected(command.window_id ? fmt::format(fmt::runtime(kMoveWindowNotFound), *command.window_id)
                                             : std::string(kMoveWithoutWindow));
  };
  if (!chosen) return missing();
  const WindowId window = *chosen;

  auto record = windows.windows.find(window);
  if (record == windows.windows.end() || !record->second.workspace) return missing();
  const SpaceId home = e.space_for_window(window).value_or(record->second.workspace->space);
  e.ensure_space_workspaces(home);
  const std::vector<VirtualWorkspaceId> listed = store.space_workspaces(home);
  if (record->second.workspace->space != home ||
      std::find(listed.begin(), listed.end(), record->second.workspace->workspace) == listed.end())
    return missing();
  const VirtualWorkspaceId from = record->second.workspace->workspace;

  std::optional<VirtualWorkspaceId> target;
  if (const auto* i = std::get_if<std::uint64_t>(&command.workspace.value)) {
    if (*i < listed.size()) target = listed[*i];
  } else {
    const std::string& name = std::get<std::string>(command.workspace.value);
    if (name == kNextSelector || name == kPrevSelector) {
      target = store.adjacent_workspace(windows, home, from, false, name == kNextSelector);
    } else {
      for (VirtualWorkspaceId id : listed)
        if (store.workspace(id)->name == name) {
          target = id;
          break;
        }
    }
  }
  if (!target) return std::unexpected(fmt::format(fmt::runtime(kMoveWorkspaceNotFound), selector_text(command.workspace)));
  return WindowMove{window, home, from, *target};
}

EventResponse move_window_to_workspace(LayoutEngine& e, WindowStore& windows, SpaceId space,
                                       const LayoutCommand::MoveWindowToWorkspace& command) {
  auto& store = e.virtual_workspace_manager;
  const std::expected<WindowMove, std::string> move = resolve_window_move(e, windows, space, command);
  if (!move || move->target == move->from) return {};
  const auto [window, home, from, target_id] = *move;
  const std::optional<VirtualWorkspaceId> target = target_id;

  if (e.workspace_tree(from).type() == LayoutSystemType::floating ||
      e.workspace_tree(*target).type() == LayoutSystemType::floating)
    e.floating.remove_floating(window);
  const bool floats = e.floating.is_floating(window);
  if (floats)
    e.floating.remove_active(window);
  else
    e.remove_window_from_all_systems(window);

  if (!store.assign_window_to_workspace(windows, home, window, *target)) {
    if (floats)
      e.floating.add_active(home, window.pid, window);
    else
      add_to_active_layout(e, windows, home, from, window, false);
    return {};
  }
  if (!floats) add_to_active_layout(e, windows, home, *target, window, true);

  if (command.follow) return e.activate_workspace(windows, home, *target, window);

  const std::optional<VirtualWorkspaceId> shown = e.active_workspace(home);
  if (shown == target) {
    if (floats) e.floating.add_active(home, window.pid, window);
    e.publish_windows_changed(windows, home);
    return focus_only_response(window);
  }
  // The focus leaves with the window it was on; moving another window (one
  // named by its index, maybe on a display without the focus) leaves it.
  if (e.workspace(from).last_focused == window) e.workspace(from).last_focused.reset();
  if (shown == from && e.focused_window == window) {
    e.focused_window.reset();
    e.workspace(from).last_focused.reset();
    const std::vector<WindowId> remaining = store.windows_in_active_workspace(windows, home);
    if (!remaining.empty()) {
      e.publish_windows_changed(windows, home);
      return focus_only_response(remaining.front());
    }
  }
  if (model::VirtualWorkspace* ws = store.workspace(*target); ws && ws->space == home) ws->last_focused = window;
  e.publish_windows_changed(windows, home);
  return focus_only_response(std::nullopt);
}

}  // namespace

std::expected<SpaceId, std::string> LayoutEngine::window_move_space(
    std::optional<SpaceId> space, WindowStore& windows, const LayoutCommand::MoveWindowToWorkspace& command) {
  std::expected<WindowMove, std::string> move = resolve_window_move(*this, windows, space, command);
  if (!move) return std::unexpected(std::move(move.error()));
  return move->home;
}

EventResponse LayoutEngine::handle_virtual_workspace_command(SpaceId space, WindowStore& windows,
                                                             const LayoutCommand& command) {
  auto& store = virtual_workspace_manager;
  return std::visit(
      [&](const auto& c) -> EventResponse {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, LayoutCommand::NextWorkspace> ||
                      std::is_same_v<C, LayoutCommand::PrevWorkspace>) {
          const std::optional<VirtualWorkspaceId> current = active_workspace(space);
          if (!current) return {};
          const std::optional<VirtualWorkspaceId> target = store.adjacent_workspace(
              windows, space, *current, c.skip_empty, std::is_same_v<C, LayoutCommand::NextWorkspace>);
          if (!target) return {};
          return activate_workspace(windows, space, *target, std::nullopt);
        } else if constexpr (std::is_same_v<C, LayoutCommand::SwitchToWorkspace>) {
          return switch_to_workspace(windows, space, c.index, std::nullopt);
        } else if constexpr (std::is_same_v<C, LayoutCommand::SwitchToLastWorkspace>) {
          auto it = store.active_workspace_per_space.find(space);
          if (it == store.active_workspace_per_space.end() || !it->second.previous) return {};
          return activate_workspace(windows, space, *it->second.previous, std::nullopt);
        } else if constexpr (std::is_same_v<C, LayoutCommand::CreateWorkspace>) {
          velmora::Result<VirtualWorkspaceId> made = store.create_workspace(space, std::nullopt);
          if (!made) {
            velmora::log::warn(kEngineLogTarget, fmt::format(kCreateFailed, made.error()));
            return {};
          }
          ensure_space_workspaces(space);
          apply_display_column_widths(space);
          publish_workspace_changed(space);
          return focus_only_response(std::nullopt);
        } else if constexpr (std::is_same_v<C, LayoutCommand::SetWorkspaceLayout>) {
          return set_workspace_layout(*this, windows, space, c.workspace, c.mode);
        } else if constexpr (std::is_same_v<C, LayoutCommand::MoveWindowToWorkspace>) {
          return move_window_to_workspace(*this, windows, space, c);
        } else {
          return {};
        }
      },
      command.value);
}

void LayoutEngine::ensure_space_workspaces(SpaceId space) {
  auto& store = virtual_workspace_manager;
  store.ensure_space_workspaces(space);
  const std::optional<VirtualWorkspaceId> active = store.active_workspace(space);
  std::optional<Size> shown;
  std::vector<VirtualWorkspaceId> missing;
  store.for_each_space_workspace(space, [&](VirtualWorkspaceId id) {
    if (const SpaceLayoutInfo* info = workspace_layouts.info(space, id)) {
      if (!shown || id == active) shown = info->active_size;
    } else {
      missing.push_back(id);
    }
  });
  const Size size = shown.value_or(Size::from_points(kUnshownSize.width, kUnshownSize.height));
  for (VirtualWorkspaceId id : missing)
    workspace_layouts.ensure_active_layout(space, id, workspace_tree(id),
                                           {double(size.width), double(size.height)});
}

EventResponse LayoutEngine::activate_workspace(const WindowStore& windows, SpaceId space,
                                               VirtualWorkspaceId workspace_id, std::optional<WindowId> preferred) {
  virtual_workspace_manager.set_active_workspace(space, workspace_id);
  rebuild_active_floating_windows(windows, space);
  publish_workspace_changed(space);
  publish_windows_changed(windows, space);
  return focus_only_response(workspace_focus_target(windows, space, workspace_id, preferred));
}

EventResponse LayoutEngine::switch_to_workspace(const WindowStore& windows, SpaceId space, std::uint64_t index,
                                                std::optional<WindowId> preferred) {
  auto& store = virtual_workspace_manager;
  ensure_space_workspaces(space);
  const std::vector<VirtualWorkspaceId> listed = store.space_workspaces(space);
  if (index >= listed.size()) return {};
  const VirtualWorkspaceId target = listed[index];
  if (active_workspace(space) != target) return activate_workspace(windows, space, target, preferred);
  if (!store.workspace_auto_back_and_forth) return {};
  auto it = store.active_workspace_per_space.find(space);
  if (it == store.active_workspace_per_space.end() || !it->second.previous) return {};
  return activate_workspace(windows, space, *it->second.previous, std::nullopt);
}

std::optional<WindowId> LayoutEngine::workspace_focus_target(const WindowStore& windows, SpaceId space,
                                                             VirtualWorkspaceId workspace_id,
                                                             std::optional<WindowId> preferred) const {
  auto here = [&](WindowId w) { return assigned_to(windows, w, space, workspace_id); };
  if (preferred && here(*preferred)) return preferred;
  if (const model::VirtualWorkspace* ws = virtual_workspace_manager.workspace(workspace_id);
      ws && ws->space == space && ws->last_focused && here(*ws->last_focused))
    return ws->last_focused;
  if (std::optional<LayoutId> layout = workspace_layouts.active(space, workspace_id)) {
    const LayoutSystemKind& system = workspace_tree(workspace_id);
    if (std::optional<WindowId> selected = system.selected_window(*layout).value_or(std::nullopt);
        selected && here(*selected))
      return selected;
    for (WindowId w : system.visible_windows_in_layout(*layout).value_or(std::vector<WindowId>{}))
      if (here(w)) return w;
  }
  const std::vector<WindowId> floating_here =
      filter_to_active_workspace(windows, space, floating.active_floating_windows_in(space));
  if (floating.last_floating_focus && contains(floating_here, *floating.last_floating_focus))
    return floating.last_floating_focus;
  if (!floating_here.empty()) return floating_here.front();
  return std::nullopt;
}

void LayoutEngine::rebuild_active_floating_windows(const WindowStore& windows, SpaceId space) {
  auto& sets = floating.active_floating_windows[space];
  sets.clear();
  for (WindowId w : virtual_workspace_manager.windows_in_active_workspace(windows, space))
    if (floating.is_floating(w)) sets[w.pid].insert(w);
}

bool LayoutEngine::set_workspace_layout_mode(WindowStore& windows, SpaceId space, VirtualWorkspaceId workspace_id,
                                             LayoutMode mode) {
  model::VirtualWorkspace* ws = virtual_workspace_manager.workspace(workspace_id);
  if (!ws || ws->space != space) return false;

  std::optional<WindowId> selected;
  std::vector<WindowId> carried;
  if (std::optional<LayoutId> layout = workspace_layouts.active(space, workspace_id)) {
    selected = ws->layout_system.selected_window(*layout).value_or(std::nullopt);
    carried = ws->layout_system.visible_windows_in_layout(*layout).value_or(std::vector<WindowId>{});
  }
  // Windows the layout does not show (minimised, hidden) keep their place
  // in the workspace; they come after the shown ones.
  for (WindowId w : windows.workspace_windows(space, workspace_id))
    if (!contains(carried, w)) carried.push_back(w);

  if (ws->layout_mode == mode) return false;

  if (mode == LayoutMode::floating || ws->layout_mode == LayoutMode::floating)
    for (WindowId w : carried) {
      floating.remove_floating(w);
      floating_positions.remove_window(w);
    }
  std::erase_if(carried, [&](WindowId w) { return floating.is_floating(w); });
  if (mode == LayoutMode::scrolling && layout_settings.scrolling.preserve_window_sizes)
    for (WindowId w : carried) refresh_window_constraints(windows, w);

  ws->layout_mode = mode;
  ws->layout_system = model::create_layout_system(mode, layout_settings);
  LayoutSystemKind& system = ws->layout_system;
  velmora::Result<LayoutId> made = system.create_layout();
  if (!made) fatal(made.error());
  const LayoutId layout = *made;

  SpaceLayoutInfo fresh{{}, Size::from_points(kUnshownSize.width, kUnshownSize.height), layout};
  if (const SpaceLayoutInfo* old = workspace_layouts.info(space, workspace_id)) fresh.active_size = old->active_size;
  fresh.configurations.emplace(fresh.active_size, layout);
  workspace_layouts.layouts.insert_or_assign(WorkspaceKey{space, workspace_id}, std::move(fresh));

  for (WindowId w : carried) (void)system.add_window_after_selection(layout, w);
  if (auto* f = system.get<FloatingLayoutSystem>()) f->spread_on_initialization = true;
  if (selected && !floating.is_floating(*selected)) (void)system.select_window(layout, *selected);
  if (mode == LayoutMode::scrolling) apply_display_column_widths(space);
  return true;
}

void LayoutEngine::update_virtual_workspace_settings(WindowStore& windows,
                                                     const config::VirtualWorkspaceSettings& settings) {
  app_rules = model::AppRuleEngine(settings.app_rules);
  auto& store = virtual_workspace_manager;
  store.update_settings(settings, layout_settings);
  for (SpaceId space : store.initialized_spaces()) {
    ensure_space_workspaces(space);
    const std::vector<VirtualWorkspaceId> listed = store.space_workspaces(space);
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const model::VirtualWorkspace& ws = workspace(listed[k]);
      const LayoutMode wanted = settings.layout_for_workspace(k, ws.name, store.default_layout_mode);
      if (wanted != ws.layout_mode) set_workspace_layout_mode(windows, space, listed[k], wanted);
    }
    apply_display_column_widths(space);
  }
}

bool LayoutEngine::transfer_window_to_workspace(WindowStore& windows, SpaceId from_space,
                                                VirtualWorkspaceId from, SpaceId to_space, VirtualWorkspaceId to,
                                                WindowId window) {
  auto& store = virtual_workspace_manager;
  if (workspace_tree(from).type() == LayoutSystemType::floating ||
      workspace_tree(to).type() == LayoutSystemType::floating)
    floating.remove_floating(window);

  if (floating.is_floating(window)) {
    floating.remove_active(window);
    if (!store.assign_window_to_workspace(windows, to_space, window, to)) {
      floating.add_active(from_space, window.pid, window);
      return false;
    }
    floating_positions.remove_window(window);
    floating.add_active(to_space, window.pid, window);
    floating.last_floating_focus = window;
  } else {
    remove_window_from_all_systems(window);
    if (!store.assign_window_to_workspace(windows, to_space, window, to)) {
      add_to_active_layout(*this, windows, from_space, from, window, false);
      return false;
    }
    add_to_active_layout(*this, windows, to_space, to, window, true);
  }
  if (focused_window == window) focused_window.reset();
  return true;
}

EventResponse LayoutEngine::move_active_workspace_to_space(WindowStore& windows, SpaceId from_space,
                                                           SpaceId to_space, const std::vector<WindowId>& moving,
                                                           double target_width, double target_height) {
  if (from_space == to_space) return {};
  auto& store = virtual_workspace_manager;
  ensure_space_workspaces(from_space);
  ensure_space_workspaces(to_space);
  const std::vector<VirtualWorkspaceId> source_list = store.space_workspaces(from_space);
  const std::vector<VirtualWorkspaceId> target_list = store.space_workspaces(to_space);
  const std::optional<VirtualWorkspaceId> from = active_workspace(from_space);
  if (!from) return {};
  auto at = std::find(source_list.begin(), source_list.end(), *from);
  if (at == source_list.end()) return {};
  const std::size_t position = std::size_t(at - source_list.begin());
  if (position >= target_list.size()) return {};
  const VirtualWorkspaceId to = target_list[position];

  const std::optional<WindowId> focus_before = workspace_focus_target(windows, from_space, *from, std::nullopt);
  prepare_space_layouts(windows, to_space, {target_width, target_height});

  std::vector<WindowId> moved;
  for (WindowId w : moving)
    if (assigned_to(windows, w, from_space, *from) &&
        transfer_window_to_workspace(windows, from_space, *from, to_space, to, w))
      moved.push_back(w);
  if (!moving.empty() && moved.empty()) return {};

  std::optional<WindowId> focus;
  if (focus_before && contains(moved, *focus_before))
    focus = focus_before;
  else if (!moved.empty())
    focus = moved.front();

  bool needs_layout = true;
  if (active_workspace(to_space) == to) {
    needs_layout = !moving.empty();
  } else {
    store.set_active_workspace(to_space, to);
    publish_workspace_changed(to_space);
  }
  rebuild_active_floating_windows(windows, to_space);
  publish_windows_changed(windows, from_space);
  publish_windows_changed(windows, to_space);
  return {moved, focus, needs_layout, std::nullopt};
}

}  // namespace quarn_wm::layout
