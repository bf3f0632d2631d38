#pragma once
// The ordered forest behind the container-tree layouts: one arena of nodes per
// layout system, one root per layout. Nodes only hold their links; what a
// node means (window leaf, container kind, size) lives in the observer, which
// sees every change through TreeEvent.
//
//   Tree<Selection> t;
//   NodeId root = t.create_node();
//   NodeId a = t.create_node();
//   t.map.link_under_back(a, root);   // primitive link: no event
//   t.send(TreeEvent::added_to_parent(a));
//   t.remove(a);                      // events, then the slots are freed
#include <cstdint>
#include <utility>
#include <vector>

#include "layout_engine/arena.hpp"

namespace quarn_wm::layout {

struct NodeTag {
  static constexpr const char* kName = "NodeId";
};
struct LayoutTag {
  static constexpr const char* kName = "LayoutId";
};
using NodeId = Handle<NodeTag>;
using LayoutId = Handle<LayoutTag>;

inline constexpr const char* kRootSiblingMessage = "cannot make a sibling of a root node or invalid sibling";

struct Node {
  NodeId parent, prev_sibling, next_sibling, first_child, last_child;
};

// The node arena with the primitive link steps (they send no events). Stale
// handles read as absent and make the link steps do nothing.
class NodeMap {
 public:
  const Node* get(NodeId id) const { return arena_.get(id); }
  bool contains(NodeId id) const { return arena_.contains(id); }
  std::size_t size() const { return arena_.size(); }
  // The index space in use, sentinel included: bounds of maps keyed by slot.
  std::size_t slot_count() const { return arena_.slot_count(); }

  NodeId parent(NodeId id) const { return field(id, &Node::parent); }
  NodeId prev_sibling(NodeId id) const { return field(id, &Node::prev_sibling); }
  NodeId next_sibling(NodeId id) const { return field(id, &Node::next_sibling); }
  NodeId first_child(NodeId id) const { return field(id, &Node::first_child); }
  NodeId last_child(NodeId id) const { return field(id, &Node::last_child); }
  bool is_root(NodeId id) const { return contains(id) && !parent(id); }
  bool has_children(NodeId id) const { return first_child(id).present(); }

  std::vector<NodeId> children(NodeId id) const;
  std::size_t child_count(NodeId id) const;
  // From the node upward through parent links, the node itself first.
  std::vector<NodeId> ancestors(NodeId id) const;
  // Pre-order over the subtree: the node, then each child's subtree in order.
  std::vector<NodeId> traverse(NodeId id) const;
  // Whether `ancestor` is `id` or lies on the path from `id` to its root.
  bool is_ancestor_or_self(NodeId ancestor, NodeId id) const;
  // Index among the parent's children, from 0; 0 for a root.
  std::size_t index_in_parent(NodeId id) const;

  void link_under_back(NodeId node, NodeId parent);
  void link_after(NodeId node, NodeId sibling);
  void link_before(NodeId node, NodeId sibling);
  void unlink(NodeId node);

  // Allocation and freeing without events; Tree wraps them.
  NodeId alloc();
  void free(NodeId id) { arena_.remove(id); }

  // The arena itself, as the layout file holds it.
  const GenArena<Node, NodeId>& arena() const { return arena_; }
  GenArena<Node, NodeId>& arena() { return arena_; }

 private:
  NodeId field(NodeId id, NodeId Node::*f) const {
    const Node* n = arena_.get(id);
    return n ? n->*f : NodeId{};
  }
  Node* mut(NodeId id) { return arena_.get(id); }

  GenArena<Node, NodeId> arena_;
};

struct TreeEvent {
  enum class Kind : std::uint8_t { added_to_forest, added_to_parent, copied, removing_from_parent, removed_from_forest };
  Kind kind;
  NodeId node;      // for copied: the source
  NodeId dest;      // copied only
  LayoutId layout;  // copied only: the layout that owns the copy

  static TreeEvent added_to_forest(NodeId n) { return {Kind::added_to_forest, n, {}, {}}; }
  static TreeEvent added_to_parent(NodeId n) { return {Kind::added_to_parent, n, {}, {}}; }
  static TreeEvent copied(NodeId src, NodeId dest, LayoutId layout) { return {Kind::copied, src, dest, layout}; }
  static TreeEvent removing_from_parent(NodeId n) { return {Kind::removing_from_parent, n, {}, {}}; }
  static TreeEvent removed_from_forest(NodeId n) { return {Kind::removed_from_forest, n, {}, {}}; }
};

// A move's result: the moved node and the parent it had before (absent when
// it had none), so the caller can tell that parent it lost a child.
struct MoveResult {
  NodeId node;
  NodeId old_parent;
};

// Data is the observer: it has handle_event(const NodeMap&, const TreeEvent&)
// and, when it restructures the tree on removals, removed_child(Tree&, parent).
template <class Data>
struct Tree {
  NodeMap map;
  Data data;

  void send(const TreeEvent& e) { data.handle_event(map, e); }

  NodeId create_node() {
    NodeId id = map.alloc();
    send(TreeEvent::added_to_forest(id));
    return id;
  }

  MoveResult push_back(NodeId node, NodeId parent) {
    return move(node, parent, [&] { map.link_under_back(node, parent); });
  }
  MoveResult insert_after(NodeId node, NodeId sibling) {
    return move(node, sibling_parent(sibling), [&] { map.link_after(node, sibling); });
  }
  MoveResult insert_before(NodeId node, NodeId sibling) {
    return move(node, sibling_parent(sibling), [&] { map.link_before(node, sibling); });
  }
  // Links a node that was just created in front of the sibling and reports it.
  void insert_new_before(NodeId node, NodeId sibling) {
    map.link_before(node, sibling);
    send(TreeEvent::added_to_parent(node));
  }

  // Removes a non-root node and its whole subtree. The observer hears
  // removing_from_parent, then removed_child on the old parent, then
  // removed_from_forest for every node in pre-order, each after its slot was
  // freed.
  void remove(NodeId node) {
    if (!map.contains(node) || map.is_root(node)) return;
    NodeId parent = map.parent(node);
    send(TreeEvent::removing_from_parent(node));
    map.unlink(node);
    notify_removed_child(parent);
    if (map.contains(node)) release(node);
  }

  void notify_removed_child(NodeId parent) {
    if constexpr (requires { data.removed_child(*this, parent); }) data.removed_child(*this, parent);
  }

 private:
  NodeId sibling_parent(NodeId sibling) const {
    if (!map.contains(sibling) || !map.parent(sibling)) fatal(kRootSiblingMessage);
    return map.parent(sibling);
  }

  template <class Link>
  MoveResult move(NodeId node, NodeId target_parent, Link&& link) {
    NodeId old_parent = map.parent(node);
    if (!map.contains(node)) return {node, {}};
    if (old_parent && old_parent == target_parent) {
      map.unlink(node);
      link();
    } else if (old_parent) {
      send(TreeEvent::removing_from_parent(node));
      map.unlink(node);
      link();
      send(TreeEvent::added_to_parent(node));
    } else {
      map.unlink(node);
      link();
    }
    return {node, old_parent};
  }

  void release(NodeId node) {
    NodeId child = map.first_child(node);
    map.free(node);
    send(TreeEvent::removed_from_forest(node));
    while (child) {
      NodeId next = map.next_sibling(child);
      release(child);
      child = next;
    }
  }
};

}  // namespace quarn_wm::layout
