#pragma once
// Checks of layout state read from a file before anything walks it. The
// layout operations trust their trees (a broken link, a cycle or a selection
// that leaves its tree would hang or stop the window manager), so a file
// that breaks one of these rules is refused instead:
// - every layout's root names a live node without parent or siblings;
// - child and sibling links name live nodes and agree with each other, and
//   no node is reached twice (no cycle, no node shared by two layouts);
// - every reached node has its per-node record (sizes, or the BSP kind);
//   a BSP split has exactly two children, a leaf none;
// - a selection entry names a child of its node;
// - the window index agrees with the leaves, and no window is entered twice
//   in one layout (a scrolling layout: in one column list).
#include <optional>
#include <string>

#include "layout_engine/layout_system_kind.hpp"
#include "model/workspace_store.hpp"

namespace quarn_wm::layout::persistence {

// Whether the system issued the layout (it names a live layout of it).
bool system_has_layout(const LayoutSystemKind& system, LayoutId layout);

// The first problem of one workspace's system, or nothing.
std::optional<std::string> check_layout_system(const LayoutSystemKind& system);
// The first problem of any workspace, naming the workspace.
std::optional<std::string> check_layout_state(const model::WorkspaceStore& store);

}  // namespace quarn_wm::layout::persistence
