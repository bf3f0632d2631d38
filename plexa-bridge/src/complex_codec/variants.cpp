// Variant keys, nullable schemas, the support check and value equality.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "complex_codec/json_ops.hpp"
#include "plexa_bridge/complex_codec/schema.hpp"

namespace plexa_bridge::complex_codec {

namespace {

bool is_null_type(const Json& v) {
  const std::string* s = jv::string(v);
  return s && *s == "null";
}

bool all_distinct(const std::vector<std::string>& keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// Keys of every oneOf entry: explicit ones when annotated, else derived.
std::optional<std::vector<std::string>> one_of_keys(const Json& schema, const velmora::json::Array& entries) {
  if (auto explicit_keys = explicit_variant_keys(schema)) return explicit_keys;
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const Json& entry : entries) {
    auto key = variant_key(entry);
    if (!key) return std::nullopt;
    keys.push_back(std::move(*key));
  }
  return keys;
}

class SupportCheck {
 public:
  explicit SupportCheck(const Json& definitions) : definitions_(definitions) {}

  bool supported(const Json& schema, std::uint64_t depth) {
    if (depth > kMaxSchemaDepth) return false;
    if (const std::string* ref = jv::get_string(schema, "$ref")) {
      const auto slash = ref->rfind('/');
      const std::string name = slash == std::string::npos ? *ref : ref->substr(slash + 1);
      const Json* definition = jv::get(definitions_, name);
      if (!definition) return false;
      if (path_.contains(name)) return true;
      path_.insert(name);
      const bool ok = supported(*definition, depth + 1);
      path_.erase(name);
      return ok;
    }
    if (const velmora::json::Array* all_of = jv::get_array(schema, "allOf"))
      return all_of->size() == 1 && supported(all_of->front(), depth + 1);
    if (auto inner = option_inner(schema)) return supported(*inner, depth + 1);
    if (const velmora::json::Array* entries = jv::get_array(schema, "oneOf")) {
      auto keys = one_of_keys(schema, *entries);
      if (!keys || entries->empty() || !all_distinct(*keys)) return false;
      return std::all_of(entries->begin(), entries->end(),
                         [&](const Json& entry) { return supported(entry, depth + 1); });
    }
    if (jv::has(schema, "enum") || jv::has(schema, "const")) return true;
    const std::string* type = jv::get_string(schema, "type");
    if (!type) return false;
    if (*type == "null" || *type == "number" || *type == "string" || *type == "boolean" || *type == "integer")
      return true;
    if (*type == "array") {
      const Json* items = jv::get(schema, "items");
      if (!items || items->is_bool()) return false;
      if (const velmora::json::Array* tuple = jv::array(*items))
        return std::all_of(tuple->begin(), tuple->end(),
                           [&](const Json& element) { return supported(element, depth + 1); });
      return supported(*items, depth + 1);
    }
    if (*type == "object") {
      const Json* additional = jv::get(schema, "additionalProperties");
      const Json* properties_value = jv::get(schema, "properties");
      const velmora::json::Object* properties = properties_value ? jv::object(*properties_value) : nullptr;
      auto all_properties = [&] {
        return std::all_of(properties->begin(), properties->end(),
                           [&](const auto& member) { return supported(member.value, depth + 1); });
      };
      if (!additional) return !properties || all_properties();
      if (properties) {
        auto closed = jv::boolean(*additional);
        return closed && !*closed && all_properties();
      }
      if (additional->is_bool()) return false;
      return supported(*additional, depth + 1);
    }
    return false;
  }

