#include "plexa_bridge/schema.hpp"

#include <array>

namespace plexa_bridge::schema {

namespace {

// The order every schema object's members are written in.
constexpr std::array<std::string_view, 41> kMemberOrder = {
    "$id",
    "title",
    "description",
    "default",
    "deprecated",
    "readOnly",
    "writeOnly",
    "examples",
    "type",
    "format",
    "enum",
    "const",
    "allOf",
    "anyOf",
    "oneOf",
    "not",
    "if",
    "then",
    "else",
    "multipleOf",
    "maximum",
    "exclusiveMaximum",
    "minimum",
    "exclusiveMinimum",
    "maxLength",
    "minLength",
    "pattern",
    "items",
    "additionalItems",
    "maxItems",
    "minItems",
    "uniqueItems",
    "contains",
    "maxProperties",
    "minProperties",
    "required",
    "properties",
    "patternProperties",
    "additionalProperties",
    "propertyNames",
    "$ref",
};

// Flags that only appear when true.
bool false_flag(const velmora::json::Member& m) {
  return (m.key == "deprecated" || m.key == "readOnly" || m.key == "writeOnly") && m.value.is_bool() &&
         !m.value.as_bool();
}

}  // namespace

Json canonical(velmora::json::Object members) {
  velmora::json::Object out;
  out.reserve(members.size());
  auto take = [&](std::string_view key) {
    if (velmora::json::Value* v = members.find(key)) {
      velmora::json::Member m{std::string(key), std::move(*v)};
      if (!false_flag(m)) out.push_back(std::move(m.key), std::move(m.value));
      members.erase(key);
    }
  };
  for (std::string_view key : kMemberOrder) take(key);
  for (auto& m : members) out.push_back(std::move(m.key), std::move(m.value));
  return Json(std::move(out));
}

namespace detail {

Json simple(std::string_view type) { return canonical(velmora::json::Object{{"type", Json(type)}}); }

Json integer(std::string_view format, bool is_unsigned) {
  velmora::json::Object o{{"type", Json("integer")}, {"format", Json(format)}};
  if (is_unsigned) o.push_back("minimum", Json(0.0));
  return canonical(std::move(o));
}

Json nullable(Json schema) {
  velmora::json::Object& o = schema.as_object();
  if (velmora::json::Value* type = o.find("type")) {
    if (type->is_string()) {
      *type = Json(velmora::json::Array{*type, Json("null")});
      return schema;
    }
    if (type->is_array()) {
      bool has_null = false;
      for (const auto& t : type->as_array()) has_null = has_null || (t.is_string() && t.as_string() == "null");
      if (!has_null) type->as_array().emplace_back("null");
      return schema;
    }
  }
  return canonical(velmora::json::Object{{"anyOf", Json(velmora::json::Array{std::move(schema), simple("null")})}});
}

Json with_description(Json schema, std::string_view description) {
  velmora::json::Object& o = schema.as_object();
  if (o.contains("$ref")) {
    return canonical(velmora::json::Object{{"description", Json(description)},
                                           {"allOf", Json(velmora::json::Array{std::move(schema)})}});
  }
  o.set("description", Json(description));
  return canonical(std::move(o));
}

}  // namespace detail

}  // namespace plexa_bridge::schema
