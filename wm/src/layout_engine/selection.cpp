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
  if (e.kind == K::added_to_forest || e.kind == K::added_to_parent) return;
  forget();
  switch (e.kind) {
    case K::added_to_forest:
    case K::added_to_parent:
      return;
    case K::removing_from_parent: {
      NodeId p = map.parent(e.node);
      if (!map.contains(e.node) || !p) fatal(kNoParent);
      SelectionInfo* s = entries_.get(p);
      if (s && s->selected_child == e.node) {
        NodeId next = map.next_sibling(e.node);
        NodeId prev = map.prev_sibling(e.node);
        if (next) s->selected_child = next;
        else if (prev) s->selected_child = prev;
        else entries_.erase(p);
      }
      return;
    }
    case K::removed_from_forest:
      entries_.erase(e.node);
      return;
    case K::copied: {
      const SelectionInfo* s = entries_.get(e.node);
      if (!s) return;
      SelectionInfo src = *s;
      NodeId a = map.first_child(e.node), b = map.first_child(e.dest);
      for (;;) {
        if (!a || !b) fatal(fmt::format(kCopyMismatch, debug_text(e.node), debug_text(e.dest)));
        if (a == src.selected_child) {
          entries_.insert(e.dest, SelectionInfo{b, src.stop_here});
          return;
        }
        a = map.next_sibling(a);
        b = map.next_sibling(b);
      }
    }
  }
}

void Selection::select(const NodeMap& map, NodeId node) {
  // The selection of its whole tree already (the path down to it is
  // selected, and it has no entry or stops there): nothing changes.
  if (node && node == found_ && !map.parent(found_root_)) return;
  forget();
  if (SelectionInfo* s = entries_.get(node)) s->stop_here = true;
  NodeId child = node;
  for (NodeId a = map.parent(node); a; child = a, a = map.parent(a))
    entries_.insert(a, SelectionInfo{child, false});
  found_root_ = child;
  found_ = node;
}

void Selection::select_placed_beside_selection(const NodeMap& map, NodeId root, NodeId parent, NodeId node) {
  // Above `parent` every entry already points down the path to it; a node
  // with an entry of its own gets the whole walk.
  if (entries_.get(node) || map.parent(node) != parent) return select(map, node);
  entries_.insert(parent, SelectionInfo{node, false});
  found_root_ = root;
  found_ = node;
}

NodeId Selection::current_selection(NodeId root) const {
  if (root && root == found_root_) return found_;
  NodeId n = root;
  for (;;) {
    const SelectionInfo* s = entries_.get(n);
    if (!s || s->stop_here) break;
    n = s->selected_child;
  }
  found_root_ = root;
  found_ = n;
  return n;
}

}  // namespace quarn_wm::layout