 private:
  const Json& definitions_;
  std::set<std::string> path_;
};

}  // namespace

std::optional<Json> option_inner(const Json& schema) {
  if (const velmora::json::Array* types = jv::get_array(schema, "type")) {
    if (types->size() == 2) {
      const bool first_null = is_null_type((*types)[0]);
      const bool second_null = is_null_type((*types)[1]);
      if (first_null != second_null) {
        Json copy = schema;
        jv::replace(copy, "type", first_null ? (*types)[1] : (*types)[0]);
        return copy;
      }
    }
  }
  if (const velmora::json::Array* any_of = jv::get_array(schema, "anyOf")) {
    if (any_of->size() == 2) {
      auto not_null = [](const Json& entry) {
        const Json* type = jv::get(entry, "type");
        return !type || !is_null_type(*type);
      };
      const bool a = not_null((*any_of)[0]);
      const bool b = not_null((*any_of)[1]);
      if (a != b) return a ? (*any_of)[0] : (*any_of)[1];
    }
  }
  return std::nullopt;
}

std::string variant_value_key(const Json& value) {
  if (const std::string* s = jv::string(value)) return *s;
  return jv::compact(value);
}

std::optional<std::string> variant_key(const Json& entry) {
  if (const std::string* constant = jv::get_string(entry, "const")) return *constant;
  const Json* single = nullptr;
  if (const velmora::json::Array* values = jv::get_array(entry, "enum"); values && values->size() == 1)
    single = &values->front();
  if (single) return variant_value_key(*single);
  if (const Json* props_value = jv::get(entry, "properties")) {
    if (const velmora::json::Object* props = jv::object(*props_value)) {
      for (const auto& member : *props)
        if (const Json* constant = jv::get(member.value, "const")) return variant_value_key(*constant);
      if (props->size() == 1) return props->members().front().key;
    }
  }
  if (const std::string* title = jv::get_string(entry, "title")) return *title;
  return std::nullopt;
}

std::optional<std::vector<std::string>> explicit_variant_keys(const Json& schema) {
  const velmora::json::Array* entries = jv::get_array(schema, "oneOf");
  const velmora::json::Array* order = jv::get_array(schema, kVariantOrderKey);
  if (!entries || !order || entries->size() != order->size()) return std::nullopt;
  std::vector<std::string> keys;
  keys.reserve(order->size());
  for (const Json& key : *order) {
    const std::string* s = jv::string(key);
    if (!s) return std::nullopt;
    keys.push_back(*s);
  }
  if (!all_distinct(keys)) return std::nullopt;
  return keys;
}

void annotate_variant_order(Json& schema) {
  velmora::json::Object* members = jv::object(schema);
  if (!members) return;
  if (const velmora::json::Array* entries = jv::get_array(schema, "oneOf");
      entries && !jv::has(schema, kVariantOrderKey)) {
    std::vector<std::string> keys;
    bool complete = true;
    for (const Json& entry : *entries) {
      auto key = variant_key(entry);
      if (!key) {
        complete = false;
        break;
      }
      keys.push_back(std::move(*key));
    }
    if (complete && all_distinct(keys)) {
      Json order = jv::make_array(keys.size());
      for (auto& key : keys) jv::push(order, Json(std::move(key)));
      jv::append(schema, std::string(kVariantOrderKey), std::move(order));
      members = jv::object(schema);
    }
  }
  for (auto& member : *members) annotate_variant_order(member.value);
}

std::vector<std::string_view> sorted_map_keys(const Json& object) {
  std::vector<std::string_view> keys;
  if (const velmora::json::Object* members = jv::object(object)) {
    keys.reserve(members->size());
    for (const auto& member : *members) keys.push_back(member.key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

namespace {

// Numbers compare within their class only: non-negative, negative, floating.
int kind_of(const Json& v) {
  if (v.is_integer()) return jv::uint(v) ? 100 : 101;
  return static_cast<int>(v.type());
}

}  // namespace

bool json_equal(const Json& a, const Json& b) {
  if (kind_of(a) != kind_of(b)) return false;
  if (const velmora::json::Array* x = jv::array(a)) {
    const velmora::json::Array& y = *jv::array(b);
    return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), json_equal);
  }
  if (const velmora::json::Object* x = jv::object(a)) {
    const velmora::json::Object& y = *jv::object(b);
    if (x->size() != y.size()) return false;
    for (const auto& member : *x) {
      const auto& key = member.key;
      const auto& value = member.value;
      const Json* other = jv::get(b, key);
      if (!other || !json_equal(value, *other)) return false;
    }
    return true;
  }
  if (auto x = jv::floating(a)) return *x == *jv::floating(b);
  if (auto x = jv::uint(a)) return *x == *jv::uint(b);
  if (auto x = jv::negint(a)) return *x == *jv::negint(b);
  if (const std::string* x = jv::string(a)) return *x == *jv::string(b);
  if (auto x = jv::boolean(a)) return *x == *jv::boolean(b);
  return true;  // both null
}

bool complex_schema_supported(const Json& schema, const Json& definitions) {
  return SupportCheck(definitions).supported(schema, 0);
}

}  // namespace plexa_bridge::complex_codec
