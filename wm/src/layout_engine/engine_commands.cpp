// The layout commands: each acts on the active layout of a space's active
// workspace, or on the floating windows, and answers what the reactor must
// raise and focus. Most only forward to the layout system; the floating
// toggles, fullscreen of floating windows, focus cycling, the switch between
// the tiled and floating sets, moves across spaces and the per-kind stack
// and orientation toggles are worked out here.
#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "layout_engine/engine_debug_text.hpp"
#include "layout_engine/engine_state.hpp"
#include "quarn_protocol/enum_names.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

using quarn_protocol::LayoutCommand;
using model::FloatingFullscreenKind;

constexpr const char* kNoActiveLayout = "No active layout for workspace {} on space {}";
constexpr const char* kTree = "Tree:\n{}";
constexpr const char* kSelection = "Active layout selection";
constexpr const char* kFocusState = "Command focus state";
constexpr const char* kNoLayoutForFloating =
    "No active workspace/layout for space {}; leaving window {} out of tiling removal";
constexpr const char* kNowFloating = "Removed window {} from tiling tree, now floating";
constexpr const char* kReAdded = "Re-added floating window {} to tiling tree in workspace {}";
constexpr const char* kNoTilingTarget = "No active layout to re-add floating window {} to on space {}; it stays floating";
constexpr const char* kNoSpaceForToggle = "No space known for window {}; floating toggle ignored";
constexpr const char* kNoVirtualWorkspace = "No active virtual workspace for space {}";
constexpr const char* kCommandIgnored = "No active layout for workspace {} on space {}; command ignored";
constexpr const char* kMoveFocusReceived = "MoveFocus command received, direction: {}, is_floating: {}";
constexpr const char* kNoAdjacentLayoutForMove =
    "No active workspace/layout for adjacent space {}; skipping cross-space move";

constexpr double kResizeStep = 0.05;
// The smart floating size, as shares of the display.
constexpr double kSmartWidthShare = 0.8;
constexpr double kSmartHeightShare = 0.93;

bool is_virtual_workspace_command(const LayoutCommand& command) {
  return std::holds_alternative<LayoutCommand::NextWorkspace>(command.value) ||
         std::holds_alternative<LayoutCommand::PrevWorkspace>(command.value) ||
         std::holds_alternative<LayoutCommand::SwitchToWorkspace>(command.value) ||
         std::holds_alternative<LayoutCommand::MoveWindowToWorkspace>(command.value) ||
         std::holds_alternative<LayoutCommand::SetWorkspaceLayout>(command.value) ||
         std::holds_alternative<LayoutCommand::CreateWorkspace>(command.value) ||
         std::holds_alternative<LayoutCommand::SwitchToLastWorkspace>(command.value);
}

// A non-empty list is raised and laid out; an empty one answers nothing.
EventResponse raise_all(std::vector<WindowId> windows) {
  EventResponse r;
  if (windows.empty()) return r;
  r.raise_windows = std::move(windows);
  r.needs_layout = true;
  return r;
}

template <class T>
T value_or_empty(velmora::Result<T> result) {
  return result ? std::move(*result) : T{};
}

}  // namespace

std::optional<std::pair<VirtualWorkspaceId, LayoutId>> LayoutEngine::active_workspace_and_layout(
    SpaceId space) const {
  const std::optional<VirtualWorkspaceId> ws = active_workspace(space);
  if (!ws) return std::nullopt;
  const std::optional<LayoutId> layout = workspace_layouts.active(space, *ws);
  if (!layout) return std::nullopt;
  return std::pair{*ws, *layout};
}

std::vector<WindowId> LayoutEngine::filter_to_active_workspace(const WindowStore& windows, SpaceId space,
                                                               const std::vector<WindowId>& list) const {
  std::vector<WindowId> out;
  for (WindowId w : list)
    if (virtual_workspace_manager.is_window_in_active_workspace(windows, space, w)) out.push_back(w);
  return out;
}

