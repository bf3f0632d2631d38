#pragma once
// Record descriptions: describe a record's fields once and read and write it
// in every form the suite uses (JSON text, JSON value, TOML, RON, debug text,
// JSON Schema metadata).
//
// Describe a record next to its type, in the type's own namespace:
//
//   struct Gaps { double top = 0; double left = 0; std::optional<uint32_t> max; };
//   constexpr auto describe(velmora::serde::of<Gaps>) {
//     using namespace velmora::serde;
//     return record<Gaps>("Gaps",
//         field("top", &Gaps::top).doc("Gap above the windows, in points"),
//         field("left", &Gaps::left).alias("lft"),
//         field("max", &Gaps::max).skip_if_none())
//       .unknown_fields(Unknown::kIgnore);
//   }
//
// In a header many files include, make the description a template
// (`template <std::same_as<Gaps> T> constexpr auto describe(velmora::serde::of<T>)`,
// the body naming the record as T): only the files that read or write the
// record then instantiate it.
//
// The key default of every field is its value in a default-constructed record
// (so give members initialisers); `.required()` makes a missing key an error.
// std::optional fields are absent when missing or null.
//
//   enum class Mode { bsp, stack };
//   constexpr auto describe(velmora::serde::of<Mode>) {
//     using namespace velmora::serde;
//     return enumeration<Mode>("Mode", name(Mode::bsp, "bsp"), name(Mode::stack, "stack"));
//   }
//
//   // Data-carrying alternatives: a record whose member `value` is a std::variant
//   // (serde::Unit for an alternative without data). Tagging::kExternal writes
//   // {"name": payload} / name(payload), kUntagged the payload alone, kInternal
//   // {"type": "name", ...payload fields} (.tag_field("kind") renames the tag).
//   struct Size { std::variant<Dims, velmora::serde::Unit> value; };
//   constexpr auto describe(velmora::serde::of<Size>) {
//     using namespace velmora::serde;
//     return alternatives<Size>("Size", &Size::value, Tagging::kUntagged,
//                               alt("dimensions"), alt("smart"));
//   }
//   // alt("resize").fields_inline() writes RON resize(w:1.0,h:2.0) instead of resize((...)).
//
//   // One-field wrappers: bare value in JSON/TOML, "(5)" in RON, "Modifiers(5)" in debug.
//   struct Modifiers { uint32_t bits = 0; };
//   constexpr auto describe(velmora::serde::of<Modifiers>) {
//     return velmora::serde::newtype<Modifiers>("Modifiers", &Modifiers::bits);
//   }
//
// Field options: .alias("second_name") (read, never written), .required(),
// .skip_if_none(), .skip_if_default(), .flatten() (an embedded record whose
// keys sit among the outer ones; RON writes such a record as a map, so
// declare it first), .doc("text") (JSON Schema "description").
// Record options: .unknown_fields(Unknown::kIgnore) (default: refused with
// the list of names), .duplicate_fields(Duplicate::kLastWins),
// .by_position(false) (no array form), .expecting("struct Name") (the
// invalid-type text), .long_array_expecting("2 elements in sequence").
//
// Then:
//   std::string s = *serde::to_json_text(gaps);                // declaration order
//   std::string p = *serde::to_json_text(gaps, {.pretty = true});
//   json::Value v = *serde::to_json_value(gaps, {.sorted_keys = true});  // members by name
//   auto g = serde::from_json_text<Gaps>(text);                // errors "... at line 1 column 9"
//   auto g2 = serde::from_json_value<Gaps>(v, {.sorted_keys = true});    // no position
//   g->..., or g.error().text()
//   serde::from_toml_text<Gaps>(text) / serde::to_toml_text(gaps)      // velmora/toml.hpp
//   serde::from_ron_text<Gaps>(text) / serde::to_ron_text(gaps)        // velmora/ron.hpp
//   serde::to_debug_text(gaps)       // "Gaps { top: 0.0, left: 0.0, max: None }"
//   serde::write_json_file(path, gaps)  // pretty JSON through the atomic write
//   JSON Schema of described types: velmora/serde_schema.hpp
//
// Types without a description (WindowId and its three read forms, say) get a
// hand-written velmora::serde::Codec<T> specialisation with the same statics
// as the built-in ones below.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
#include <expected>

#include "velmora/json.hpp"
#include "velmora/number_text.hpp"
#include "velmora/result.hpp"
#include "velmora/ron.hpp"
#include "velmora/toml.hpp"

namespace velmora::serde {

// ---------------------------------------------------------------------------
// Errors

struct Error {
  std::string message;
  // Keys from the root to the failing value (the TOML form fills it).
  std::vector<std::string> key_path;
  // Byte offset in the JSON text the value came from, when known.
  std::optional<uint32_t> offset;
  // Filled by the text readers: "<message> at line <l> column <c>".
  std::string positioned;

  // The message with its position when it has one.
  std::string text() const { return positioned.empty() ? message : positioned; }
  // The TOML loader's form: message, then "\nin `a.b.c`\n" when a path is known.
  std::string text_with_key_path() const;
};

template <class T>
using Decoded = std::expected<T, Error>;

// Which tree a value is read from; a few messages differ between them.
enum class Form : uint8_t { kJsonText, kJsonValue, kToml };

struct DecodeOptions {
  // Visit object members in ascending byte order of their keys (the way a
  // sorted tree presents them) instead of document order.
  bool sorted_keys = false;
  // How a JSON null is described in "invalid type" messages.
  std::string_view null_text = "unit value";
};

class Decoder {
 public:
  Decoder(Form form, DecodeOptions opts = {}) : form_(form), opts_(opts) {}
  Form form() const { return form_; }
  const DecodeOptions& options() const { return opts_; }

  bool failed() const { return failed_; }
  // Records the first failure; `at` positions it in the JSON text form.
  bool fail(std::string message, const json::Value* at = nullptr, bool at_start = false);
  bool fail_at_offset(std::string message, uint32_t offset);
  // The failures every field of a record can meet, spelled once here rather
  // than in each field's decoding: "duplicate field `name`", "missing field
  // `name`", and an array form shorter than its required fields ("invalid
  // length 2, expected struct Name with 3 elements"; `expecting` is the
  // record's name, or with `own_text` its own text).
  bool fail_duplicate_field(std::string_view name, uint32_t key_end);
  bool fail_missing_field(std::string_view name, const json::Value& record);
  bool fail_short_array(const json::Value& array, std::string_view expecting, bool own_text, size_t fields);
  // "invalid type: <unexpected>, expected <what>"
  bool invalid_type(const json::Value& v, std::string_view expected);
  // "invalid value: <unexpected>, expected <what>"
  bool invalid_value(const json::Value& v, std::string_view expected);
  // The description of a value in messages: "integer `5`", "string \"x\"", "map"...
  std::string unexpected(const json::Value& v) const;
  // Puts a key in front of the failure's key path as the error travels up (TOML form).
  void prefix_key(std::string_view key);

  Error take_error() { return std::move(error_); }
  const Error& error() const { return error_; }
  // Drops a failure, for trying alternatives.
  void clear() {
    failed_ = false;
    error_ = Error{};
  }

 private:
  Form form_;
  DecodeOptions opts_;
  bool failed_ = false;
  Error error_;
};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_names(const std::vector<std::string_view>& names);

// ---------------------------------------------------------------------------
// Encoding options

struct EncodeOptions {
  // JSON value: members ordered by name (the configuration tree's rule)
  // instead of declaration order.
  bool sorted_keys = false;
};

class Encoder {
 public:
  explicit Encoder(EncodeOptions opts = {}) : opts_(opts) {}
  const EncodeOptions& options() const { return opts_; }
  bool failed() const { return failed_; }
  bool fail(std::string message) {
    if (!failed_) failed_ = true, message_ = std::move(message);
    return false;
  }
  const std::string& message() const { return message_; }

