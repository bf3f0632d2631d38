// The scrolling system's state in the layout file: per layout its columns,
// selection, width ratio and full-screen sets. The strip's run-time view is
// not stored.
#include "layout_engine/persistence/layout_state_ron.hpp"
#include "layout_engine/persistence/value_forms.hpp"
#include "layout_engine/systems/scrolling.hpp"

namespace quarn_wm::layout::persistence {

namespace {

constexpr Names<5> kColumnFields{"node_id", "windows", "width_offset", "width_overridden", "height_weights"};
constexpr Names<6> kStateFields{"columns",
                                "selected",
                                "column_width_ratio",
                                "center_override_window",
                                "fullscreen",
                                "fullscreen_within_gaps"};

bool write_column(ron::Writer& w, const ScrollingColumn& column) {
  if (!w.open_record()) return false;
  w.field(kColumnFields[0]);
  w.integer(column.node_id);
  w.field(kColumnFields[1]);
  if (!write_window_ids(w, column.windows)) return false;
  w.field(kColumnFields[2]);
  w.float64(column.width_offset);
  w.field(kColumnFields[3]);
  w.boolean(column.width_overridden);
  w.field(kColumnFields[4]);
  if (!w.open_list()) return false;
  for (double weight : column.height_weights) {
    w.element();
    w.float64(weight);
  }
  w.close();
  w.close();
  return true;
}

bool read_column(ron::Reader& r, ScrollingColumn& out) {
  ScrollingColumn column;
  if (!read_record(r, "Column", kColumnFields, 0b00110, [&](std::size_t field) {
        switch (field) {
          case 0: return r.read_integer(column.node_id);
          case 1: return read_window_ids(r, column.windows);
          case 2: return r.read_float(column.width_offset);
          case 3: return r.read_bool(column.width_overridden);
          default:
            return read_list(r, [&](ron::Reader& rr) { return rr.read_float(column.height_weights.emplace_back()); });
        }
      }))
    return false;
  out = std::move(column);
  return true;
}

bool write_scrolling_state(ron::Writer& w, const ScrollingLayoutState& state) {
  if (!w.open_record()) return false;
  w.field(kStateFields[0]);
  if (!w.open_list()) return false;
  for (const ScrollingColumn& column : state.columns) {
    w.element();
    if (!write_column(w, column)) return false;
  }
  w.close();
  w.field(kStateFields[1]);
  if (!write_optional_window_id(w, state.selected)) return false;
  w.field(kStateFields[2]);
  w.float64(state.column_width_ratio);
  w.field(kStateFields[3]);
  if (!write_optional_window_id(w, state.center_override_window)) return false;
  w.field(kStateFields[4]);
  if (!write_window_set(w, state.fullscreen)) return false;
  w.field(kStateFields[5]);
  if (!write_window_set(w, state.fullscreen_within_gaps)) return false;
  w.close();
  return true;
}

bool read_scrolling_state(ron::Reader& r, ScrollingLayoutState& out) {
  ScrollingLayoutState state;
  if (!read_record(r, "LayoutState", kStateFields, 0b110101, [&](std::size_t field) {
        switch (field) {
          case 0: return read_list(r, [&](ron::Reader& rr) { return read_column(rr, state.columns.emplace_back()); });
          case 1: return read_optional_window_id(r, state.selected);
          case 2: return r.read_float(state.column_width_ratio);
          case 3: return read_optional_window_id(r, state.center_override_window);
          case 4: return read_window_set(r, state.fullscreen);
          default: return read_window_set(r, state.fullscreen_within_gaps);
        }
      }))
    return false;
  out = std::move(state);
  return true;
}

}  // namespace

bool write_scrolling_system(ron::Writer& w, const ScrollingLayoutSystem& system) {
  if (!w.open_record()) return false;
  w.field("layouts");
  if (!write_slot_arena(w, system.layouts, write_scrolling_state)) return false;
  w.close();
  return true;
}

bool read_scrolling_system(ron::Reader& r, ScrollingLayoutSystem& out) {
  static constexpr Names<1> kFields{"layouts"};
  ScrollingLayoutSystem system;
  if (!read_record(r, "ScrollingLayoutSystem", kFields, 0b1,
                   [&](std::size_t) { return read_slot_arena(r, system.layouts, read_scrolling_state); }))
    return false;
  out = std::move(system);
  return true;
}

}  // namespace quarn_wm::layout::persistence