void LayoutEngine::focus_and_select_window(SpaceId space, VirtualWorkspaceId workspace_id, LayoutId layout,
                                           std::optional<WindowId> window) {
  if (!window) return;
  focused_window = *window;
  if (floating.is_floating(*window)) {
    floating.last_floating_focus = *window;
    return;
  }
  (void)workspace_tree(workspace_id).select_window(layout, *window);
  model::VirtualWorkspace& ws = workspace(workspace_id);
  if (ws.space == space) ws.last_focused = *window;
}

std::optional<SpaceId> LayoutEngine::next_space_for_direction(SpaceId space, Direction direction,
                                                              const std::vector<SpaceId>& visible_spaces,
                                                              const SpaceCenters& space_centers) const {
  if (visible_spaces.size() < 2 || space_centers.empty()) return std::nullopt;
  auto own = space_centers.find(space);
  if (own == space_centers.end()) return std::nullopt;
  const velmora::platform::Point p = own->second;

  std::vector<std::pair<double, SpaceId>> candidates;
  for (SpaceId q : visible_spaces) {
    if (q == space) continue;
    auto c = space_centers.find(q);
    if (c == space_centers.end()) continue;
    double distance = 0;
    switch (direction) {
      case Direction::left: distance = p.x - c->second.x; break;
      case Direction::right: distance = c->second.x - p.x; break;
      case Direction::up: distance = p.y - c->second.y; break;
      case Direction::down: distance = c->second.y - p.y; break;
    }
    if (distance > 0) candidates.emplace_back(distance, q);
  }
  if (!candidates.empty()) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return candidates.front().second;
  }

  // Nothing further that way: sideways moves wrap to the other end of the row.
  auto other = [&](SpaceId q) { return q != space; };
  if (direction == Direction::right) {
    auto it = std::find_if(visible_spaces.begin(), visible_spaces.end(), other);
    if (it != visible_spaces.end()) return *it;
  } else if (direction == Direction::left) {
    auto it = std::find_if(visible_spaces.rbegin(), visible_spaces.rend(), other);
    if (it != visible_spaces.rend()) return *it;
  }
  return std::nullopt;
}

namespace {

// The command's handling, with the engine and the call's inputs at hand.
struct CommandRun {
  LayoutEngine& engine;
  std::optional<SpaceId> space;
  const std::vector<SpaceId>& visible_spaces;
  WindowStore& windows;
  const SpaceCenters& space_centers;
  bool is_floating = false;

  // The workspace a window belongs to on the space: its assignment when that
  // is on the space, else the space's active workspace.
  std::optional<VirtualWorkspaceId> workspace_of_window_on(SpaceId s, WindowId w) const {
    auto it = windows.windows.find(w);
    if (it != windows.windows.end() && it->second.workspace && it->second.workspace->space == s &&
        engine.virtual_workspace_manager.workspace(it->second.workspace->workspace))
      return it->second.workspace->workspace;
    return engine.active_workspace(s);
  }

  const model::RecordedWindowInfo* info_of(WindowId w) const {
    auto it = windows.windows.find(w);
    return it == windows.windows.end() || !it->second.info ? nullptr : &*it->second.info;
  }

  void log_state() const {
    using velmora::log::Level;
    if (!velmora::log::enabled(Level::Debug, kEngineLogTarget)) return;
    if (space) {
      const std::optional<VirtualWorkspaceId> ws = engine.active_workspace(*space);
      if (!ws) {
        velmora::log::debug(kEngineLogTarget, fmt::format(kNoActiveWorkspace, space->debug_text()));
      } else if (const std::optional<LayoutId> layout = engine.workspace_layouts.active(*space, *ws); !layout) {
        velmora::log::debug(kEngineLogTarget,
                            fmt::format(kNoActiveLayout, model::debug_text(*ws), space->debug_text()));
      } else {
        const LayoutSystemKind& system = engine.workspace_tree(*ws);
        velmora::log::debug(kEngineLogTarget, fmt::format(kTree, value_or_empty(system.draw_tree(*layout))));
        velmora::log::debug(kEngineLogTarget, kSelection,
                            {{"selection_window", optional_window_text(value_or_empty(system.selected_window(*layout)))}});
      }
    }
    velmora::log::debug(kEngineLogTarget, kFocusState,
                        {{"self.focused_window", optional_window_text(engine.focused_window)},
                         {"last_floating_focus", optional_window_text(engine.floating.last_floating_focus)},
                         {"is_floating", is_floating ? "true" : "false"}});
  }

