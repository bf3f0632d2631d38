#include "plexa_bridge/complex_codec/complex_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "complex_codec/fail.hpp"
#include "complex_codec/json_ops.hpp"
#include "plexa_bridge/complex_codec/codec.hpp"
#include "plexa_bridge/complex_codec/messages.hpp"
#include "plexa_bridge/complex_codec/schema.hpp"

namespace plexa_bridge::complex_codec {

namespace {

PlexaResult<const IrNode*> resolve_ref(const CompiledComplex& codec, const IrNode& node) {
  IrNodePtr target = node.cell ? node.cell->resolve() : nullptr;
  if (!target || !codec.recursive_targets().contains(target.get())) return fail(msg::kUnresolvedRef);
  // The codec keeps every recursive target alive, so the raw pointer stays valid.
  return target.get();
}

PlexaResult<const IrNode*> peel_common(const CompiledComplex& codec, const IrNode& node, bool for_ser) {
  if (node.kind == IrKind::Ref) return resolve_ref(codec, node);
  if (node.kind == IrKind::Const) {
    if (!node.inner) {
      if (for_ser) return fail(msg::kExpectedObject);
      return &node;
    }
    if (node.inner->kind == IrKind::Ref) return resolve_ref(codec, *node.inner);
    return node.inner.get();
  }
  return &node;
}

}  // namespace

PlexaResult<const IrNode*> peel(const CompiledComplex& codec, const IrNode& node) {
  return peel_common(codec, node, false);
}

PlexaResult<const IrNode*> peel_ser(const CompiledComplex& codec, const IrNode& node) {
  return peel_common(codec, node, true);
}

namespace detail {

PlexaError depth_exceeded(const ComplexLimits& limits) {
  return error(fmt::format(msg::kValueDepth, limits.max_depth));
}

PlexaStatus struct_presence(Reader& reader, bool required, bool& present) {
  present = true;
  if (required) return {};
  auto tag = reader.byte();
  if (!tag) return std::unexpected(std::move(tag.error()));
  if (*tag > 1) return fail(msg::kInvalidPresence);
  present = *tag == 1;
  return {};
}

PlexaResult<std::string_view> map_key(Reader& reader) { return reader.string(); }

PlexaError duplicate_key(std::string_view key) { return error(fmt::format(msg::kDuplicateKey, key)); }

PlexaError compat_decode_error(std::string_view text) {
  return PlexaError::invalid_args(std::string(msg::kDecodePrefix) + std::string(text));
}

PlexaError compat_encode_error(std::string_view text) {
  return PlexaError::internal(std::string(msg::kEncodePrefix) + std::string(text));
}

}  // namespace detail

// ------------------------------------------------------------ Ser

PlexaResult<const IrNode*> Ser::enter() const {
  if (depth_ > limits_.max_depth) return std::unexpected(detail::depth_exceeded(limits_));
  return peel_ser(codec_, node_);
}

PlexaStatus Ser::string(std::string_view text) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::String) return fail(msg::kExpectedString);
  return writer_.string(text);
}

PlexaStatus Ser::boolean(bool value) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Bool) return fail(msg::kExpectedBoolean);
  return writer_.byte(value ? 1 : 0);
}

PlexaStatus Ser::none() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Option) return fail(msg::kExpectedOptionNode);
  return writer_.byte(0);
}

// Numbers take the fast way on their own node kind; on any other node they
// are written exactly as their JSON value would be, errors included.
PlexaStatus Ser::unsigned_integer(std::uint64_t value) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind == IrKind::Integer && (*node)->is_unsigned) return writer_.varint(value);
  return encode_node_ir(writer_, **node, Json(value), limits_, depth_);
}

PlexaStatus Ser::signed_integer(std::int64_t value) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind == IrKind::Integer && !(*node)->is_unsigned) return writer_.zigzag(value);
  return encode_node_ir(writer_, **node, Json(value), limits_, depth_);
}

PlexaStatus Ser::number(double value) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind == IrKind::Number && std::isfinite(value))
    return (*node)->single ? writer_.float32(static_cast<float>(value)) : writer_.float64(value);
  return encode_node_ir(writer_, **node, Json(value), limits_, depth_);
}

