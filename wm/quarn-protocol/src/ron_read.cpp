// Reading the few vocabulary values that the layout and record files hold.
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/reactor_command.hpp"

namespace quarn_protocol {

namespace {

namespace ron = velmora::ron;

constexpr std::string_view kRonWindowIdExpected =
    "a WindowId struct (with fields `pid` and `idx`), a tuple/seq (pid, idx), or a debug string "
    "like `WindowId { pid: 123, idx: 456 }`";
constexpr std::string_view kRonInvalidDebugString = "invalid WindowId debug string";
constexpr std::string_view kRonZeroIndex = "idx must be non-zero";

// A type error naming what the next value is, spanning that value.
bool fail_with_found(ron::Reader& r, std::string_view expected) {
  const std::size_t start = r.offset();
  ron::Reader probe = r;
  ron::Value v;
  if (!probe.read_value(v)) {
    r = probe;
    return false;
  }
  return r.fail_span(ron::type_error_text(expected, ron::describe(v)), start, probe.offset());
}

template <class I>
bool read_element(ron::Reader& r, ron::Reader::Seq& s, I& out, std::size_t read_so_far) {
  bool more = false;
  if (!r.has_element(s, &more)) return false;
  if (!more) return r.fail(ron::wrong_length_text(kRonWindowIdExpected, read_so_far));
  return r.read_integer(out) && r.after_element(s);
}

// The members of the record and map forms: names bare in a record, quoted in
// a map; other members skipped, a repeated one keeping its later value.
bool read_window_id_members(ron::Reader& r, ron::Reader::Seq& s, bool quoted_names, std::size_t start,
                            WindowId& out) {
  WindowId id{0, 0};
  bool have_pid = false, have_idx = false, more = false;
  std::string key;
  while (r.has_element(s, &more) && more) {
    if (!(quoted_names ? r.read_string(key) : r.read_field_name(key)) || !r.expect_colon()) return false;
    if (key == "pid") {
      if (!r.read_integer(id.pid)) return false;
      have_pid = true;
    } else if (key == "idx") {
      if (!r.read_integer(id.idx)) return false;
      have_idx = true;
    } else if (!r.skip_value()) {
      return false;
    }
    if (!r.after_element(s)) return false;
  }
  if (r.failed()) return false;
  if (!have_pid) return r.fail_from(ron::missing_field_text("pid", "WindowId"), start);
  if (!have_idx) return r.fail_from(ron::missing_field_text("idx", "WindowId"), start);
  if (id.idx == 0) return r.fail_from(std::string(kRonZeroIndex), start);
  out = id;
  return true;
}

// r"..." or r#"..."# (a raw name is r#name).
bool raw_string_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != 'r') return false;
  std::size_t i = at + 1;
  while (i < text.size() && text[i] == '#') ++i;
  return i < text.size() && text[i] == '"';
}

bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The form is chosen from the start of the value; no form is tried after
// another has failed.
bool read_window_id(ron::Reader& r, WindowId& out) {
  if (!r.skip_ws()) return false;
  r.mark_token();
  const std::size_t start = r.offset();

  // The debug text, and a character, which is never one; every failure of
  // it is one text here.
  const int first = r.peek();
  if (first == '"' || first == '\'' || raw_string_at(r.text(), start)) {
    ron::Reader probe = r;
    ron::Value v;
    if (!probe.read_value(v)) {
      r = probe;
      return false;
    }
    r = probe;
    const auto* text = v.get<std::string>();
    if (!text) return r.fail_from(std::string(kRonInvalidDebugString), start);
    auto id = window_id_from_debug_text(*text);
    if (!id) return r.fail_from(std::string(kRonInvalidDebugString), start);
    out = *id;
    return true;
  }

  ron::Reader::Seq s;
  if (first == '{') {
    if (!r.open_map(s)) return false;
    return read_window_id_members(r, s, true, start, out);
  }

  // A name in front of a parenthesis is skipped, whatever it is; `Some(...)`
  // is an option, not a name.
  if (is_name_start(first)) {
    ron::Reader probe = r;
    std::string name;
    if (!probe.read_name(name) || name == "Some" || !probe.skip_ws() || probe.peek() != '(')
      return fail_with_found(r, kRonWindowIdExpected);
    r = probe;
  }

  const bool list = r.peek() == '[';
  if (!list && r.peek() != '(') return fail_with_found(r, kRonWindowIdExpected);
  if (!(list ? r.open_list(s) : r.open_tuple(s))) return false;

  // A field name and a colon make it the record form, else the pair form.
  ron::Reader probe = r;
  std::string key;
  bool more = false;
  const bool record_form = !list && probe.has_element(s, &more) && more && is_name_start(probe.peek()) &&
                           probe.read_field_name(key) && probe.expect_colon();
  if (record_form) return read_window_id_members(r, s, false, start, out);

  WindowId id{0, 0};
  if (!read_element(r, s, id.pid, 0) || !read_element(r, s, id.idx, 1)) return false;
  if (!r.close(s)) return false;
  if (id.idx == 0) return r.fail_from(std::string(kRonZeroIndex), start);
  out = id;
  return true;
}

// A one-field wrapper: `(42)`, `Name(42)`, or the bare number.
template <class I>
bool read_wrapped_number(ron::Reader& r, std::string_view name, I& out) {
  if (!r.skip_ws()) return false;
  const int c = r.peek();
  if ((c >= '0' && c <= '9') || c == '+' || c == '-') return r.read_integer(out);
  ron::Reader::Seq s;
  if (!r.open_record(name, s)) return false;
  bool more = false;
  if (!r.has_element(s, &more)) return false;
  if (!more) return r.fail(ron::wrong_length_text("a number", 0));
  return r.read_integer(out) && r.after_element(s) && r.close(s);
}

template <class E>
bool read_enum_name(ron::Reader& r, E& out) {
  if (!r.skip_ws()) return false;
  r.mark_token();
  std::string name;
  if (!r.read_name(name)) return false;
  if (auto e = enum_from_name<E>(name)) {
    out = *e;
    return true;
  }
  const auto& names = EnumNames<E>::names;
  return r.fail(ron::unknown_variant_text(name, EnumNames<E>::type_name,
                                          std::vector<std::string_view>(names.begin(), names.end())));
}

}  // namespace

template <>
bool read_ron(ron::Reader& r, WindowId& out) {
  return read_window_id(r, out);
}
template <>
bool read_ron(ron::Reader& r, WindowServerId& out) {
  return read_wrapped_number(r, "WindowServerId", out.value);
}
template <>
bool read_ron(ron::Reader& r, SpaceId& out) {
  return read_wrapped_number(r, "SpaceId", out.value);
}

#define QUARN_RON_ENUM(E)                      \
  template <>                                  \
  bool read_ron(ron::Reader& r, E& out) {      \
    return read_enum_name(r, out);             \
  }

QUARN_RON_ENUM(Direction)
QUARN_RON_ENUM(Orientation)
QUARN_RON_ENUM(ResizeOrientation)
QUARN_RON_ENUM(LayoutKind)
QUARN_RON_ENUM(LayoutMode)
QUARN_RON_ENUM(FloatingWindowSizePreset)
QUARN_RON_ENUM(AnimationEasing)
QUARN_RON_ENUM(RestoreScope)
QUARN_RON_ENUM(RestoreSource)

#undef QUARN_RON_ENUM

}  // namespace quarn_protocol