  // Fullscreen of the focused floating window: a state of the floating
  // manager, remembering where the window was before it covered the screen.
  EventResponse floating_fullscreen(FloatingFullscreenKind kind) {
    const WindowId w = *engine.focused_window;
    auto& kinds = engine.floating.floating_fullscreen;
    if (auto it = kinds.find(w); it != kinds.end()) {
      if (it->second == kind)
        kinds.erase(it);
      else
        it->second = kind;
    } else {
      if (space)
        if (std::optional<VirtualWorkspaceId> ws = workspace_of_window_on(*space, w))
          if (const model::RecordedWindowInfo* info = info_of(w))
            engine.floating_positions.insert(*space, *ws, w, info->frame);
      kinds[w] = kind;
    }
    EventResponse r;
    r.raise_windows = {w};
    r.focus_window = w;
    r.needs_layout = true;
    return r;
  }

  EventResponse toggle_floating(const quarn_protocol::ToggleWindowFloatingOptions& options) {
    if (!engine.focused_window) return {};
    const WindowId w = *engine.focused_window;
    std::optional<SpaceId> s = space;
    if (!s) {
      // Without a space the window's own space decides: toggling it blind
      // would leave it floating and tiled at once, or in no layout at all.
      s = engine.space_for_window(w);
      if (!s)
        if (auto it = windows.windows.find(w); it != windows.windows.end() && it->second.workspace)
          s = it->second.workspace->space;
      if (!s) {
        velmora::log::debug(kEngineLogTarget, fmt::format(kNoSpaceForToggle, quarn_protocol::debug_text(w)));
        return {};
      }
    }
    if (engine.active_layout_mode_at(*s) == LayoutMode::floating) return {};
    if (engine.floating.is_floating(w))
      make_tiled(*s, w);
    else
      make_floating(*s, w, options);
    return {};
  }

  void make_floating(SpaceId s, WindowId w, const quarn_protocol::ToggleWindowFloatingOptions& options) {
    engine.floating.add_active(s, w.pid, w);
    if (const auto active = engine.active_workspace_and_layout(s); !active) {
      velmora::log::debug(kEngineLogTarget,
                          fmt::format(kNoLayoutForFloating, s.debug_text(), quarn_protocol::debug_text(w)));
    } else {
      (void)engine.workspace_tree(active->first).remove_window(w);
      if (options.size || options.center) place_floating(s, active->first, w, options);
    }
    engine.floating.add_floating(w);
    engine.floating.last_floating_focus = w;
    velmora::log::debug(kEngineLogTarget, fmt::format(kNowFloating, quarn_protocol::debug_text(w)));
  }

  void place_floating(SpaceId s, VirtualWorkspaceId ws, WindowId w,
                      const quarn_protocol::ToggleWindowFloatingOptions& options) {
    auto centre = space_centers.find(s);
    const SpaceLayoutInfo* layout_info = engine.workspace_layouts.info(s, ws);
    const model::RecordedWindowInfo* info = info_of(w);
    if (centre == space_centers.end() || !layout_info || !info) return;
    const double sw = layout_info->active_size.width, sh = layout_info->active_size.height;
    const velmora::platform::Point c = centre->second;

    double width = info->frame.width, height = info->frame.height;
    if (options.size) {
      if (const auto* d = std::get_if<quarn_protocol::FloatingWindowDimensions>(&*options.size)) {
        width = d->w;
        height = d->h;
      } else {
        width = kSmartWidthShare * sw;
        height = kSmartHeightShare * sh;
      }
    }
    double x = info->frame.x, y = info->frame.y;
    if (options.center) {
      x = ((sw * 0.5) + (c.x - sw * 0.5)) + width * -0.5;
      y = ((sh * 0.5) + (c.y - sh * 0.5)) + height * -0.5;
    }
    engine.floating_positions.insert(s, ws, w, {x, y, width, height});
  }

