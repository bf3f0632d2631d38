// What the engine does for each thing the reactor reports about windows,
// applications and spaces: which layouts gain or lose a window, when a
// window floats, what the application rules ask for, which workspace takes
// focus and which windows-changed events go out.
#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "layout_engine/engine_state.hpp"
#include "layout_engine/fatal.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

using quarn_protocol::debug_text;

constexpr const char* kHandlingEvent = "Handling layout event";
constexpr const char* kIgnoredUnmatched = "Ignored unmatched persisted windows after application discovery";
constexpr const char* kNoLayoutForFocused = "No active workspace/layout for focused window {} on space {}";
constexpr const char* kFocusedNotInLayout = "WindowFocused ignored: wid={} not in active layout for space {}";
constexpr const char* kNoLayoutForResized = "No active workspace/layout for resized window {} on space {}";
constexpr const char* kAutoAssignFailed = "Failed to auto-assign window to workspace: {}";
constexpr const char* kNoActiveWorkspaceAvailable = "No active workspace available";
constexpr const char* kNotAddedToTree = "No active layout for workspace {} on space {}; window {} not added to tree";

WindowLayoutConstraints constraints_from(const WindowLayoutInfo& info) {
  WindowLayoutConstraints c;
  c.current_size = info.current_size;
  if (info.min_size) c.min_size = *info.min_size;
  if (info.max_size) c.max_size = *info.max_size;
  c.is_resizable = info.is_resizable;
  return c.sanitized();
}

std::string event_text(const LayoutEvent& event) {
  using E = LayoutEvent;
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::WindowObserved>)
          return fmt::format("WindowObserved({}, {})", e.space.debug_text(), debug_text(e.window.info.window_id));
        else if constexpr (std::is_same_v<T, E::WindowDiscoveryCompleted>)
          return fmt::format("WindowDiscoveryCompleted(pid {}, {} native spaces)", e.pid, e.native_spaces.size());
        else if constexpr (std::is_same_v<T, E::AppClosed>)
          return fmt::format("AppClosed(pid {})", e.pid);
        else if constexpr (std::is_same_v<T, E::WindowAdded>)
          return fmt::format("WindowAdded({}, {})", e.space.debug_text(), debug_text(e.window));
        else if constexpr (std::is_same_v<T, E::WindowRemoved>)
          return fmt::format("WindowRemoved({})", debug_text(e.window));
        else if constexpr (std::is_same_v<T, E::WindowRemovedPreserveFloating>)
          return fmt::format("WindowRemovedPreserveFloating({})", debug_text(e.window));
        else if constexpr (std::is_same_v<T, E::WindowFocused>)
          return fmt::format("WindowFocused({}, {})", e.space.debug_text(), debug_text(e.window));
        else if constexpr (std::is_same_v<T, E::WindowResized>)
          return fmt::format("WindowResized({})", debug_text(e.wid));
        else
          return fmt::format("SpaceExposed({}, {} x {})", e.space.debug_text(), e.width, e.height);
      },
      event.value);
}

bool layout_contains(const LayoutSystemKind& system, LayoutId layout, WindowId window) {
  return system.contains_window(layout, window).value_or(false);
}

std::optional<WindowId> selected_in(const LayoutSystemKind& system, LayoutId layout) {
  auto selected = system.selected_window(layout);
  return selected ? *selected : std::nullopt;
}

// The node of the window in a layout's container tree and the node that
// holds it, if it is there.
using TreeNode = quarn_protocol::ContainerTreeNode;
std::pair<const TreeNode*, const TreeNode*> node_of(const TreeNode& node, WindowId window,
                                                    const TreeNode* parent = nullptr) {
  if (node.window_id == window) return {&node, parent};
  for (const TreeNode& child : node.children)
    if (auto found = node_of(child, window, &node); found.first) return found;
  return {nullptr, nullptr};
}

// A window back into a layout where it covered its screen: beside the
// window it was next to when that one is still there, and covering the
// screen again (which also selects it, as a toggle of that would): the
// windows that toggle names to raise.
std::vector<WindowId> add_returning_window(LayoutSystemKind& system, LayoutId layout, WindowId window,
                                           const model::LayoutReturn& back) {
  const std::optional<WindowId> beside = back.after ? back.after : back.before;
  const bool next_to = beside && layout_contains(system, layout, *beside);
  if (next_to) (void)system.select_window(layout, *beside);
  (void)system.add_window_after_selection(layout, window);
  if (next_to && !back.after) (void)system.swap_windows(layout, window, *beside);
  (void)system.select_window(layout, window);
  auto raise = back.fullscreen == model::FloatingFullscreenKind::within_gaps
                   ? system.toggle_fullscreen_within_gaps_of_selection(layout)
                   : system.toggle_fullscreen_of_selection(layout);
  return raise.value_or(std::vector<WindowId>{});
}