PlexaStatus Ser::unit() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Null) return fail(msg::kExpectedNull);
  return {};
}

PlexaResult<SerStruct> Ser::begin_struct() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Struct) return fail(msg::kExpectedObject);
  return SerStruct(writer_, codec_, **node, limits_, depth_ + 1);
}

PlexaResult<SerSeq> Ser::begin_seq(std::optional<std::uint64_t> length) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  const IrNode& array = **node;
  if (array.kind != IrKind::Array) return fail(msg::kExpectedArrayNode);
  if (!length) return fail(msg::kArrayNoItems);
  if (*length > limits_.max_collection_len) return failf(msg::kCollectionLength, limits_.max_collection_len);
  if (auto st = writer_.varint(*length); !st) return std::unexpected(std::move(st.error()));
  // Integers take at least a byte each: room for all of them at once.
  if (*length > 48 && array.items && array.items->kind == IrKind::Integer) writer_.reserve_ahead(*length);
  return SerSeq(writer_, codec_, array, *length, limits_, depth_ + 1);
}

PlexaResult<SerMap> Ser::begin_map(std::optional<std::uint64_t> length) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Map) return fail(msg::kExpectedObject);
  if (!length) return fail(msg::kExpectedObject);
  if (*length > limits_.max_collection_len) return failf(msg::kCollectionLength, limits_.max_collection_len);
  if (auto st = writer_.varint(*length); !st) return std::unexpected(std::move(st.error()));
  return SerMap(writer_, codec_, *(*node)->value, *length, limits_, depth_ + 1);
}

PlexaStatus Ser::unit_variant(std::string_view name) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  // A unit variant's JSON form is its name, which writes no payload.
  return encode_node_ir(writer_, **node, Json(name), limits_, depth_);
}

PlexaResult<const IrNode*> Ser::keyed_variant(std::string_view name) {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Variant) return fail(msg::kUntyped);
  if (depth_ + 1 > limits_.max_depth) return std::unexpected(detail::depth_exceeded(limits_));
  const auto& variants = (*node)->variants;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const IrVariant& v = variants[i];
    // The JSON form {"name": …} is matched by a HasKey or AnyObject matcher.
    const bool accepts = (v.matcher.kind == IrMatcherKind::HasKey && v.matcher.name == name) ||
                         v.matcher.kind == IrMatcherKind::AnyObject;
    if (!accepts) continue;
    if (v.body.kind != IrBodyKind::KeyedBody || v.body.key != name) return fail(msg::kUntyped);
    if (auto st = writer_.varint(i); !st) return std::unexpected(std::move(st.error()));
    return v.body.node.get();
  }
  return fail(msg::kNoVariant);
}

PlexaResult<SerTupleVariant> Ser::begin_tuple_variant(std::string_view name, std::uint64_t length) {
  auto body = keyed_variant(name);
  if (!body) return std::unexpected(std::move(body.error()));
  Ser inner(writer_, codec_, **body, limits_, depth_ + 1);
  return inner.begin_seq(length);
}

// ------------------------------------------------------------ SerStruct

PlexaResult<const IrField*> SerStruct::advance(std::string_view name) {
  const auto& fields = node_->fields;
  std::size_t index = cursor_;
  if (index >= fields.size() || fields[index].name != name) {
    index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) {
        index = i;
        break;
      }
    if (index == fields.size()) return nullptr;  // not in the schema: dropped
  }
  if (index < cursor_) return failf(msg::kFieldOrder, name);
  for (std::size_t i = cursor_; i < index; ++i) {
    if (node_->required[i]) return failf(msg::kMissingField, fields[i].name);
    if (auto st = writer_.byte(0); !st) return std::unexpected(std::move(st.error()));
  }
  cursor_ = index + 1;
  if (!node_->required[index])
    if (auto st = writer_.byte(1); !st) return std::unexpected(std::move(st.error()));
  return &fields[index];
}

PlexaStatus SerStruct::end() {
  const auto& fields = node_->fields;
  for (; cursor_ < fields.size(); ++cursor_) {
    if (node_->required[cursor_]) return failf(msg::kMissingField, fields[cursor_].name);
    if (auto st = writer_.byte(0); !st) return st;
  }
  return {};
}