  void make_tiled(SpaceId s, WindowId w) {
    const std::optional<VirtualWorkspaceId> ws = workspace_of_window_on(s, w);
    const std::optional<LayoutId> layout = ws ? engine.workspace_layouts.active(s, *ws) : std::nullopt;
    if (!layout) {
      // With no layout to take it the window would be in none: it stays floating.
      velmora::log::debug(kEngineLogTarget,
                          fmt::format(kNoTilingTarget, quarn_protocol::debug_text(w), s.debug_text()));
      return;
    }
    (void)engine.workspace_tree(*ws).add_window_after_selection(*layout, w);
    velmora::log::debug(kEngineLogTarget,
                        fmt::format(kReAdded, quarn_protocol::debug_text(w), model::debug_text(*ws)));
    engine.floating.remove_floating(w);
    engine.floating.last_floating_focus.reset();
  }

  std::vector<WindowId> active_floating_windows_in_workspace(SpaceId s) const {
    return engine.filter_to_active_workspace(windows, s, engine.floating.active_floating_windows_in(s));
  }

  // The windows NextWindow and PrevWindow go through.
  std::vector<WindowId> cycle_candidates(SpaceId s, LayoutSystemKind& system, LayoutId layout) const {
    if (const auto* f = system.get<FloatingLayoutSystem>()) {
      const TraditionalTree& t = f->tree.tree;
      if (const NodeId leaf = f->selected_leaf(layout))
        if (const NodeId parent = t.map.parent(leaf); parent && is_stack_kind(t.data.info(parent).kind))
          return f->windows_in_order(parent);
      return f->tree.visible_windows_in_layout(layout);
    }
    if (is_floating) return active_floating_windows_in_workspace(s);
    return engine.filter_to_active_workspace(windows, s, value_or_empty(system.visible_windows_in_layout(layout)));
  }

  EventResponse cycle_focus(SpaceId s, VirtualWorkspaceId ws, LayoutId layout, bool forward) {
    LayoutSystemKind& system = engine.workspace_tree(ws);
    const std::vector<WindowId> list = cycle_candidates(s, system, layout);
    std::optional<WindowId> target;
    auto at = engine.focused_window ? std::find(list.begin(), list.end(), *engine.focused_window) : list.end();
    if (at != list.end()) {
      const std::size_t n = list.size(), p = std::size_t(at - list.begin());
      target = list[forward ? (p + 1) % n : (n + p - 1) % n];
    } else {
      const std::optional<WindowId> selected = value_or_empty(system.selected_window(layout));
      if (selected && std::find(list.begin(), list.end(), *selected) != list.end())
        target = selected;
      else if (!list.empty())
        target = list.front();
    }
    engine.focus_and_select_window(s, ws, layout, target);
    EventResponse r;
    if (target) r.raise_windows = {*target};
    r.focus_window = target;
    r.needs_layout = true;
    return r;
  }

  EventResponse toggle_focus_floating(SpaceId s, VirtualWorkspaceId ws, LayoutId layout) {
    LayoutSystemKind& system = engine.workspace_tree(ws);
    std::vector<WindowId> raise;
    std::optional<WindowId> target;
    auto take_last = [&] {
      if (raise.empty()) return;
      target = raise.back();
      raise.pop_back();
    };
    if (is_floating) {
      raise = value_or_empty(system.visible_windows_in_layout(layout));
      target = value_or_empty(system.selected_window(layout));
      if (!target) take_last();
    } else {
      const std::optional<WindowId> last = engine.floating.last_floating_focus;
      for (WindowId w : active_floating_windows_in_workspace(s))
        if (w != last) raise.push_back(w);
      target = last;
      if (!target) take_last();
    }
    engine.focus_and_select_window(s, ws, layout, target);
    EventResponse r;
    r.raise_windows = std::move(raise);
    r.focus_window = target;
    r.needs_layout = true;
    return r;
  }