class EventHandler {
 public:
  EventHandler(LayoutEngine& engine, WindowStore& windows) : e_(engine), windows_(windows) {}

  LayoutEventResponse operator()(LayoutEvent::WindowObserved& ev) { return window_observed(ev.space, ev.window); }

  LayoutEventResponse operator()(LayoutEvent::WindowDiscoveryCompleted& ev) {
    LayoutEventResponse out;
    const std::size_t ignored = e_.forget_windows(e_.pending_identities_for_app(ev.pid, ev.bundle_id, ev.native_spaces));
    if (ignored == 0) return out;
    velmora::log::info(kEngineLogTarget, kIgnoredUnmatched,
                       {{"pid", std::to_string(ev.pid)},
                        {"native_spaces", std::to_string(ev.native_spaces.size())},
                        {"windows_ignored", std::to_string(ignored)}});
    for (SpaceId space : ev.native_spaces) e_.publish_windows_changed(windows_, space);
    out.response.needs_layout = true;
    return out;
  }

  LayoutEventResponse operator()(LayoutEvent::AppClosed& ev) {
    const std::int32_t pid = ev.pid;
    if (e_.focused_window && e_.focused_window->pid == pid) e_.focused_window.reset();
    for_each_system([&](LayoutSystemKind& system) { (void)system.remove_windows_for_app(pid); });
    e_.floating.remove_all_for_pid(pid);
    std::erase_if(e_.window_constraints, [&](const auto& entry) { return entry.first.pid == pid; });
    std::erase_if(e_.restore_state.persisted_windows, [&](const auto& entry) { return entry.first.pid == pid; });
    std::erase_if(e_.restore_state.pending_restore_windows, [&](const WindowId& w) { return w.pid == pid; });
    e_.virtual_workspace_manager.remove_windows_for_app(windows_, pid);
    windows_.remove_windows_for_app(pid);
    e_.floating_positions.remove_windows_for_pid(pid);
    return {};
  }

  LayoutEventResponse operator()(LayoutEvent::WindowAdded& ev) {
    e_.debug_tree_desc(ev.space, "", false);
    LayoutEventResponse out;
    if (e_.add_window_to_space(ev.space, windows_, ev.window, &out.response.raise_windows))
      e_.publish_windows_changed(windows_, ev.space);
    return out;
  }

  LayoutEventResponse operator()(LayoutEvent::WindowRemoved& ev) { return window_removed(ev.window, false); }
  LayoutEventResponse operator()(LayoutEvent::WindowRemovedPreserveFloating& ev) {
    return window_removed(ev.window, true);
  }

  LayoutEventResponse operator()(LayoutEvent::WindowFocused& ev) {
    LayoutEventResponse out;
    const WindowId window = ev.window;
    if (e_.floating.is_floating(window)) {
      e_.focused_window = window;
      e_.floating.last_floating_focus = window;
      return out;
    }
    const std::optional<VirtualWorkspaceId> ws = e_.active_workspace(ev.space);
    const std::optional<LayoutId> layout = ws ? e_.workspace_layouts.active(ev.space, *ws) : std::nullopt;
    if (!layout) {
      velmora::log::warn(kEngineLogTarget,
                         fmt::format(kNoLayoutForFocused, debug_text(window), ev.space.debug_text()));
      return out;
    }
    LayoutSystemKind& system = e_.workspace_tree(*ws);
    if (!layout_contains(system, *layout, window)) {
      velmora::log::warn(kEngineLogTarget,
                         fmt::format(kFocusedNotInLayout, debug_text(window), ev.space.debug_text()));
      return out;
    }
    e_.focused_window = window;
    const bool unchanged = selected_in(system, *layout) == window;
    (void)system.select_window(*layout, window);
    if (model::VirtualWorkspace* w = e_.virtual_workspace_manager.workspace(*ws); w && w->space == ev.space)
      w->last_focused = window;
    // Scrolling layouts move the strip to the focused column, so they always
    // lay out; the floating layout restacks only when the selection changed.
    const LayoutMode mode = e_.active_layout_mode_at(ev.space);
    out.response.needs_layout = mode == LayoutMode::scrolling || (!unchanged && mode == LayoutMode::floating);
    return out;
  }

