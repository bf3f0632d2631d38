#include "plexa_bridge/complex_codec/codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "complex_codec/fail.hpp"
#include "complex_codec/json_ops.hpp"
#include "plexa_bridge/complex_codec/messages.hpp"
#include "plexa_bridge/complex_codec/schema.hpp"
#include "plexa_bridge/complex_codec/seen_keys.hpp"

namespace plexa_bridge::complex_codec {

namespace {

#define PLEXA_TRY(expr)                                                                                        \
  do {                                                                                                         \
    if (auto plexa_status_ = (expr); !plexa_status_) return std::unexpected(std::move(plexa_status_.error())); \
  } while (0)

// A struct member by name, trying the field's own position first: values
// built from the same record keep the schema's order.
const Json* memberat(const velmora::json::Object& members, std::size_t index, std::string_view name) {
  if (index < members.size() && members.members()[index].key == name) return &members.members()[index].value;
  for (const auto& member : members)
    if (member.key == name) return &member.value;
  return nullptr;
}

bool matches(const IrMatcher& matcher, const Json& value) {
  switch (matcher.kind) {
    case IrMatcherKind::FieldEquals: {
      const Json* member = jv::get(value, matcher.name);
      return member && json_equal(*member, matcher.value);
    }
    case IrMatcherKind::HasKey:
      return jv::has(value, matcher.name);
    case IrMatcherKind::ConstEquals:
    case IrMatcherKind::EnumEquals:
      return json_equal(value, matcher.value);
    case IrMatcherKind::AnyString:
      return value.is_string();
    case IrMatcherKind::AnyObject:
      return value.is_object();
    case IrMatcherKind::Never:
      return false;
  }
  return false;
}

PlexaStatus write_u128(Writer& w, unsigned __int128 v) {
  return w.varint(static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64));
}

}  // namespace

PlexaResult<__int128> value_as_i128(const Json& value) {
  if (auto u = jv::uint(value)) return static_cast<__int128>(*u);
  if (auto i = jv::negint(value)) return static_cast<__int128>(*i);
  return fail(msg::kNotJsonInteger);
}

PlexaResult<unsigned __int128> value_as_u128(const Json& value) {
  if (auto u = jv::uint(value)) return static_cast<unsigned __int128>(*u);
  return fail(msg::kUnsignedNegative);
}

PlexaStatus encode_node_ir(Writer& w, const IrNode& node, const Json& value, const ComplexLimits& limits,
                           std::uint64_t depth) {
  if (depth > limits.max_depth) return failf(msg::kValueDepth, limits.max_depth);
  switch (node.kind) {
    case IrKind::String: {
      const std::string* s = jv::string(value);
      if (!s) return fail(msg::kExpectedString);
      return w.string(*s);
    }
    case IrKind::Bool: {
      auto b = jv::boolean(value);
      if (!b) return fail(msg::kExpectedBoolean);
      return w.byte(*b ? 1 : 0);
    }
    case IrKind::Integer: {
      if (node.is_unsigned) {
        auto u = value_as_u128(value);
        if (!u) return std::unexpected(std::move(u.error()));
        return write_u128(w, *u);
      }
      auto i = value_as_i128(value);
      if (!i) return std::unexpected(std::move(i.error()));
      const unsigned __int128 zz =
          (static_cast<unsigned __int128>(*i) << 1) ^ static_cast<unsigned __int128>(*i >> 127);
      return write_u128(w, zz);
    }
    case IrKind::Number: {
      double d;
      if (auto f = jv::floating(value))
        d = *f;
      else if (auto u = jv::uint(value))
        d = static_cast<double>(*u);
      else if (auto i = jv::negint(value))
        d = static_cast<double>(*i);
      else
        return fail(msg::kExpectedFinite);
      if (!std::isfinite(d)) return fail(msg::kExpectedFinite);
      return node.single ? w.float32(static_cast<float>(d)) : w.float64(d);
    }
    case IrKind::Null:
      if (!value.is_null()) return fail(msg::kExpectedNull);
      return {};
    case IrKind::Array: {
      const velmora::json::Array* elements = jv::array(value);
      if (!elements) return fail(msg::kExpectedArray);
      if (elements->size() > limits.max_collection_len) return failf(msg::kCollectionLength, limits.max_collection_len);
      PLEXA_TRY(w.varint(elements->size()));
      if (node.tuple) {
        if (elements->size() != node.tuple->size()) return fail(msg::kTupleMismatch);
        for (std::size_t i = 0; i < elements->size(); ++i)
          PLEXA_TRY(encode_node_ir(w, *(*node.tuple)[i], (*elements)[i], limits, depth + 1));
      } else {
        for (const Json& element : *elements) PLEXA_TRY(encode_node_ir(w, *node.items, element, limits, depth + 1));
      }
      return {};
    }
    case IrKind::Option:
      if (value.is_null()) return w.byte(0);
      PLEXA_TRY(w.byte(1));
      return encode_node_ir(w, *node.inner, value, limits, depth + 1);
    case IrKind::Struct:
      return encode_struct_ir(w, node, value, std::nullopt, limits, depth);
    case IrKind::Map: {
      const velmora::json::Object* members = jv::object(value);
      if (!members) return fail(msg::kExpectedObject);
      if (members->size() > limits.max_collection_len) return failf(msg::kCollectionLength, limits.max_collection_len);
      std::vector<const velmora::json::Member*> sorted;
      sorted.reserve(members->size());
      for (const auto& member : *members) sorted.push_back(&member);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->key < b->key; });
      PLEXA_TRY(w.varint(sorted.size()));
      for (const auto* member : sorted) {
        PLEXA_TRY(w.string(member->key));
        PLEXA_TRY(encode_node_ir(w, *node.value, member->value, limits, depth + 1));
      }
      return {};
    }
    case IrKind::Enum: {
      const auto& values = *node.values;
      for (std::size_t i = 0; i < values.size(); ++i)
        if (json_equal(values[i], value)) return w.varint(i);
      return fail(msg::kNotEnumMember);
    }
    case IrKind::Const:
      if (!json_equal(node.constant, value)) return failf(msg::kConstMismatch, jv::compact(node.constant));
      if (node.inner) return encode_node_ir(w, *node.inner, value, limits, depth);
      return {};
    case IrKind::Variant:
      for (std::size_t i = 0; i < node.variants.size(); ++i) {
        if (!matches(node.variants[i].matcher, value)) continue;
        PLEXA_TRY(w.varint(i));
        return encode_variant_ir(w, node.variants[i], value, limits, depth + 1);
      }
      return fail(msg::kNoVariant);
    case IrKind::Ref: {
      IrNodePtr target = node.cell ? node.cell->resolve() : nullptr;
      if (!target) return fail(msg::kUnresolvedRef);
      return encode_node_ir(w, *target, value, limits, depth);
    }
  }
  return fail(msg::kUnresolvedRef);
}

