// Directional focus: inside the active layout by the layout's own move, then
// across to the nearest visible space that way, then back to a floating
// window or the selection. A focused floating window cycles through the
// space's floating windows sideways and drops to the tiled ones up or down.
#include <algorithm>

#include <fmt/format.h>

#include "layout_engine/engine_debug_text.hpp"
#include "layout_engine/engine_state.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::layout {
namespace {

constexpr const char* kMoveFocusIgnored = "No active workspace/layout for space {}; move_focus ignored";
constexpr const char* kFloatingFound = "Floating navigation: found {} floating windows: {}";
constexpr const char* kLookingForCurrent = "Multiple floating windows found, looking for current window: {}";
constexpr const char* kFoundCurrent = "Found current window at index {}";
constexpr const char* kMovingTo = "Moving to index {}, window: {}";
constexpr const char* kCurrentNotFound = "Could not find current window in floating windows list";
constexpr const char* kTooFewFloating = "Not enough floating windows for horizontal navigation (len: {})";
constexpr const char* kVerticalToTiled = "Vertical navigation - switching to tiled windows";
constexpr const char* kTryingTiled = "Trying tiled windows: {}";
constexpr const char* kNothingToNavigate = "No windows to navigate to, returning default";
constexpr const char* kNoAdjacentLayoutForFocus =
    "No active workspace/layout for adjacent space {}; skipping cross-space focus";

void debug(const std::string& message) { velmora::log::debug(kEngineLogTarget, message); }

EventResponse focus_response(std::vector<WindowId> raise, WindowId target) {
  EventResponse r;
  r.raise_windows = std::move(raise);
  r.focus_window = target;
  r.needs_layout = true;
  return r;
}

// The first window met walking a container tree depth first, children in
// order, or backwards when moving left or up.
template <class Map, class WindowAt>
std::optional<WindowId> entry_window_in(const Map& map, NodeId node, Direction d, const WindowAt& window_at) {
  if (!node) return std::nullopt;
  if (std::optional<WindowId> w = window_at(node)) return w;
  std::vector<NodeId> children;
  for (NodeId c : map.children(node)) children.push_back(c);
  if (!is_forward(d)) std::reverse(children.begin(), children.end());
  for (NodeId c : children)
    if (std::optional<WindowId> w = entry_window_in(map, c, d, window_at)) return w;
  return std::nullopt;
}

}  // namespace

std::optional<WindowId> entry_window(const TraditionalLayoutSystem& system, NodeId node, Direction direction) {
  return entry_window_in(system.tree.map, node, direction,
                         [&](NodeId n) { return system.tree.data.index.window_at(n); });
}

std::optional<WindowId> entry_window(const BspLayoutSystem& system, NodeId node, Direction direction) {
  return entry_window_in(system.tree.map, node, direction, [&](NodeId n) -> std::optional<WindowId> {
    const BspLeaf* leaf = system.leaf(n);
    return leaf ? leaf->window : std::nullopt;
  });
}

std::optional<WindowId> floating_layout_focus_target(const FloatingLayoutSystem& system, LayoutId layout,
                                                     Direction direction) {
  const TraditionalTree& t = system.tree.tree;
  const NodeId leaf = system.selected_leaf(layout);
  if (!leaf) return std::nullopt;
  const WindowId current = *t.data.index.window_at(leaf);
  const NodeId parent = t.map.parent(leaf);
  if (!parent) return std::nullopt;

  const LayoutKind kind = t.data.info(parent).kind;
  const bool stacked = is_stack_kind(kind);
  const bool forward = is_forward(direction);
  std::vector<WindowId> members;
  std::optional<WindowId> neighbour;
  if (stacked) {
    members = system.windows_in_order(parent);
    auto at = std::find(members.begin(), members.end(), current);
    if (at != members.end()) {
      const std::size_t i = std::size_t(at - members.begin());
      if (forward && i + 1 < members.size()) neighbour = members[i + 1];
      if (!forward && i > 0) neighbour = members[i - 1];
    }
    // Along the stack's own axis the stack order wins over geometry.
    if (neighbour && same_axis(kind, direction)) return neighbour;
  }
  if (std::optional<WindowId> w = system.window_in_direction(layout, direction)) return w;
  if (neighbour) return neighbour;
  if (stacked && !members.empty()) return forward ? members.front() : members.back();
  return std::nullopt;
}