 private:
  EncodeOptions opts_;
  bool failed_ = false;
  std::string message_;
};

inline constexpr const char* kInvalidPathText = "path contains invalid UTF-8 characters";

// ---------------------------------------------------------------------------
// Descriptions

template <class T>
struct of {};

namespace detail {
// A copy of s with one member changed: the builders' chained setters.
template <class S, class M, class V>
constexpr S with(S s, M S::*member, V v) {
  s.*member = v;
  return s;
}
}  // namespace detail
using detail::with;

enum class Unknown : uint8_t {
  kRefuse,  // "unknown field `k`, expected <names>"
  kIgnore,  // skipped with its value
};

enum class Duplicate : uint8_t {
  kRefuse,    // "duplicate field `f`"
  kLastWins,  // the later value counts
};

// A described field. M is the member type.
template <class T, class M>
struct Field {
  using record_type = T;
  using member_type = M;
  std::string_view name;
  M T::*member;
  std::string_view alias_name{};
  std::string_view doc_text{};
  bool is_required = false;
  bool skip_none = false;
  bool skip_default = false;
  bool is_flattened = false;

  constexpr Field alias(std::string_view a) const { return with(*this, &Field::alias_name, a); }
  // Documentation text (the JSON Schema "description").
  constexpr Field doc(std::string_view d) const { return with(*this, &Field::doc_text, d); }
  // A missing key is "missing field `<name>`" instead of the key default.
  constexpr Field required() const { return with(*this, &Field::is_required, true); }
  // Writers leave an absent optional out (instead of null / None).
  constexpr Field skip_if_none() const { return with(*this, &Field::skip_none, true); }
  // Writers leave the field out while it equals its key default.
  constexpr Field skip_if_default() const { return with(*this, &Field::skip_default, true); }
  // The member is a described record whose fields sit among this record's
  // own keys; it takes the keys the outer record does not know.
  constexpr Field flatten() const { return with(*this, &Field::is_flattened, true); }
  bool matches(std::string_view key) const { return key == name || (!alias_name.empty() && key == alias_name); }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return Field<T, M>{name, member};
}

template <class T, class... F>
struct RecordDesc {
  using type = T;
  std::string_view name;
  std::tuple<F...> fields;
  Unknown unknown = Unknown::kRefuse;
  Duplicate duplicate = Duplicate::kRefuse;
  bool array_form = true;
  std::string_view expecting_text{};  // "struct <name>" when empty
  std::string_view long_array_text = "fewer elements in array";
  std::string_view doc_text{};

  constexpr RecordDesc unknown_fields(Unknown u) const { return with(*this, &RecordDesc::unknown, u); }
  constexpr RecordDesc duplicate_fields(Duplicate d) const { return with(*this, &RecordDesc::duplicate, d); }
  // Whether an array is read by position (element 0 is the first field...).
  constexpr RecordDesc by_position(bool on) const { return with(*this, &RecordDesc::array_form, on); }
  // The expectation text of "invalid type" messages.
  constexpr RecordDesc expecting(std::string_view e) const { return with(*this, &RecordDesc::expecting_text, e); }
  // The expectation text when an array is longer than the field list.
  constexpr RecordDesc long_array_expecting(std::string_view e) const { return with(*this, &RecordDesc::long_array_text, e); }
  constexpr RecordDesc doc(std::string_view d) const { return with(*this, &RecordDesc::doc_text, d); }
  static constexpr size_t size() { return sizeof...(F); }
};

template <class T, class... F>
constexpr RecordDesc<T, F...> record(std::string_view name, F... fields) {
  return RecordDesc<T, F...>{name, std::tuple<F...>(fields...)};
}

// One value of an enumeration: its written name, an optional second name
// that readers accept, and its debug name (the written name in CamelCase when empty).
template <class E>
struct EnumName {
  E value;
  std::string_view name;
  std::string_view alias_name{};
  std::string_view debug_text{};
  constexpr EnumName alias(std::string_view a) const { return with(*this, &EnumName::alias_name, a); }
  constexpr EnumName debug(std::string_view d) const { return with(*this, &EnumName::debug_text, d); }
};

template <class E>
constexpr EnumName<E> name(E value, std::string_view n) {
  return EnumName<E>{value, n};
}

template <class E, size_t N>
struct EnumDesc {
  using type = E;
  std::string_view name;
  std::array<EnumName<E>, N> values;
  std::string_view doc_text{};
  constexpr EnumDesc doc(std::string_view d) const { return with(*this, &EnumDesc::doc_text, d); }
};

template <class E, class... N>
constexpr EnumDesc<E, sizeof...(N)> enumeration(std::string_view name, N... values) {
  return EnumDesc<E, sizeof...(N)>{name, {values...}};
}

// A record with one unnamed field (a wrapper around a number, say): JSON and
// TOML see the bare value, RON writes "(" value ")", debug "Name(value)".
template <class T, class M>
struct NewtypeDesc {
  using type = T;
  using member_type = M;
  std::string_view name;
  M T::*member;
  std::string_view doc_text{};
  constexpr NewtypeDesc doc(std::string_view d) const { return with(*this, &NewtypeDesc::doc_text, d); }
};

template <class T, class M>
constexpr NewtypeDesc<T, M> newtype(std::string_view name, M T::*member) {
  return NewtypeDesc<T, M>{name, member};
}

// Data-carrying alternatives held in a std::variant member.
enum class Tagging : uint8_t {
  kExternal,  // {"name": payload}, a unit payload as the bare name
  kUntagged,  // the first alternative whose payload reads wins
  kInternal,  // {"<tag>": "name", ...the record payload's fields}; set the tag with tag_field()
};

// A payload that carries nothing: written as the alternative's bare name.
struct Unit {
  bool operator==(const Unit&) const = default;
};

struct Alt {
  std::string_view name;
  std::string_view debug_text{};
  bool inline_fields = false;
  constexpr Alt debug(std::string_view d) const { return with(*this, &Alt::debug_text, d); }
  // A record payload written with its fields directly in the variant's
  // parentheses, name(field:value,...), instead of name((field:value,...)).
  constexpr Alt fields_inline() const { return with(*this, &Alt::inline_fields, true); }
};
constexpr Alt alt(std::string_view name) { return Alt{name}; }

template <class T, class V, size_t N>
struct AltDesc {
  using type = T;
  using variant_type = V;
  std::string_view name;
  V T::*member;
  Tagging tagging;
  std::array<Alt, N> alts;
  std::string_view doc_text{};
  std::string_view tag = "type";
  // The member that names the alternative (internal tagging).
  constexpr AltDesc tag_field(std::string_view t) const { return with(*this, &AltDesc::tag, t); }
};

template <class T, class V, class... A>
constexpr AltDesc<T, V, sizeof...(A)> alternatives(std::string_view name, V T::*member, Tagging tagging,
                                                    A... alts) {
  static_assert(sizeof...(A) == std::variant_size_v<V>, "one alt() per variant alternative");
  return AltDesc<T, V, sizeof...(A)>{name, member, tagging, {alts...}};
}

// ---------------------------------------------------------------------------
// Codecs: one per type. Built-in ones follow; records, enumerations and
// alternatives get theirs from describe(); any other type may specialise it.
//
//   static bool decode(const json::Value&, T&, Decoder&);     // false after d.fail(...)
//   static bool encode(const T&, json::Value&, Encoder&);     // false after e.fail(...)
//   static std::string_view expecting();                       // "a string", "u32", ...

template <class T, class Enable = void>
struct Codec;

// Debug-text pieces: a quoted string with its escapes, and a float in the
// debug form (exponent below 1e-4 and from 1e16 on, ".0" kept).
void append_debug_string(std::string& out, std::string_view s);
void append_debug_float(std::string& out, double d, bool single);

namespace detail {

template <class T>
concept Described = requires { describe(of<T>{}); };

template <class T>
inline constexpr auto description = describe(of<T>{});

template <class D>
struct is_record : std::false_type {};
template <class T, class... F>
struct is_record<RecordDesc<T, F...>> : std::true_type {};
template <class D>
struct is_enum : std::false_type {};
template <class E, size_t N>
struct is_enum<EnumDesc<E, N>> : std::true_type {};
template <class D>
struct is_newtype : std::false_type {};
template <class T, class M>
struct is_newtype<NewtypeDesc<T, M>> : std::true_type {};
template <class D>
struct is_alts : std::false_type {};
template <class T, class V, size_t N>
struct is_alts<AltDesc<T, V, N>> : std::true_type {};

template <class T>
concept DescribedRecord = Described<T> && is_record<std::remove_cv_t<decltype(description<T>)>>::value;
template <class T>
concept DescribedEnum = Described<T> && is_enum<std::remove_cv_t<decltype(description<T>)>>::value;
template <class T>
concept DescribedNewtype = Described<T> && is_newtype<std::remove_cvref_t<decltype(description<T>)>>::value;
template <class T>
concept DescribedAlts = Described<T> && is_alts<std::remove_cv_t<decltype(description<T>)>>::value;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Whether == on M compiles (containers ask their elements).
template <class M>
struct comparable : std::bool_constant<std::equality_comparable<M>> {};
template <class T>
struct comparable<std::optional<T>> : comparable<T> {};
template <class T, class A>
struct comparable<std::vector<T, A>> : comparable<T> {};
template <class K, class V, class C, class A>
struct comparable<std::map<K, V, C, A>> : comparable<V> {};
template <class K, class V, class H, class E, class A>
struct comparable<std::unordered_map<K, V, H, E, A>> : comparable<V> {};
template <class A, class B>
struct comparable<std::pair<A, B>> : std::bool_constant<comparable<A>::value && comparable<B>::value> {};

// The members of an object in the order the decoder visits them.
std::vector<const json::Member*> visit_order(const json::Object& o, const Decoder& d);
std::string camel_case(std::string_view snake);

}  // namespace detail

// ---- scalars ----

template <>
struct Codec<bool> {
  static std::string_view expecting() { return "a boolean"; }
  static bool write_ron(bool b, ron::Writer& w) {
    w.boolean(b);
    return true;
  }
  static bool read_ron(ron::Reader& r, bool& out) { return r.read_bool(out); }
  static void debug(bool b, std::string& out) { out += b ? "true" : "false"; }
  static bool decode(const json::Value& v, bool& out, Decoder& d) {
    if (!v.is_bool()) return d.invalid_type(v, expecting());
    out = v.as_bool();
    return true;
  }
  static bool encode(bool b, json::Value& out, Encoder&) {
    out = b;
    return true;
  }
};

namespace detail {
template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, unsigned long>) return "usize";
  else if constexpr (std::is_same_v<I, unsigned long long>) return "u64";
  else if constexpr (std::is_same_v<I, long long>) return "i64";
  else return "integer";
}
}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static std::string_view expecting() { return detail::int_name<I>(); }
  static bool write_ron(I i, ron::Writer& w) {
    w.integer(i);
    return true;
  }
  static bool read_ron(ron::Reader& r, I& out) { return r.read_integer(out); }
  static void debug(I i, std::string& out) { out += std::to_string(i); }
  static bool decode(const json::Value& v, I& out, Decoder& d) {
    if (!v.is_integer()) return d.invalid_type(v, expecting());
    if constexpr (std::is_signed_v<I>) {
      int64_t x;
      if (!v.get_i64(&x) || x < std::numeric_limits<I>::min() || x > std::numeric_limits<I>::max())
        return d.invalid_value(v, expecting());
      out = static_cast<I>(x);
    } else {
      uint64_t x;
      if (!v.get_u64(&x) || x > std::numeric_limits<I>::max()) return d.invalid_value(v, expecting());
      out = static_cast<I>(x);
    }
    return true;
  }
  static bool encode(I i, json::Value& out, Encoder&) {
    out = i;
    return true;
  }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static std::string_view expecting() { return sizeof(F) == 4 ? "f32" : "f64"; }
  static bool write_ron(F f, ron::Writer& w) {
    if constexpr (sizeof(F) == 4)
      w.float32(f);
    else
      w.float64(static_cast<double>(f));
    return true;
  }
  static bool read_ron(ron::Reader& r, F& out) {
    if constexpr (sizeof(F) == 4) {
      return r.read_float(out);
    } else {
      double d;
      if (!r.read_float(d)) return false;
      out = static_cast<F>(d);
      return true;
    }
  }
  static void debug(F f, std::string& out) { append_debug_float(out, static_cast<double>(f), sizeof(F) == 4); }
  static bool decode(const json::Value& v, F& out, Decoder& d) {
    if (!v.is_number()) return d.invalid_type(v, expecting());
    out = static_cast<F>(v.as_double());
    return true;
  }
  // A float without a JSON form (NaN, infinities) becomes null.
  static bool encode(F f, json::Value& out, Encoder&) {
    if (f != f || f - f != 0)
      out = nullptr;
    else
      out = static_cast<double>(f);
    return true;
  }
};

