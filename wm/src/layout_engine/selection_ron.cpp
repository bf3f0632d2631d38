// The selection state of a layout tree in the layout file.
#include "layout_engine/persistence/layout_state_ron.hpp"

namespace quarn_wm::layout::persistence {

namespace {

bool write_selection_info(ron::Writer& w, const SelectionInfo& info) {
  if (!w.open_record()) return false;
  w.field("selected_child");
  if (!write_key(w, info.selected_child)) return false;
  w.field("stop_here");
  w.boolean(info.stop_here);
  w.close();
  return true;
}

bool read_selection_info(ron::Reader& r, SelectionInfo& out) {
  static constexpr std::array<std::string_view, 2> kFields{"selected_child", "stop_here"};
  SelectionInfo info;
  if (!read_record(r, "SelectionInfo", kFields, 0b11, [&](std::size_t field) {
        return field == 0 ? read_key(r, info.selected_child) : r.read_bool(info.stop_here);
      }))
    return false;
  out = info;
  return true;
}

}  // namespace

bool write_selection(ron::Writer& w, const Selection& selection) {
  if (!w.open_record()) return false;
  w.field("nodes");
  if (!write_secondary_arena(w, selection.entries(), write_selection_info)) return false;
  w.close();
  return true;
}

bool read_selection(ron::Reader& r, Selection& out) {
  static constexpr std::array<std::string_view, 1> kFields{"nodes"};
  SecondaryMap<NodeId, SelectionInfo> nodes;
  if (!read_record(r, "Selection", kFields, 0b1,
                   [&](std::size_t) { return read_secondary_arena(r, nodes, read_selection_info); }))
    return false;
  out.set_entries(std::move(nodes));
  return true;
}

}  // namespace quarn_wm::layout::persistence
