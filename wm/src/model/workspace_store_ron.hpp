#pragma once
// The workspace store in the layout file's RON: every workspace of every
// space (a slot arena), each space's list, each space's active workspace with
// the one before it, and the counter of default names.
//
//   (workspaces:[(value:None,version:0),(value:Some((name:"Mail",space:(7),last_focused:None,
//     layout_system:traditional((…)),layout_mode:traditional)),version:1)],
//    workspaces_by_space:{(7):[(idx:1,version:1)]},
//    active_workspace_per_space:{(7):(None,(idx:1,version:1))},workspace_counter:2)
//
// Only these four members are stored; the rest of a store read back stays
// at its defaults until the engine applies the configuration.
#include "model/workspace_store.hpp"
#include "velmora/ron.hpp"

namespace quarn_wm::model {

bool write_workspace_store(velmora::ron::Writer& w, const WorkspaceStore& store);
bool read_workspace_store(velmora::ron::Reader& r, WorkspaceStore& out);

bool write_virtual_workspace(velmora::ron::Writer& w, const VirtualWorkspace& workspace);
// A missing layout_system is a new, empty traditional one whatever the mode.
bool read_virtual_workspace(velmora::ron::Reader& r, VirtualWorkspace& out);

}  // namespace quarn_wm::model