PlexaStatus encode_struct_ir(Writer& w, const IrNode& node, const Json& value, std::optional<std::string_view> skipped,
                             const ComplexLimits& limits, std::uint64_t depth) {
  const velmora::json::Object* members = jv::object(value);
  if (node.kind != IrKind::Struct || !members) return fail(msg::kExpectedObject);
  for (std::size_t i = 0; i < node.fields.size(); ++i) {
    const IrField& field = node.fields[i];
    if (skipped && field.name == *skipped) continue;
    const Json* member = memberat(*members, i, field.name);
    if (!node.required[i]) {
      PLEXA_TRY(w.byte(member ? 1 : 0));
    } else if (!member) {
      return failf(msg::kMissingField, field.name);
    }
    if (member) PLEXA_TRY(encode_node_ir(w, *field.node, *member, limits, depth + 1));
  }
  return {};
}

PlexaStatus encode_variant_ir(Writer& w, const IrVariant& variant, const Json& value, const ComplexLimits& limits,
                              std::uint64_t depth) {
  if (depth > limits.max_depth) return failf(msg::kValueDepth, limits.max_depth);
  const IrBody& body = variant.body;
  switch (body.kind) {
    case IrBodyKind::StructBody: {
      if (!value.is_object()) return fail(msg::kExpectedEnumObject);
      std::optional<std::string_view> skipped;
      if (variant.tag) skipped = variant.tag->first;
      return encode_struct_ir(w, *body.node, value, skipped, limits, depth);
    }
    case IrBodyKind::KeyedBody: {
      const Json* payload = jv::get(value, body.key);
      if (!payload) return failf(msg::kMissingPayload, body.key);
      return encode_node_ir(w, *body.node, *payload, limits, depth);
    }
    case IrBodyKind::ConstBody:
    case IrBodyKind::EnumBody:
      return {};
    case IrBodyKind::NodeBody:
      return encode_node_ir(w, *body.node, value, limits, depth);
  }
  return {};
}

// ---------------------------------------------------------------- decoding

#define PLEXA_READ(var, expr) \
  auto var = (expr);          \
  if (!var) return std::unexpected(std::move(var.error()))

