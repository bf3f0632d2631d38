#include "layout_engine/tree.hpp"

namespace quarn_wm::layout {

std::vector<NodeId> NodeMap::children(NodeId id) const {
  std::vector<NodeId> out;
  for (NodeId c = first_child(id); c; c = next_sibling(c)) out.push_back(c);
  return out;
}

std::size_t NodeMap::child_count(NodeId id) const {
  std::size_t n = 0;
  for (NodeId c = first_child(id); c; c = next_sibling(c)) ++n;
  return n;
}

std::vector<NodeId> NodeMap::ancestors(NodeId id) const {
  std::vector<NodeId> out;
  for (NodeId n = id; contains(n); n = parent(n)) out.push_back(n);
  return out;
}

std::vector<NodeId> NodeMap::traverse(NodeId id) const {
  std::vector<NodeId> out;
  if (!contains(id)) return out;
  std::vector<NodeId> pending{id};
  while (!pending.empty()) {
    NodeId n = pending.back();
    pending.pop_back();
    out.push_back(n);
    for (NodeId c = last_child(n); c; c = prev_sibling(c)) pending.push_back(c);
  }
  return out;
}

bool NodeMap::is_ancestor_or_self(NodeId ancestor, NodeId id) const {
  for (NodeId n = id; contains(n); n = parent(n))
    if (n == ancestor) return true;
  return false;
}

std::size_t NodeMap::index_in_parent(NodeId id) const {
  std::size_t i = 0;
  for (NodeId s = prev_sibling(id); s; s = prev_sibling(s)) ++i;
  return i;
}

NodeId NodeMap::alloc() { return arena_.insert(Node{}); }

void NodeMap::link_under_back(NodeId node, NodeId parent) {
  if (node == parent || !contains(node) || !contains(parent)) return;
  Node* p = mut(parent);
  if (!p->first_child) p->first_child = node;
  NodeId last = p->last_child;
  p->last_child = node;
  Node* n = mut(node);
  n->parent = parent;
  if (last && last != node) {
    n->prev_sibling = last;
    mut(last)->next_sibling = node;
  }
}

// A root as the sibling: the systems insert beside nodes of their own
// trees, and a file's trees are checked by check_layout_state (roots without
// parent or siblings, links that agree).
void NodeMap::link_after(NodeId node, NodeId sibling) {
  if (!contains(sibling) || !parent(sibling)) fatal(kRootSiblingMessage);
  if (!contains(node)) return;
  NodeId p = parent(sibling);
  mut(node)->parent = p;
  if (last_child(p) == sibling) mut(p)->last_child = node;
  if (node == sibling) return;
  NodeId next = next_sibling(sibling);
  Node* n = mut(node);
  n->prev_sibling = sibling;
  n->next_sibling = next;
  if (next) mut(next)->prev_sibling = node;
  mut(sibling)->next_sibling = node;
}

void NodeMap::link_before(NodeId node, NodeId sibling) {
  if (!contains(sibling) || !parent(sibling)) fatal(kRootSiblingMessage);
  if (!contains(node)) return;
  NodeId p = parent(sibling);
  mut(node)->parent = p;
  if (first_child(p) == sibling) mut(p)->first_child = node;
  if (node == sibling) return;
  NodeId prev = prev_sibling(sibling);
  Node* n = mut(node);
  n->next_sibling = sibling;
  n->prev_sibling = prev;
  if (prev) mut(prev)->next_sibling = node;
  mut(sibling)->prev_sibling = node;
}

void NodeMap::unlink(NodeId node) {
  Node* n = mut(node);
  if (!n) return;
  NodeId prev = n->prev_sibling, next = n->next_sibling, p = n->parent;
  if (prev) mut(prev)->next_sibling = next;
  if (next) mut(next)->prev_sibling = prev;
  if (Node* pn = mut(p)) {
    if (pn->first_child == node) pn->first_child = next;
    if (pn->last_child == node) pn->last_child = prev;
  }
  n->parent = n->prev_sibling = n->next_sibling = NodeId{};
}

}  // namespace quarn_wm::layout
