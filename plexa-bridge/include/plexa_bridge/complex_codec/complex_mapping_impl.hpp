#pragma once
// Template definitions of the typed mapping and of CompiledComplex's typed
// operations; included by complex_mapping.hpp only.
#include "plexa_bridge/complex_codec/complex_mapping.hpp"
#include "plexa_bridge/complex_codec/seen_keys.hpp"

namespace plexa_bridge::complex_codec {

template <class Visitor>
PlexaStatus De::read_struct(Visitor&& visit) {
  auto entered = enter();
  if (!entered) return std::unexpected(std::move(entered.error()));
  const IrNode& node = **entered;
  if (node.kind == IrKind::Struct) {
    for (std::size_t i = 0; i < node.fields.size(); ++i) {
      bool present = true;
      if (auto st = detail::struct_presence(reader_, node.required[i], present); !st) return st;
      if (!present) continue;
      De field(reader_, codec_, *node.fields[i].node, limits_, depth_ + 1);
      auto taken = visit(std::string_view(node.fields[i].name), field);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken == Visit::Unknown) return std::unexpected(untyped());
    }
    return {};
  }
  if (node.kind == IrKind::Map) {
    auto count = reader_.length();
    if (!count) return std::unexpected(std::move(count.error()));
    SeenKeys seen(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto key = detail::map_key(reader_);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!seen.insert(*key)) return std::unexpected(detail::duplicate_key(*key));
      De value(reader_, codec_, *node.value, limits_, depth_ + 1);
      auto taken = visit(*key, value);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken == Visit::Unknown) return std::unexpected(untyped());
    }
    return {};
  }
  return std::unexpected(error(msg::kExpectedObjectNode));
}

template <class T>
PlexaStatus De::option(std::optional<T>& out) {
  auto entered = enter();
  if (!entered) return std::unexpected(std::move(entered.error()));
  if ((*entered)->kind != IrKind::Option) return std::unexpected(error(msg::kExpectedOptionNode));
  auto tag = reader_.byte();
  if (!tag) return std::unexpected(std::move(tag.error()));
  if (*tag == 0) {
    out.reset();
    return {};
  }
  if (*tag != 1) return std::unexpected(error(msg::kInvalidOption));
  De inner(reader_, codec_, *(*entered)->inner, limits_, depth_ + 1);
  T value{};
  if (auto st = Typed<T>::read(inner, value); !st) return st;
  out = std::move(value);
  return {};
}

template <class T>
PlexaStatus De::seq(std::vector<T>& out) {
  auto entered = enter();
  if (!entered) return std::unexpected(std::move(entered.error()));
  const IrNode& node = **entered;
  if (node.kind != IrKind::Array) return std::unexpected(error(msg::kExpectedArrayNode));
  auto count = reader_.length();
  if (!count) return std::unexpected(std::move(count.error()));
  if (node.tuple && *count != node.tuple->size()) return std::unexpected(error(msg::kTupleMismatch));
  out.clear();
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, reader_.remaining())));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const IrNode& element = node.tuple ? *(*node.tuple)[i] : *node.items;
    De de(reader_, codec_, element, limits_, depth_ + 1);
    T value{};
    if (auto st = Typed<T>::read(de, value); !st) return st;
    out.push_back(std::move(value));
  }
  return {};
}

// ------------------------------------------------------------ CompiledComplex

template <class T>
PlexaResult<T> CompiledComplex::decode_direct_once(std::span<const std::uint8_t> bytes,
                                                   const ComplexLimits& limits) const {
  if (!ir_) return std::unexpected(ir_.error());
  auto reader = Reader::create(bytes, limits);
  if (!reader) return std::unexpected(std::move(reader.error()));
  De de(*reader, *this, **ir_, limits, 0);
  T value{};
  if (auto st = Typed<T>::read(de, value); !st) return std::unexpected(std::move(st.error()));
  if (reader->remaining()) return std::unexpected(error(msg::kTrailing));
  return value;
}

template <class T>
PlexaResult<std::size_t> CompiledComplex::encode_direct_into_once(const T& value, std::span<std::uint8_t> area,
                                                                  const ComplexLimits& limits) const {
  if (!ir_) return std::unexpected(ir_.error());
  Writer writer(area, limits);
  Ser ser(writer, *this, **ir_, limits, 0);
  if (auto st = Typed<T>::write(ser, value); !st) return std::unexpected(std::move(st.error()));
  return static_cast<std::size_t>(writer.written());
}

template <class T>
PlexaResult<std::vector<std::uint8_t>> CompiledComplex::encode_direct_prefixed_once(
    const T& value, std::span<const std::uint8_t> prefix, const ComplexLimits& limits) const {
  if (!ir_) return std::unexpected(ir_.error());
  Writer writer = Writer::with_prefix(prefix, limits);
  Ser ser(writer, *this, **ir_, limits, 0);
  if (auto st = Typed<T>::write(ser, value); !st) return std::unexpected(std::move(st.error()));
  return writer.take_buffer();
}

template <class T>
PlexaResult<T> CompiledComplex::decode_direct(std::span<const std::uint8_t> bytes, const ComplexLimits& limits) const {
  auto result = decode_direct_once<T>(bytes, limits);
  if (!result && has_recursion_) return decode_compat<T>(bytes, limits);
  return result;
}

template <class T>
PlexaResult<std::size_t> CompiledComplex::encode_direct_into(const T& value, std::span<std::uint8_t> area,
                                                             const ComplexLimits& limits) const {
  auto result = encode_direct_into_once(value, area, limits);
  if (!result && has_recursion_) return encode_compat_into(value, area, limits);
  return result;
}

template <class T>
PlexaResult<std::vector<std::uint8_t>> CompiledComplex::encode_direct_prefixed(const T& value,
                                                                               std::span<const std::uint8_t> prefix,
                                                                               const ComplexLimits& limits) const {
  auto result = encode_direct_prefixed_once(value, prefix, limits);
  if (!result && has_recursion_) return encode_compat_prefixed(value, prefix, limits);
  return result;
}

namespace detail {
PlexaError compat_decode_error(std::string_view text);
PlexaError compat_encode_error(std::string_view text);
}  // namespace detail

template <class T>
PlexaResult<T> CompiledComplex::decode_compat(std::span<const std::uint8_t> bytes, const ComplexLimits& limits) const {
  auto json = decode(bytes, limits);
  if (!json) return std::unexpected(std::move(json.error()));
  auto value = JsonConvert<T>::from_json(*json);
  if (!value) return std::unexpected(detail::compat_decode_error(value.error()));
  return std::move(*value);
}

template <class T>
PlexaResult<std::size_t> CompiledComplex::encode_compat_into(const T& value, std::span<std::uint8_t> area,
                                                             const ComplexLimits& limits) const {
  auto json = JsonConvert<T>::to_json(value);
  if (!json) return std::unexpected(detail::compat_encode_error(json.error()));
  return encode_into(*json, area, limits);
}

template <class T>
PlexaResult<std::vector<std::uint8_t>> CompiledComplex::encode_compat_prefixed(const T& value,
                                                                               std::span<const std::uint8_t> prefix,
                                                                               const ComplexLimits& limits) const {
  auto json = JsonConvert<T>::to_json(value);
  if (!json) return std::unexpected(detail::compat_encode_error(json.error()));
  return encode_prefixed(*json, prefix, limits);
}

}  // namespace plexa_bridge::complex_codec
