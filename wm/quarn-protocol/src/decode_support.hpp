#pragma once
// The decoding rules every type of the vocabulary shares, over an already
// parsed value tree (a JSON value, or a TOML value buffered into one). The
// error texts are composed from one fixed set so that every reader words a
// failure the same way.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn_protocol/enum_names.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol::detail {

using velmora::Result;
using velmora::Status;
using velmora::json::Value;

// ---- the fixed texts ----
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string unknown_field(std::string_view name, std::span<const std::string_view> names);
std::string untagged_mismatch(std::string_view type_name);
// A failure at a byte offset of a JSON text, the way the JSON reader words it:
// "<message> at line <l> column <c>".
std::string positioned(std::string_view text, std::string_view message, std::size_t offset);

inline constexpr std::string_view kUnitVariant = "unit variant";

// ---- where a failure is, and which reader's rules apply ----
//
// Values read from JSON text keep their byte offsets; a failure notes the
// offset the text reader reports it at (the end of a scalar or of a finished
// container, the start of a container of the wrong type, just behind a key),
// so that errors from text carry " at line L column C" like the reader's own.
// When the value came straight from text (rather than from a value tree that
// was handed on), a few texts follow the text reader instead: a value that is
// neither a name nor a map, or a map with a second entry, is "expected value",
// and an array with elements left over is "trailing characters".
//
// quarn-cli reads with the words of its own JSON reader: a null is found as
// "null"; in the command values its mapper builds, a window-id pair or the
// windows of swap_windows with elements left over are "fewer elements in
// array", an empty swap_windows a unit value, and a struct variant's payload
// must be a map; in events a unit name may carry an empty map.
enum class ClientReading : std::uint8_t { none, command_values, events };

struct DecodeContext {
  bool text_form = false;
  ClientReading client = ClientReading::none;
  std::optional<std::uint32_t> offset;
};
DecodeContext& decode_context();  // per thread; decoding is synchronous

// Sets the rules for one top-level decoding and restores the previous ones.
class DecodeScope {
 public:
  explicit DecodeScope(bool text_form, ClientReading client = ClientReading::none);
  ~DecodeScope();
  DecodeScope(const DecodeScope&) = delete;
  DecodeScope& operator=(const DecodeScope&) = delete;

 private:
  DecodeContext saved_;
};

std::unexpected<std::string> fail_at_end(const Value& v, std::string text);
std::unexpected<std::string> fail_at_start(const Value& v, std::string text);
std::unexpected<std::string> fail_at_offset(std::uint32_t offset, std::string text);
// "invalid type"/"invalid value" with v's found part: containers at their start.
std::unexpected<std::string> type_error(const Value& v, std::string_view expected);
std::unexpected<std::string> value_error(const Value& v, std::string_view expected);
// The text reader's word for a long array: placed at the first element left over.
std::unexpected<std::string> too_long(const Value& seq, std::size_t consumed, std::string_view expected);
// A pair (a window id, the windows of swap_windows) with elements left over.
std::unexpected<std::string> too_long_pair(const Value& seq);

// The long-sequence words of quarn-cli's command values.
inline constexpr std::string_view kFewerElementsInArray = "fewer elements in array";

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);  // the shared kit's wording
// "1 element in sequence", "3 elements in sequence".
std::string elements_in_sequence(std::size_t n);
// "struct variant LayoutCommand::ResizeWindowBy with 1 element".
std::string variant_description(std::string_view kind, std::string_view type,
                                std::string_view camel, std::size_t elements);

// The found part for a value: "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "unit value" ("null" for quarn-cli), "sequence", "map".
std::string found(const Value& v);

// ---- scalars ----
Result<bool> read_bool(const Value& v);                 // "a boolean"
Result<double> read_f64(const Value& v);                // "f64"; integers widen
Result<std::int32_t> read_i32(const Value& v);          // "i32"
Result<std::uint32_t> read_u32(const Value& v);         // "u32"
Result<std::uint64_t> read_u64(const Value& v, std::string_view expected = "u64");
Result<std::uint64_t> read_usize(const Value& v);  // "usize"
Result<std::string> read_string(const Value& v, std::string_view expected = "a string");
Result<std::optional<bool>> read_optional_bool(const Value& v);
// A sequence of strings (expected part "a sequence", then each "a string").
Result<std::vector<std::string>> read_strings(const Value& v);

