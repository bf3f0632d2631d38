#pragma once
// The engine state of the layout file beside the workspaces, in RON: which
// layout each (space, workspace) uses at each display size, the floating
// windows and their frames, the display of each space and the fingerprints
// of saved windows.
//
//   (map:{((3),(idx:1,version:1)):(configurations:{(width:800,height:600):(idx:2,version:1)},
//         active_size:(width:800,height:600),last_saved:None)})
//   (floating_windows:[(pid:612,idx:4)],last_floating_focus:Some((pid:612,idx:4)))
//   (positions:{((3),(idx:1,version:1),(pid:612,idx:4)):(origin:(x:100.0,y:80.0),size:(…))})
//   {(3):Some("uuid"),(5):None}      {"uuid":(3)}
//   {(pid:612,idx:4):(window_server_id:Some(215),title:Some("Mail"),width:800.0,height:600.0,app_id:None)}
// Readers take the records' own names in front, fields in any order and
// unknown fields; a repeated map key keeps its later entry.
#include <map>
#include <optional>
#include <string>

#include "layout_engine/engine_state.hpp"
#include "velmora/ron.hpp"

namespace quarn_wm::layout {

using SpaceDisplayMap = std::map<SpaceId, std::optional<std::string>>;
using DisplayLastSpace = std::map<std::string, SpaceId>;
using PersistedWindows = std::map<WindowId, WindowFingerprint, WindowIdLess>;

bool write_workspace_layouts(velmora::ron::Writer& w, const WorkspaceLayouts& layouts);
bool read_workspace_layouts(velmora::ron::Reader& r, WorkspaceLayouts& out);

// Only the saved part: the floating set and the last floating focus.
bool write_floating_manager(velmora::ron::Writer& w, const model::FloatingManager& floating);
bool read_floating_manager(velmora::ron::Reader& r, model::FloatingManager& out);

bool write_floating_positions(velmora::ron::Writer& w, const model::FloatingPositionStore& positions);
bool read_floating_positions(velmora::ron::Reader& r, model::FloatingPositionStore& out);

bool write_space_display_map(velmora::ron::Writer& w, const SpaceDisplayMap& map);
bool read_space_display_map(velmora::ron::Reader& r, SpaceDisplayMap& out);
bool write_display_last_space(velmora::ron::Writer& w, const DisplayLastSpace& map);
bool read_display_last_space(velmora::ron::Reader& r, DisplayLastSpace& out);

bool write_persisted_windows(velmora::ron::Writer& w, const PersistedWindows& windows);
// The map as it stands in the text; each fingerprint is taken as a value of
// any kind first: a record or map by field names or positions 0 to 4, or a
// list of the five fields in order, bare optional values taken as present.
bool read_persisted_windows(velmora::ron::Reader& r, PersistedWindows& out);

}  // namespace quarn_wm::layout
