#pragma once
// What a value of the vocabulary looks like when written, independent of the
// encoding: each type says once what it is (a unit variant, a struct variant
// with these fields, an optional, ...), and the JSON, RON, TOML and debug
// forms are all read off that one shape.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/ron.hpp"
#include "velmora/result.hpp"
#include "velmora/toml_document.hpp"

namespace quarn_protocol::detail {

struct Written {
  enum class Kind : std::uint8_t {
    none,             // an absent optional value
    some,             // a present optional value: items[0]
    boolean,
    signed_int,
    unsigned_int,
    floating,
    string,
    seq,              // items
    record,           // a struct: type_name, fields
    newtype_record,   // a one-field wrapper: type_name, items[0]
    unit_variant,     // name, camel
    newtype_variant,  // name, camel, items[0]
    struct_variant,   // name, camel, fields
    tuple_variant,    // name, camel, items
    untagged,         // an alternative without a tag: camel, items[0]
  };

  Kind kind = Kind::none;
  bool boolean_value = false;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double float_value = 0;
  std::string text{};           // a string's content, or a variant's name
  std::string_view camel{};     // a variant's CamelCase name
  std::string_view type_name{}; // a record's type name
  std::vector<std::pair<std::string_view, Written>> fields{};
  std::vector<Written> items{};

  static Written none() { return {}; }
  static Written some(Written inner) { return {.kind = Kind::some, .items = {std::move(inner)}}; }
  static Written boolean(bool b) { return {.kind = Kind::boolean, .boolean_value = b}; }
  static Written integer(std::int64_t i) { return {.kind = Kind::signed_int, .signed_value = i}; }
  static Written unsigned_integer(std::uint64_t u) {
    return {.kind = Kind::unsigned_int, .unsigned_value = u};
  }
  static Written floating(double d) { return {.kind = Kind::floating, .float_value = d}; }
  static Written string(std::string s) { return {.kind = Kind::string, .text = std::move(s)}; }
  static Written seq(std::vector<Written> items) { return {.kind = Kind::seq, .items = std::move(items)}; }
  static Written strings(const std::vector<std::string>& texts) {
    std::vector<Written> items;
    for (const auto& t : texts) items.push_back(string(t));
    return seq(std::move(items));
  }
  static Written record(std::string_view type_name,
                        std::vector<std::pair<std::string_view, Written>> fields) {
    return {.kind = Kind::record, .type_name = type_name, .fields = std::move(fields)};
  }
  static Written newtype_record(std::string_view type_name, Written inner) {
    return {.kind = Kind::newtype_record, .type_name = type_name, .items = {std::move(inner)}};
  }
  static Written unit_variant(std::string_view name, std::string_view camel) {
    return {.kind = Kind::unit_variant, .text = std::string(name), .camel = camel};
  }
  static Written newtype_variant(std::string_view name, std::string_view camel, Written inner) {
    return {.kind = Kind::newtype_variant, .text = std::string(name), .camel = camel,
            .items = {std::move(inner)}};
  }
  static Written struct_variant(std::string_view name, std::string_view camel,
                                std::vector<std::pair<std::string_view, Written>> fields) {
    return {.kind = Kind::struct_variant, .text = std::string(name), .camel = camel,
            .fields = std::move(fields)};
  }
  static Written tuple_variant(std::string_view name, std::string_view camel,
                               std::vector<Written> items) {
    return {.kind = Kind::tuple_variant, .text = std::string(name), .camel = camel,
            .items = std::move(items)};
  }
  static Written untagged(std::string_view camel, Written inner) {
    return {.kind = Kind::untagged, .camel = camel, .items = {std::move(inner)}};
  }

  template <class T>
  static Written optional(const T& opt, auto&& write_inner) {
    return opt ? some(write_inner(*opt)) : none();
  }
};

// JSON: fields in declaration order; sort_keys orders every object by key, as
// value trees that the window manager builds as a whole are written.
velmora::json::Value to_json(const Written& w, bool sort_keys = false);
// Compact RON as the record file writes it: no blanks, no type names.
velmora::Result<std::string> to_ron(const Written& w);  // fails only past the nesting budget
void to_ron(velmora::ron::Writer& writer, const Written& w);
// The TOML tree of a value: a table per record and variant with data, absent
// optional fields left out; fails where TOML has no form for the value.
velmora::Result<velmora::json::Value> to_toml_value(const Written& w);
// How such trees are written: floats in plain digits, arrays of tables inline.
velmora::toml::DocumentStyle toml_style();
// The TOML value text of one key-binding entry, inline: `{ move_focus = "left" }`.
velmora::Result<std::string> to_toml(const Written& w);
// Diagnostic printing: CamelCase names, struct fields by name.
std::string to_debug(const Written& w);

}  // namespace quarn_protocol::detail
