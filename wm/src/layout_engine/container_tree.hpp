#pragma once
// The layout-state query of one virtual workspace of a space: the container
// tree of its active layout and a few facts about the workspace. It reads
// what the engine hands it about the space and changes nothing.
//
//   WorkspaceTreeInput<WorkspaceId> in{space, {{ws1, &sys1, space, mode, l1}, ...}, ws1};
//   auto active = workspace_container_tree(in, false, 0);   // the active workspace
//   auto second = workspace_container_tree(in, true, 1);    // by position
#include <cstddef>
#include <optional>
#include <vector>

#include "layout_engine/layout_system_kind.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_wm::layout {

// One workspace of the space, as the workspace store and the per-display
// layouts know it.
template <class WorkspaceId>
struct WorkspaceTreeEntry {
  WorkspaceId id;
  const LayoutSystemKind* system = nullptr;  // null: the workspace is gone
  quarn_protocol::SpaceId space;             // the space the workspace belongs to
  quarn_protocol::LayoutMode layout_mode = quarn_protocol::LayoutMode::traditional;
  std::optional<LayoutId> active_layout;     // none before a display size was seen
};

template <class WorkspaceId>
struct WorkspaceTreeInput {
  quarn_protocol::SpaceId space;
  std::vector<WorkspaceTreeEntry<WorkspaceId>> workspaces;  // the space's workspaces, in order
  std::optional<WorkspaceId> active;                        // the space's current workspace
};

template <class WorkspaceId>
struct WorkspaceContainerTree {
  quarn_protocol::ContainerTreeNode container_tree;
  WorkspaceId workspace;
  std::size_t index = 0;  // position among the space's workspaces
  std::optional<WindowId> selected_window;
  bool is_active = false;
  quarn_protocol::LayoutMode layout_mode = quarn_protocol::LayoutMode::traditional;
};

// The workspace asked for (by position, or the active one), or none when
// anything is missing: no active workspace for the space (also when asked by
// position), a position past the end, a workspace gone or of another space,
// no active layout.
template <class WorkspaceId>
std::optional<WorkspaceContainerTree<WorkspaceId>> workspace_container_tree(const WorkspaceTreeInput<WorkspaceId>& in,
                                                                            bool by_index, std::size_t index) {
  if (!in.active) return std::nullopt;
  const auto& list = in.workspaces;
  if (!by_index) {
    index = list.size();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].id == *in.active) {
        index = i;
        break;
      }
  }
  if (index >= list.size()) return std::nullopt;
  const WorkspaceTreeEntry<WorkspaceId>& w = list[index];
  if (!w.active_layout || !w.system || !(w.space == in.space)) return std::nullopt;
  // Each kind describes itself: the stack and floating kinds by their tree,
  // unlabelled; master-stack with its two labels; bsp with its selection mark.
  velmora::Result<quarn_protocol::ContainerTreeNode> tree = w.system->container_tree(*w.active_layout);
  if (!tree) return std::nullopt;
  auto selected = w.system->selected_window(*w.active_layout);
  return WorkspaceContainerTree<WorkspaceId>{std::move(*tree), w.id, index,
                                             selected ? *selected : std::nullopt, w.id == *in.active,
                                             w.layout_mode};
}

}  // namespace quarn_wm::layout
