#pragma once
// JSON Schema (draft-07) of described types: the metadata the descriptions
// carry (field documentation, type names, numeric formats) turned into the
// schema objects the bridge's contract embeds.
//
//   velmora::serde::SchemaGenerator gen;
//   json::Value root = gen.root_schema<std::vector<WallPackage>>();
//   // {"title": "Array_of_WallPackage", "type": "array",
//   //  "items": {"$ref": "#/definitions/WallPackage"}}
//   const json::Object& defs = gen.definitions();   // in first-met order
//
// A type without a description gets its schema from a Schema<T>
// specialisation: static std::string name() and
// static json::Value schema(SchemaGenerator&).
#include <string>

#include "velmora/serde.hpp"

namespace velmora::serde {

class SchemaGenerator;

template <class T, class Enable = void>
struct Schema;

// Orders a schema object's members the way the generator writes them
// ("$id", "title", "description", ..., "type", "format", ..., "$ref", then
// extension members in the order they were added).
void order_schema_members(json::Object& o);

class SchemaGenerator {
 public:
  // The schema of T inlined, with "title" holding T's schema name.
  template <class T>
  json::Value root_schema() {
    json::Value v = Schema<T>::inline_schema(*this);
    if (!v.is_object()) v = json::Object{};
    v.as_object().set("title", Schema<T>::name());
    order_schema_members(v.as_object());
    return v;
  }
  // The schema of T where another schema refers to it: named records,
  // enumerations and alternatives become {"$ref": "#/definitions/<name>"}.
  template <class T>
  json::Value subschema() {
    if constexpr (requires { Schema<T>::is_definition; }) {
      const std::string n = Schema<T>::name();
      if (!definitions_.contains(n)) {
        definitions_.push_back(n, json::Value());  // placeholder keeps first-met order and stops recursion
        json::Value s = Schema<T>::inline_schema(*this);
        order_schema_members(s.as_object());
        *definitions_.find(n) = std::move(s);
      }
      return json::Object{{"$ref", "#/definitions/" + n}};
    } else {
      json::Value s = Schema<T>::inline_schema(*this);
      if (s.is_object()) order_schema_members(s.as_object());
      return s;
    }
  }
  const json::Object& definitions() const { return definitions_; }

 private:
  json::Object definitions_;
};

namespace detail {
// A field's schema with its documentation placed first; a reference gets
// wrapped so the description can stand beside it.
json::Value with_description(json::Value schema, std::string_view doc);
// The schema of an optional value: "type" becomes [type, "null"], or a
// reference is offered beside {"type": "null"}.
json::Value nullable(json::Value schema);
json::Value integer_schema(const char* format, bool unsigned_);
}  // namespace detail

template <>
struct Schema<bool> {
  static std::string name() { return "Boolean"; }
  static json::Value inline_schema(SchemaGenerator&) { return json::Object{{"type", "boolean"}}; }
};

template <class I>
struct Schema<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static const char* format() {
    if constexpr (std::is_signed_v<I>) {
      switch (sizeof(I)) {
        case 1: return "int8";
        case 2: return "int16";
        case 4: return "int32";
        default: return "int64";
      }
    } else {
      switch (sizeof(I)) {
        case 1: return "uint8";
        case 2: return "uint16";
        case 4: return "uint32";
        default: return "uint64";
      }
    }
  }
  static std::string name() { return format(); }
  static json::Value inline_schema(SchemaGenerator&) { return detail::integer_schema(format(), std::is_unsigned_v<I>); }
};

template <class F>
struct Schema<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static std::string name() { return sizeof(F) == 4 ? "float" : "double"; }
  static json::Value inline_schema(SchemaGenerator&) {
    return json::Object{{"type", "number"}, {"format", sizeof(F) == 4 ? "float" : "double"}};
  }
};

template <>
struct Schema<std::string> {
  static std::string name() { return "String"; }
  static json::Value inline_schema(SchemaGenerator&) { return json::Object{{"type", "string"}}; }
};
template <>
struct Schema<std::filesystem::path> : Schema<std::string> {};

template <>
struct Schema<json::Value> {
  static std::string name() { return "AnyValue"; }
  static json::Value inline_schema(SchemaGenerator&) { return json::Object{}; }
};

template <>
struct Schema<Unit> {
  static std::string name() { return "Null"; }
  static json::Value inline_schema(SchemaGenerator&) { return json::Object{{"type", "null"}}; }
};

template <class T>
struct Schema<std::optional<T>> {
  static std::string name() { return "Nullable_" + Schema<T>::name(); }
  static json::Value inline_schema(SchemaGenerator& g) { return detail::nullable(g.subschema<T>()); }
};

template <class T>
struct Schema<std::vector<T>> {
  static std::string name() { return "Array_of_" + Schema<T>::name(); }
  static json::Value inline_schema(SchemaGenerator& g) {
    return json::Object{{"type", "array"}, {"items", g.subschema<T>()}};
  }
};

