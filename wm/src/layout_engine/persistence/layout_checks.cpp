#include "layout_engine/persistence/layout_checks.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quarn_wm::layout::persistence {
namespace {

constexpr const char* kNoRoot = "layout {} has no root node";
constexpr const char* kMissingRoot = "layout {} names missing root node {}";
constexpr const char* kRootLinked = "root node {} of layout {} has a parent or siblings";
constexpr const char* kMissingLink = "node {} links to missing node {}";
constexpr const char* kBrokenLinks = "child links of node {} do not agree with its children";
constexpr const char* kReachedTwice = "node {} is reached twice (a cycle or a node shared by layouts)";
constexpr const char* kNoNodeRecord = "node {} has no layout information";
constexpr const char* kBadSelection = "selection of node {} names {}, which is not one of its children";
constexpr const char* kWindowOnContainer = "node {} holds window {} and has children";
constexpr const char* kIndexOutOfStep = "window index entry of {} for node {} does not match the tree";
constexpr const char* kWindowTwice = "window {} is entered twice in layout {}";
constexpr const char* kSplitChildren = "split node {} has {} children instead of 2";
constexpr const char* kLeafChildren = "leaf node {} has children";
constexpr const char* kStackOnSplit = "window stack of node {} is not on a leaf";
constexpr const char* kInWorkspace = "workspace {}: {}";
constexpr const char* kNotFinite = "{} in layout {} is not a finite number";

using quarn_protocol::debug_text;
using layout::debug_text;

// The nodes of one layout, in pre-order, after its links were checked.
struct Walk {
  std::map<NodeId, LayoutId> owner;  // every reached node, over all layouts
  std::optional<std::string> problem;
};

// Walks the tree under the layout's root; children first checked, then
// queued, so a cycle is met as a node reached twice.
void walk_layout(const NodeMap& map, LayoutId layout, NodeId root, Walk& walk, std::vector<NodeId>* order) {
  if (!root) {
    walk.problem = fmt::format(kNoRoot, debug_text(layout));
    return;
  }
  const Node* r = map.get(root);
  if (!r) {
    walk.problem = fmt::format(kMissingRoot, debug_text(layout), debug_text(root));
    return;
  }
  if (r->parent || r->prev_sibling || r->next_sibling) {
    walk.problem = fmt::format(kRootLinked, debug_text(root), debug_text(layout));
    return;
  }
  std::vector<NodeId> pending{root};
  while (!pending.empty()) {
    const NodeId n = pending.back();
    pending.pop_back();
    if (!walk.owner.emplace(n, layout).second) {
      walk.problem = fmt::format(kReachedTwice, debug_text(n));
      return;
    }
    if (order) order->push_back(n);
    const Node* node = map.get(n);
    std::vector<NodeId> children;
    NodeId prev;
    for (NodeId c = node->first_child; c; c = map.get(c)->next_sibling) {
      const Node* child = map.get(c);
      if (!child) {
        walk.problem = fmt::format(kMissingLink, debug_text(n), debug_text(c));
        return;
      }
      // A sibling chain longer than the arena is a loop.
      if (child->parent != n || child->prev_sibling != prev || children.size() > map.size()) {
        walk.problem = fmt::format(kBrokenLinks, debug_text(n));
        return;
      }
      children.push_back(c);
      prev = c;
    }
    if (node->last_child != prev) {
      walk.problem = fmt::format(kBrokenLinks, debug_text(n));
      return;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
}

bool is_child_of(const NodeMap& map, NodeId child, NodeId parent) {
  return child && map.contains(child) && map.parent(child) == parent;
}

std::optional<std::string> check_selection(const NodeMap& map, const Selection& selection, const Walk& walk) {
  std::optional<std::string> problem;
  selection.entries().for_each([&](NodeId n, const SelectionInfo& info) {
    if (problem || !walk.owner.contains(n)) return;
    if (!is_child_of(map, info.selected_child, n))
      problem = fmt::format(kBadSelection, debug_text(n), debug_text(info.selected_child));
  });
  return problem;
}

std::optional<std::string> check_traditional(const TraditionalLayoutSystem& sys) {
  const NodeMap& map = sys.tree.map;
  const Components& data = sys.tree.data;
  Walk walk;
  for (LayoutId l : sys.layout_roots.handles()) {
    walk_layout(map, l, sys.layout_roots.get(l)->id, walk, nullptr);
    if (walk.problem) return walk.problem;
  }
  for (const auto& [n, layout] : walk.owner)
    if (!data.layout.contains(n)) return fmt::format(kNoNodeRecord, debug_text(n));
  if (auto problem = check_selection(map, data.selection, walk)) return problem;

  // Both halves of the window index must describe the same leaves.
  std::optional<std::string> problem;
  data.index.windows.for_each([&](NodeId n, const WindowId& w) {
    if (problem || !walk.owner.contains(n)) return;
    if (map.has_children(n)) {
      problem = fmt::format(kWindowOnContainer, debug_text(n), debug_text(w));
      return;
    }
    auto listed = data.index.window_nodes.find(w);
    const WindowNodeInfo place{walk.owner.at(n), n};
    if (listed == data.index.window_nodes.end() ||
        std::find(listed->second.begin(), listed->second.end(), place) == listed->second.end())
      problem = fmt::format(kIndexOutOfStep, debug_text(w), debug_text(n));
  });
  if (problem) return problem;
  for (const auto& [w, places] : data.index.window_nodes) {
    std::set<LayoutId> layouts;
    for (const WindowNodeInfo& place : places) {
      auto owner = walk.owner.find(place.node);
      const WindowId* shown = data.index.windows.get(place.node);
      if (owner == walk.owner.end() || owner->second != place.layout || !shown || !(*shown == w))
        return fmt::format(kIndexOutOfStep, debug_text(w), debug_text(place.node));
      if (!layouts.insert(place.layout).second) return fmt::format(kWindowTwice, debug_text(w), debug_text(place.layout));
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_bsp(const BspLayoutSystem& sys) {
  const NodeMap& map = sys.tree.map;
  Walk walk;
  std::map<LayoutId, std::vector<NodeId>> nodes_of;
  for (LayoutId l : sys.layouts.handles()) {
    walk_layout(map, l, sys.layouts.get(l)->root, walk, &nodes_of[l]);
    if (walk.problem) return walk.problem;
  }
  for (const auto& [n, layout] : walk.owner) {
    const BspNodeKind* kind = sys.kind.get(n);
    if (!kind) return fmt::format(kNoNodeRecord, debug_text(n));
    const std::size_t children = map.child_count(n);
    if (std::holds_alternative<BspSplit>(*kind) && children != 2)
      return fmt::format(kSplitChildren, debug_text(n), children);
    if (std::holds_alternative<BspLeaf>(*kind) && children != 0) return fmt::format(kLeafChildren, debug_text(n));
  }
  if (auto problem = check_selection(map, sys.tree.data, walk)) return problem;
  for (const auto& [n, windows] : sys.stacks) {
    const BspNodeKind* kind = sys.kind.get(n);
    if (walk.owner.contains(n) && !std::holds_alternative<BspLeaf>(*kind))
      return fmt::format(kStackOnSplit, debug_text(n));
  }
  for (const auto& [layout, nodes] : nodes_of) {
    std::set<WindowId, WindowIdLess> seen;
    for (NodeId n : nodes) {
      const BspLeaf* leaf = std::get_if<BspLeaf>(sys.kind.get(n));
      if (!leaf) continue;
      std::set<WindowId, WindowIdLess> here;
      if (leaf->window) here.insert(*leaf->window);
      if (auto stack = sys.stacks.find(n); stack != sys.stacks.end()) here.insert(stack->second.begin(), stack->second.end());
      for (const WindowId& w : here)
        if (!seen.insert(w).second) return fmt::format(kWindowTwice, debug_text(w), debug_text(layout));
    }
  }
  return std::nullopt;
}

// The widths and heights come from these numbers: nan or inf would put
// every window of the strip nowhere.
std::optional<std::string> check_scrolling(const ScrollingLayoutSystem& sys) {
  for (LayoutId l : sys.layouts.handles()) {
    const ScrollingLayoutState& state = *sys.layouts.get(l);
    if (!std::isfinite(state.column_width_ratio)) return fmt::format(kNotFinite, "column_width_ratio", debug_text(l));
    std::set<WindowId, WindowIdLess> seen;
    for (const ScrollingColumn& column : state.columns) {
      for (const WindowId& w : column.windows)
        if (!seen.insert(w).second) return fmt::format(kWindowTwice, debug_text(w), debug_text(l));
      if (!std::isfinite(column.width_offset)) return fmt::format(kNotFinite, "a column's width_offset", debug_text(l));
      for (double weight : column.height_weights)
        if (!std::isfinite(weight)) return fmt::format(kNotFinite, "a column's height_weights", debug_text(l));
    }
  }
  return std::nullopt;
}

}  // namespace

bool system_has_layout(const LayoutSystemKind& system, LayoutId layout) {
  return std::visit(
      [&](const auto& sys) {
        using S = std::decay_t<decltype(sys)>;
        if constexpr (std::is_same_v<S, TraditionalLayoutSystem>)
          return sys.layout_roots.contains(layout);
        else if constexpr (std::is_same_v<S, BspLayoutSystem> || std::is_same_v<S, ScrollingLayoutSystem>)
          return sys.layouts.contains(layout);
        else
          return sys.tree.layout_roots.contains(layout);
      },
      system.system);
}

std::optional<std::string> check_layout_system(const LayoutSystemKind& system) {
  return std::visit(
      [](const auto& sys) -> std::optional<std::string> {
        using S = std::decay_t<decltype(sys)>;
        if constexpr (std::is_same_v<S, TraditionalLayoutSystem>)
          return check_traditional(sys);
        else if constexpr (std::is_same_v<S, BspLayoutSystem>)
          return check_bsp(sys);
        else if constexpr (std::is_same_v<S, ScrollingLayoutSystem>)
          return check_scrolling(sys);
        else
          return check_traditional(sys.tree);
      },
      system.system);
}

std::optional<std::string> check_layout_state(const model::WorkspaceStore& store) {
  for (model::VirtualWorkspaceId id : store.workspaces.handles())
    if (auto problem = check_layout_system(store.workspace(id)->layout_system))
      return fmt::format(kInWorkspace, model::debug_text(id), *problem);
  return std::nullopt;
}

}  // namespace quarn_wm::layout::persistence