// ------------------------------------------------------------ SerSeq

PlexaResult<const IrNode*> SerSeq::next() {
  const std::uint64_t i = cursor_;
  const IrNode* element = nullptr;
  if (node_->tuple) {
    if (i < node_->tuple->size() && i < length_) element = (*node_->tuple)[i].get();
  } else if (node_->items) {
    if (i < length_) element = node_->items.get();
  } else {
    return fail(msg::kArrayNoItems);
  }
  if (!element) return fail(msg::kTupleMismatch);
  ++cursor_;
  return element;
}

PlexaStatus SerSeq::end() {
  if (cursor_ != length_) return fail(msg::kTupleMismatch);
  return {};
}

// ------------------------------------------------------------ SerMap

PlexaStatus SerMap::key_(std::string_view key) {
  if (written_ >= length_) return fail(msg::kTupleMismatch);
  ++written_;
  return writer_.string(key);
}

PlexaStatus SerMap::end() {
  if (written_ != length_) return fail(msg::kTupleMismatch);
  return {};
}

// ------------------------------------------------------------ De

PlexaError De::untyped() { return error(msg::kUntyped); }

PlexaError integer_out_of_range() { return error(msg::kIntegerRange); }

PlexaResult<const IrNode*> De::enter() const {
  if (depth_ > limits_.max_depth) return std::unexpected(detail::depth_exceeded(limits_));
  return peel(codec_, node_);
}

PlexaResult<std::string> De::string() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::String) return fail(msg::kExpectedString);
  auto text = reader_.string();
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

PlexaResult<bool> De::boolean() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Bool) return fail(msg::kExpectedBoolean);
  auto b = reader_.byte();
  if (!b) return std::unexpected(std::move(b.error()));
  if (*b > 1) return fail(msg::kInvalidBool);
  return *b == 1;
}

PlexaResult<std::uint64_t> De::unsigned_integer() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Integer) return fail(msg::kUntyped);
  if ((*node)->is_unsigned) return reader_.varint();
  auto i = reader_.zigzag();
  if (!i) return std::unexpected(std::move(i.error()));
  if (*i < 0) return fail(msg::kUnsignedNegative);
  return static_cast<std::uint64_t>(*i);
}

PlexaResult<std::int64_t> De::signed_integer() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Integer) return fail(msg::kUntyped);
  if (!(*node)->is_unsigned) return reader_.zigzag();
  auto u = reader_.varint();
  if (!u) return std::unexpected(std::move(u.error()));
  if (*u > static_cast<std::uint64_t>(INT64_MAX)) return fail(msg::kNotJsonInteger);
  return static_cast<std::int64_t>(*u);
}

PlexaResult<double> De::number() {
  auto node = enter();
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->kind != IrKind::Number) return fail(msg::kUntyped);
  auto d = (*node)->single ? reader_.float32() : reader_.float64();
  if (d && !std::isfinite(*d)) return fail(msg::kNonFinite);
  return d;
}

// ------------------------------------------------------------ CompiledComplex