  // The selection leaves the layout for the adjacent space's active layout;
  // false when there is no such layout.
  bool move_across_spaces(SpaceId s, VirtualWorkspaceId ws, LayoutId layout, Direction d) {
    const std::optional<SpaceId> adjacent =
        engine.next_space_for_direction(s, d, visible_spaces, space_centers);
    if (!adjacent) return false;
    const auto target = engine.active_workspace_and_layout(*adjacent);
    if (!target) {
      velmora::log::debug(kEngineLogTarget, fmt::format(kNoAdjacentLayoutForMove, adjacent->debug_text()));
      return false;
    }
    LayoutSystemKind& from = engine.workspace_tree(ws);
    LayoutSystemKind& to = engine.workspace_tree(target->first);
    const bool refresh =
        to.type() == LayoutSystemType::scrolling && engine.layout_settings.scrolling.preserve_window_sizes;
    for (WindowId w : value_or_empty(from.visible_windows_under_selection(layout))) {
      (void)from.remove_window(w);
      if (refresh) engine.refresh_window_constraints(windows, w);
      (void)to.add_window_after_selection(target->second, w);
      engine.virtual_workspace_manager.assign_window_to_workspace(windows, *adjacent, w, target->first);
    }
    return true;
  }

  // A tree layout (traditional or stack) whose selection sits at its root's
  // end toward d: moving it there would only wrap the root, so the window
  // stays put although a display lies that way.
  static bool tree_selection_at_edge(const LayoutSystemKind& system, LayoutId layout, Direction d) {
    if (const auto* t = system.get<TraditionalLayoutSystem>()) return t->selection_at_edge(layout, d);
    if (const auto* st = system.get<StackLayoutSystem>()) return st->tree.selection_at_edge(layout, d);
    return false;
  }

  EventResponse toggle_stack(LayoutSystemKind& system, LayoutId layout) {
    const StackDefaultOrientation o = engine.layout_settings.stack.default_orientation;
    switch (system.type()) {
      case LayoutSystemType::bsp: return raise_all(value_or_empty(system.visible_windows_in_layout(layout)));
      case LayoutSystemType::master_stack: {
        auto* ms = system.get<MasterStackLayoutSystem>();
        for (int i = 0; i < 2; ++i) {
          auto [root, master, stack] = ms->master_and_stack_containers(layout);
          ms->rebalance(layout, master, stack, std::nullopt);
        }
        return raise_all(ms->tree.visible_windows_in_layout(layout));
      }
      case LayoutSystemType::stack: {
        auto* st = system.get<StackLayoutSystem>();
        st->restack_and_flip_kind(layout);
        return raise_all(st->tree.visible_windows_under(st->tree.root(layout)));
      }
      case LayoutSystemType::traditional:
      case LayoutSystemType::scrolling:
      case LayoutSystemType::floating: break;
    }
    if (auto v = value_or_empty(system.unstack_parent_of_selection(layout, o)); !v.empty())
      return raise_all(std::move(v));
    if (auto v = value_or_empty(system.apply_stacking_to_parent_of_selection(layout, o)); !v.empty())
      return raise_all(std::move(v));
    return raise_all(value_or_empty(system.visible_windows_in_layout(layout)));
  }

  EventResponse toggle_orientation(LayoutSystemKind& system, LayoutId layout) {
    const StackDefaultOrientation o = engine.layout_settings.stack.default_orientation;
    switch (system.type()) {
      case LayoutSystemType::bsp: (void)system.toggle_tile_orientation(layout); return {};
      case LayoutSystemType::master_stack: {
        auto* ms = system.get<MasterStackLayoutSystem>();
        auto [root, master, stack] = ms->master_and_stack_containers(layout);
        ms->rebalance(layout, master, stack, std::nullopt);
        return {};
      }
      case LayoutSystemType::stack: {
        auto* st = system.get<StackLayoutSystem>();
        const NodeId root = st->tree.root(layout);
        const bool was_stacked = is_stack_kind(st->tree.tree.data.info(root).kind);
        st->restack_and_flip_kind(layout);
        return was_stacked ? raise_all(st->tree.visible_windows_under(root)) : EventResponse{};
      }
      case LayoutSystemType::scrolling: {
        auto* sc = system.get<ScrollingLayoutSystem>();
        const ScrollingLayoutState* state = sc->layouts.get(layout);
        const auto at = state ? state->selected_position() : std::nullopt;
        if (!at || state->columns[at->first].windows.size() < 2) return {};
        return raise_all(sc->apply_stacking_to_parent_of_selection(layout, o));
      }
      case LayoutSystemType::traditional:
      case LayoutSystemType::floating: break;
    }
    if (value_or_empty(system.parent_of_selection_is_stacked(layout)))
      return raise_all(value_or_empty(system.apply_stacking_to_parent_of_selection(layout, o)));
    (void)system.toggle_tile_orientation(layout);
    return {};
  }

