#include "model/workspace_store_ron.hpp"

#include <array>
#include <string_view>

#include "layout_engine/persistence/layout_state_ron.hpp"
#include "layout_engine/persistence/ron_forms.hpp"
#include "layout_engine/persistence/value_forms.hpp"
#include "quarn_protocol/arguments.hpp"

namespace quarn_wm::model {
namespace {

namespace ron = velmora::ron;
using namespace layout::persistence;
using ModeNames = quarn_protocol::EnumNames<LayoutMode>;

constexpr std::string_view kPairExpected = "a tuple of size 2";
constexpr std::array<std::string_view, 4> kStoreFields{"workspaces", "workspaces_by_space",
                                                       "active_workspace_per_space", "workspace_counter"};
constexpr std::array<std::string_view, 5> kWorkspaceFields{"name", "space", "last_focused", "layout_system",
                                                           "layout_mode"};

// (previous, active): a pair of exactly two elements.
bool read_active_pair(ron::Reader& r, ActiveWorkspace& out) {
  ron::Reader::Seq s;
  if (!r.open_tuple(s)) return false;
  bool more = false;
  if (!r.has_element(s, &more)) return false;
  if (!more) return r.fail(ron::wrong_length_text(kPairExpected, 0));
  if (!read_optional_key(r, out.previous) || !r.after_element(s) || !r.has_element(s, &more)) return false;
  if (!more) return r.fail(ron::wrong_length_text(kPairExpected, 1));
  return read_key(r, out.current) && r.after_element(s) && r.close(s);
}

}  // namespace

bool write_virtual_workspace(ron::Writer& w, const VirtualWorkspace& workspace) {
  if (!w.open_record()) return false;
  w.field("name");
  w.string(workspace.name);
  w.field("space");
  if (!write_space_id(w, workspace.space)) return false;
  w.field("last_focused");
  if (!write_optional_window_id(w, workspace.last_focused)) return false;
  w.field("layout_system");
  if (!write_layout_system(w, workspace.layout_system)) return false;
  w.field("layout_mode");
  w.name(ModeNames::names[std::size_t(workspace.layout_mode)]);
  w.close();
  return !w.failed();
}

bool read_virtual_workspace(ron::Reader& r, VirtualWorkspace& out) {
  VirtualWorkspace ws;
  const bool ok = read_record(r, "VirtualWorkspace", kWorkspaceFields, 0b00011, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_string(ws.name);
      case 1: return read_space_id(r, ws.space);
      case 2: return read_optional_window_id(r, ws.last_focused);
      case 3: return read_layout_system(r, ws.layout_system);
      default: {
        std::size_t mode = 0;
        if (!read_variant_name(r, ModeNames::type_name, ModeNames::names, &mode)) return false;
        ws.layout_mode = LayoutMode(mode);
        return true;
      }
    }
  });
  if (!ok) return false;
  out = std::move(ws);
  return true;
}

bool write_workspace_store(ron::Writer& w, const WorkspaceStore& store) {
  if (!w.open_record()) return false;
  w.field("workspaces");
  if (!write_slot_arena(w, store.workspaces, write_virtual_workspace)) return false;
  w.field("workspaces_by_space");
  auto write_row = [](ron::Writer& w, const std::vector<VirtualWorkspaceId>& row) {
    if (!w.open_list()) return false;
    for (VirtualWorkspaceId id : row) {
      w.element();
      if (!write_key(w, id)) return false;
    }
    w.close();
    return true;
  };
  if (!write_map(w, store.workspaces_by_space, write_space_id, write_row)) return false;
  w.field("active_workspace_per_space");
  // (previous, current)
  auto write_active = [](ron::Writer& w, const ActiveWorkspace& active) {
    if (!w.open_tuple()) return false;
    w.element();
    if (!write_optional_key(w, active.previous)) return false;
    w.element();
    if (!write_key(w, active.current)) return false;
    w.close();
    return true;
  };
  if (!write_map(w, store.active_workspace_per_space, write_space_id, write_active)) return false;
  w.field("workspace_counter");
  w.integer(store.workspace_counter);
  w.close();
  return !w.failed();
}

bool read_workspace_store(ron::Reader& r, WorkspaceStore& out) {
  WorkspaceStore store;
  const bool ok = read_record(r, "WorkspaceStore", kStoreFields, 0b1111, [&](std::size_t field) {
    switch (field) {
      case 0: return read_slot_arena(r, store.workspaces, read_virtual_workspace);
      case 1:
        store.workspaces_by_space.clear();
        return read_map(r, [&](ron::Reader& rr) {
          SpaceId space;
          std::vector<VirtualWorkspaceId> list;
          if (!read_space_id(rr, space) || !rr.expect_colon() || !read_list(rr, [&](ron::Reader& r3) {
                VirtualWorkspaceId id;
                return read_key(r3, id) && (list.push_back(id), true);
              }))
            return false;
          store.workspaces_by_space.insert_or_assign(space, std::move(list));
          return true;
        });
      case 2:
        store.active_workspace_per_space.clear();
        return read_map(r, [&](ron::Reader& rr) {
          SpaceId space;
          ActiveWorkspace active;
          if (!read_space_id(rr, space) || !rr.expect_colon() || !read_active_pair(rr, active)) return false;
          store.active_workspace_per_space.insert_or_assign(space, active);
          return true;
        });
      default: return r.read_integer(store.workspace_counter);
    }
  });
  if (!ok) return false;
  out = std::move(store);
  return true;
}

}  // namespace quarn_wm::model