  LayoutEventResponse operator()(LayoutEvent::WindowResized& ev) {
    if (auto it = e_.window_constraints.find(ev.wid); it != e_.window_constraints.end())
      it->second.current_size.width = sanitize_extent(ev.new_frame.width);
    if (!ev.screens) return {};
    for (const auto& [screen, space, display] : *ev.screens) {
      const std::optional<VirtualWorkspaceId> ws = e_.active_workspace(space);
      const std::optional<LayoutId> layout = ws ? e_.workspace_layouts.active(space, *ws) : std::nullopt;
      if (!layout) {
        velmora::log::debug(kEngineLogTarget,
                            fmt::format(kNoLayoutForResized, debug_text(ev.wid), space.debug_text()));
        continue;
      }
      std::optional<std::string_view> uuid;
      if (display) uuid = *display;
      const GapSettings gaps = e_.layout_settings.gaps.effective_for_display(uuid);
      (void)e_.workspace_tree(*ws).on_window_resized(*layout, ev.wid, ev.old_frame, ev.new_frame, screen, gaps);
      e_.workspace_layouts.set_last_saved(space, *ws, *layout);
    }
    return {};
  }

  LayoutEventResponse operator()(LayoutEvent::SpaceExposed& ev) {
    e_.debug_tree_desc(ev.space, "", false);
    auto& store = e_.virtual_workspace_manager;
    store.ensure_space_workspaces(ev.space);
    const auto listed = store.list_workspaces(ev.space);
    e_.apply_display_column_widths(ev.space);
    for (const auto& [ws, name] : listed)
      e_.show_workspace_at(windows_, ev.space, ws, {ev.width, ev.height});
    return {};
  }

 private:
  template <class F>
  void for_each_system(F&& f) {
    auto& store = e_.virtual_workspace_manager;
    for (VirtualWorkspaceId id : store.workspaces.handles()) f(store.workspace(id)->layout_system);
  }

  LayoutEventResponse window_observed(SpaceId space, const ResolvedWindow& resolved) {
    LayoutEventResponse out;
    const WindowId window = resolved.info.window_id;
    const AppRuleEffects& fx = resolved.effects;
    // The reactor always names the workspace the window goes to; a missing
    // or stale one is its programming error.
    const VirtualWorkspaceId target = fx.workspace_id.value_or(model::kNullWorkspace);
    // Looked up each time: adding a window may make a space's workspaces,
    // which moves the workspace records.
    auto target_system = [&]() -> LayoutSystemKind& { return e_.workspace_tree(target); };
    const bool target_floats = target_system().type() == LayoutSystemType::floating;

    e_.debug_tree_desc(space, "", false);
    e_.window_constraints[window] = constraints_from(resolved.info);
    const std::optional<SpaceId> previous_space = e_.space_for_window(window);
    const bool was_floating = e_.floating.is_floating(window);

    bool tiled = true;
    if (fx.floating) {
      e_.floating.add_floating(window);
      e_.floating.add_active(space, window.pid, window);
      if (fx.position || fx.size) out.app_rule_placements.push_back({fx.position, fx.size, window, space});
      tiled = false;
    } else if (was_floating && fx.was_rule_floating) {
      // It floated only because of a rule that no longer says so.
      e_.floating.remove_floating(window);
    } else if (was_floating) {
      // Floated by the user: a rule without floating does not tile it.
      e_.floating.add_floating(window);
      e_.floating.add_active(space, window.pid, window);
      tiled = false;
    }
    if (tiled && fx.size) out.app_rule_resizes.push_back({*fx.size, window, target, space});

    if (target_floats) e_.floating.remove_floating(window);

    // Out of every other workspace's layouts (the target's too when it floats).
    const bool floating_now = e_.floating.is_floating(window);
    const std::vector<WorkspaceLayoutRef> refs = e_.workspace_layout_refs();
    bool found_elsewhere = false;
    auto& store = e_.virtual_workspace_manager;
    for (VirtualWorkspaceId id : store.workspaces.handles()) {
      if (!floating_now && id == target) continue;
      LayoutSystemKind& system = store.workspace(id)->layout_system;
      for (const auto& [ref_space, ref_ws, layout] : refs)
        if (ref_ws == id && layout_contains(system, layout, window)) found_elsewhere = true;
      (void)system.remove_window(window);
    }
    e_.floating.remove_active(window);

    bool target_changed = false;
    if (floating_now) {
      e_.floating.add_active(space, window.pid, window);
    } else {
      const std::optional<LayoutId> layout = e_.workspace_layouts.active(space, target);
      const std::optional<WindowId> selection = layout ? selected_in(target_system(), *layout) : std::nullopt;
      const bool contained_before = layout && layout_contains(target_system(), *layout, window);
      e_.add_window_to_space(space, windows_, window, &out.response.raise_windows);
      if (layout && !contained_before) target_changed = layout_contains(target_system(), *layout, window);
      // A window that arrives without focus leaves the selection where it was.
      if (!fx.focus && selection && layout_contains(target_system(), *layout, *selection))
        (void)target_system().select_window(*layout, *selection);
    }

    const bool moved = e_.space_for_window(window) != previous_space || found_elsewhere || target_changed;
    if (moved) e_.publish_windows_changed(windows_, space);

    const bool needs_layout = moved || !out.app_rule_resizes.empty();
    if (!fx.focus) {
      out.response.needs_layout = needs_layout;
      return out;
    }
    e_.ensure_space_workspaces(space);
    const auto listed = store.list_workspaces(space);
    auto at = std::find_if(listed.begin(), listed.end(), [&](const auto& entry) { return entry.first == target; });
    if (at != listed.end() && e_.active_workspace(space) != target) {
      // The reactor switches first and focuses the window afterwards.
      out.workspace_switch = WorkspaceSwitch{window, space, std::uint64_t(at - listed.begin())};
      return out;
    }
    e_.commit_workspace_focus(windows_, space, window);
    out.response.raise_windows = {window};
    out.response.focus_window = window;
    out.response.needs_layout = needs_layout;
    return out;
  }

