#pragma once
// JSON Schema (draft-07 conventions) of the types that cross the bridge,
// made from the shared record descriptions so a type is described once. The
// contract hash depends on every byte, so member order is fixed here.
//
//   auto [root, definitions] = plexa_bridge::schema::schema_value<std::vector<WallPackage>>();
//   plexa_bridge::schema::schema_name<std::vector<WallPackage>>()  // "Array_of_WallPackage"
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "plexa_bridge/json.hpp"
#include "velmora/serde.hpp"

namespace plexa_bridge::schema {

class Generator;

// Per type: static std::string name(); static Json make(Generator&) (the
// type's own schema); static constexpr bool referenceable (named records go
// to the definitions and are referred to by "$ref").
template <class T, class Enable = void>
struct SchemaOf;

// Puts a schema object's members into the generator's fixed order; members it
// does not know (extensions) follow in the order they were added.
Json canonical(velmora::json::Object members);

class Generator {
 public:
  // The schema of T where another schema uses it.
  template <class T>
  Json subschema() {
    using S = SchemaOf<T>;
    if constexpr (S::referenceable) {
      const std::string name = S::name();
      if (!definitions_.contains(name)) {
        // A placeholder first: the definitions keep the order types were met,
        // and a record that refers to itself finds its own name.
        definitions_.push_back(name, Json(false));
        Json made = S::make(*this);
        definitions_.set(name, std::move(made));
      }
      return canonical(velmora::json::Object{{"$ref", Json("#/definitions/" + name)}});
    } else {
      return S::make(*this);
    }
  }

  // The type's own schema, inlined, titled with its name.
  template <class T>
  Json root() {
    Json schema = SchemaOf<T>::make(*this);
    velmora::json::Object members = std::move(schema.as_object());
    if (!members.contains("title")) members.push_back("title", Json(SchemaOf<T>::name()));
    return canonical(std::move(members));
  }

  Json take_definitions() { return Json(std::move(definitions_)); }

 private:
  velmora::json::Object definitions_;
};

template <class T>
std::string schema_name() {
  return SchemaOf<T>::name();
}

// The (root schema, definitions) pair of a type as JSON values; the
// definitions are an object, empty when there are none.
template <class T>
std::pair<Json, Json> schema_value() {
  Generator generator;
  Json root = generator.root<T>();
  return {std::move(root), generator.take_definitions()};
}

namespace detail {

Json simple(std::string_view type);
Json integer(std::string_view format, bool is_unsigned);
// The schema with "null" added to its type, or an anyOf with null for a schema without one.
Json nullable(Json schema);
// "description" for a field; a reference is wrapped in a one-entry allOf to carry it.
Json with_description(Json schema, std::string_view description);

template <class I>
constexpr std::string_view integer_format() {
  constexpr bool u = std::is_unsigned_v<I>;
  switch (sizeof(I)) {
    case 1:
      return u ? "uint8" : "int8";
    case 2:
      return u ? "uint16" : "int16";
    case 4:
      return u ? "uint32" : "int32";
    default:
      return u ? "uint64" : "int64";
  }
}

}  // namespace detail

// ---------------------------------------------------------------- built-ins

template <>
struct SchemaOf<std::string> {
  static constexpr bool referenceable = false;
  static std::string name() { return "String"; }
  static Json make(Generator&) { return detail::simple("string"); }
};

template <>
struct SchemaOf<bool> {
  static constexpr bool referenceable = false;
  static std::string name() { return "Boolean"; }
  static Json make(Generator&) { return detail::simple("boolean"); }
};

template <>
struct SchemaOf<void> {
  static constexpr bool referenceable = false;
  static std::string name() { return "Null"; }
  static Json make(Generator&) { return detail::simple("null"); }
};

template <>
struct SchemaOf<velmora::serde::Unit> : SchemaOf<void> {};

template <class I>
struct SchemaOf<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static constexpr bool referenceable = false;
  static std::string name() { return std::string(detail::integer_format<I>()); }
  static Json make(Generator&) { return detail::integer(detail::integer_format<I>(), std::is_unsigned_v<I>); }
};

template <class F>
struct SchemaOf<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static constexpr bool referenceable = false;
  static std::string name() { return sizeof(F) == 4 ? "float" : "double"; }
  static Json make(Generator&) {
    return canonical(velmora::json::Object{{"type", Json("number")}, {"format", Json(name())}});
  }
};

template <class T>
struct SchemaOf<std::vector<T>> {
  static constexpr bool referenceable = false;
  static std::string name() { return "Array_of_" + SchemaOf<T>::name(); }
  static Json make(Generator& g) {
    return canonical(velmora::json::Object{{"type", Json("array")}, {"items", g.subschema<T>()}});
  }
};

template <class T>
struct SchemaOf<std::optional<T>> {
  static constexpr bool referenceable = false;
  static std::string name() { return "Nullable_" + SchemaOf<T>::name(); }
  static Json make(Generator& g) { return detail::nullable(g.subschema<T>()); }
};

template <class T>
struct SchemaOf<std::map<std::string, T>> {
  static constexpr bool referenceable = false;
  static std::string name() { return "Map_of_" + SchemaOf<T>::name(); }
  static Json make(Generator& g) {
    return canonical(velmora::json::Object{{"type", Json("object")}, {"additionalProperties", g.subschema<T>()}});
  }
};

// A described record: "type", "required" (the fields that are not optional,
// in byte order), "properties" (declaration order).
template <velmora::serde::detail::DescribedRecord T>
struct SchemaOf<T> {
  static constexpr bool referenceable = true;
  static std::string name() { return std::string(velmora::serde::detail::description<T>.name); }
  static Json make(Generator& g) {
    const auto& desc = velmora::serde::detail::description<T>;
    velmora::json::Object properties;
    std::vector<std::string> required;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                using M = typename std::remove_cvref_t<decltype(field)>::member_type;
                if constexpr (!velmora::serde::detail::is_optional<M>::value) required.emplace_back(field.name);
                Json property = g.subschema<M>();
                if (!field.doc_text.empty()) property = detail::with_description(std::move(property), field.doc_text);
                properties.push_back(std::string(field.name), std::move(property));
              }(),
              ...);
        },
        desc.fields);
    velmora::json::Object schema{{"type", Json("object")}};
    if (!desc.doc_text.empty()) schema.push_back("description", Json(std::string(desc.doc_text)));
    if (!required.empty()) {
      std::sort(required.begin(), required.end());
      velmora::json::Array names;
      for (auto& n : required) names.emplace_back(std::move(n));
      schema.push_back("required", Json(std::move(names)));
    }
    if (!properties.empty()) schema.push_back("properties", Json(std::move(properties)));
    return canonical(std::move(schema));
  }
};

}  // namespace plexa_bridge::schema
