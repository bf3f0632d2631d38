#include "velmora/serde_schema.hpp"

#include <algorithm>

namespace velmora::serde {
namespace {

constexpr std::string_view kMemberOrder[] = {
    "$id",         "title",         "description",    "default",          "deprecated",    "readOnly",
    "writeOnly",   "examples",      "type",           "format",           "enum",          "const",
    "allOf",       "anyOf",         "oneOf",          "not",              "if",            "then",
    "else",        "multipleOf",    "maximum",        "exclusiveMaximum", "minimum",       "exclusiveMinimum",
    "maxLength",   "minLength",     "pattern",        "items",            "additionalItems", "maxItems",
    "minItems",    "uniqueItems",   "contains",       "maxProperties",    "minProperties", "required",
    "properties",  "patternProperties", "additionalProperties", "propertyNames", "$ref",
};

size_t rank(std::string_view key) {
  for (size_t i = 0; i < std::size(kMemberOrder); ++i)
    if (kMemberOrder[i] == key) return i;
  return std::size(kMemberOrder);  // extension members keep their order, after all others
}

}  // namespace

void order_schema_members(json::Object& o) {
  std::stable_sort(o.members().begin(), o.members().end(),
                   [](const json::Member& a, const json::Member& b) { return rank(a.key) < rank(b.key); });
}

namespace detail {

json::Value with_description(json::Value schema, std::string_view doc) {
  if (doc.empty()) return schema;
  if (schema.is_object() && schema.as_object().contains("$ref"))
    schema = json::Object{{"allOf", json::Array{std::move(schema)}}};
  if (!schema.is_object()) schema = json::Object{};
  schema.as_object().set("description", std::string(doc));
  order_schema_members(schema.as_object());
  return schema;
}

json::Value nullable(json::Value schema) {
  if (schema.is_object()) {
    json::Object& o = schema.as_object();
    if (json::Value* type = o.find("type")) {
      if (type->is_string()) {
        *type = json::Array{*type, "null"};
      } else if (type->is_array()) {
        type->as_array().emplace_back("null");
      }
      return schema;
    }
  }
  return json::Object{{"anyOf", json::Array{std::move(schema), json::Object{{"type", "null"}}}}};
}

json::Value integer_schema(const char* format, bool unsigned_) {
  json::Object o{{"type", "integer"}, {"format", format}};
  if (unsigned_) o.push_back("minimum", 0.0);
  return o;
}

}  // namespace detail
}  // namespace velmora::serde
