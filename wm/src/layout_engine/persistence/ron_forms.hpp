#pragma once
// The layout file's building blocks in RON: records read field by field,
// arena keys, and whole slot arenas (primary and secondary) as lists of slot
// records. Every record codec of the layout file is written with these.
//
//   write_key(w, NodeId{2, 1});                       // (idx:2,version:1)
//   write_slot_arena(w, arena, [](ron::Writer& w, const Node& n) { ... });
//   // [(value:None,version:0),(value:Some((...)),version:1)]
//
//   static constexpr std::array<std::string_view, 2> kFields{"idx", "version"};
//   read_record(r, "SlotKey", kFields, 0b11, [&](std::size_t field) {
//     return field == 0 ? r.read_integer(idx) : r.read_integer(version);
//   });
//
// Reading never checks that keys name live slots.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout_engine/arena.hpp"
#include "layout_engine/layout_system.hpp"
#include "velmora/ron.hpp"

namespace quarn_wm::layout::persistence {

namespace ron = velmora::ron;

inline constexpr const char* kInconsistentSlotText = "inconsistent occupation in Slot";
inline constexpr const char* kTooManySlotsText = "too many slots";
inline constexpr const char* kFirstSlotNotEmptyText = "first slot not empty";

// The most slots a list may hold: slot arenas hand out indices below
// 0xFFFFFFFF, and a secondary map one fewer.
inline constexpr std::uint64_t kMaxArenaSlots = 4294967294u;
inline constexpr std::uint64_t kMaxSecondarySlots = 4294967293u;

// ---------------------------------------------------------------------------
// Records

template <std::size_t N>
using Names = std::array<std::string_view, N>;

// Payloads of variants and of Some. Under unwrap_variant_newtypes a variant
// or a Some that holds a record may hold the record's fields directly:
// `traditional(tree:...,layout_roots:...)`, `Some(idx:1,version:1)`. The
// readers of such holders mark where their payload begins; a record read
// exactly there, with a field name and its colon next, reads its fields
// without parentheses and leaves the closing ")" to its holder.
namespace detail {
inline thread_local const char* payload_start = nullptr;
}  // namespace detail

// Behind the "(" of a variant or a Some.
inline bool mark_payload(ron::Reader& r) {
  if (!r.has(ron::kUnwrapVariantNewtypes)) return true;
  if (!r.skip_ws()) return false;
  detail::payload_start = r.text().data() + r.offset();
  return true;
}

// Whether a record at the cursor gives its fields without parentheses.
inline bool unwrapped_record_ahead(ron::Reader& r) {
  if (!r.has(ron::kUnwrapVariantNewtypes) || !r.skip_ws()) return false;
  if (r.text().data() + r.offset() != detail::payload_start) return false;
  if (r.peek() == ')') return true;  // a record without fields
  ron::Reader probe = r;
  std::string name;
  return probe.read_name(name) && probe.skip_ws() && probe.peek() == ':';
}

// Reads the fields behind an opened "(" up to and with the closing ")" (up to
// it, when the record gives its fields straight inside its holder's
// parentheses: `closer_held`). `fields` lists the known names in declaration
// order; read_field(i) reads the value of field i (the cursor stands behind
// its ':'). Unknown fields are skipped with their values, a repeated field is
// refused, and the first missing field of the `required` mask (bit i for
// field i) is named.
template <std::size_t N, class ReadField>
bool read_record_body(ron::Reader& r, ron::Reader::Seq& s, std::string_view record,
                      const std::array<std::string_view, N>& fields, std::uint64_t required,
                      ReadField&& read_field, std::uint64_t* seen_out = nullptr, bool closer_held = false) {
  static_assert(N <= 64);
  std::uint64_t seen = 0;
  bool more = false;
  std::string key;
  std::optional<ron::Reader> before_closer;
  while (true) {
    if (closer_held) before_closer.emplace(r);
    if (!r.has_element(s, &more) || !more) break;
    if (!r.skip_ws()) return false;
    const std::size_t key_start = r.offset();
    if (!r.read_field_name(key)) return false;
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i] == key) index = i;
    if (index == N) {
      if (!r.expect_colon() || !r.skip_value() || !r.after_element(s)) return false;
      continue;
    }
    if (seen & (std::uint64_t{1} << index)) return r.fail_from(ron::duplicate_field_text(key, record), key_start);
    seen |= std::uint64_t{1} << index;
    if (!r.expect_colon() || !read_field(index) || !r.after_element(s)) return false;
  }
  if (r.failed()) return false;
  for (std::size_t i = 0; i < N; ++i)
    if ((required & (std::uint64_t{1} << i)) && !(seen & (std::uint64_t{1} << i)))
      return r.fail(ron::missing_field_text(fields[i], record));
  // The ")" was the holder's: give it back (the record entered no nesting
  // level of its own, so none is left).
  if (closer_held) r = *before_closer;
  if (seen_out) *seen_out = seen;
  return true;
}