template <>
struct Codec<std::string> {
  static std::string_view expecting() { return "a string"; }
  static bool write_ron(const std::string& x, ron::Writer& w) {
    w.string(x);
    return true;
  }
  static bool read_ron(ron::Reader& r, std::string& out) { return r.read_string(out); }
  static void debug(const std::string& x, std::string& out) { append_debug_string(out, x); }
  static bool decode(const json::Value& v, std::string& out, Decoder& d) {
    if (!v.is_string()) return d.invalid_type(v, expecting());
    out = v.as_string();
    return true;
  }
  static bool encode(const std::string& s, json::Value& out, Encoder&) {
    out = s;
    return true;
  }
};

template <>
struct Codec<std::filesystem::path> {
  static std::string_view expecting() { return "path string"; }
  static bool write_ron(const std::filesystem::path& p, ron::Writer& w) {
    w.string(p.native());
    return true;
  }
  static bool read_ron(ron::Reader& r, std::filesystem::path& out) {
    std::string s;
    if (!r.read_string(s)) return false;
    out = std::move(s);
    return true;
  }
  static void debug(const std::filesystem::path& p, std::string& out) { append_debug_string(out, p.native()); }
  static bool decode(const json::Value& v, std::filesystem::path& out, Decoder& d) {
    if (!v.is_string()) return d.invalid_type(v, expecting());
    out = v.as_string();
    return true;
  }
  static bool encode(const std::filesystem::path& p, json::Value& out, Encoder& e);
};

template <>
struct Codec<json::Value> {
  static std::string_view expecting() { return "any value"; }
  static bool decode(const json::Value& v, json::Value& out, Decoder&) {
    out = v;
    return true;
  }
  static bool encode(const json::Value& v, json::Value& out, Encoder&) {
    out = v;
    return true;
  }
};

// ---- containers ----

template <class T>
struct Codec<std::optional<T>> {
  static std::string_view expecting() { return Codec<T>::expecting(); }
  static bool write_ron(const std::optional<T>& o, ron::Writer& w) {
    if (!o) {
      w.none();
      return true;
    }
    if (!w.open_some()) return false;
    if (!Codec<T>::write_ron(*o, w)) return false;
    w.close();
    return true;
  }
  static bool read_ron(ron::Reader& r, std::optional<T>& out) {
    bool some, wrapped;
    if (!r.open_option(&some, &wrapped)) return false;
    if (!some) {
      out.reset();
      return true;
    }
    T x{};
    if (!Codec<T>::read_ron(r, x)) return false;
    if (wrapped && (!r.eat(',') && r.failed())) return false;  // a trailing comma may follow
    if (wrapped && !r.close_some()) return false;
    out = std::move(x);
    return true;
  }
  static void debug(const std::optional<T>& o, std::string& out) {
    if (!o) {
      out += "None";
      return;
    }
    out += "Some(";
    Codec<T>::debug(*o, out);
    out += ')';
  }
  static bool decode(const json::Value& v, std::optional<T>& out, Decoder& d) {
    if (v.is_null() && d.form() != Form::kToml) {
      out.reset();
      return true;
    }
    T x{};
    if (!Codec<T>::decode(v, x, d)) return false;
    out = std::move(x);
    return true;
  }
  static bool encode(const std::optional<T>& o, json::Value& out, Encoder& e) {
    if (!o) {
      out = nullptr;
      return true;
    }
    return Codec<T>::encode(*o, out, e);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string_view expecting() { return "a sequence"; }
  static bool write_ron(const std::vector<T>& xs, ron::Writer& w) {
    if (!w.open_list()) return false;
    for (const T& x : xs) {
      w.element();
      if (!Codec<T>::write_ron(x, w)) return false;
    }
    w.close();
    return true;
  }
  static bool read_ron(ron::Reader& r, std::vector<T>& out) {
    ron::Reader::Seq s;
    if (!r.open_list(s)) return false;
    std::vector<T> tmp;
    bool more;
    while (r.has_element(s, &more) && more) {
      tmp.emplace_back();
      if (!Codec<T>::read_ron(r, tmp.back()) || !r.after_element(s)) return false;
    }
    if (r.failed()) return false;
    out = std::move(tmp);
    return true;
  }
  static void debug(const std::vector<T>& xs, std::string& out) {
    out += '[';
    for (size_t i = 0; i < xs.size(); ++i) {
      if (i) out += ", ";
      Codec<T>::debug(xs[i], out);
    }
    out += ']';
  }
  static bool decode(const json::Value& v, std::vector<T>& out, Decoder& d) {
    if (!v.is_array()) return d.invalid_type(v, expecting());
    std::vector<T> tmp;
    tmp.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) {
      tmp.emplace_back();
      if (!Codec<T>::decode(e, tmp.back(), d)) return false;
    }
    out = std::move(tmp);
    return true;
  }
  static bool encode(const std::vector<T>& xs, json::Value& out, Encoder& e) {
    json::Array a;
    a.reserve(xs.size());
    for (const T& x : xs) {
      a.emplace_back();
      if (!Codec<T>::encode(x, a.back(), e)) return false;
    }
    out = std::move(a);
    return true;
  }
};