  EventResponse dispatch(SpaceId s, VirtualWorkspaceId ws, LayoutId layout, const LayoutCommand& command) {
    LayoutSystemKind& system = engine.workspace_tree(ws);
    auto mark = [&] { engine.workspace_layouts.set_last_saved(s, ws, layout); };
    auto resize = [&](ResizeOrientation o, double amount) {
      if (is_floating) return EventResponse{};
      mark();
      (void)system.resize_selection_by(layout, o, amount);
      return EventResponse{};
    };
    auto fullscreen = [&](std::vector<WindowId> raised) {
      EventResponse r;
      if (!raised.empty()) {
        r.raise_windows = std::move(raised);
        r.needs_layout = true;
      }
      return r;
    };
    auto master_stack = [&](auto&& op) {
      mark();
      if (auto* ms = system.get<MasterStackLayoutSystem>()) op(*ms);
      return EventResponse{};
    };
    using C = LayoutCommand;
    return std::visit(
        [&](const auto& c) -> EventResponse {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, C::NextWindow>) {
            return cycle_focus(s, ws, layout, true);
          } else if constexpr (std::is_same_v<T, C::PrevWindow>) {
            return cycle_focus(s, ws, layout, false);
          } else if constexpr (std::is_same_v<T, C::MoveFocus>) {
            velmora::log::debug(kEngineLogTarget,
                                fmt::format(kMoveFocusReceived, quarn_protocol::camel_name_of(c.direction),
                                            is_floating));
            EventResponse r;
            engine.move_focus(r, s, visible_spaces, windows, space_centers, c.direction, is_floating);
            return r;
          } else if constexpr (std::is_same_v<T, C::Ascend>) {
            if (is_floating) return {};
            EventResponse r;
            r.needs_layout = value_or_empty(system.ascend_selection(layout));
            return r;
          } else if constexpr (std::is_same_v<T, C::Descend>) {
            EventResponse r;
            r.needs_layout = value_or_empty(system.descend_selection(layout));
            return r;
          } else if constexpr (std::is_same_v<T, C::MoveNode>) {
            mark();
            // At a tree layout's edge the window crosses to the display that
            // way, if any; elsewhere, and without one, the layout moves it.
            if (tree_selection_at_edge(system, layout, c.direction) && move_across_spaces(s, ws, layout, c.direction))
              return {};
            if (!value_or_empty(system.move_selection(layout, c.direction)))
              (void)move_across_spaces(s, ws, layout, c.direction);
            return {};
          } else if constexpr (std::is_same_v<T, C::JoinWindow>) {
            mark();
            (void)system.join_selection_with_direction(layout, c.direction);
            return {};
          } else if constexpr (std::is_same_v<T, C::ConsumeOrExpelWindow>) {
            mark();
            (void)system.consume_or_expel_selection(layout, c.direction);
            return {};
          } else if constexpr (std::is_same_v<T, C::ToggleStack>) {
            mark();
            return toggle_stack(system, layout);
          } else if constexpr (std::is_same_v<T, C::ToggleOrientation>) {
            mark();
            return toggle_orientation(system, layout);
          } else if constexpr (std::is_same_v<T, C::UnjoinWindows>) {
            mark();
            (void)system.unjoin_selection(layout);
            return {};
          } else if constexpr (std::is_same_v<T, C::ToggleFocusFloating>) {
            return toggle_focus_floating(s, ws, layout);
          } else if constexpr (std::is_same_v<T, C::ToggleFullscreen>) {
            return fullscreen(value_or_empty(system.toggle_fullscreen_of_selection(layout)));
          } else if constexpr (std::is_same_v<T, C::ToggleFullscreenWithinGaps>) {
            return fullscreen(value_or_empty(system.toggle_fullscreen_within_gaps_of_selection(layout)));
          } else if constexpr (std::is_same_v<T, C::ResizeWindowGrow>) {
            return resize(c.orientation, kResizeStep);
          } else if constexpr (std::is_same_v<T, C::ResizeWindowShrink>) {
            return resize(c.orientation, -kResizeStep);
          } else if constexpr (std::is_same_v<T, C::ResizeWindowBy>) {
            return resize(ResizeOrientation::horizontal, c.amount);
          } else if constexpr (std::is_same_v<T, C::ScrollStrip>) {
            EventResponse r;
            if (auto* sc = system.get<ScrollingLayoutSystem>())
              if (std::optional<StripEnd> end = sc->scroll_by_delta(layout, c.delta))
                r.strip_overscroll = *end == StripEnd::start ? StripOverscroll::start : StripOverscroll::end;
            return r;
          } else if constexpr (std::is_same_v<T, C::SnapStrip>) {
            EventResponse r;
            if (auto* sc = system.get<ScrollingLayoutSystem>()) {
              r.focus_window = sc->snap_to_nearest_column(layout);
              r.needs_layout = r.focus_window.has_value();
            }
            return r;
          } else if constexpr (std::is_same_v<T, C::CenterSelection>) {
            if (auto* sc = system.get<ScrollingLayoutSystem>()) sc->center_selected_column(layout);
            return {};
          } else if constexpr (std::is_same_v<T, C::SwapWindows>) {
            // An index of 0 names no window.
            if (c.first.idx != 0 && c.second.idx != 0) (void)system.swap_windows(layout, c.first, c.second);
            return {};
          } else if constexpr (std::is_same_v<T, C::AdjustMasterRatio>) {
            return master_stack([&](MasterStackLayoutSystem& ms) { ms.adjust_master_ratio(c.delta); });
          } else if constexpr (std::is_same_v<T, C::AdjustMasterCount>) {
            return master_stack([&](MasterStackLayoutSystem& ms) { ms.adjust_master_count(c.delta); });
          } else if constexpr (std::is_same_v<T, C::PromoteToMaster>) {
            return master_stack([&](MasterStackLayoutSystem& ms) { ms.promote_to_master(layout); });
          } else if constexpr (std::is_same_v<T, C::SwapMasterStack>) {
            return master_stack([&](MasterStackLayoutSystem& ms) { (void)ms.swap_master_stack(layout); });
          } else {
            // The floating toggles and the workspace commands never get here.
            return {};
          }
        },
        command.value);
  }
};

}  // namespace