  LayoutEventResponse window_removed(WindowId window, bool preserve_floating) {
    const std::optional<SpaceId> previous_space = e_.space_for_window(window);
    const std::vector<VirtualWorkspaceId> assigned = windows_.workspaces_for_window(window);
    if (!assigned.empty()) {
      for (VirtualWorkspaceId ws : assigned) (void)e_.workspace_tree(ws).remove_window(window);
    } else {
      for_each_system([&](LayoutSystemKind& system) { (void)system.remove_window_and_rebalance_parent(window); });
    }
    if (preserve_floating) {
      // Out of sight, but it comes back floating where it was.
      e_.floating.remove_active(window);
    } else {
      e_.floating.remove_floating(window);
      e_.virtual_workspace_manager.remove_window(windows_, window);
      e_.floating_positions.remove_window(window);
      e_.forget_persisted_window(window);
    }
    if (e_.focused_window == window) e_.focused_window.reset();
    e_.window_constraints.erase(window);
    if (previous_space) e_.publish_windows_changed(windows_, *previous_space);
    return {};
  }

  LayoutEngine& e_;
  WindowStore& windows_;
};

}  // namespace

LayoutEventResponse LayoutEngine::handle_event(WindowStore& windows, LayoutEvent event) {
  if (velmora::log::enabled(velmora::log::Level::Debug, kEngineLogTarget))
    velmora::log::debug(kEngineLogTarget, kHandlingEvent, {{"event", event_text(event)}});
  return std::visit(EventHandler(*this, windows), event.value);
}