namespace detail {
template <class Map>
struct MapCodec {
  using V = typename Map::mapped_type;
  static std::string_view expecting() { return "a map"; }
  static bool write_ron(const Map& m, ron::Writer& w) {
    if (!w.open_map()) return false;
    for (const auto& [k, x] : m) {
      w.element();
      w.string(k);
      w.map_value();
      if (!Codec<V>::write_ron(x, w)) return false;
    }
    w.close();
    return true;
  }
  // A key given twice: the later entry wins.
  static bool read_ron(ron::Reader& r, Map& out) {
    ron::Reader::Seq s;
    if (!r.open_map(s)) return false;
    Map tmp;
    bool more;
    while (r.has_element(s, &more) && more) {
      std::string k;
      V x{};
      if (!r.read_string(k) || !r.expect_colon() || !Codec<V>::read_ron(r, x) || !r.after_element(s)) return false;
      tmp.insert_or_assign(std::move(k), std::move(x));
    }
    if (r.failed()) return false;
    out = std::move(tmp);
    return true;
  }
  static void debug(const Map& m, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [k, x] : m) {
      if (!first) out += ", ";
      first = false;
      append_debug_string(out, k);
      out += ": ";
      Codec<V>::debug(x, out);
    }
    out += '}';
  }
  static bool decode(const json::Value& v, Map& out, Decoder& d) {
    if (!v.is_object()) return d.invalid_type(v, expecting());
    Map tmp;
    for (const json::Member* m : visit_order(v.as_object(), d)) {
      V x{};
      if (!Codec<V>::decode(m->value, x, d)) {
        d.prefix_key(m->key);
        return false;
      }
      tmp.insert_or_assign(m->key, std::move(x));
    }
    out = std::move(tmp);
    return true;
  }
  static bool encode(const Map& m, json::Value& out, Encoder& e) {
    json::Object o;
    o.reserve(m.size());
    for (const auto& [k, x] : m) {
      json::Value v;
      if (!Codec<V>::encode(x, v, e)) return false;
      o.push_back(k, std::move(v));
    }
    if (e.options().sorted_keys) o.sort_by_key();
    out = std::move(o);
    return true;
  }
};
}  // namespace detail

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> : detail::MapCodec<std::map<std::string, V, C, A>> {};
template <class V, class H, class Eq, class A>
struct Codec<std::unordered_map<std::string, V, H, Eq, A>>
    : detail::MapCodec<std::unordered_map<std::string, V, H, Eq, A>> {};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static std::string_view expecting() { return "a tuple of size 2"; }
  static bool write_ron(const std::pair<A, B>& p, ron::Writer& w) {
    if (!w.open_tuple()) return false;
    w.element();
    if (!Codec<A>::write_ron(p.first, w)) return false;
    w.element();
    if (!Codec<B>::write_ron(p.second, w)) return false;
    w.close();
    return true;
  }
  static bool read_ron(ron::Reader& r, std::pair<A, B>& out) {
    ron::Reader::Seq s;
    if (!r.open_tuple(s)) return false;
    const size_t start = r.token_start();
    bool more = false;
    size_t n = 0;
    for (; n < 2; ++n) {
      if (!r.has_element(s, &more)) return false;
      if (!more) return r.fail_from(ron::wrong_length_text(expecting(), n), start);
      if (!(n == 0 ? Codec<A>::read_ron(r, out.first) : Codec<B>::read_ron(r, out.second)) || !r.after_element(s))
        return false;
    }
    return r.close(s);
  }
  static void debug(const std::pair<A, B>& p, std::string& out) {
    out += '(';
    Codec<A>::debug(p.first, out);
    out += ", ";
    Codec<B>::debug(p.second, out);
    out += ')';
  }
  static bool decode(const json::Value& v, std::pair<A, B>& out, Decoder& d) {
    if (!v.is_array()) return d.invalid_type(v, expecting());
    const auto& a = v.as_array();
    if (a.size() != 2)
      return d.fail("invalid length " + std::to_string(a.size()) + ", expected " + std::string(expecting()), &v);
    return Codec<A>::decode(a[0], out.first, d) && Codec<B>::decode(a[1], out.second, d);
  }
  static bool encode(const std::pair<A, B>& p, json::Value& out, Encoder& e) {
    json::Array a(2);
    if (!Codec<A>::encode(p.first, a[0], e) || !Codec<B>::encode(p.second, a[1], e)) return false;
    out = std::move(a);
    return true;
  }
};

// ---- described records ----

namespace detail {

template <class T>
const auto& record_desc() {
  return description<T>;
}

template <class Desc>
std::string record_expecting(const Desc& r) {
  if (!r.expecting_text.empty()) return std::string(r.expecting_text);
  return "struct " + std::string(r.name);
}

// Names of a record's keys for unknown-field messages (second names at their place).
template <class Desc>
std::vector<std::string_view> key_names(const Desc& r) {
  std::vector<std::string_view> names;
  std::apply(
      [&](const auto&... f) {
        ((names.push_back(f.name), f.alias_name.empty() ? void() : names.push_back(f.alias_name)), ...);
      },
      r.fields);
  return names;
}

template <class F>
constexpr bool field_is_optional() {
  return is_optional<typename F::member_type>::value;
}

template <class T, class Desc>
bool decode_record_object(const json::Value& v, T& out, Decoder& d, const Desc& r, bool flattened = false);

// One field of a record read by position. The field steps below are
// templates of the field's type, not of the field: fields of one member type
// share their code, which a record's many fields would otherwise each emit.
template <class T, class Desc, class F>
bool decode_array_field(const json::Value& v, size_t i, T& out, Decoder& d, const Desc& r, const F& f) {
  const auto& arr = v.as_array();
  if (i < arr.size()) {
    if (Codec<typename F::member_type>::decode(arr[i], out.*(f.member), d)) return true;
    d.prefix_key(f.name);
    return false;
  }
  if (f.is_required)
    return d.fail_short_array(v, r.expecting_text.empty() ? r.name : r.expecting_text, !r.expecting_text.empty(),
                              Desc::size());
  if constexpr (field_is_optional<F>()) (out.*(f.member)).reset();
  return true;
}

template <class T, class Desc>
bool decode_record_array(const json::Value& v, T& out, Decoder& d, const Desc& r) {
  const auto& arr = v.as_array();
  constexpr size_t n = Desc::size();
  if (arr.size() > n)
    return d.fail("invalid length " + std::to_string(arr.size()) + ", expected " + std::string(r.long_array_text), &v);
  size_t i = 0;
  return std::apply([&](const auto&... f) { return (decode_array_field(v, i++, out, d, r, f) && ...); }, r.fields);
}

}  // namespace detail