template <class V, class C, class A>
struct Schema<std::map<std::string, V, C, A>> {
  static std::string name() { return "Map_of_" + Schema<V>::name(); }
  static json::Value inline_schema(SchemaGenerator& g) {
    return json::Object{{"type", "object"}, {"additionalProperties", g.subschema<V>()}};
  }
};
template <class V, class H, class E, class A>
struct Schema<std::unordered_map<std::string, V, H, E, A>> : Schema<std::map<std::string, V>> {};

template <class A, class B>
struct Schema<std::pair<A, B>> {
  static std::string name() { return "Tuple_of_" + Schema<A>::name() + "_and_" + Schema<B>::name(); }
  static json::Value inline_schema(SchemaGenerator& g) {
    return json::Object{{"type", "array"},
                        {"items", json::Array{g.subschema<A>(), g.subschema<B>()}},
                        {"maxItems", 2},
                        {"minItems", 2}};
  }
};

template <detail::DescribedRecord T>
struct Schema<T> {
  static constexpr bool is_definition = true;
  static std::string name() { return std::string(detail::description<T>.name); }

  // Properties in declaration order (flattened records' in place), the
  // non-optional names sorted byte-wise.
  static void add_fields(SchemaGenerator& g, json::Object& props, std::vector<std::string>& required) {
    std::apply(
        [&](const auto&... f) {
          (([&] {
             using M = typename std::remove_cvref_t<decltype(f)>::member_type;
             if constexpr (detail::DescribedRecord<M>) {
               if (f.is_flattened) {
                 Schema<M>::add_fields(g, props, required);
                 return;
               }
             }
             if (!detail::is_optional<M>::value) required.emplace_back(f.name);
             props.push_back(std::string(f.name), detail::with_description(g.subschema<M>(), f.doc_text));
           }()),
           ...);
        },
        detail::description<T>.fields);
  }

  static json::Value inline_schema(SchemaGenerator& g) {
    json::Object o;
    if (!detail::description<T>.doc_text.empty()) o.push_back("description", std::string(detail::description<T>.doc_text));
    o.push_back("type", "object");
    json::Object props;
    std::vector<std::string> required;
    add_fields(g, props, required);
    std::sort(required.begin(), required.end());
    if (!required.empty()) {
      json::Array req(required.begin(), required.end());
      o.push_back("required", std::move(req));
    }
    if (!props.empty()) o.push_back("properties", std::move(props));
    return o;
  }
};

template <detail::DescribedNewtype T>
struct Schema<T> {
  using M = typename std::remove_cvref_t<decltype(detail::description<T>)>::member_type;
  static std::string name() { return std::string(detail::description<T>.name); }
  static json::Value inline_schema(SchemaGenerator& g) {
    return detail::with_description(g.subschema<M>(), detail::description<T>.doc_text);
  }
};

template <detail::DescribedEnum E>
struct Schema<E> {
  static constexpr bool is_definition = true;
  static std::string name() { return std::string(detail::description<E>.name); }
  static json::Value inline_schema(SchemaGenerator&) {
    json::Array names;
    for (const auto& n : detail::description<E>.values) names.emplace_back(std::string(n.name));
    json::Object o;
    if (!detail::description<E>.doc_text.empty()) o.push_back("description", std::string(detail::description<E>.doc_text));
    o.push_back("type", "string");
    o.push_back("enum", std::move(names));
    return o;
  }
};

template <detail::DescribedAlts T>
struct Schema<T> {
  static constexpr bool is_definition = true;
  using V = typename std::remove_cvref_t<decltype(detail::description<T>)>::variant_type;
  static std::string name() { return std::string(detail::description<T>.name); }
  static json::Value inline_schema(SchemaGenerator& g) {
    const auto& d = detail::description<T>;
    json::Array options;
    json::Array unit_names;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (([&] {
         using P = std::variant_alternative_t<I, V>;
         const std::string n(d.alts[I].name);
         if (d.tagging == Tagging::kInternal) {
           json::Object o{{"type", "object"},
                          {"required", json::Array{std::string(d.tag)}},
                          {"properties", json::Object{{std::string(d.tag),
                                                       json::Object{{"type", "string"}, {"enum", json::Array{n}}}}}}};
           if constexpr (!std::is_same_v<P, Unit>) o.push_back("allOf", json::Array{g.subschema<P>()});
           options.push_back(std::move(o));
           return;
         }
         if constexpr (std::is_same_v<P, Unit>) {
           if (d.tagging == Tagging::kUntagged)
             options.push_back(json::Object{{"type", "string"}, {"enum", json::Array{n}}});
           else
             unit_names.emplace_back(n);
         } else if (d.tagging == Tagging::kUntagged) {
           options.push_back(g.subschema<P>());
         } else {
           options.push_back(json::Object{{"type", "object"},
                                          {"required", json::Array{n}},
                                          {"properties", json::Object{{n, g.subschema<P>()}}},
                                          {"additionalProperties", false}});
         }
       }()),
       ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
    if (!unit_names.empty())
      options.insert(options.begin(), json::Object{{"type", "string"}, {"enum", std::move(unit_names)}});
    for (auto& o : options)
      if (o.is_object()) order_schema_members(o.as_object());
    return json::Object{{d.tagging == Tagging::kUntagged ? "anyOf" : "oneOf", std::move(options)}};
  }
};

}  // namespace velmora::serde
