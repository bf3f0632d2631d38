#include "layout_engine/persistence/value_forms.hpp"

#include "layout_engine/engine_state.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/ron_window_map.hpp"
#include "sys/record_forms.hpp"

namespace quarn_wm::layout::persistence {

namespace {

// The window id reader's own refusal of index 0, for the unwrapped form.
constexpr std::string_view kZeroWindowIndexText = "idx must be non-zero";

bool read_pair_of_doubles(ron::Reader& r, std::string_view record, const Names<2>& fields, double* a, double* b) {
  return read_record(r, record, fields, 0b11, [&](std::size_t field) { return r.read_float(field == 0 ? *a : *b); });
}

}  // namespace

bool write_rect(ron::Writer& w, const Rect& rect) { return velmora::serde::Codec<Rect>::write_ron(rect, w); }

bool write_rect_size(ron::Writer& w, const velmora::platform::Size& size) {
  return velmora::serde::Codec<velmora::platform::Size>::write_ron(size, w);
}

bool read_rect(ron::Reader& r, Rect& out) {
  static constexpr Names<2> kFields{"origin", "size"};
  static constexpr Names<2> kPoint{"x", "y"};
  static constexpr Names<2> kSize{"width", "height"};
  Rect rect;
  if (!read_record(r, "CGRectDef", kFields, 0b11, [&](std::size_t field) {
        return field == 0 ? read_pair_of_doubles(r, "CGPointDef", kPoint, &rect.x, &rect.y)
                          : read_pair_of_doubles(r, "CGSizeDef", kSize, &rect.width, &rect.height);
      }))
    return false;
  out = rect;
  return true;
}

bool write_size(ron::Writer& w, const Size& size) {
  if (!w.open_record()) return false;
  w.field("width");
  w.integer(size.width);
  w.field("height");
  w.integer(size.height);
  w.close();
  return true;
}

bool read_size(ron::Reader& r, Size& out) {
  static constexpr Names<2> kFields{"width", "height"};
  Size size;
  if (!read_record(r, "Size", kFields, 0b11, [&](std::size_t field) {
        return r.read_integer(field == 0 ? size.width : size.height);
      }))
    return false;
  out = size;
  return true;
}

bool write_space_id(ron::Writer& w, SpaceId space) {
  if (!w.open_tuple()) return false;
  w.element();
  w.integer(space.value);
  w.close();
  return true;
}

bool read_space_id(ron::Reader& r, SpaceId& out) {
  if (r.has(ron::kUnwrapNewtypes)) return r.read_integer(out.value);
  ron::Reader::Seq s;
  std::uint64_t value = 0;
  if (!r.open_record("SpaceId", s) || !r.read_integer(value) || !r.after_element(s) || !r.close(s)) return false;
  out.value = value;
  return true;
}

bool write_window_id(ron::Writer& w, WindowId window) { return quarn_protocol::write_ron(window, w); }


bool write_optional_window_id(ron::Writer& w, const std::optional<WindowId>& window) {
  if (!window) {
    w.none();
    return true;
  }
  if (!w.open_some() || !write_window_id(w, *window)) return false;
  w.close();
  return true;
}

// As a Some's payload, `Some(pid:612,idx:4)` reads the record form's fields
// alone under unwrap_variant_newtypes.
bool read_window_id(ron::Reader& r, WindowId& out) {
  if (!unwrapped_record_ahead(r)) return quarn_protocol::read_ron(r, out);
  static constexpr Names<2> kFields{"pid", "idx"};
  const std::size_t start = r.offset();
  detail::payload_start = nullptr;
  WindowId id{0, 0};
  ron::Reader::Seq s;
  if (!read_record_body(
          r, s, "WindowId", kFields, 0b11,
          [&](std::size_t field) { return field == 0 ? r.read_integer(id.pid) : r.read_integer(id.idx); }, nullptr,
          true))
    return false;
  if (id.idx == 0) return r.fail_from(std::string(kZeroWindowIndexText), start);
  out = id;
  return true;
}

bool read_optional_window_id(ron::Reader& r, std::optional<WindowId>& out) {
  WindowId window{};
  bool present = false;
  if (!read_optional(r, &present, [&](ron::Reader& rr) { return read_window_id(rr, window); })) return false;
  out = present ? std::optional<WindowId>(window) : std::nullopt;
  return true;
}

template <class Windows>
static bool write_window_list(ron::Writer& w, const Windows& windows) {
  if (!w.open_list()) return false;
  for (const WindowId& window : windows) {
    w.element();
    if (!write_window_id(w, window)) return false;
  }
  w.close();
  return true;
}

bool write_window_ids(ron::Writer& w, const std::vector<WindowId>& windows) { return write_window_list(w, windows); }
bool write_window_set(ron::Writer& w, const std::set<WindowId, WindowIdLess>& windows) {
  return write_window_list(w, windows);
}

bool read_window_ids(ron::Reader& r, std::vector<WindowId>& out) {
  std::vector<WindowId> windows;
  if (!read_list(r, [&](ron::Reader& rr) { return read_window_id(rr, windows.emplace_back()); })) return false;
  out = std::move(windows);
  return true;
}

bool read_window_set(ron::Reader& r, std::set<WindowId, WindowIdLess>& out) {
  std::vector<WindowId> windows;
  if (!read_window_ids(r, windows)) return false;
  out = std::set<WindowId, WindowIdLess>(windows.begin(), windows.end());
  return true;
}

bool write_window_frames(ron::Writer& w, const std::unordered_map<WindowId, Rect>& frames) {
  return write_map(w, frames, write_window_id, write_rect);
}

bool read_window_frames(ron::Reader& r, std::unordered_map<WindowId, Rect>& out) {
  return quarn_protocol::read_ron_window_map(r, out, [](ron::Reader& rr, Rect& frame) { return read_rect(rr, frame); });
}

bool write_optional_transaction_element(ron::Writer& w, std::optional<std::uint32_t> transaction) {
  w.element();
  if (!transaction) {
    w.none();
    return true;
  }
  if (!w.open_some() || !w.open_tuple()) return false;
  w.element();
  w.integer(*transaction);
  w.close();
  w.close();
  return true;
}

bool write_display_selector(ron::Writer& w, const quarn_protocol::DisplaySelector& selector) {
  return quarn_protocol::write_ron(selector, w);
}

}  // namespace quarn_wm::layout::persistence