namespace detail {

// What for_written hands each written field to when a record is encoded or
// written as RON: types of their own rather than lambdas of each record, so
// that every record with a member of one type shares that member's step.
struct MemberEncoder {
  json::Object& o;
  Encoder& e;
  template <class M>
  bool operator()(std::string_view name, const M& m) const {
    json::Value v;
    if (!Codec<M>::encode(m, v, e)) return false;
    o.push_back(std::string(name), std::move(v));
    return true;
  }
};

struct RonFieldWriter {
  ron::Writer& w;
  bool as_map;
  template <class M>
  bool operator()(std::string_view name, const M& m) const {
    if (as_map) {
      w.element();
      w.string(name);
      w.map_value();
    } else {
      w.field(name);
    }
    return Codec<M>::write_ron(m, w);
  }
};

}  // namespace detail

template <detail::DescribedRecord T>
struct Codec<T> {
  static const auto& desc() { return detail::description<T>; }
  static std::string expecting() { return detail::record_expecting(desc()); }

  static constexpr bool has_flatten() {
    bool any = false;
    std::apply([&](const auto&... f) { ((any = any || f.is_flattened), ...); }, detail::description<T>.fields);
    return any;
  }

  // ---- RON ----
  // Fields in declaration order; a record with a flattened member is a map
  // with quoted keys instead.
  static constexpr bool kHasFlatten = has_flatten();

  static bool write_ron_fields(const T& x, ron::Writer& w, bool as_map) {
    return for_written(x, detail::RonFieldWriter{w, as_map});
  }

  static bool write_ron(const T& x, ron::Writer& w) {
    if (!(kHasFlatten ? w.open_map() : w.open_record())) return false;
    if (!write_ron_fields(x, w, kHasFlatten)) return false;
    w.close();
    return true;
  }

  static bool ron_knows(std::string_view key) {
    return std::apply([&](const auto&... f) { return (ron_field_knows(f, key) || ...); }, desc().fields);
  }

  // Reads the value of a known field; a field met twice is refused unless the
  // record lets the later value win.
  static bool ron_field(ron::Reader& r, std::string_view key, size_t key_start, T& x,
                        std::vector<const void*>& seen) {
    int result = 0;
    std::apply([&](const auto&... f) { (void)(((result = ron_read_field(r, key, key_start, x, seen, f)) != 0) || ...); },
               desc().fields);
    return result == 1;
  }

  static bool ron_missing(ron::Reader& r, const T& x, const std::vector<const void*>& seen) {
    return std::apply([&](const auto&... f) { return (ron_field_present(r, x, seen, f) && ...); }, desc().fields);
  }

  // The steps of one field for the three above (templates of the field's
  // type, shared by the fields of one member type).
  template <class F>
  static bool ron_field_knows(const F& f, std::string_view key) {
    using M = typename F::member_type;
    if constexpr (detail::DescribedRecord<M>) {
      if (f.is_flattened) return Codec<M>::ron_knows(key);
    }
    return f.matches(key);
  }

  // 0: not this field's key; 1: read; -1: failed.
  template <class F>
  static int ron_read_field(ron::Reader& r, std::string_view key, size_t key_start, T& x,
                            std::vector<const void*>& seen, const F& f) {
    using M = typename F::member_type;
    M& m = x.*(f.member);
    if constexpr (detail::DescribedRecord<M>) {
      if (f.is_flattened) {
        if (!Codec<M>::ron_knows(key)) return 0;
        return Codec<M>::ron_field(r, key, key_start, m, seen) ? 1 : -1;
      }
    }
    if (!f.matches(key)) return 0;
    const void* addr = &m;
    if (std::find(seen.begin(), seen.end(), addr) != seen.end() && desc().duplicate == Duplicate::kRefuse) {
      r.fail_from(ron::duplicate_field_text(f.name, desc().name), key_start);
      return -1;
    }
    seen.push_back(addr);
    return Codec<M>::read_ron(r, m) ? 1 : -1;
  }

  template <class F>
  static bool ron_field_present(ron::Reader& r, const T& x, const std::vector<const void*>& seen, const F& f) {
    using M = typename F::member_type;
    if constexpr (detail::DescribedRecord<M>) {
      if (f.is_flattened) return Codec<M>::ron_missing(r, x.*(f.member), seen);
    }
    if (f.is_required && std::find(seen.begin(), seen.end(), &(x.*(f.member))) == seen.end())
      return r.fail(ron::missing_field_text(f.name, desc().name));
    return true;
  }

  // The fields behind an opening bracket, up to and with the closing one.
  static bool read_ron_body(ron::Reader& r, T& x, ron::Reader::Seq& s, bool map_form) {
    std::vector<const void*> seen;
    bool more;
    while (r.has_element(s, &more) && more) {
      std::string key;
      if (!r.skip_ws()) return false;
      const size_t key_start = r.offset();
      if (map_form ? !r.read_string(key) : !r.read_field_name(key)) return false;
      if (!ron_knows(key)) {
        if (desc().unknown == Unknown::kRefuse)
          return r.fail_from(ron::unknown_field_text(key, desc().name, detail::key_names(desc())), key_start);
        if (!r.expect_colon() || !r.skip_value() || !r.after_element(s)) return false;
        continue;
      }
      if (!r.expect_colon() || !ron_field(r, key, key_start, x, seen) || !r.after_element(s)) return false;
    }
    if (r.failed()) return false;
    return ron_missing(r, x, seen);
  }

  static bool read_ron(ron::Reader& r, T& out) {
    T tmp{};
    ron::Reader::Seq s;
    if (!(kHasFlatten ? r.open_map(s) : r.open_record(desc().name, s))) return false;
    if (!read_ron_body(r, tmp, s, kHasFlatten)) return false;
    out = std::move(tmp);
    return true;
  }

  // ---- debug text: Name { field: value, ... } ----
  static void debug_fields(const T& x, std::string& out, bool* first) {
    std::apply([&](const auto&... f) { (debug_field(x, out, first, f), ...); }, desc().fields);
  }
  template <class F>
  static void debug_field(const T& x, std::string& out, bool* first, const F& f) {
    out += *first ? " " : ", ";
    *first = false;
    out += f.name;
    out += ": ";
    Codec<typename F::member_type>::debug(x.*(f.member), out);
  }
  static void debug_named(const T& x, std::string& out, std::string_view type_name) {
    out += type_name;
    if (desc().size() == 0) return;
    bool first = true;
    out += " {";
    debug_fields(x, out, &first);
    out += " }";
  }
  static void debug(const T& x, std::string& out) { debug_named(x, out, desc().name); }

  static bool decode(const json::Value& v, T& out, Decoder& d) {
    T tmp{};
    if (v.is_object()) {
      if (!detail::decode_record_object(v, tmp, d, desc())) return false;
    } else if (v.is_array() && desc().array_form) {
      if (!detail::decode_record_array(v, tmp, d, desc())) return false;
    } else {
      return d.invalid_type(v, expecting());
    }
    out = std::move(tmp);
    return true;
  }

  // The record as default-constructed, which skip_if_default fields compare
  // against; made once rather than at every field of every write, and never
  // destroyed, so a write on another thread during the exit still has it.
  static const T& defaults() {
    static const T* const value = new T{};
    return *value;
  }

  // Calls fn(name, member) for each field the writers write, in declaration
  // order: flattened records give their own fields in place, skip rules apply.
  template <class Fn>
  static bool for_written(const T& x, Fn&& fn) {
    return std::apply([&](const auto&... f) { return (write_field(x, f, fn) && ...); }, desc().fields);
  }

  // One field of for_written (a template of the field's type, shared by the
  // fields of one member type).
  template <class F, class Fn>
  static bool write_field(const T& x, const F& f, Fn& fn) {
    using M = typename F::member_type;
    const M& m = x.*(f.member);
    if constexpr (detail::DescribedRecord<M>) {
      if (f.is_flattened) return Codec<M>::for_written(m, fn);
    }
    if constexpr (detail::is_optional<M>::value) {
      if (f.skip_none && !m) return true;
    }
    if constexpr (detail::comparable<M>::value) {
      if (f.skip_default && m == defaults().*(f.member)) return true;
    }
    return fn(f.name, m);
  }

  static bool encode_members(const T& x, json::Object& o, Encoder& e) {
    return for_written(x, detail::MemberEncoder{o, e});
  }

