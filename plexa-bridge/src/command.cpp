#include "plexa_bridge/command.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace plexa_bridge::command {

PlexaResult<std::uint64_t> checked_frame_response_len(std::uint64_t encoded_len) {
  const std::uint64_t total =
      encoded_len > std::numeric_limits<std::uint64_t>::max() - 8 ? std::numeric_limits<std::uint64_t>::max() : encoded_len + 8;
  if (total > limits::MAX_PAYLOAD_BYTES)
    return std::unexpected(PlexaError::payload_too_large(total, limits::MAX_PAYLOAD_BYTES));
  return total;
}

std::optional<frame_codec::RawFieldKind> raw_scalar_kind(const Json& schema) {
  const Json* type = schema.is_object() ? schema.find("type") : nullptr;
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const std::string& t = type->as_string();
  if (t == "integer") {
    const Json* format = schema.find("format");
    if (format != nullptr && format->is_string()) {
      const std::string& f = format->as_string();
      if (f == "uint8" || f == "uint16" || f == "uint32" || f == "uint64") return frame_codec::RawFieldKind::Unsigned;
    }
    return frame_codec::RawFieldKind::Signed;
  }
  if (t == "number") return frame_codec::RawFieldKind::F64;
  if (t == "boolean") return frame_codec::RawFieldKind::Bool;
  return std::nullopt;
}

std::optional<frame_codec::RawFieldKind> raw_field_kind(const Json& schema) {
  auto kind = raw_scalar_kind(schema);
  if (kind == frame_codec::RawFieldKind::F64) {
    const Json* format = schema.find("format");
    if (format != nullptr && format->is_string() && format->as_string() == "float") return frame_codec::RawFieldKind::F32;
  }
  return kind;
}

std::optional<RawShape> raw_shape(const Json& input_schema, const Json& output_schema) {
  const Json* in = input_schema.is_object() ? input_schema.find("properties") : nullptr;
  if (in == nullptr || !in->is_object() || in->as_object().empty() || in->as_object().size() > 3) return std::nullopt;
  RawShape shape;
  for (const auto& member : in->as_object()) {
    auto kind = raw_field_kind(member.value);
    if (!kind) return std::nullopt;
    shape.inputs.push_back(*kind);
  }
  const Json* out = output_schema.is_object() ? output_schema.find("properties") : nullptr;
  if (out == nullptr || !out->is_object() || out->as_object().empty()) return shape;
  if (out->as_object().size() != 1) return std::nullopt;
  shape.output = raw_field_kind(out->as_object().begin()->value);
  if (!shape.output) return std::nullopt;
  return shape;
}

Json merge_definitions(Json input_definitions, const Json& output_definitions) {
  if (!input_definitions.is_object() || !output_definitions.is_object()) return input_definitions;
  for (const auto& member : output_definitions.as_object()) input_definitions.as_object().set(member.key, member.value);
  return input_definitions;
}

PlexaError raw_slot_mismatch(std::size_t expected, std::size_t got) {
  return PlexaError::invalid_args(fmt::format("raw invoke: expected {} slots, got {}", expected, got));
}

PlexaError compact_decode_error(std::string_view message) {
  return PlexaError::invalid_args(fmt::format("{} decode: {}", compact::kEncodingName, message));
}

PlexaError compact_encode_error(std::string_view message) {
  return PlexaError::internal(fmt::format("{} encode: {}", compact::kEncodingName, message));
}

std::size_t write_raw_inputs(std::span<const frame_codec::RawFieldKind> kinds, std::span<const std::uint64_t> words,
                             std::span<std::uint8_t, 32> scratch) {
  using frame_codec::RawFieldKind;
  auto writer = compact::Writer::fixed(scratch);
  for (std::size_t i = 0; i < kinds.size() && i < words.size(); ++i) {
    const std::uint64_t w = words[i];
    // At most 10 bytes per field, so three fields always fit.
    switch (kinds[i]) {
      case RawFieldKind::Signed: (void)writer.zigzag(static_cast<std::int64_t>(w)); break;
      case RawFieldKind::Unsigned: (void)writer.varint(w); break;
      case RawFieldKind::F64: (void)writer.floating(std::bit_cast<double>(w)); break;
      // The word carries a 64-bit float, as the output direction widens one.
      case RawFieldKind::F32: (void)writer.floating(static_cast<float>(std::bit_cast<double>(w))); break;
      case RawFieldKind::Bool: (void)writer.byte(w != 0 ? 1 : 0); break;
    }
  }
  return writer.written();
}

std::uint64_t decode_raw_output(std::span<const std::uint8_t> bytes, frame_codec::RawFieldKind kind) {
  using frame_codec::RawFieldKind;
  auto varint = [&] {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 10; ++i) {
      value |= static_cast<std::uint64_t>(bytes[i] & 0x7F) << (7 * i);
      if ((bytes[i] & 0x80) == 0) break;
    }
    return value;
  };
  switch (kind) {
    case RawFieldKind::Signed: {
      const std::uint64_t u = varint();
      return (u >> 1) ^ (~(u & 1) + 1);
    }
    case RawFieldKind::Unsigned: return varint();
    case RawFieldKind::F64: {
      std::uint64_t bits = 0;
      std::memcpy(&bits, bytes.data(), std::min<std::size_t>(bytes.size(), 8));
      return bits;
    }
    case RawFieldKind::F32: {
      float f = 0;
      std::memcpy(&f, bytes.data(), std::min<std::size_t>(bytes.size(), 4));
      return std::bit_cast<std::uint64_t>(static_cast<double>(f));
    }
    case RawFieldKind::Bool: return !bytes.empty() && bytes[0] != 0 ? 1 : 0;
  }
  return 0;
}

}  // namespace plexa_bridge::command
