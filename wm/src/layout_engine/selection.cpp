#include "layout_engine/selection.hpp"

#include <fmt/format.h>

namespace quarn_wm::layout {

namespace {
constexpr const char* kCopyMismatch =
    "Dest tree had different structure, or source node had nonexistent selection: {}, {}";
constexpr const char* kNoParent = "removing_from_parent reported for a node without a parent";
}  // namespace

void Selection::handle_event(const NodeMap& map, const TreeEvent& e) {
  using K = TreeEvent::Kind;
  switch (e.kind) {
    case K::added_to_forest:
    case K::added_to_parent:
      return;
    case K::removing_from_parent: {
      NodeId p = map.parent(e.node);
      if (!map.contains(e.node) || !p) fatal(kNoParent);
      SelectionInfo* s = nodes.get(p);
      if (s && s->selected_child == e.node) {
        NodeId next = map.next_sibling(e.node);
        NodeId prev = map.prev_sibling(e.node);
        if (next) s->selected_child = next;
        else if (prev) s->selected_child = prev;
        else nodes.erase(p);
      }
      return;
    }
    case K::removed_from_forest:
      nodes.erase(e.node);
      return;
    case K::copied: {
      const SelectionInfo* s = nodes.get(e.node);
      if (!s) return;
      SelectionInfo src = *s;
      NodeId a = map.first_child(e.node), b = map.first_child(e.dest);
      for (;;) {
        if (!a || !b) fatal(fmt::format(kCopyMismatch, debug_text(e.node), debug_text(e.dest)));
        if (a == src.selected_child) {
          nodes.insert(e.dest, SelectionInfo{b, src.stop_here});
          return;
        }
        a = map.next_sibling(a);
        b = map.next_sibling(b);
      }
    }
  }
}

void Selection::select(const NodeMap& map, NodeId node) {
  if (SelectionInfo* s = nodes.get(node)) s->stop_here = true;
  NodeId child = node;
  for (NodeId a = map.parent(node); a; child = a, a = map.parent(a))
    nodes.insert(a, SelectionInfo{child, false});
}

NodeId Selection::current_selection(NodeId root) const {
  NodeId n = root;
  for (;;) {
    const SelectionInfo* s = nodes.get(n);
    if (!s || s->stop_here) return n;
    n = s->selected_child;
  }
}

}  // namespace quarn_wm::layout