PlexaResult<Json> decode_node_ir(Reader& r, const IrNode& node, const ComplexLimits& limits, std::uint64_t depth) {
  if (depth > limits.max_depth) return failf(msg::kValueDepth, limits.max_depth);
  switch (node.kind) {
    case IrKind::String: {
      PLEXA_READ(s, r.string());
      return Json(std::string(*s));
    }
    case IrKind::Bool: {
      PLEXA_READ(b, r.byte());
      if (*b > 1) return fail(msg::kInvalidBool);
      return Json(*b == 1);
    }
    case IrKind::Integer:
      if (node.is_unsigned) {
        PLEXA_READ(u, r.varint());
        return Json(*u);
      } else {
        PLEXA_READ(i, r.zigzag());
        return Json(*i);
      }
    case IrKind::Number: {
      PLEXA_READ(d, node.single ? r.float32() : r.float64());
      if (!std::isfinite(*d)) return fail(msg::kNonFinite);
      return Json(*d);
    }
    case IrKind::Null:
      return Json();
    case IrKind::Array: {
      PLEXA_READ(count, r.length());
      if (node.tuple && *count != node.tuple->size()) return fail(msg::kTupleMismatch);
      // Never trust a count for more room than the payload could fill.
      Json out = jv::make_array(static_cast<std::size_t>(std::min<std::uint64_t>(*count, r.remaining())));
      for (std::uint64_t i = 0; i < *count; ++i) {
        const IrNode& element = node.tuple ? *(*node.tuple)[i] : *node.items;
        PLEXA_READ(v, decode_node_ir(r, element, limits, depth + 1));
        jv::push(out, std::move(*v));
      }
      return out;
    }
    case IrKind::Option: {
      PLEXA_READ(tag, r.byte());
      if (*tag == 0) return Json();
      if (*tag != 1) return fail(msg::kInvalidOption);
      return decode_node_ir(r, *node.inner, limits, depth + 1);
    }
    case IrKind::Struct:
      return decode_struct_ir(r, node, std::nullopt, limits, depth);
    case IrKind::Map: {
      PLEXA_READ(count, r.length());
      SeenKeys seen(*count);
      Json out = jv::make_object();
      jv::reserve_members(out, static_cast<std::size_t>(std::min<std::uint64_t>(*count, r.remaining())));
      for (std::uint64_t i = 0; i < *count; ++i) {
        PLEXA_READ(key, r.string());
        if (!seen.insert(*key)) return failf(msg::kDuplicateKey, *key);
        PLEXA_READ(v, decode_node_ir(r, *node.value, limits, depth + 1));
        jv::append(out, std::string(*key), std::move(*v));
      }
      return out;
    }
    case IrKind::Enum: {
      PLEXA_READ(index, r.varint());
      if (*index >= node.values->size()) return fail(msg::kEnumIndex);
      return (*node.values)[*index];
    }
    case IrKind::Const:
      if (node.inner) return decode_node_ir(r, *node.inner, limits, depth);
      return node.constant;
    case IrKind::Variant: {
      PLEXA_READ(index, r.varint());
      if (*index >= node.variants.size()) return fail(msg::kVariantIndex);
      return decode_variant_ir(r, node.variants[*index], limits, depth + 1);
    }
    case IrKind::Ref: {
      IrNodePtr target = node.cell ? node.cell->resolve() : nullptr;
      if (!target) return fail(msg::kUnresolvedRef);
      return decode_node_ir(r, *target, limits, depth);
    }
  }
  return fail(msg::kUnresolvedRef);
}

namespace {

PlexaStatus decode_fields_into(Json& out, Reader& r, const IrNode& node, std::optional<std::string_view> skipped,
                               const ComplexLimits& limits, std::uint64_t depth) {
  for (std::size_t i = 0; i < node.fields.size(); ++i) {
    const IrField& field = node.fields[i];
    if (skipped && field.name == *skipped) continue;
    if (!node.required[i]) {
      PLEXA_READ(presence, r.byte());
      if (*presence == 0) continue;
      if (*presence != 1) return fail(msg::kInvalidPresence);
    }
    PLEXA_READ(v, decode_node_ir(r, *field.node, limits, depth + 1));
    jv::append(out, field.name, std::move(*v));
  }
  return {};
}

}  // namespace

PlexaResult<Json> decode_struct_ir(Reader& r, const IrNode& node, std::optional<std::string_view> skipped,
                                   const ComplexLimits& limits, std::uint64_t depth) {
  Json out = jv::make_object();
  jv::reserve_members(out, node.fields.size());
  PLEXA_TRY(decode_fields_into(out, r, node, skipped, limits, depth));
  return out;
}

PlexaResult<Json> decode_variant_ir(Reader& r, const IrVariant& variant, const ComplexLimits& limits,
                                    std::uint64_t depth) {
  const IrBody& body = variant.body;
  switch (body.kind) {
    case IrBodyKind::StructBody: {
      Json out = jv::make_object();
      std::optional<std::string_view> skipped;
      if (variant.tag) {
        jv::append(out, variant.tag->first, variant.tag->second);
        skipped = variant.tag->first;
      }
      PLEXA_TRY(decode_fields_into(out, r, *body.node, skipped, limits, depth));
      return out;
    }
    case IrBodyKind::KeyedBody: {
      PLEXA_READ(v, decode_node_ir(r, *body.node, limits, depth));
      Json out = jv::make_object();
      jv::append(out, body.key, std::move(*v));
      return out;
    }
    case IrBodyKind::ConstBody:
    case IrBodyKind::EnumBody:
      return body.value;
    case IrBodyKind::NodeBody:
      return decode_node_ir(r, *body.node, limits, depth);
  }
  return Json();
}

}  // namespace plexa_bridge::complex_codec
