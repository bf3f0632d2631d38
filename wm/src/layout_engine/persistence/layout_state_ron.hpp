#pragma once
// The layout systems' states in the layout file's RON. A workspace's
// layout system is one variant holding its system's record:
//
//   traditional((tree:(map:(map:[...]),data:(selection:...,layout:...,window:...)),layout_roots:[...]))
//   bsp((layouts:[...],tree:(...),kind:[...],window_to_node:{...},stacks:{...}))
//   master_stack((inner:(...)))  stack((inner:(...),default_orientation:perpendicular))
//   floating((inner:(...),frames:{},independent_frames:{},spread_on_initialization:false))
//   scrolling((layouts:[...]))
//
// Settings that come from the configuration are not stored: a system read
// back holds the defaults until the engine applies the configuration again.
// Reading checks the text's shape, not whether the keys it holds name live
// nodes and layouts.
#include "layout_engine/persistence/ron_forms.hpp"
#include "layout_engine/selection.hpp"
#include "layout_engine/tree.hpp"

namespace quarn_wm::layout {
struct LayoutSystemKind;
struct TraditionalLayoutSystem;
struct BspLayoutSystem;
struct ScrollingLayoutSystem;
struct Components;
struct OwnedNode;
}  // namespace quarn_wm::layout

namespace quarn_wm::layout::persistence {

bool write_layout_system(ron::Writer& w, const LayoutSystemKind& system);
bool read_layout_system(ron::Reader& r, LayoutSystemKind& out);

bool write_traditional_system(ron::Writer& w, const TraditionalLayoutSystem& system);
bool read_traditional_system(ron::Reader& r, TraditionalLayoutSystem& out);
bool write_bsp_system(ron::Writer& w, const BspLayoutSystem& system);
bool read_bsp_system(ron::Reader& r, BspLayoutSystem& out);
bool write_scrolling_system(ron::Writer& w, const ScrollingLayoutSystem& system);
bool read_scrolling_system(ron::Reader& r, ScrollingLayoutSystem& out);

// The traditional tree's per-node data: (selection:...,layout:(info:[...]),window:(...)).
bool write_components(ron::Writer& w, const Components& components);
bool read_components(ron::Reader& r, Components& out);

// (nodes:[...]) of both tree layouts.
bool write_selection(ron::Writer& w, const Selection& selection);
bool read_selection(ron::Reader& r, Selection& out);

// The node arena: (map:[...]) of five-link node records.
bool write_node_map(ron::Writer& w, const NodeMap& map);
bool read_node_map(ron::Reader& r, NodeMap& out);
// A layout root's handle: (Some((idx:1,version:1)),"layout_root").
bool write_owned_node(ron::Writer& w, const OwnedNode& node);
bool read_owned_node(ron::Reader& r, OwnedNode& out);

// (map:NODE_MAP,data:DATA), the data by the tree's owner.
template <class Data, class WriteData>
bool write_tree(ron::Writer& w, const Tree<Data>& tree, WriteData&& write_data) {
  if (!w.open_record()) return false;
  w.field("map");
  if (!write_node_map(w, tree.map)) return false;
  w.field("data");
  if (!write_data(w, tree.data)) return false;
  w.close();
  return true;
}

template <class Data, class ReadData>
bool read_tree(ron::Reader& r, Tree<Data>& out, ReadData&& read_data) {
  static constexpr std::array<std::string_view, 2> kFields{"map", "data"};
  NodeMap map;
  Data data{};
  if (!read_record(r, "Tree", kFields, 0b11, [&](std::size_t field) {
        return field == 0 ? read_node_map(r, map) : read_data(r, data);
      }))
    return false;
  out.map = std::move(map);
  out.data = std::move(data);
  return true;
}

}  // namespace quarn_wm::layout::persistence
