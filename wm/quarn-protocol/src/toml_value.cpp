#include "quarn_protocol/toml_value.hpp"

#include <fmt/format.h>

#include <sstream>

#include "decode_support.hpp"

namespace quarn_protocol {

velmora::json::Value buffer_toml(const toml::node& node) {
  using velmora::json::Value;
  if (const auto* s = node.as_string()) return Value(s->get());
  if (const auto* i = node.as_integer()) return Value(static_cast<std::int64_t>(i->get()));
  if (const auto* f = node.as_floating_point()) return Value(f->get());
  if (const auto* b = node.as_boolean()) return Value(b->get());
  if (const auto* a = node.as_array()) {
    velmora::json::Array items;
    items.reserve(a->size());
    for (const auto& item : *a) items.push_back(buffer_toml(item));
    return Value(std::move(items));
  }
  if (const auto* t = node.as_table()) {
    velmora::json::Object members;
    for (const auto& [key, value] : *t) members.push_back(std::string(key.str()), buffer_toml(value));
    return Value(std::move(members));
  }
  // Dates and times.
  std::ostringstream text;
  node.visit([&text](const auto& n) { text << toml::toml_formatter{n}; });
  return Value(text.str());
}

namespace {

constexpr std::string_view kWantedOneFoundNone = "wanted exactly 1 element, found 0 elements";
constexpr std::string_view kWantedOneFoundMore = "wanted exactly 1 element, more than 1 element";
constexpr std::string_view kExpectedEmptyTable = "expected empty table";
constexpr std::string_view kExpectedEmptyArray = "expected empty array";

std::string_view toml_type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "array";
    case toml::node_type::table:
      return node.as_table()->is_inline() ? "inline table" : "table";
    case toml::node_type::none: break;
  }
  return "value";
}

velmora::Result<LayoutMode> mode_named(std::string_view name) {
  if (auto mode = enum_from_name<LayoutMode>(name)) return *mode;
  return velmora::fail(detail::unknown_variant(name, EnumNames<LayoutMode>::names));
}

}  // namespace

velmora::Result<LayoutMode> layout_mode_from_config_file(const toml::node& node) {
  if (const auto* s = node.as_string()) return mode_named(s->get());
  const auto* table = node.as_table();
  if (!table) return velmora::fail(detail::invalid_type(detail::kUnitVariant, "string only"));
  if (table->empty()) return velmora::fail(std::string(kWantedOneFoundNone));
  if (table->size() > 1) return velmora::fail(std::string(kWantedOneFoundMore));
  velmora::Result<LayoutMode> mode = velmora::fail(std::string(kWantedOneFoundNone));
  for (auto&& [key, value] : *table) {
    mode = mode_named(key.str());
    if (!mode) return mode;
    if (const auto* t = value.as_table()) {
      if (!t->empty()) return velmora::fail(std::string(kExpectedEmptyTable));
    } else if (const auto* a = value.as_array()) {
      if (!a->empty()) return velmora::fail(std::string(kExpectedEmptyArray));
    } else {
      return velmora::fail(fmt::format("expected table, found {}", toml_type_name(value)));
    }
  }
  return mode;
}

}  // namespace quarn_protocol
