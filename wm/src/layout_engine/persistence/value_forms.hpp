#pragma once
// The small values of the layout file and of the record file in RON:
// rectangles, display sizes, space and window identifiers, lists and maps
// of window identifiers, transaction identifiers and display selectors.
//
//   write_rect(w, {0, 25, 800, 575});  // (origin:(x:0.0,y:25.0),size:(width:800.0,height:575.0))
//   write_size(w, {800, 600});         // (width:800,height:600)
//   write_space_id(w, {3});            // (3)
//   write_window_id(w, {612, 4});      // (pid:612,idx:4)
//
// Window identifiers are read in every form the protocol accepts (record,
// tuple, list, map, debug text): see quarn_protocol/codec.hpp.
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "layout_engine/layout_system.hpp"
#include "layout_engine/persistence/ron_forms.hpp"
#include "platform/desktop_types.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::layout {
struct Size;
}

namespace quarn_wm::layout::persistence {

using velmora::platform::Rect;
using SpaceId = sys::screen::SpaceId;

// (origin:(x:F,y:F),size:(width:F,height:F)); on reading the records may
// carry their names (CGRectDef, CGPointDef, CGSizeDef), every field is
// required and unknown fields are skipped.
bool write_rect(ron::Writer& w, const Rect& rect);
bool read_rect(ron::Reader& r, Rect& out);
// Only the size part, (width:F,height:F).
bool write_rect_size(ron::Writer& w, const velmora::platform::Size& size);

// (width:N,height:N), whole numbers.
bool write_size(ron::Writer& w, const Size& size);
bool read_size(ron::Reader& r, Size& out);

// (N), also as a map key or tuple element; read as SpaceId(N), (N) or (N,),
// and bare only when the text unwraps one-field records.
bool write_space_id(ron::Writer& w, SpaceId space);
bool read_space_id(ron::Reader& r, SpaceId& out);

// (pid:N,idx:N).
bool write_window_id(ron::Writer& w, WindowId window);
bool read_window_id(ron::Reader& r, WindowId& out);
bool write_optional_window_id(ron::Writer& w, const std::optional<WindowId>& window);
bool read_optional_window_id(ron::Reader& r, std::optional<WindowId>& out);
// [ids], in the order given.
bool write_window_ids(ron::Writer& w, const std::vector<WindowId>& windows);
bool read_window_ids(ron::Reader& r, std::vector<WindowId>& out);
// A set read from a list: an id given twice is kept once.
bool write_window_set(ron::Writer& w, const std::set<WindowId, WindowIdLess>& windows);
bool read_window_set(ron::Reader& r, std::set<WindowId, WindowIdLess>& out);

// {(pid:N,idx:N):RECT,...}; a window given twice keeps its later frame.
bool write_window_frames(ron::Writer& w, const std::unordered_map<WindowId, Rect>& frames);
bool read_window_frames(ron::Reader& r, std::unordered_map<WindowId, Rect>& out);

// An optional transaction id as the next element of a tuple or list:
// Some((17)) or None, after a comma unless it is the first element.
bool write_optional_transaction_element(ron::Writer& w, std::optional<std::uint32_t> transaction);

// The untagged selector: `left`, `2` or "uuid".
bool write_display_selector(ron::Writer& w, const quarn_protocol::DisplaySelector& selector);

}  // namespace quarn_wm::layout::persistence