EventResponse LayoutEngine::handle_command(std::optional<SpaceId> space, const std::vector<SpaceId>& visible_spaces,
                                           WindowStore& windows, const SpaceCenters& space_centers,
                                           const quarn_protocol::LayoutCommand& command) {
  using C = LayoutCommand;
  CommandRun run{*this, space, visible_spaces, windows, space_centers};
  run.is_floating = focused_window && floating.is_floating(*focused_window);
  run.log_state();

  const bool plain_fullscreen = std::holds_alternative<C::ToggleFullscreen>(command.value);
  if (run.is_floating && (plain_fullscreen || std::holds_alternative<C::ToggleFullscreenWithinGaps>(command.value)))
    return run.floating_fullscreen(plain_fullscreen ? FloatingFullscreenKind::fullscreen
                                                    : FloatingFullscreenKind::within_gaps);
  if (std::holds_alternative<C::ToggleWindowFloating>(command.value)) return run.toggle_floating({});
  if (const auto* t = std::get_if<C::ToggleWindowFloatingWithOptions>(&command.value))
    return run.toggle_floating(t->options);

  if (!space) return {};
  if (is_virtual_workspace_command(command)) return handle_virtual_workspace_command(*space, windows, command);
  const std::optional<VirtualWorkspaceId> ws = active_workspace(*space);
  if (!ws) {
    velmora::log::warn(kEngineLogTarget, fmt::format(kNoVirtualWorkspace, space->debug_text()));
    return {};
  }
  const std::optional<LayoutId> layout = workspace_layouts.active(*space, *ws);
  if (!layout) {
    velmora::log::warn(kEngineLogTarget, fmt::format(kCommandIgnored, model::debug_text(*ws), space->debug_text()));
    return {};
  }
  return run.dispatch(*space, *ws, *layout, command);
}

}  // namespace quarn_wm::layout
