#pragma once
// Maps keyed by window identifiers in RON, as the layout file holds a
// layout's frames: `{(pid:1,idx:2): value, "WindowId { pid: 3, idx: 4 }": value}`.
#include <utility>

#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "velmora/ron.hpp"

namespace quarn_protocol {

// Reads the whole map into `out` (a map from WindowId), each key in any form
// the WindowId reader takes and each value with read_value(reader, value);
// a key given twice keeps its later value, a comma after the last entry is
// allowed. On the first error `out` is left as it was and false returned.
template <class Map, class ReadValue>
bool read_ron_window_map(velmora::ron::Reader& r, Map& out, ReadValue&& read_value) {
  velmora::ron::Reader::Seq s;
  if (!r.open_map(s)) return false;
  Map entries;
  bool more = false;
  while (r.has_element(s, &more) && more) {
    WindowId key;
    typename Map::mapped_type value{};
    if (!read_ron(r, key) || !r.expect_colon() || !read_value(r, value)) return false;
    entries.insert_or_assign(key, std::move(value));
    if (!r.after_element(s)) return false;
  }
  if (r.failed()) return false;
  out = std::move(entries);
  return true;
}

}  // namespace quarn_protocol
