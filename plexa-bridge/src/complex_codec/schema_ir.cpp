#include <fmt/format.h>

#include <algorithm>

#include "complex_codec/fail.hpp"
#include "complex_codec/json_ops.hpp"
#include "plexa_bridge/complex_codec/messages.hpp"
#include "plexa_bridge/complex_codec/schema.hpp"
#include "plexa_bridge/complex_codec/wire.hpp"

namespace plexa_bridge::complex_codec {

namespace {

std::shared_ptr<IrNode> make(IrKind kind) {
  auto node = std::make_shared<IrNode>();
  node->kind = kind;
  return node;
}

// The debug form of an optional type name: None, or Some("name").
std::string debug_type(const Json& schema) {
  const std::string* type = jv::get_string(schema, "type");
  if (!type) return "None";
  std::string out = "Some(\"";
  for (char c : *type) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

std::string_view ref_name(std::string_view ref) {
  const auto slash = ref.rfind('/');
  return slash == std::string_view::npos ? ref : ref.substr(slash + 1);
}

bool has_single_enum(const Json& schema, const Json** value) {
  const velmora::json::Array* values = jv::get_array(schema, "enum");
  if (!values || values->size() != 1) return false;
  if (value) *value = &values->front();
  return true;
}

}  // namespace

PlexaResult<IrNodePtr> compile_schema(const Json& schema, const Json& definitions) {
  Context context(definitions);
  return context.compile_node(schema, 0);
}

PlexaResult<IrNodePtr> Context::compile_node(const Json& schema_in, std::uint64_t depth) {
  const Json* schema = &schema_in;
  for (;;) {
    if (depth > kMaxSchemaDepth) return fail(msg::kSchemaDepth);
    if (const std::string* ref = jv::get_string(*schema, "$ref")) return compile_ref(*ref, depth);
    if (const velmora::json::Array* all_of = jv::get_array(*schema, "allOf")) {
      if (all_of->size() != 1) return fail(msg::kMultiAllOf);
      schema = &all_of->front();
      ++depth;
      continue;
    }
    break;
  }

  if (auto inner_schema = option_inner(*schema)) {
    auto inner = compile_node(*inner_schema, depth + 1);
    if (!inner) return inner;
    auto node = make(IrKind::Option);
    node->inner = std::move(*inner);
    return node;
  }
  if (jv::get_array(*schema, "oneOf")) return compile_one_of(*schema, depth);
  if (const velmora::json::Array* values = jv::get_array(*schema, "enum")) {
    auto node = make(IrKind::Enum);
    node->values = std::make_shared<const std::vector<Json>>(values->begin(), values->end());
    return node;
  }
  if (const Json* constant = jv::get(*schema, "const")) {
    auto node = make(IrKind::Const);
    node->constant = *constant;
    if (jv::has(*schema, "type")) {
      // The typed rest of the schema, at the same depth: the constant's own type.
      auto inner = compile_node(jv::without(*schema, "const"), depth);
      if (!inner) return inner;
      node->inner = std::move(*inner);
    }
    return node;
  }
  if (const std::string* type = jv::get_string(*schema, "type")) {
    const std::string* format = jv::get_string(*schema, "format");
    if (*type == "null") return make(IrKind::Null);
    if (*type == "array") return compile_array(*schema, depth);
    if (*type == "number") {
      auto node = make(IrKind::Number);
      node->single = format && *format == "float";
      return node;
    }
    if (*type == "string") return make(IrKind::String);
    if (*type == "object") return compile_object(*schema, depth);
    if (*type == "boolean") return make(IrKind::Bool);
    if (*type == "integer") {
      auto node = make(IrKind::Integer);
      node->is_unsigned = format && format->size() >= 4 && format->starts_with("uint");
      return node;
    }
  }
  return fail(std::string(msg::kUnsupportedType) + debug_type(*schema));
}

PlexaResult<IrNodePtr> Context::compile_ref(const std::string& ref, std::uint64_t depth) {
  const std::string name(ref_name(ref));
  if (auto found = refs_.find(name); found != refs_.end()) {
    if (!found->second->set) {
      // Still compiling further up this path: a back edge.
      auto node = make(IrKind::Ref);
      node->cell = found->second;
      return node;
    }
    if (IrNodePtr target = found->second->resolve()) return target;
    return fail(msg::kUnresolvedRef);
  }
  const Json* definition = jv::get(definitions_, name);
  if (!definition) return fail(std::string(msg::kMissingDefinition) + ref);
  auto cell = std::make_shared<RefCell>();
  refs_.emplace(name, cell);
  auto node = compile_node(*definition, depth + 1);
  if (!node) return node;
  cell->target = *node;
  cell->set = true;
  return node;
}

PlexaResult<IrNodePtr> Context::compile_array(const Json& schema, std::uint64_t depth) {
  const Json* items = jv::get(schema, "items");
  if (!items || items->is_bool()) return fail(msg::kArrayNoItems);
  auto node = make(IrKind::Array);
  if (const velmora::json::Array* tuple = jv::array(*items)) {
    std::vector<IrNodePtr> nodes;
    nodes.reserve(tuple->size());
    for (const Json& element : *tuple) {
      auto compiled = compile_node(element, depth + 1);
      if (!compiled) return compiled;
      nodes.push_back(std::move(*compiled));
    }
    node->tuple = std::move(nodes);
  } else {
    auto compiled = compile_node(*items, depth + 1);
    if (!compiled) return compiled;
    node->items = std::move(*compiled);
  }
  return node;
}

PlexaResult<IrNodePtr> Context::compile_object(const Json& schema, std::uint64_t depth) {
  const Json* additional = jv::get(schema, "additionalProperties");
  const Json* properties = jv::get(schema, "properties");
  if (!additional || properties) {
    if (properties && properties->is_object()) return compile_struct(schema, *properties, depth);
    return make(IrKind::Struct);
  }
  if (additional->is_bool()) return fail(msg::kMapNoValue);
  auto value = compile_node(*additional, depth + 1);
  if (!value) return value;
  auto node = make(IrKind::Map);
  node->value = std::move(*value);
  return node;
}

PlexaResult<IrNodePtr> Context::compile_struct(const Json& schema, const Json& properties, std::uint64_t depth) {
  const velmora::json::Array* required = jv::get_array(schema, "required");
  auto is_required = [&](const std::string& name) {
    if (!required) return false;
    return std::any_of(required->begin(), required->end(), [&](const Json& r) {
      const std::string* s = jv::string(r);
      return s && *s == name;
    });
  };
  auto node = make(IrKind::Struct);
  const velmora::json::Object& members = *jv::object(properties);
  node->fields.reserve(members.size());
  node->required.reserve(members.size());
  for (const auto& member : members) {
    const auto& name = member.key;
    const auto& property = member.value;
    auto compiled = compile_node(property, depth + 1);
    if (!compiled) return compiled;
    node->fields.push_back(IrField{name, std::move(*compiled)});
    node->required.push_back(is_required(name));
  }
  return node;
}

PlexaResult<IrNodePtr> Context::compile_one_of(const Json& schema, std::uint64_t depth) {
  const velmora::json::Array& entries = *jv::get_array(schema, "oneOf");
  const auto explicit_keys = explicit_variant_keys(schema);
  std::vector<std::pair<std::string, const Json*>> keyed;
  keyed.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::optional<std::string> key;
    if (explicit_keys && i < explicit_keys->size())
      key = (*explicit_keys)[i];
    else
      key = variant_key(entries[i]);
    if (!key) return fail(msg::kVariantNoKey);
    keyed.emplace_back(std::move(*key), &entries[i]);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < keyed.size(); ++i)
    if (keyed[i - 1].first == keyed[i].first) return fail(msg::kVariantKeysUnique);