  static bool encode(const T& x, json::Value& out, Encoder& e) {
    json::Object o;
    o.reserve(desc().size());
    if (!encode_members(x, o, e)) return false;
    if (e.options().sorted_keys) o.sort_by_key();
    out = std::move(o);
    return true;
  }
};

namespace detail {

// Whether a key is one of the record's own (not flattened) names.
template <class Desc>
bool knows_key(const Desc& r, std::string_view key) {
  bool found = false;
  std::apply([&](const auto&... f) { ((found = found || (!f.is_flattened && f.matches(key))), ...); }, r.fields);
  return found;
}

template <class Desc>
bool knows_key_deep(const Desc& r, std::string_view key);

// The member of an object that one field of the record matched (a template
// of the field's type, shared by the fields of one member type).
template <class T, class F>
bool decode_object_field(const json::Member& m, T& out, Decoder& d, const F& f, bool& seen, Duplicate duplicate) {
  if (seen && duplicate == Duplicate::kRefuse) return d.fail_duplicate_field(f.name, m.key_end);
  seen = true;
  if (Codec<typename F::member_type>::decode(m.value, out.*(f.member), d)) return true;
  d.prefix_key(m.key);
  return false;
}

// A flattened field takes the keys its outer record left.
template <class T, class F>
bool decode_flattened_field(const json::Value& rest, T& out, Decoder& d, const F& f) {
  using M = typename F::member_type;
  if constexpr (DescribedRecord<M>) {
    if (!f.is_flattened) return true;
    M tmp{};
    if (!decode_record_object(rest, tmp, d, record_desc<M>(), true)) return false;
    out.*(f.member) = std::move(tmp);
  }
  return true;
}

template <class F>
bool flattened_field_knows(const F& f, std::string_view key) {
  using M = typename F::member_type;
  if constexpr (DescribedRecord<M>)
    return f.is_flattened && knows_key(record_desc<M>(), key);
  else
    return false;
}

// A flattened record leaves the keys it does not know to its outer record.
template <class T, class Desc>
bool decode_record_object(const json::Value& v, T& out, Decoder& d, const Desc& r, bool flattened) {
  constexpr size_t n = Desc::size();
  std::array<bool, n == 0 ? 1 : n> seen{};
  constexpr bool has_flatten = Codec<T>::kHasFlatten;
  json::Object leftovers;
  for (const json::Member* m : visit_order(v.as_object(), d)) {
    bool matched = false, ok = true;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (void)((!f.is_flattened && f.matches(m->key)
                      ? (matched = true, ok = decode_object_field(*m, out, d, f, seen[i], r.duplicate), true)
                      : (++i, false)) ||
                 ...);
        },
        r.fields);
    if (!ok) return false;
    if (matched) continue;
    if (has_flatten) {
      leftovers.push_back(m->key, m->value);
      leftovers.members().back().key_end = m->key_end;
      continue;
    }
    if (r.unknown == Unknown::kRefuse && !flattened) {
      return d.fail_at_offset("unknown field `" + m->key + "`, expected " + expected_names(key_names(r)),
                              m->key_end);
    }
  }
  // Flattened records take the leftovers; a key nobody knows is refused.
  if (has_flatten) {
    json::Value rest(std::move(leftovers));
    rest.set_source(v.source_begin(), v.source_end());
    if (!std::apply([&](const auto&... f) { return (decode_flattened_field(rest, out, d, f) && ...); }, r.fields))
      return false;
    if (r.unknown == Unknown::kRefuse) {
      for (const json::Member& m : rest.as_object()) {
        const bool known =
            std::apply([&](const auto&... f) { return (flattened_field_knows(f, m.key) || ...); }, r.fields);
        if (!known) return d.fail_at_offset("unknown field `" + m.key + "`", m.key_end);
      }
    }
  }
  // Missing fields: required ones fail (first in declaration order), optional ones are absent.
  size_t i = 0;
  return std::apply(
      [&](const auto&... f) {
        return ((seen[i++] || f.is_flattened || !f.is_required || d.fail_missing_field(f.name, v)) && ...);
      },
      r.fields);
}

}  // namespace detail

// ---- described enumerations ----

template <detail::DescribedEnum E>
struct Codec<E> {
  static const auto& desc() { return detail::description<E>; }
  static std::vector<std::string_view> names() {
    std::vector<std::string_view> out;
    for (const auto& n : desc().values) {
      if (n.alias_name.empty()) {
        out.push_back(n.name);
      } else {  // a value with two names lists both in byte order
        out.push_back(std::min(n.name, n.alias_name));
        out.push_back(std::max(n.name, n.alias_name));
      }
    }
    return out;
  }
  static std::string_view written_name(E e) {
    for (const auto& n : desc().values)
      if (n.value == e) return n.name;
    return {};
  }
  static std::string debug_name(E e) {
    for (const auto& n : desc().values)
      if (n.value == e) return n.debug_text.empty() ? detail::camel_case(n.name) : std::string(n.debug_text);
    return {};
  }
  static const EnumName<E>* by_name(std::string_view s) {
    for (const auto& n : desc().values)
      if (n.name == s || (!n.alias_name.empty() && n.alias_name == s)) return &n;
    return nullptr;
  }
  static std::string_view expecting() { return "string or map"; }

  static bool write_ron(E e, ron::Writer& w) {
    w.name(written_name(e));
    return true;
  }
  static bool read_ron(ron::Reader& r, E& out) {
    std::string n;
    if (!r.read_name(n)) return false;
    const EnumName<E>* found = by_name(n);
    if (!found) return r.fail(ron::unknown_variant_text(n, desc().name, names()));
    out = found->value;
    return true;
  }
  static void debug(E e, std::string& out) { out += debug_name(e); }

  static bool from_name(const std::string& s, E& out, Decoder& d, const json::Value* at) {
    const EnumName<E>* n = by_name(s);
    if (!n) return d.fail("unknown variant `" + s + "`, expected " + expected_names(names()), at);
    out = n->value;
    return true;
  }

  static bool decode(const json::Value& v, E& out, Decoder& d) {
    if (v.is_string()) return from_name(v.as_string(), out, d, &v);
    if (d.form() == Form::kToml) {
      if (!v.is_object()) return d.fail("invalid type: unit variant, expected string only", &v);
      const auto& o = v.as_object();
      if (o.empty()) return d.fail("wanted exactly 1 element, found 0 elements", &v);
      if (o.size() > 1) return d.fail("wanted exactly 1 element, more than 1 element", &v);
      const json::Value& inner = o.begin()->value;
      if (inner.is_object() && !inner.as_object().empty()) return d.fail("expected empty table", &inner);
      if (inner.is_array() && !inner.as_array().empty()) return d.fail("expected empty array", &inner);
      if (!inner.is_object() && !inner.is_array())
        return d.fail("expected table, found " + std::string(toml_type_name(inner)), &inner);
      return from_name(o.begin()->key, out, d, &v);
    }
    if (!v.is_object()) return d.invalid_type(v, expecting());
    const auto& o = v.as_object();
    if (o.size() != 1) return d.fail("invalid value: map, expected map with a single key", &v, true);
    if (!from_name(o.begin()->key, out, d, &v)) return false;
    if (!o.begin()->value.is_null()) return d.invalid_type(o.begin()->value, "unit");
    return true;
  }
  static bool encode(E e, json::Value& out, Encoder&) {
    out = std::string(written_name(e));
    return true;
  }

 private:
  static const char* toml_type_name(const json::Value& v) {
    switch (v.type()) {
      case json::Type::Bool: return "boolean";
      case json::Type::Int:
      case json::Type::UInt: return "integer";
      case json::Type::Float: return "float";
      case json::Type::String: return "string";
      default: return "value";
    }
  }
};

// ---- described one-field wrappers ----

