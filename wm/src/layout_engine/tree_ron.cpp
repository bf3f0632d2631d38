// The node arena and layout-root handles in the layout file.
#include "layout_engine/persistence/layout_state_ron.hpp"
#include "layout_engine/systems/traditional.hpp"

namespace quarn_wm::layout::persistence {

namespace {

constexpr std::array<std::string_view, 5> kNodeFields{"parent", "prev_sibling", "next_sibling", "first_child",
                                                      "last_child"};
constexpr NodeId Node::* kNodeLinks[5] = {&Node::parent, &Node::prev_sibling, &Node::next_sibling,
                                          &Node::first_child, &Node::last_child};
constexpr std::string_view kOwnedNodeExpected = "tuple struct OwnedNode with 2 elements";

bool write_node(ron::Writer& w, const Node& node) {
  if (!w.open_record()) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    w.field(kNodeFields[i]);
    if (!write_optional_key(w, node.*kNodeLinks[i])) return false;
  }
  w.close();
  return true;
}

// Every link may be missing (None); links are taken as written.
bool read_node(ron::Reader& r, Node& out) {
  Node node;
  if (!read_record(r, "Node", kNodeFields, 0,
                   [&](std::size_t field) { return read_optional_key(r, node.*kNodeLinks[field]); }))
    return false;
  out = node;
  return true;
}

}  // namespace

bool write_node_map(ron::Writer& w, const NodeMap& map) {
  if (!w.open_record()) return false;
  w.field("map");
  if (!write_slot_arena(w, map.arena(), write_node)) return false;
  w.close();
  return true;
}

bool read_node_map(ron::Reader& r, NodeMap& out) {
  static constexpr std::array<std::string_view, 1> kFields{"map"};
  GenArena<Node, NodeId> arena;
  if (!read_record(r, "NodeMap", kFields, 0b1, [&](std::size_t) { return read_slot_arena(r, arena, read_node); }))
    return false;
  out.arena() = std::move(arena);
  return true;
}

bool write_owned_node(ron::Writer& w, const OwnedNode& node) {
  if (!w.open_tuple()) return false;
  w.element();
  if (!write_optional_key(w, node.id)) return false;
  w.element();
  w.string(node.name);
  w.close();
  return true;
}

bool read_owned_node(ron::Reader& r, OwnedNode& out) {
  ron::Reader::Seq s;
  if (!r.open_record("OwnedNode", s)) return false;
  OwnedNode node;
  bool more = false;
  if (!r.has_element(s, &more)) return false;
  if (!more) return r.fail(ron::wrong_length_text(kOwnedNodeExpected, 0));
  if (!read_optional_key(r, node.id) || !r.after_element(s)) return false;
  if (!r.has_element(s, &more)) return false;
  if (!more) return r.fail(ron::wrong_length_text(kOwnedNodeExpected, 1));
  if (!r.read_string(node.name) || !r.after_element(s) || !r.close(s)) return false;
  out = std::move(node);
  return true;
}

}  // namespace quarn_wm::layout::persistence