  auto node = make(IrKind::Variant);
  node->variants.reserve(keyed.size());
  for (auto& [key, entry] : keyed) {
    auto variant = compile_variant(*entry, depth);
    if (!variant) return std::unexpected(std::move(variant.error()));
    variant->key = std::move(key);
    node->variants.push_back(std::move(*variant));
  }
  return node;
}

PlexaResult<IrVariant> Context::compile_variant(const Json& entry, std::uint64_t depth) {
  IrVariant variant;
  const Json* props_value = jv::get(entry, "properties");
  const velmora::json::Object* props = props_value ? jv::object(*props_value) : nullptr;

  bool matched = false;
  if (props) {
    for (const auto& member : *props) {
      const auto& name = member.key;
      const auto& property = member.value;
      if (const Json* constant = jv::get(property, "const")) {
        variant.tag = std::make_pair(name, *constant);
        variant.matcher = IrMatcher{IrMatcherKind::FieldEquals, name, *constant};
        matched = true;
        break;
      }
    }
    if (!matched) {
      for (const auto& member : *props) {
        const auto& name = member.key;
        const auto& property = member.value;
        const Json* value = nullptr;
        if (has_single_enum(property, &value)) {
          variant.matcher = IrMatcher{IrMatcherKind::FieldEquals, name, *value};
          matched = true;
          break;
        }
      }
    }
  }
  const bool single_member = props && props->size() == 1;
  if (!matched) {
    const Json* value = nullptr;
    const std::string* type = jv::get_string(entry, "type");
    if (single_member)
      variant.matcher = IrMatcher{IrMatcherKind::HasKey, props->members().front().key, {}};
    else if (const Json* constant = jv::get(entry, "const"))
      variant.matcher = IrMatcher{IrMatcherKind::ConstEquals, {}, *constant};
    else if (has_single_enum(entry, &value))
      variant.matcher = IrMatcher{IrMatcherKind::EnumEquals, {}, *value};
    else if (type && *type == "string")
      variant.matcher.kind = IrMatcherKind::AnyString;
    else if (type && *type == "object")
      variant.matcher.kind = IrMatcherKind::AnyObject;
    else
      variant.matcher.kind = IrMatcherKind::Never;
  }

  if (variant.tag) {
    auto body = compile_struct(entry, *props_value, depth + 1);
    if (!body) return std::unexpected(std::move(body.error()));
    variant.body = IrBody{IrBodyKind::StructBody, std::move(*body), {}, {}};
  } else if (single_member) {
    auto body = compile_node(props->members().front().value, depth + 1);
    if (!body) return std::unexpected(std::move(body.error()));
    variant.body = IrBody{IrBodyKind::KeyedBody, std::move(*body), props->members().front().key, {}};
  } else if (const Json* constant = jv::get(entry, "const")) {
    variant.body = IrBody{IrBodyKind::ConstBody, nullptr, {}, *constant};
  } else if (const velmora::json::Array* values = jv::get_array(entry, "enum")) {
    if (values->empty()) return fail(msg::kVariantEnumEmpty);
    variant.body = IrBody{IrBodyKind::EnumBody, nullptr, {}, values->front()};
  } else {
    auto body = compile_node(entry, depth + 1);
    if (!body) return std::unexpected(std::move(body.error()));
    variant.body = IrBody{IrBodyKind::NodeBody, std::move(*body), {}, {}};
  }
  return variant;
}

}  // namespace plexa_bridge::complex_codec
