// The binary space partition system's state in the layout file: its
// layouts, the shared tree with its selection, the kind of every node and
// the window maps.
#include "layout_engine/persistence/layout_state_ron.hpp"
#include "layout_engine/persistence/value_forms.hpp"
#include "layout_engine/systems/bsp.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/ron_window_map.hpp"

namespace quarn_wm::layout::persistence {

namespace {

constexpr Names<5> kSystemFields{"layouts", "tree", "kind", "window_to_node", "stacks"};
constexpr Names<2> kNodeKinds{"Split", "Leaf"};
constexpr Names<2> kSplitFields{"orientation", "ratio"};
constexpr Names<4> kLeafFields{"window", "fullscreen", "fullscreen_within_gaps", "preselected"};
constexpr Names<2> kOrientations{"horizontal", "vertical"};

bool write_layout_state(ron::Writer& w, const BspLayoutState& state) {
  if (!w.open_record()) return false;
  w.field("root");
  if (!write_key(w, state.root)) return false;
  w.close();
  return true;
}

bool read_layout_state(ron::Reader& r, BspLayoutState& out) {
  static constexpr Names<1> kFields{"root"};
  BspLayoutState state;
  if (!read_record(r, "LayoutState", kFields, 0b1, [&](std::size_t) { return read_key(r, state.root); }))
    return false;
  out = state;
  return true;
}

// The tree's data is its selection, held in a record of its own.
bool write_bsp_components(ron::Writer& w, const Selection& selection) {
  if (!w.open_record()) return false;
  w.field("selection");
  if (!write_selection(w, selection)) return false;
  w.close();
  return true;
}

bool read_bsp_components(ron::Reader& r, Selection& out) {
  static constexpr Names<1> kFields{"selection"};
  return read_record(r, "Components", kFields, 0b1, [&](std::size_t) { return read_selection(r, out); });
}

bool write_node_kind(ron::Writer& w, const BspNodeKind& kind) {
  if (const BspSplit* split = std::get_if<BspSplit>(&kind)) {
    if (!w.open_variant(kNodeKinds[0])) return false;
    w.field(kSplitFields[0]);
    w.name(kOrientations[std::size_t(split->orientation)]);
    w.field(kSplitFields[1]);
    w.float32(split->ratio);
    w.close();
    return true;
  }
  const BspLeaf& leaf = std::get<BspLeaf>(kind);
  if (!w.open_variant(kNodeKinds[1])) return false;
  w.field(kLeafFields[0]);
  if (!write_optional_window_id(w, leaf.window)) return false;
  w.field(kLeafFields[1]);
  w.boolean(leaf.fullscreen);
  w.field(kLeafFields[2]);
  w.boolean(leaf.fullscreen_within_gaps);
  w.field(kLeafFields[3]);
  if (!leaf.preselected) {
    w.none();
  } else {
    if (!w.open_some() || !quarn_protocol::write_ron(*leaf.preselected, w)) return false;
    w.close();
  }
  w.close();
  return true;
}

bool read_node_kind(ron::Reader& r, BspNodeKind& out) {
  std::size_t variant = 0;
  if (!read_variant_name(r, "NodeKind", kNodeKinds, &variant)) return false;
  ron::Reader::Seq s;
  if (!r.open_tuple(s)) return false;
  if (variant == 0) {
    BspSplit split;
    if (!read_record_body(r, s, "Split", kSplitFields, 0b11, [&](std::size_t field) {
          if (field == 1) return r.read_float(split.ratio);
          std::size_t o = 0;
          if (!read_variant_name(r, "Orientation", kOrientations, &o)) return false;
          split.orientation = BspOrientation(o);
          return true;
        }))
      return false;
    out = split;
    return true;
  }
  BspLeaf leaf;
  if (!read_record_body(r, s, "Leaf", kLeafFields, 0b0110, [&](std::size_t field) {
        switch (field) {
          case 0: return read_optional_window_id(r, leaf.window);
          case 1: return r.read_bool(leaf.fullscreen);
          case 2: return r.read_bool(leaf.fullscreen_within_gaps);
          default: {
            Direction d{};
            bool present = false;
            if (!read_optional(r, &present, [&](ron::Reader& rr) { return quarn_protocol::read_ron(rr, d); }))
              return false;
            leaf.preselected = present ? std::optional<Direction>(d) : std::nullopt;
            return true;
          }
        }
      }))
    return false;
  out = leaf;
  return true;
}

}  // namespace

bool write_bsp_system(ron::Writer& w, const BspLayoutSystem& system) {
  if (!w.open_record()) return false;
  w.field(kSystemFields[0]);
  if (!write_slot_arena(w, system.layouts, write_layout_state)) return false;
  w.field(kSystemFields[1]);
  if (!write_tree(w, system.tree, write_bsp_components)) return false;
  w.field(kSystemFields[2]);
  if (!write_secondary_arena(w, system.kind, write_node_kind)) return false;
  w.field(kSystemFields[3]);
  if (!write_map(w, system.window_to_node, write_window_id, write_key<NodeTag>)) return false;
  w.field(kSystemFields[4]);
  if (!write_map(w, system.stacks, write_key<NodeTag>, write_window_ids)) return false;
  w.close();
  return true;
}

bool read_bsp_system(ron::Reader& r, BspLayoutSystem& out) {
  BspLayoutSystem system;
  auto read_stacks = [&] {
    return read_map(r, [&](ron::Reader& rr) {
      NodeId node;
      std::vector<WindowId> windows;
      if (!read_key(rr, node) || !rr.expect_colon() || !read_window_ids(rr, windows)) return false;
      system.stacks.insert_or_assign(node, std::move(windows));
      return true;
    });
  };
  if (!read_record(r, "BspLayoutSystem", kSystemFields, 0b01111, [&](std::size_t field) {
        switch (field) {
          case 0: return read_slot_arena(r, system.layouts, read_layout_state);
          case 1: return read_tree(r, system.tree, read_bsp_components);
          case 2: return read_secondary_arena(r, system.kind, read_node_kind);
          case 3: {
            auto read_node = [](ron::Reader& rr, NodeId& node) { return read_key(rr, node); };
            return quarn_protocol::read_ron_window_map(r, system.window_to_node, read_node);
          }
          default: system.stacks.clear(); return read_stacks();
        }
      }))
    return false;
  out = std::move(system);
  return true;
}

}  // namespace quarn_wm::layout::persistence