void LayoutEngine::move_focus(EventResponse& response, SpaceId space, const std::vector<SpaceId>& visible_spaces,
                              const WindowStore& windows, const SpaceCenters& space_centers, Direction d,
                              bool is_floating) {
  const auto active = active_workspace_and_layout(space);
  if (!active) {
    velmora::log::warn(kEngineLogTarget, fmt::format(kMoveFocusIgnored, space.debug_text()));
    response = {};
    return;
  }
  const auto [ws, layout] = *active;
  LayoutSystemKind& system = workspace_tree(ws);
  auto in_active = [&](SpaceId s, WindowId w) {
    return virtual_workspace_manager.is_window_in_active_workspace(windows, s, w);
  };
  auto visible = [&](SpaceId s, const LayoutSystemKind& sys, LayoutId l) {
    auto list = sys.visible_windows_in_layout(l);
    return filter_to_active_workspace(windows, s, list ? *list : std::vector<WindowId>{});
  };
  auto floating_candidates = [&] {
    return filter_to_active_workspace(windows, space, floating.active_floating_windows_in(space));
  };
  auto tiled_fallback = [&] {
    const std::vector<WindowId> tiled = visible(space, system, layout);
    debug(fmt::format(kTryingTiled, window_list_text(tiled)));
    if (tiled.empty()) {
      debug(kNothingToNavigate);
      response = {};
      return;
    }
    focus_and_select_window(space, ws, layout, tiled.front());
    response = focus_response(tiled, tiled.front());
  };

  if (is_floating) {
    const std::vector<WindowId> candidates = floating_candidates();
    debug(fmt::format(kFloatingFound, candidates.size(), window_list_text(candidates)));
    if (is_horizontal_axis(d)) {
      if (candidates.size() >= 2) {
        debug(fmt::format(kLookingForCurrent, optional_window_text(focused_window)));
        auto at = focused_window ? std::find(candidates.begin(), candidates.end(), *focused_window)
                                 : candidates.end();
        if (at != candidates.end()) {
          const std::size_t n = candidates.size(), i = std::size_t(at - candidates.begin());
          debug(fmt::format(kFoundCurrent, i));
          const std::size_t next = d == Direction::right ? (i + 1) % n : (i == 0 ? n - 1 : i - 1);
          const WindowId target = candidates[next];
          debug(fmt::format(kMovingTo, next, quarn_protocol::debug_text(target)));
          focus_and_select_window(space, ws, layout, target);
          response = focus_response({}, target);
          return;
        }
        debug(kCurrentNotFound);
      } else {
        debug(fmt::format(kTooFewFloating, candidates.size()));
      }
    } else {
      debug(kVerticalToTiled);
    }
    tiled_fallback();
    return;
  }

  // The layout's own move.
  const std::optional<WindowId> previous = system.selected_window(layout).value_or(std::nullopt);
  FocusResult moved;
  if (const auto* f = system.get<FloatingLayoutSystem>()) {
    if (std::optional<WindowId> w = floating_layout_focus_target(*f, layout, d)) {
      (void)system.select_window(layout, *w);
      moved = {*w, {*w}};
    }
  } else {
    moved = system.move_focus(layout, d).value_or(FocusResult{});
  }
  if (moved.focus && !in_active(space, *moved.focus)) moved.focus.reset();
  if (moved.focus) {
    focus_and_select_window(space, ws, layout, *moved.focus);
    response = focus_response(filter_to_active_workspace(windows, space, moved.raise), *moved.focus);
    return;
  }
  if (previous) (void)system.select_window(layout, *previous);
  // A scrolling strip ends sideways: no crossing to the next display.
  if (is_horizontal_axis(d) && system.type() == LayoutSystemType::scrolling) {
    response = {};
    return;
  }

  // Across to the adjacent space.
  if (const std::optional<SpaceId> adjacent = next_space_for_direction(space, d, visible_spaces, space_centers)) {
    const auto other = active_workspace_and_layout(*adjacent);
    if (!other) {
      debug(fmt::format(kNoAdjacentLayoutForFocus, adjacent->debug_text()));
      response = {};
      return;
    }
    const auto [ws2, layout2] = *other;
    LayoutSystemKind& system2 = workspace_tree(ws2);
    const std::vector<WindowId> candidates = visible(*adjacent, system2, layout2);
    std::optional<WindowId> entry;
    switch (system2.type()) {
      case LayoutSystemType::scrolling: entry = system2.window_in_direction(layout2, d).value_or(std::nullopt); break;
      case LayoutSystemType::floating:
        entry = floating_layout_focus_target(*system2.get<FloatingLayoutSystem>(), layout2, d);
        break;
      case LayoutSystemType::bsp: {
        const auto& bsp = *system2.get<BspLayoutSystem>();
        entry = entry_window(bsp, bsp.root_of(layout2), d);
        break;
      }
      case LayoutSystemType::traditional:
        entry = entry_window(*system2.get<TraditionalLayoutSystem>(), system2.get<TraditionalLayoutSystem>()->root(layout2), d);
        break;
      case LayoutSystemType::master_stack: {
        const auto& tree = system2.get<MasterStackLayoutSystem>()->tree;
        entry = entry_window(tree, tree.root(layout2), d);
        break;
      }
      case LayoutSystemType::stack: {
        const auto& tree = system2.get<StackLayoutSystem>()->tree;
        entry = entry_window(tree, tree.root(layout2), d);
        break;
      }
    }
    std::optional<WindowId> target;
    if (entry && in_active(*adjacent, *entry))
      target = entry;
    else if (!candidates.empty())
      target = candidates.front();
    if (target) {
      (void)system2.select_window(layout2, *target);
      focus_and_select_window(*adjacent, ws2, layout2, *target);
      response = focus_response(candidates, *target);
      return;
    }
  }

  // Nowhere to go: a floating window of the space, else the selection again.
  if (const std::vector<WindowId> candidates = floating_candidates(); !candidates.empty()) {
    focus_and_select_window(space, ws, layout, candidates.front());
    response = focus_response({}, candidates.front());
    return;
  }
  std::optional<WindowId> target;
  if (previous && in_active(space, *previous)) {
    target = previous;
  } else if (const std::vector<WindowId> tiled = visible(space, system, layout); !tiled.empty()) {
    target = tiled.front();
  }
  if (!target) {
    response = {};
    return;
  }
  focus_and_select_window(space, ws, layout, *target);
  response = focus_response({}, *target);
}

}  // namespace quarn_wm::layout