// The record with its optional leading name: name, "(", fields, ")"; or, as a
// variant's or Some's payload under unwrap_variant_newtypes, the fields alone.
template <std::size_t N, class ReadField>
bool read_record(ron::Reader& r, std::string_view record, const std::array<std::string_view, N>& fields,
                 std::uint64_t required, ReadField&& read_field, std::uint64_t* seen_out = nullptr) {
  ron::Reader::Seq s;
  if (unwrapped_record_ahead(r)) {
    detail::payload_start = nullptr;
    return read_record_body(r, s, record, fields, required, read_field, seen_out, true);
  }
  if (!r.open_record(record, s)) return false;
  return read_record_body(r, s, record, fields, required, read_field, seen_out);
}

// A bare enumeration name out of `names` (declaration order); another name is
// the variant error naming the enumeration.
template <std::size_t N>
bool read_variant_name(ron::Reader& r, std::string_view enumeration, const std::array<std::string_view, N>& names,
                       std::size_t* index) {
  if (!r.skip_ws()) return false;
  r.mark_token();
  std::string name;
  if (!r.read_name(name)) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) {
      *index = i;
      return true;
    }
  return r.fail(ron::unknown_variant_text(name, enumeration, std::vector<std::string_view>(names.begin(), names.end())));
}

// A list "[" elements "]", each read by read_element(r).
template <class ReadElement>
bool read_list(ron::Reader& r, ReadElement&& read_element) {
  ron::Reader::Seq s;
  if (!r.open_list(s)) return false;
  bool more = false;
  while (r.has_element(s, &more) && more)
    if (!read_element(r) || !r.after_element(s)) return false;
  return !r.failed();
}

// A map "{" key ":" value "}", each entry read by read_entry(r) up to the
// colon and after it (the caller reads the key, the colon and the value).
template <class ReadEntry>
bool read_map(ron::Reader& r, ReadEntry&& read_entry) {
  ron::Reader::Seq s;
  if (!r.open_map(s)) return false;
  bool more = false;
  while (r.has_element(s, &more) && more)
    if (!read_entry(r) || !r.after_element(s)) return false;
  return !r.failed();
}

// An optional value: None, Some(value) (a comma may close it) or, with the
// implicit_some extension, the bare value. read_value(r) reads the value; a
// record there may give its fields alone (unwrap_variant_newtypes).
template <class ReadValue>
bool read_optional(ron::Reader& r, bool* present, ReadValue&& read_value) {
  bool some = false, wrapped = false;
  if (!r.open_option(&some, &wrapped)) return false;
  *present = some;
  if (!some) return true;
  if (wrapped && !mark_payload(r)) return false;
  if (!read_value(r)) return false;
  if (wrapped && !r.eat(',') && r.failed()) return false;
  return !wrapped || r.close_some();
}

// ---------------------------------------------------------------------------
// Keys

// (idx:N,version:N)
template <class Tag>
bool write_key(ron::Writer& w, Handle<Tag> key) {
  if (!w.open_record()) return false;
  w.field("idx");
  w.integer(key.idx);
  w.field("version");
  w.integer(key.version);
  w.close();
  return true;
}

// None, or Some((idx:N,version:N)); a handle with version 0 is absent.
template <class Tag>
bool write_optional_key(ron::Writer& w, Handle<Tag> key) {
  if (!key.present()) {
    w.none();
    return true;
  }
  if (!w.open_some()) return false;
  if (!write_key(w, key)) return false;
  w.close();
  return true;
}
template <class Tag>
bool write_optional_key(ron::Writer& w, const std::optional<Handle<Tag>>& key) {
  return write_optional_key(w, key ? *key : Handle<Tag>{});
}

// A key read from text always names an occupied slot's version: the lowest
// bit is set, and the last index (never handed out) gets version 1.
inline std::uint32_t normalised_key_version(std::uint32_t idx, std::uint32_t version) {
  return idx == 0xFFFFFFFFu ? 1u : (version | 1u);
}

bool read_key_fields(ron::Reader& r, std::uint32_t* idx, std::uint32_t* version);

template <class Tag>
bool read_key(ron::Reader& r, Handle<Tag>& out) {
  std::uint32_t idx = 0, version = 0;
  if (!read_key_fields(r, &idx, &version)) return false;
  out = Handle<Tag>{idx, version};
  return true;
}

template <class Tag>
bool read_optional_key(ron::Reader& r, Handle<Tag>& out) {
  bool present = false;
  Handle<Tag> key;
  if (!read_optional(r, &present, [&](ron::Reader& rr) { return read_key(rr, key); })) return false;
  out = present ? key : Handle<Tag>{};
  return true;
}
template <class Tag>
bool read_optional_key(ron::Reader& r, std::optional<Handle<Tag>>& out) {
  Handle<Tag> key;
  if (!read_optional_key(r, key)) return false;
  out = key.present() ? std::optional<Handle<Tag>>(key) : std::nullopt;
  return true;
}

// ---------------------------------------------------------------------------
// Slot arenas

