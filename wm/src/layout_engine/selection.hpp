#pragma once
// Which child each container has selected. The selection of a subtree
// follows selected children from its root until a container says stop_here
// (it is selected as a whole) or has no entry; that node is the selection.
#include "layout_engine/tree.hpp"

namespace quarn_wm::layout {

struct SelectionInfo {
  NodeId selected_child;
  bool stop_here = false;
  bool operator==(const SelectionInfo&) const = default;
};

struct Selection {
  SecondaryMap<NodeId, SelectionInfo> nodes;

  void handle_event(const NodeMap& map, const TreeEvent& e);
  // Makes the node the selection of its tree.
  void select(const NodeMap& map, NodeId node);
  NodeId current_selection(NodeId root) const;
  // The entry's selected child when stop_here is false, else absent.
  NodeId selected_child(NodeId container) const {
    const SelectionInfo* s = nodes.get(container);
    return s && !s->stop_here ? s->selected_child : NodeId{};
  }
};

}  // namespace quarn_wm::layout
