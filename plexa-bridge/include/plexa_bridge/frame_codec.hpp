#pragma once
// Binary request and response frames laid out from a command's JSON Schema.
// The layout is shared with the web client byte for byte: a uint64 result in
// an I32 field keeps only its low 32 bits, by design.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "plexa_bridge/error.hpp"
#include "plexa_bridge/json.hpp"

namespace plexa_bridge::frame_codec {

enum class WireFieldKind : std::uint8_t { I64, I32, F64, F32, Bool, Str, I64List, I32List, F64List, BoolList };

// Bytes of a fixed kind; 0 for the variable-length kinds.
std::size_t fixed_size(WireFieldKind kind);

std::optional<WireFieldKind> wire_kind_from_schema(const Json& property);

struct FixedField {
  std::string name;
  std::size_t offset;
  WireFieldKind kind;
};
struct VarField {
  std::string name;
  WireFieldKind kind;
};
struct FrameLayout {
  std::vector<FixedField> fixed;
  std::vector<VarField> variable;
  std::size_t fixed_size = 8;
};

// Offsets from 8, each fixed field aligned to its own size.
FrameLayout lay_out(const std::vector<std::pair<std::string, WireFieldKind>>& fields);

using FrameDecoder = std::function<PlexaResult<Json>(std::span<const std::uint8_t>)>;
using FrameEncoder = std::function<std::vector<std::uint8_t>(const Json&)>;

// 0 = fixed fields only, 1 = fixed and variable fields, 2 = JSON text.
struct BuiltDecoder {
  FrameDecoder decode;
  std::uint8_t tier;
};

BuiltDecoder build_frame_decoder(const Json& input_schema);
FrameDecoder build_tier3_json_decoder();
FrameEncoder build_frame_response_encoder(const Json& output_schema, bool json_form);

// Whether the web client's compact binary encoding can carry the schema.
bool js_compact_codec_supported_with_defs(const Json& schema, const Json* definitions);
bool js_field_supported_with_defs(const Json& schema, const Json* definitions, std::uint32_t depth);
bool js_field_supported(const Json& schema, std::uint32_t depth);
const Json* resolved_ref(const Json& schema, const Json* definitions);

// The scalar kinds of the raw path.
enum class RawFieldKind : std::uint8_t { Signed, Unsigned, F64, F32, Bool };

// The result of a frame-into handler: either the response now at the start
// of the caller's buffer (its total length), or an owned response that did
// not fit.
struct WrittenInBuffer {
  std::size_t length;
};
using DirectResponse = std::variant<WrittenInBuffer, std::vector<std::uint8_t>>;

// The 8-byte header of every binary response: the u64 value 1, little-endian.
inline constexpr std::uint8_t kResponseHeader[8] = {1, 0, 0, 0, 0, 0, 0, 0};

}  // namespace plexa_bridge::frame_codec