template <detail::DescribedNewtype T>
struct Codec<T> {
  static const auto& desc() { return detail::description<T>; }
  using M = typename std::remove_cvref_t<decltype(detail::description<T>)>::member_type;
  static auto expecting() { return Codec<M>::expecting(); }
  static bool decode(const json::Value& v, T& out, Decoder& d) { return Codec<M>::decode(v, out.*(desc().member), d); }
  static bool encode(const T& x, json::Value& out, Encoder& e) { return Codec<M>::encode(x.*(desc().member), out, e); }
  static bool write_ron(const T& x, ron::Writer& w) {
    if (!w.open_tuple()) return false;
    w.element();
    if (!Codec<M>::write_ron(x.*(desc().member), w)) return false;
    w.close();
    return true;
  }
  // "(" value ")" after an optional type name; with unwrap_newtypes the bare value.
  static bool read_ron(ron::Reader& r, T& out) {
    if (r.has(ron::kUnwrapNewtypes) && r.skip_ws() && r.peek() != '(' && !r.next_is_name(desc().name))
      return Codec<M>::read_ron(r, out.*(desc().member));
    ron::Reader::Seq s;
    if (!r.open_record(desc().name, s) || !Codec<M>::read_ron(r, out.*(desc().member)) || !r.after_element(s))
      return false;
    return r.close(s);
  }
  static void debug(const T& x, std::string& out) {
    out += desc().name;
    out += '(';
    Codec<M>::debug(x.*(desc().member), out);
    out += ')';
  }
};

// ---- described alternatives ----

template <detail::DescribedAlts T>
struct Codec<T> {
  static const auto& desc() { return detail::description<T>; }
  using V = typename std::remove_cvref_t<decltype(detail::description<T>)>::variant_type;
  static constexpr size_t N = std::variant_size_v<V>;
  static std::string_view expecting() { return "string or map"; }

  static std::vector<std::string_view> names() {
    std::vector<std::string_view> out;
    for (const Alt& a : desc().alts) out.push_back(a.name);
    return out;
  }

  template <size_t I>
  static bool decode_alt(const json::Value& payload, V& out, Decoder& d) {
    using P = std::variant_alternative_t<I, V>;
    if constexpr (std::is_same_v<P, Unit>) {
      if (!payload.is_null() && d.form() != Form::kToml) return d.invalid_type(payload, "unit");
      out.template emplace<I>();
      return true;
    } else {
      P p{};
      if (!Codec<P>::decode(payload, p, d)) return false;
      out.template emplace<I>(std::move(p));
      return true;
    }
  }

  static bool decode_by_index(size_t i, const json::Value& payload, V& out, Decoder& d) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      bool ok = false;
      ((i == I ? (ok = decode_alt<I>(payload, out, d), true) : false) || ...);
      return ok;
    }(std::make_index_sequence<N>{});
  }

  static bool decode(const json::Value& v, T& out, Decoder& d) {
    V& target = out.*(desc().member);
    if (desc().tagging == Tagging::kUntagged) {
      bool ok = false;
      [&]<size_t... I>(std::index_sequence<I...>) {
        ((ok || (ok = [&] {
           using P = std::variant_alternative_t<I, V>;
           Decoder attempt(d.form(), d.options());
           bool good;
           if constexpr (std::is_same_v<P, Unit>) {
             good = v.is_string() && v.as_string() == desc().alts[I].name;
             if (good) target.template emplace<I>();
           } else {
             P p{};
             good = Codec<P>::decode(v, p, attempt);
             if (good) target.template emplace<I>(std::move(p));
           }
           return good;
         }())),
         ...);
      }(std::make_index_sequence<N>{});
      if (!ok) return d.fail("data did not match any variant of untagged enum " + std::string(desc().name), &v);
      return true;
    }
    auto index_of = [&](std::string_view n) -> std::optional<size_t> {
      for (size_t i = 0; i < N; ++i)
        if (desc().alts[i].name == n) return i;
      return std::nullopt;
    };
    if (desc().tagging == Tagging::kInternal) return decode_internal(v, target, d, index_of);
    // External tag: a bare name for a unit payload, else {"name": payload}.
    if (v.is_string()) {
      auto i = index_of(v.as_string());
      if (!i) return d.fail("unknown variant `" + v.as_string() + "`, expected " + expected_names(names()), &v);
      return decode_by_index(*i, json::Value(), target, d);
    }
    if (!v.is_object()) return d.invalid_type(v, expecting());
    const auto& o = v.as_object();
    if (o.size() != 1) return d.fail("invalid value: map, expected map with a single key", &v, true);
    const json::Member& m = *o.begin();
    auto i = index_of(m.key);
    if (!i) return d.fail_at_offset("unknown variant `" + m.key + "`, expected " + expected_names(names()), m.key_end);
    if (!decode_by_index(*i, m.value, target, d)) {
      d.prefix_key(m.key);
      return false;
    }
    return true;
  }

  // The tag member wherever it stands among the keys; the other members are
  // the payload record's.
  template <class IndexOf>
  static bool decode_internal(const json::Value& v, V& target, Decoder& d, IndexOf index_of) {
    if (!v.is_object()) return d.invalid_type(v, "internally tagged enum " + std::string(desc().name));
    const json::Member* tag = nullptr;
    json::Object rest;
    for (const json::Member& m : v.as_object()) {
      if (m.key != desc().tag) {
        rest.push_back(m.key, m.value);
        rest.members().back().key_end = m.key_end;
        continue;
      }
      if (tag) return d.fail_at_offset("duplicate field `" + std::string(desc().tag) + "`", m.key_end);
      tag = &m;
    }
    if (!tag) return d.fail("missing field `" + std::string(desc().tag) + "`", &v);
    if (!tag->value.is_string()) return d.invalid_type(tag->value, "variant identifier");
    auto i = index_of(tag->value.as_string());
    if (!i)
      return d.fail("unknown variant `" + tag->value.as_string() + "`, expected " + expected_names(names()),
                    &tag->value);
    json::Value payload(std::move(rest));
    payload.set_source(v.source_begin(), v.source_end());
    return [&]<size_t... I>(std::index_sequence<I...>) {
      bool ok = false;
      ((*i == I ? (ok = [&] {
        using P = std::variant_alternative_t<I, V>;
        if constexpr (std::is_same_v<P, Unit>) {
          target.template emplace<I>();
          return true;
        } else {
          P p{};
          if (!Codec<P>::decode(payload, p, d)) return false;
          target.template emplace<I>(std::move(p));
          return true;
        }
      }(), true) : false) || ...);
      return ok;
    }(std::make_index_sequence<N>{});
  }

  static std::string debug_name(size_t i) {
    const Alt& a = desc().alts[i];
    return a.debug_text.empty() ? detail::camel_case(a.name) : std::string(a.debug_text);
  }

  // ---- RON: name, name(payload) or name(field:value,...); untagged: the payload ----
  static bool write_ron(const T& x, ron::Writer& w) {
    const V& v = x.*(desc().member);
    const Alt& a = desc().alts[v.index()];
    return std::visit(
        [&](const auto& p) {
          using P = std::remove_cvref_t<decltype(p)>;
          if (desc().tagging == Tagging::kInternal) {  // a map: the tag, then the payload's fields
            if (!w.open_map()) return false;
            w.element();
            w.string(desc().tag);
            w.map_value();
            w.string(a.name);
            if constexpr (detail::DescribedRecord<P>) {
              if (!Codec<P>::write_ron_fields(p, w, true)) return false;
            }
            w.close();
            return true;
          }
          if constexpr (std::is_same_v<P, Unit>) {
            w.name(a.name);
            return true;
          } else {
            if (desc().tagging == Tagging::kUntagged) return Codec<P>::write_ron(p, w);
            if (!w.open_variant(a.name)) return false;
            if constexpr (detail::DescribedRecord<P>) {
              if (a.inline_fields) {
                if (!Codec<P>::write_ron_fields(p, w, false)) return false;
                w.close();
                return true;
              }
            }
            w.element();
            if (!Codec<P>::write_ron(p, w)) return false;
            w.close();
            return true;
          }
        },
        v);
  }

  template <size_t I>
  static bool read_ron_alt(ron::Reader& r, V& out) {
    using P = std::variant_alternative_t<I, V>;
    if constexpr (std::is_same_v<P, Unit>) {
      out.template emplace<I>();
      return true;
    } else {
      P p{};
      if (!r.expect('(', ron::kExpectedTupleStartText)) return false;
      bool ok;
      if constexpr (detail::DescribedRecord<P>) {
        const bool direct = desc().alts[I].inline_fields ||
                            (r.has(ron::kUnwrapVariantNewtypes) && r.skip_ws() && r.peek() != '(' &&
                             !r.next_is_name(Codec<P>::desc().name));
        if (direct) {
          if (!r.enter()) return false;
          ron::Reader::Seq s{')', true};
          ok = Codec<P>::read_ron_body(r, p, s, false);
          if (ok) out.template emplace<I>(std::move(p));
          return ok;
        }
      }
      ok = Codec<P>::read_ron(r, p) && (r.eat(',') || !r.failed()) && r.close_some();
      if (ok) out.template emplace<I>(std::move(p));
      return ok;
    }
  }

  static bool read_ron(ron::Reader& r, T& out) {
    V& target = out.*(desc().member);
    if (desc().tagging == Tagging::kInternal)
      return r.fail("internally tagged enum " + std::string(desc().name) + " has no RON reader");
    if (desc().tagging == Tagging::kUntagged) {
      if (!r.skip_ws()) return false;
      r.mark_token();
      bool ok = false;
      [&]<size_t... I>(std::index_sequence<I...>) {
        ((ok || (ok = [&] {
           using P = std::variant_alternative_t<I, V>;
           if constexpr (std::is_same_v<P, Unit>) {
             if (!r.next_is_name(desc().alts[I].name)) return false;
             std::string n;
             r.read_name(n);
             target.template emplace<I>();
             return true;
           } else {
             ron::Reader attempt = r;
             P p{};
             if (!Codec<P>::read_ron(attempt, p)) return false;
             r = attempt;
             target.template emplace<I>(std::move(p));
             return true;
           }
         }())),
         ...);
      }(std::make_index_sequence<N>{});
      if (!ok) return r.fail("data did not match any variant of untagged enum " + std::string(desc().name));
      return true;
    }
    std::string n;
    if (!r.read_name(n)) return false;
    for (size_t i = 0; i < N; ++i) {
      if (desc().alts[i].name != n) continue;
      return [&]<size_t... I>(std::index_sequence<I...>) {
        bool ok = false;
        ((i == I ? (ok = read_ron_alt<I>(r, target), true) : false) || ...);
        return ok;
      }(std::make_index_sequence<N>{});
    }
    return r.fail(ron::unknown_variant_text(n, desc().name, names()));
  }

  static void debug(const T& x, std::string& out) {
    const V& v = x.*(desc().member);
    const std::string n = debug_name(v.index());
    std::visit(
        [&](const auto& p) {
          using P = std::remove_cvref_t<decltype(p)>;
          if constexpr (std::is_same_v<P, Unit>) {
            out += n;
          } else if constexpr (detail::DescribedRecord<P>) {
            if (desc().alts[v.index()].inline_fields) {
              Codec<P>::debug_named(p, out, n);
              return;
            }
            out += n + "(";
            Codec<P>::debug(p, out);
            out += ')';
          } else {
            out += n + "(";
            Codec<P>::debug(p, out);
            out += ')';
          }
        },
        v);
  }

  static bool encode(const T& x, json::Value& out, Encoder& e) {
    const V& v = x.*(desc().member);
    return std::visit(
        [&](const auto& p) {
          using P = std::remove_cvref_t<decltype(p)>;
          const std::string_view n = desc().alts[v.index()].name;
          if (desc().tagging == Tagging::kInternal) {
            json::Object o;
            o.push_back(std::string(desc().tag), std::string(n));
            if constexpr (detail::DescribedRecord<P>) {
              if (!Codec<P>::encode_members(p, o, e)) return false;
            } else if constexpr (!std::is_same_v<P, Unit>) {
              return e.fail("an internally tagged alternative needs a record payload");
            }
            if (e.options().sorted_keys) o.sort_by_key();
            out = std::move(o);
            return true;
          }
          if constexpr (std::is_same_v<P, Unit>) {
            out = std::string(n);
            return true;
          } else {
            json::Value payload;
            if (!Codec<P>::encode(p, payload, e)) return false;
            if (desc().tagging == Tagging::kUntagged) {
              out = std::move(payload);
            } else {
              json::Object o;
              o.push_back(std::string(n), std::move(payload));
              out = std::move(o);
            }
            return true;
          }
        },
        v);
  }
};