// One slot: (value:Some(ELEMENT),version:N) or (value:None,version:N).
template <class T, class WriteElement>
bool write_slot(ron::Writer& w, std::uint32_t version, const T* value, WriteElement& write_element) {
  w.element();
  if (!w.open_record()) return false;
  w.field("value");
  if (value) {
    if (!w.open_some() || !write_element(w, *value)) return false;
    w.close();
  } else {
    w.none();
  }
  w.field("version");
  w.integer(version);
  w.close();
  return true;
}

template <class K>
bool key_before(const K& a, const K& b) {
  if constexpr (std::is_same_v<K, WindowId>)
    return WindowIdLess{}(a, b);
  else
    return a < b;
}

// {KEY:VALUE,...}, each key and value by its writer. Ordered maps go in
// their own order, hash maps in key order, so one state always gives one
// text.
template <class Map, class WriteKey, class WriteValue>
bool write_map(ron::Writer& w, const Map& map, WriteKey&& write_key_of, WriteValue&& write_value) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  if constexpr (!requires { typename Map::key_compare; })
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return key_before(a->first, b->first); });
  if (!w.open_map()) return false;
  for (const auto* entry : entries) {
    w.element();
    if (!write_key_of(w, entry->first)) return false;
    w.map_value();
    if (!write_value(w, entry->second)) return false;
  }
  w.close();
  return true;
}

// Every slot in order, vacant ones with their even versions.
template <class T, class H, class WriteElement>
bool write_slot_arena(ron::Writer& w, const GenArena<T, H>& arena, WriteElement&& write_element) {
  if (!w.open_list()) return false;
  bool ok = true;
  arena.for_each_slot([&](std::uint32_t, std::uint32_t version, const T* value) {
    ok = ok && write_slot(w, version, value, write_element);
  });
  if (!ok) return false;
  w.close();
  return true;
}

// Every slot in order, vacant ones as (value:None,version:0).
template <class H, class T, class WriteElement>
bool write_secondary_arena(ron::Writer& w, const SecondaryMap<H, T>& map, WriteElement&& write_element) {
  if (!w.open_list()) return false;
  bool ok = true;
  map.for_each_slot([&](std::uint32_t, std::uint32_t version, const T* value) {
    ok = ok && write_slot(w, value ? version : 0u, value, write_element);
  });
  if (!ok) return false;
  w.close();
  return true;
}

template <class T>
using SlotList = std::vector<std::pair<std::uint32_t, std::optional<T>>>;

// The slot records of a list; each one's occupation must agree with the
// oddness of its version. *list_start is where the list began.
template <class T, class ReadElement>
bool read_slot_list(ron::Reader& r, SlotList<T>& out, std::size_t* list_start, ReadElement& read_element) {
  static constexpr std::array<std::string_view, 2> kFields{"value", "version"};
  if (!r.skip_ws()) return false;
  *list_start = r.offset();
  return read_list(r, [&](ron::Reader& rr) {
    if (!rr.skip_ws()) return false;
    const std::size_t entry_start = rr.offset();
    std::optional<T> value;
    std::uint32_t version = 0;
    bool ok = read_record(rr, "SlotEntry", kFields, 0b10, [&](std::size_t field) {
      if (field == 1) return rr.read_integer(version);
      T element{};
      bool present = false;
      if (!read_optional(rr, &present, [&](ron::Reader& r3) { return read_element(r3, element); })) return false;
      if (present) value = std::move(element);
      else value.reset();
      return true;
    });
    if (!ok) return false;
    if (value.has_value() != ((version & 1u) != 0)) return rr.fail_from(kInconsistentSlotText, entry_start);
    out.emplace_back(version, std::move(value));
    return true;
  });
}

template <class T, class H, class ReadElement>
bool read_slot_arena(ron::Reader& r, GenArena<T, H>& out, ReadElement&& read_element) {
  SlotList<T> slots;
  std::size_t start = 0;
  if (!read_slot_list<T>(r, slots, &start, read_element)) return false;
  if (slots.size() > kMaxArenaSlots) return r.fail_from(kTooManySlotsText, start);
  if (slots.empty() || (slots[0].first & 1u)) return r.fail_from(kFirstSlotNotEmptyText, start);
  out = GenArena<T, H>::from_slots(std::move(slots));
  return true;
}

template <class H, class T, class ReadElement>
bool read_secondary_arena(ron::Reader& r, SecondaryMap<H, T>& out, ReadElement&& read_element) {
  SlotList<T> slots;
  std::size_t start = 0;
  if (!read_slot_list<T>(r, slots, &start, read_element)) return false;
  if (slots.size() > kMaxSecondarySlots) return r.fail_from(kTooManySlotsText, start);
  if (slots.empty() || slots[0].second) return r.fail_from(kFirstSlotNotEmptyText, start);
  out = SecondaryMap<H, T>::from_slots(std::move(slots));
  return true;
}

}  // namespace quarn_wm::layout::persistence
