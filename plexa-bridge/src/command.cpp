#include "plexa_bridge/command.hpp"

#include <limits>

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

}  // namespace plexa_bridge::command
