// A workspace's layout system in the layout file: the variant name and its
// system's record in doubled parentheses, `stack((inner:(...),...))`, and the
// records of the three systems built on a traditional tree.
#include "layout_engine/layout_system_kind.hpp"
#include "layout_engine/persistence/layout_state_ron.hpp"
#include "layout_engine/persistence/value_forms.hpp"

namespace quarn_wm::layout::persistence {

namespace {

constexpr Names<4> kStackOrientations{"perpendicular", "same", "horizontal", "vertical"};
constexpr Names<2> kStackFields{"inner", "default_orientation"};
constexpr Names<1> kMasterStackFields{"inner"};
constexpr Names<4> kFloatingFields{"inner", "frames", "independent_frames", "spread_on_initialization"};

bool write_inner(ron::Writer& w, const TraditionalLayoutSystem& inner) {
  w.field("inner");
  return write_traditional_system(w, inner);
}

bool write_stack(ron::Writer& w, const StackLayoutSystem& system) {
  if (!w.open_record() || !write_inner(w, system.tree)) return false;
  w.field(kStackFields[1]);
  w.name(kStackOrientations[std::size_t(system.default_orientation)]);
  w.close();
  return true;
}

bool read_stack(ron::Reader& r, StackLayoutSystem& out) {
  StackLayoutSystem system;
  if (!read_record(r, "StackLayoutSystem", kStackFields, 0b01, [&](std::size_t field) {
        if (field == 0) return read_traditional_system(r, system.tree);
        std::size_t o = 0;
        if (!read_variant_name(r, "StackDefaultOrientation", kStackOrientations, &o)) return false;
        system.default_orientation = StackDefaultOrientation(o);
        return true;
      }))
    return false;
  out = std::move(system);
  return true;
}

bool write_master_stack(ron::Writer& w, const MasterStackLayoutSystem& system) {
  if (!w.open_record() || !write_inner(w, system.tree)) return false;
  w.close();
  return true;
}

// The master-stack settings stay at their defaults: a master_ratio or the
// like in the record is an unknown field and skipped.
bool read_master_stack(ron::Reader& r, MasterStackLayoutSystem& out) {
  MasterStackLayoutSystem system;
  if (!read_record(r, "MasterStackLayoutSystem", kMasterStackFields, 0b1,
                   [&](std::size_t) { return read_traditional_system(r, system.tree); }))
    return false;
  out = std::move(system);
  return true;
}

bool write_floating(ron::Writer& w, const FloatingLayoutSystem& system) {
  if (!w.open_record() || !write_inner(w, system.tree)) return false;
  w.field(kFloatingFields[1]);
  if (!write_window_frames(w, system.frames)) return false;
  w.field(kFloatingFields[2]);
  if (!write_window_frames(w, system.independent_frames)) return false;
  w.field(kFloatingFields[3]);
  w.boolean(system.spread_on_initialization);
  w.close();
  return true;
}

bool read_floating(ron::Reader& r, FloatingLayoutSystem& out) {
  FloatingLayoutSystem system;
  if (!read_record(r, "FloatingLayoutSystem", kFloatingFields, 0b0001, [&](std::size_t field) {
        switch (field) {
          case 0: return read_traditional_system(r, system.tree);
          case 1: return read_window_frames(r, system.frames);
          case 2: return read_window_frames(r, system.independent_frames);
          default: return r.read_bool(system.spread_on_initialization);
        }
      }))
    return false;
  out = std::move(system);
  return true;
}

template <class System>
bool read_as(ron::Reader& r, LayoutSystemKind& out, bool (*read)(ron::Reader&, System&)) {
  System system;
  if (!read(r, system)) return false;
  out.system = std::move(system);
  return true;
}

}  // namespace

bool write_layout_system(ron::Writer& w, const LayoutSystemKind& system) {
  if (!w.open_variant(name_of(system.type()))) return false;
  const bool ok = std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, TraditionalLayoutSystem>) return write_traditional_system(w, s);
        else if constexpr (std::is_same_v<S, BspLayoutSystem>) return write_bsp_system(w, s);
        else if constexpr (std::is_same_v<S, MasterStackLayoutSystem>) return write_master_stack(w, s);
        else if constexpr (std::is_same_v<S, ScrollingLayoutSystem>) return write_scrolling_system(w, s);
        else if constexpr (std::is_same_v<S, StackLayoutSystem>) return write_stack(w, s);
        else return write_floating(w, s);
      },
      system.system);
  if (!ok) return false;
  w.close();
  return true;
}

bool read_layout_system(ron::Reader& r, LayoutSystemKind& out) {
  std::size_t variant = 0;
  if (!read_variant_name(r, "LayoutSystemKind", kLayoutSystemNames, &variant)) return false;
  ron::Reader::Seq s;
  if (!r.open_tuple(s) || !mark_payload(r)) return false;
  LayoutSystemKind kind;
  bool ok = false;
  switch (LayoutSystemType(variant)) {
    case LayoutSystemType::traditional: ok = read_as(r, kind, read_traditional_system); break;
    case LayoutSystemType::bsp: ok = read_as(r, kind, read_bsp_system); break;
    case LayoutSystemType::master_stack: ok = read_as(r, kind, read_master_stack); break;
    case LayoutSystemType::scrolling: ok = read_as(r, kind, read_scrolling_system); break;
    case LayoutSystemType::stack: ok = read_as(r, kind, read_stack); break;
    case LayoutSystemType::floating: ok = read_as(r, kind, read_floating); break;
  }
  if (!ok || !r.after_element(s) || !r.close(s)) return false;
  out = std::move(kind);
  return true;
}

}  // namespace quarn_wm::layout::persistence