bool LayoutEngine::add_window_to_space(SpaceId space, WindowStore& windows, WindowId window,
                                       std::vector<WindowId>* raise) {
  const std::optional<SpaceId> previous = space_for_window(window);
  ensure_space_workspaces(space);

  std::optional<VirtualWorkspaceId> ws;
  if (auto it = windows.windows.find(window);
      it != windows.windows.end() && it->second.workspace && it->second.workspace->space == space)
    ws = it->second.workspace->workspace;
  if (!ws) {
    auto assigned = virtual_workspace_manager.auto_assign_window(windows, window, space);
    if (assigned) {
      ws = *assigned;
    } else {
      velmora::log::warn(kEngineLogTarget, fmt::format(kAutoAssignFailed, assigned.error().debug_text()));
      ws = active_workspace(space);
      if (!ws) fatal(kNoActiveWorkspaceAvailable);
    }
  }

  LayoutSystemKind& system = workspace_tree(*ws);
  if (system.type() == LayoutSystemType::floating) floating.remove_floating(window);
  if (floating.is_floating(window)) {
    floating.add_active(space, window.pid, window);
  } else if (const std::optional<LayoutId> layout = workspace_layouts.active(space, *ws)) {
    if (!layout_contains(system, *layout, window)) {
      std::optional<model::LayoutReturn> back;
      if (auto it = windows.windows.find(window); it != windows.windows.end())
        back = std::exchange(it->second.layout_return, std::nullopt);
      // The scrolling layout sizes a new column from the window's width (not
      // from the screen's, which one coming back to cover it still has).
      if (system.type() == LayoutSystemType::scrolling && layout_settings.scrolling.preserve_window_sizes && !back)
        refresh_window_constraints(windows, window);
      if (back) {
        std::vector<WindowId> covering = add_returning_window(system, *layout, window, *back);
        if (raise && ws == active_workspace(space)) *raise = std::move(covering);
      } else {
        (void)system.add_window_after_selection(*layout, window);
      }
    }
  } else {
    velmora::log::warn(kEngineLogTarget, fmt::format(kNotAddedToTree, model::debug_text(*ws), space.debug_text(),
                                                     debug_text(window)));
  }
  return space_for_window(window) != previous;
}

std::optional<model::LayoutReturn> LayoutEngine::layout_return_of(SpaceId space, VirtualWorkspaceId workspace,
                                                                  WindowId window) const {
  const std::optional<LayoutId> layout = workspace_layouts.active(space, workspace);
  if (!layout) return std::nullopt;
  const LayoutSystemKind& system = workspace_tree(workspace);
  const velmora::Result<TreeNode> tree = system.container_tree(*layout);
  const auto [node, parent] = tree ? node_of(*tree, window) : std::pair<const TreeNode*, const TreeNode*>{};
  if (!node || !(node->is_fullscreen || node->is_fullscreen_within_gaps)) return std::nullopt;
  model::LayoutReturn back{node->is_fullscreen ? model::FloatingFullscreenKind::fullscreen
                                               : model::FloatingFullscreenKind::within_gaps,
                           std::nullopt, std::nullopt};
  // Beside the window that shares its container (a split in two keeps its
  // halves so), else beside the one before or after it in the layout.
  const auto window_at = [](const std::vector<TreeNode>& nodes, std::size_t i) -> std::optional<WindowId> {
    return i < nodes.size() ? nodes[i].window_id : std::nullopt;
  };
  if (parent) {
    const std::size_t at = std::size_t(node - parent->children.data());
    if (at > 0) back.after = window_at(parent->children, at - 1);
    if (!back.after) back.before = window_at(parent->children, at + 1);
  }
  if (!back.after && !back.before) {
    const std::vector<WindowId> order = system.all_windows_in_layout(*layout).value_or(std::vector<WindowId>{});
    const auto at = std::find(order.begin(), order.end(), window);
    if (at != order.end() && at != order.begin()) back.after = *(at - 1);
    else if (at != order.end() && at + 1 != order.end()) back.before = *(at + 1);
  }
  return back;
}

void LayoutEngine::commit_workspace_focus(const WindowStore& windows, SpaceId space, std::optional<WindowId> focus) {
  const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
  if (!ws) {
    focused_window.reset();
    return;
  }
  model::VirtualWorkspace* record = virtual_workspace_manager.workspace(*ws);
  if (record && record->space != space) record = nullptr;

  bool assigned_here = false;
  if (focus)
    if (auto it = windows.windows.find(*focus); it != windows.windows.end() && it->second.workspace)
      assigned_here = *it->second.workspace == model::WindowWorkspaceInfo{*ws, space};
  if (!assigned_here) {
    focused_window.reset();
    if (record) record->last_focused.reset();
    return;
  }
  focused_window = focus;
  if (record) record->last_focused = focus;
  if (floating.is_floating(*focus)) {
    floating.last_floating_focus = focus;
  } else if (const std::optional<LayoutId> layout = workspace_layouts.active(space, *ws)) {
    (void)workspace_tree(*ws).select_window(*layout, *focus);
  }
}

}  // namespace quarn_wm::layout
