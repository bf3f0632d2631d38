#pragma once
// Which child each container has selected. The selection of a subtree
// follows selected children from its root until a container says stop_here
// (it is selected as a whole) or has no entry; that node is the selection.
#include <utility>

#include "layout_engine/tree.hpp"

namespace quarn_wm::layout {

struct SelectionInfo {
  NodeId selected_child;
  bool stop_here = false;
  bool operator==(const SelectionInfo&) const = default;
};

class Selection {
 public:
  Selection() = default;
  Selection(const Selection&) = default;
  Selection& operator=(const Selection&) = default;
  // What a moved-from selection found is forgotten with its entries.
  Selection(Selection&& other) noexcept
      : entries_(std::move(other.entries_)), found_root_(other.found_root_), found_(other.found_) {
    other.forget();
  }
  Selection& operator=(Selection&& other) noexcept {
    entries_ = std::move(other.entries_);
    found_root_ = other.found_root_;
    found_ = other.found_;
    other.forget();
    return *this;
  }

  void handle_event(const NodeMap& map, const TreeEvent& e);
  // Makes the node the selection of its tree.
  void select(const NodeMap& map, NodeId node);
  // The same for a new node placed as the child of `parent`, where `parent`
  // is on the path from `root` to its selection (the selection's parent, or
  // a container just put in the selection's place): only `parent`'s entry
  // changes, so nothing above it is walked.
  void select_placed_beside_selection(const NodeMap& map, NodeId root, NodeId parent, NodeId node);
  NodeId current_selection(NodeId root) const;
  // The entry's selected child when stop_here is false, else absent.
  NodeId selected_child(NodeId container) const {
    const SelectionInfo* s = entries_.get(container);
    return s && !s->stop_here ? s->selected_child : NodeId{};
  }

  const SelectionInfo* get(NodeId container) const { return entries_.get(container); }
  void set(NodeId container, SelectionInfo info) {
    entries_.insert(container, info);
    forget();
  }
  bool erase(NodeId container) {
    forget();
    return entries_.erase(container);
  }
  // All entries at once, as they are checked, saved and restored.
  const SecondaryMap<NodeId, SelectionInfo>& entries() const { return entries_; }
  void set_entries(SecondaryMap<NodeId, SelectionInfo> entries) {
    entries_ = std::move(entries);
    forget();
  }

 private:
  void forget() const { found_root_ = found_ = NodeId{}; }

  SecondaryMap<NodeId, SelectionInfo> entries_;
  // The last selection looked up and its root, forgotten at every change:
  // a tree of many windows nests deep, and adding the next window beside the
  // selection would otherwise walk the whole path down to it each time.
  mutable NodeId found_root_, found_;
};

}  // namespace quarn_wm::layout
