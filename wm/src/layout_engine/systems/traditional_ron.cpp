// The traditional layout system's state in the layout file: the tree with
// its components and one root handle per layout.
#include "layout_engine/persistence/layout_state_ron.hpp"
#include "layout_engine/persistence/value_forms.hpp"
#include "layout_engine/systems/traditional.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/ron_window_map.hpp"

namespace quarn_wm::layout::persistence {

namespace {

constexpr Names<6> kInfoFields{"size", "total", "kind", "last_ungrouped_kind", "is_fullscreen",
                               "is_fullscreen_within_gaps"};

bool write_layout_info(ron::Writer& w, const LayoutInfo& info) {
  if (!w.open_record()) return false;
  w.field(kInfoFields[0]);
  w.float32(info.size);
  w.field(kInfoFields[1]);
  w.float32(info.total);
  w.field(kInfoFields[2]);
  if (!quarn_protocol::write_ron(info.kind, w)) return false;
  w.field(kInfoFields[3]);
  if (!quarn_protocol::write_ron(info.last_ungrouped_kind, w)) return false;
  w.field(kInfoFields[4]);
  w.boolean(info.is_fullscreen);
  w.field(kInfoFields[5]);
  w.boolean(info.is_fullscreen_within_gaps);
  w.close();
  return true;
}

bool read_layout_info(ron::Reader& r, LayoutInfo& out) {
  LayoutInfo info;
  if (!read_record(r, "LayoutInfo", kInfoFields, 0b1111, [&](std::size_t field) {
        switch (field) {
          case 0: return r.read_float(info.size);
          case 1: return r.read_float(info.total);
          case 2: return quarn_protocol::read_ron(r, info.kind);
          case 3: return quarn_protocol::read_ron(r, info.last_ungrouped_kind);
          case 4: return r.read_bool(info.is_fullscreen);
          default: return r.read_bool(info.is_fullscreen_within_gaps);
        }
      }))
    return false;
  out = info;
  return true;
}

bool write_window_node_info(ron::Writer& w, const WindowNodeInfo& info) {
  if (!w.open_record()) return false;
  w.field("layout");
  if (!write_key(w, info.layout)) return false;
  w.field("node");
  if (!write_key(w, info.node)) return false;
  w.close();
  return true;
}

bool read_window_node_info(ron::Reader& r, WindowNodeInfo& out) {
  static constexpr Names<2> kFields{"layout", "node"};
  WindowNodeInfo info;
  if (!read_record(r, "WindowNodeInfo", kFields, 0b11, [&](std::size_t field) {
        return field == 0 ? read_key(r, info.layout) : read_key(r, info.node);
      }))
    return false;
  out = info;
  return true;
}

// The one-field wrapper around a window's places: ([...]).
bool write_window_places(ron::Writer& w, const std::vector<WindowNodeInfo>& places) {
  if (!w.open_tuple() ) return false;
  w.element();
  if (!w.open_list()) return false;
  for (const WindowNodeInfo& place : places) {
    w.element();
    if (!write_window_node_info(w, place)) return false;
  }
  w.close();
  w.close();
  return true;
}

bool read_window_places(ron::Reader& r, std::vector<WindowNodeInfo>& out) {
  std::vector<WindowNodeInfo> places;
  auto read_places = [&] {
    return read_list(r, [&](ron::Reader& rr) { return read_window_node_info(rr, places.emplace_back()); });
  };
  if (r.has(ron::kUnwrapNewtypes)) {
    if (!read_places()) return false;
  } else {
    ron::Reader::Seq s;
    if (!r.open_record("WindowNodeInfoVec", s) || !read_places() || !r.after_element(s) || !r.close(s)) return false;
  }
  out = std::move(places);
  return true;
}

bool write_window_index(ron::Writer& w, const WindowIndex& index) {
  if (!w.open_record()) return false;
  w.field("windows");
  if (!write_secondary_arena(w, index.windows, write_window_id)) return false;
  // Ordered by pid, then idx, as the map holds them.
  w.field("window_nodes");
  if (!write_map(w, index.window_nodes, write_window_id, write_window_places)) return false;
  w.close();
  return true;
}

bool read_window_index(ron::Reader& r, WindowIndex& out) {
  static constexpr Names<2> kFields{"windows", "window_nodes"};
  WindowIndex index;
  if (!read_record(r, "WindowIndex", kFields, 0b11, [&](std::size_t field) {
        return field == 0 ? read_secondary_arena(r, index.windows, read_window_id)
                          : quarn_protocol::read_ron_window_map(r, index.window_nodes, read_window_places);
      }))
    return false;
  out = std::move(index);
  return true;
}

}  // namespace

bool write_components(ron::Writer& w, const Components& components) {
  if (!w.open_record()) return false;
  w.field("selection");
  if (!write_selection(w, components.selection)) return false;
  w.field("layout");
  if (!w.open_record()) return false;
  w.field("info");
  if (!write_secondary_arena(w, components.layout, write_layout_info)) return false;
  w.close();
  w.field("window");
  if (!write_window_index(w, components.index)) return false;
  w.close();
  return true;
}

bool read_components(ron::Reader& r, Components& out) {
  static constexpr Names<3> kFields{"selection", "layout", "window"};
  static constexpr Names<1> kLayoutFields{"info"};
  Components components;
  if (!read_record(r, "Components", kFields, 0b111, [&](std::size_t field) {
        switch (field) {
          case 0: return read_selection(r, components.selection);
          case 1:
            return read_record(r, "Layout", kLayoutFields, 0b1, [&](std::size_t) {
              return read_secondary_arena(r, components.layout, read_layout_info);
            });
          default: return read_window_index(r, components.index);
        }
      }))
    return false;
  out = std::move(components);
  return true;
}

bool write_traditional_system(ron::Writer& w, const TraditionalLayoutSystem& system) {
  if (!w.open_record()) return false;
  w.field("tree");
  if (!write_tree(w, system.tree, write_components)) return false;
  w.field("layout_roots");
  if (!write_slot_arena(w, system.layout_roots, write_owned_node)) return false;
  w.close();
  return true;
}

bool read_traditional_system(ron::Reader& r, TraditionalLayoutSystem& out) {
  static constexpr Names<2> kFields{"tree", "layout_roots"};
  // Both settings read back off; the engine applies the configured ones.
  TraditionalLayoutSystem system(WindowInsertionPoint::next_to_selection, false);
  if (!read_record(r, "TraditionalLayoutSystem", kFields, 0b11, [&](std::size_t field) {
        return field == 0 ? read_tree(r, system.tree, read_components)
                          : read_slot_arena(r, system.layout_roots, read_owned_node);
      }))
    return false;
  out = std::move(system);
  return true;
}

}  // namespace quarn_wm::layout::persistence