namespace {

void collect_targets(const IrNode& node, std::vector<const IrNode*>& visited, RecursiveTargets& targets) {
  if (std::find(visited.begin(), visited.end(), &node) != visited.end()) return;
  visited.push_back(&node);
  auto walk = [&](const IrNodePtr& child) {
    if (child) collect_targets(*child, visited, targets);
  };
  switch (node.kind) {
    case IrKind::Array:
      if (node.tuple)
        for (const auto& element : *node.tuple) walk(element);
      walk(node.items);
      break;
    case IrKind::Option:
    case IrKind::Const:
      walk(node.inner);
      break;
    case IrKind::Struct:
      for (const auto& field : node.fields) walk(field.node);
      break;
    case IrKind::Map:
      walk(node.value);
      break;
    case IrKind::Variant:
      for (const auto& variant : node.variants)
        if (variant.body.kind != IrBodyKind::ConstBody && variant.body.kind != IrBodyKind::EnumBody)
          walk(variant.body.node);
      break;
    case IrKind::Ref:
      if (IrNodePtr target = node.cell ? node.cell->resolve() : nullptr) targets.add(std::move(target));
      break;
    default:
      break;
  }
}

bool direct_walk(const IrNode& node, std::vector<const IrNode*>& path) {
  if (std::find(path.begin(), path.end(), &node) != path.end()) return true;
  path.push_back(&node);
  auto ok = [&](const IrNodePtr& child) { return !child || direct_walk(*child, path); };
  bool supported = true;
  switch (node.kind) {
    case IrKind::String:
    case IrKind::Bool:
    case IrKind::Integer:
    case IrKind::Number:
    case IrKind::Null:
    case IrKind::Enum:
      break;
    case IrKind::Array:
      if (node.tuple)
        for (const auto& element : *node.tuple) supported = supported && ok(element);
      supported = supported && ok(node.items);
      break;
    case IrKind::Option:
      supported = ok(node.inner);
      break;
    case IrKind::Struct:
      for (const auto& field : node.fields) supported = supported && ok(field.node);
      break;
    case IrKind::Map:
      supported = ok(node.value);
      break;
    case IrKind::Const:
      supported = false;
      break;
    case IrKind::Variant:
      for (const auto& variant : node.variants) {
        const IrBodyKind kind = variant.body.kind;
        if (kind == IrBodyKind::KeyedBody)
          supported = supported && ok(variant.body.node);
        else if (kind != IrBodyKind::ConstBody && kind != IrBodyKind::EnumBody)
          supported = false;
      }
      break;
    case IrKind::Ref: {
      IrNodePtr target = node.cell ? node.cell->resolve() : nullptr;
      supported = target && target->kind != IrKind::Const && target->kind != IrKind::Ref && direct_walk(*target, path);
      break;
    }
  }
  path.pop_back();
  return supported;
}

}  // namespace

bool mapping_direct_supported_walk(const IrNode& root) {
  std::vector<const IrNode*> path;
  return direct_walk(root, path);
}

CompiledComplex CompiledComplex::make(const Json& schema, const Json& definitions) {
  CompiledComplex codec;
  codec.ir_ = compile_schema(schema, definitions);
  if (codec.ir_) {
    std::vector<const IrNode*> visited;
    collect_targets(**codec.ir_, visited, codec.recursive_targets_);
    codec.direct_supported_ = mapping_direct_supported_walk(**codec.ir_);
    codec.has_recursion_ = !codec.recursive_targets_.empty();
  }
  return codec;
}

std::pair<CompiledComplex, CompiledComplex> CompiledComplex::pair(const Json& input_schema, const Json& output_schema,
                                                                  const Json& definitions) {
  CompiledComplex input = make(input_schema, definitions);
  CompiledComplex output = make(output_schema, definitions);
  const bool recursion = input.has_recursion_ || output.has_recursion_;
  input.has_recursion_ = output.has_recursion_ = recursion;
  return {std::move(input), std::move(output)};
}

PlexaResult<std::size_t> CompiledComplex::encode_into(const Json& value, std::span<std::uint8_t> area,
                                                      const ComplexLimits& limits) const {
  if (!ir_) return std::unexpected(ir_.error());
  Writer writer(area, limits);
  if (auto st = encode_node_ir(writer, **ir_, value, limits, 0); !st) return std::unexpected(std::move(st.error()));
  return static_cast<std::size_t>(writer.written());
}

PlexaResult<std::vector<std::uint8_t>> CompiledComplex::encode_prefixed(const Json& value,
                                                                        std::span<const std::uint8_t> prefix,
                                                                        const ComplexLimits& limits) const {
  if (!ir_) return std::unexpected(ir_.error());
  Writer writer = Writer::with_prefix(prefix, limits);
  if (auto st = encode_node_ir(writer, **ir_, value, limits, 0); !st) return std::unexpected(std::move(st.error()));
  return writer.take_buffer();
}

PlexaResult<Json> CompiledComplex::decode(std::span<const std::uint8_t> bytes, const ComplexLimits& limits) const {
  if (!ir_) return std::unexpected(ir_.error());
  auto reader = Reader::create(bytes, limits);
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto value = decode_node_ir(*reader, **ir_, limits, 0);
  if (value && reader->remaining()) return fail(msg::kTrailing);
  return value;
}

}  // namespace plexa_bridge::complex_codec