// ---- externally tagged enumerations ----

// A name string (no payload) or a one-entry map (name and payload).
struct VariantRef {
  std::string_view name;
  const Value* payload = nullptr;  // null for a bare name
  const Value* whole = nullptr;    // the name string or the map
  std::uint32_t name_end = 0;      // offset just behind the name
};
Result<VariantRef> variant_of(const Value& v);

template <std::size_t N>
Result<std::size_t> variant_index(const VariantRef& var,
                                  const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == var.name) return i;
  return fail_at_offset(var.name_end, unknown_variant(var.name, names));
}

// The variant of command enumeration Cmd that a value names, and its position.
template <class Cmd>
Result<std::pair<VariantRef, std::size_t>> command_variant(const Value& v) {
  auto var = variant_of(v);
  if (!var) return velmora::fail(var.error());
  auto index = variant_index(*var, Cmd::names);
  if (!index) return velmora::fail(index.error());
  return std::pair{*var, *index};
}

Status unit_payload(const VariantRef& v);
Result<const Value*> newtype_payload(const VariantRef& v);

// A unit-only enumeration: its name, or a one-entry map from the name to null.
template <class E>
Result<E> read_enum(const Value& v) {
  auto var = variant_of(v);
  if (!var) return velmora::fail(var.error());
  auto idx = variant_index(*var, EnumNames<E>::names);
  if (!idx) return velmora::fail(idx.error());
  if (auto s = unit_payload(*var); !s) return velmora::fail(s.error());
  return static_cast<E>(*idx);
}

// ---- records and struct variants ----

enum class Presence : std::uint8_t {
  required,   // missing: "missing field"
  optional,   // missing or null: none; still required in the sequence form
  defaulted,  // missing: the default; may be left off the end of a sequence
};

struct FieldSpec {
  std::string_view name;
  Presence presence = Presence::required;
  std::function<Status(const Value&)> read;  // stores into the target
};

struct StructRules {
  std::string_view expecting;    // when the payload is neither map nor sequence
  std::string description;       // short sequence: "struct variant X::Y with N elements"
  bool deny_unknown = false;     // unknown keys refused instead of skipped
  std::string text_expecting{};  // `expecting` when read from text, if it differs
};

// Reads fields from a map or from a sequence in declaration order.
Status read_struct(const Value& v, std::span<FieldSpec> fields, const StructRules& rules);

// The payload of a struct variant: required, then read_struct.
Status read_struct_variant(const VariantRef& var, std::span<FieldSpec> fields,
                           const StructRules& rules);

// The three payload kinds of a command enumeration Cmd holding variant T.
template <class Cmd, class T>
Result<Cmd> decode_unit(const VariantRef& var) {
  if (auto s = unit_payload(var); !s) return velmora::fail(s.error());
  return Cmd{T{}};
}

template <class Cmd, class T, class Reader>
Result<Cmd> decode_newtype(const VariantRef& var, Reader reader) {
  auto payload = newtype_payload(var);
  if (!payload) return velmora::fail(payload.error());
  auto arg = reader(**payload);
  if (!arg) return velmora::fail(arg.error());
  return Cmd{T{std::move(*arg)}};
}

// fields store into c; index is the variant's position, for its description.
template <class Cmd, class T, std::size_t N>
Result<Cmd> decode_struct_variant(const VariantRef& var, T& c, FieldSpec (&fields)[N],
                                  std::size_t index) {
  const std::string full = variant_description("struct variant", Cmd::type_name, Cmd::camel[index], N);
  const StructRules rules{"struct variant", full, false, full.substr(0, full.rfind(" with "))};
  if (auto s = read_struct_variant(var, fields, rules); !s) return velmora::fail(s.error());
  return Cmd{std::move(c)};
}

// Optional field reader: null gives none, else the inner reader.
template <class T, class F>
std::function<Status(const Value&)> optional_into(std::optional<T>& out, F inner) {
  return [&out, inner](const Value& v) -> Status {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    auto r = inner(v);
    if (!r) return velmora::fail(r.error());
    out = std::move(*r);
    return {};
  };
}

template <class T, class F>
std::function<Status(const Value&)> into(T& out, F inner) {
  return [&out, inner](const Value& v) -> Status {
    auto r = inner(v);
    if (!r) return velmora::fail(r.error());
    out = std::move(*r);
    return {};
  };
}

}  // namespace quarn_protocol::detail