// ---------------------------------------------------------------------------
// Entry points
//
// The entry points call each other qualified: vocabularies with helpers of
// the same names (a protocol's own to_json_value, say) would otherwise make
// the call ambiguous through argument-dependent lookup.

// atomic_file::write_json, kept out of this header's includes.
Status write_json_value_file(const std::filesystem::path& target, const json::Value& v);

// Positions a failure found in JSON text: "<message> at line <l> column <c>".
void position_error(Error& e, std::string_view text);

template <class T>
Decoded<T> from_json_value(const json::Value& v, DecodeOptions opts = {}) {
  Decoder d(Form::kJsonValue, opts);
  T out{};
  if (!Codec<T>::decode(v, out, d)) return std::unexpected(d.take_error());
  return out;
}

// Syntax errors and decoding errors both carry " at line <l> column <c>".
template <class T>
Decoded<T> from_json_text(std::string_view text, DecodeOptions opts = {}) {
  auto v = json::parse(text);
  if (!v) {
    Error e;
    e.message = v.error().message;
    e.offset = static_cast<uint32_t>(v.error().offset);
    e.positioned = v.error().text();
    return std::unexpected(std::move(e));
  }
  Decoder d(Form::kJsonText, opts);
  T out{};
  if (!Codec<T>::decode(*v, out, d)) {
    Error e = d.take_error();
    position_error(e, text);
    return std::unexpected(std::move(e));
  }
  return out;
}

template <class T>
Result<json::Value> to_json_value(const T& x, EncodeOptions opts = {}) {
  Encoder e(opts);
  json::Value v;
  if (!Codec<T>::encode(x, v, e)) return fail(e.message());
  return v;
}

// Members in declaration order; absent optionals and non-finite floats as null.
template <class T>
Result<std::string> to_json_text(const T& x, json::WriteOptions wopts = {}) {
  auto v = serde::to_json_value(x);
  if (!v) return std::unexpected(v.error());
  return json::write(*v, wopts);
}

// TOML trees are read by key order, with the key path of a failure kept.
template <class T>
Decoded<T> from_toml_value(const json::Value& v) {
  Decoder d(Form::kToml, {.sorted_keys = true});
  T out{};
  if (!Codec<T>::decode(v, out, d)) return std::unexpected(d.take_error());
  return out;
}

// A syntax error is the TOML reader's text with its line and column.
template <class T>
Decoded<T> from_toml_text(std::string_view text) {
  auto v = toml::parse(text);
  if (!v) {
    Error e;
    e.message = v.error().text();
    return std::unexpected(std::move(e));
  }
  return serde::from_toml_value<T>(*v);
}

// The saved-file form of a record (see velmora/toml.hpp).
template <class T>
Result<std::string> to_toml_text(const T& x) {
  auto v = serde::to_json_value(x);
  if (!v) return std::unexpected(v.error());
  return toml::write(*v);
}

// Compact RON: no blanks, no record names, no line break at the end.
template <class T>
Result<std::string> to_ron_text(const T& x) {
  ron::Writer w;
  if (!Codec<T>::write_ron(x, w)) return fail(w.error());
  return w.take();
}

// One value; the extension attribute, whitespace and comments around it are
// taken; errors are "line:column: message".
template <class T>
std::expected<T, ron::Error> from_ron_text(std::string_view text) {
  ron::Reader r(text);
  T out{};
  if (!r.read_prelude() || !Codec<T>::read_ron(r, out) || !r.finish()) return std::unexpected(r.error());
  return out;
}

// The debug text: `WindowId { pid: 812, idx: 40571 }`, `Some(3)`, `[1, 2]`.
template <class T>
std::string to_debug_text(const T& x) {
  std::string out;
  Codec<T>::debug(x, out);
  return out;
}

// Pretty JSON of a record through the atomic file write; an encoding failure
// returns its text and writes nothing.
template <class T>
Status write_json_file(const std::filesystem::path& target, const T& x) {
  auto v = serde::to_json_value(x);
  if (!v) return std::unexpected(v.error());
  return serde::write_json_value_file(target, *v);
}

}  // namespace velmora::serde
