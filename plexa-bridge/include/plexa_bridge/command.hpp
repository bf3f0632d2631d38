#pragma once
// One registered command: its schemas, metadata and the handlers built
// around the host's command body.
//
//   auto cmd = plexa_bridge::command::build_command<ScanLibraryInput, std::vector<WallPackage>>(
//       1, [](const ScanLibraryInput&) -> velmora::Result<std::vector<WallPackage>> { ... });
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plexa_bridge/complex_codec/compiled.hpp"
#include "plexa_bridge/complex_codec/schema.hpp"
#include "plexa_bridge/error.hpp"
#include "plexa_bridge/frame_codec.hpp"
#include "plexa_bridge/json.hpp"
#include "plexa_bridge/limits.hpp"
#include "plexa_bridge/schema.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace plexa_bridge {

enum class Platform : std::uint8_t { Windows = 0, Macos = 1, Linux = 2, Android = 3, Ios = 4 };
std::string_view platform_text(Platform p);
// Every program of the suite runs as the macOS build.
inline constexpr Platform kCurrentPlatform = Platform::Macos;

enum class ExecutionKind : std::uint8_t { Sync, Async };

using JsonHandler = std::function<PlexaResult<Json>(const Json&)>;
using FrameHandler = std::function<PlexaResult<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;
using FrameIntoHandler =
    std::function<PlexaResult<frame_codec::DirectResponse>(std::span<const std::uint8_t>, std::span<std::uint8_t>)>;
using RawHandler = std::function<PlexaResult<std::uint64_t>(std::span<const std::uint64_t>)>;

struct Command {
  std::string input_type;
  std::string output_type;
  std::vector<frame_codec::RawFieldKind> raw_input_kinds;
  std::vector<Platform> platforms;
  std::vector<error::CommandErrorVariant> errors;
  std::vector<std::string_view> devices;
  std::optional<std::string> description;
  std::shared_ptr<const Json> input_schema;
  std::shared_ptr<const Json> output_schema;
  std::shared_ptr<const Json> definitions;
  JsonHandler json_handler;
  frame_codec::FrameDecoder frame_decoder;
  frame_codec::FrameEncoder frame_response_encoder;
  // Built on the complex path; empty on the JSON fallback and, for now, on the compact path.
  FrameHandler frame_handler;
  FrameIntoHandler frame_into_handler;
  RawHandler raw_handler;              // empty: the raw path is not built yet
  std::optional<std::string_view> required_capability;
  std::optional<std::uint8_t> function_args;
  std::uint16_t id = 0;
  bool json_fallback = false;
  std::optional<ExecutionKind> execution;
};

namespace command {

inline constexpr std::string_view kPayloadTooShort = "frame: payload too short";

inline const complex_codec::ComplexLimits kHandlerLimits{32, limits::MAX_PAYLOAD_BYTES, 100'000};

// Total length of a response with an 8-byte header, refused over the payload limit.
PlexaResult<std::uint64_t> checked_frame_response_len(std::uint64_t encoded_len);

// The kind of a scalar field's schema; "number" is always F64 here (the
// caller applies the 32-bit float rule).
std::optional<frame_codec::RawFieldKind> raw_scalar_kind(const Json& schema);
// raw_scalar_kind with "number" + "float" as F32.
std::optional<frame_codec::RawFieldKind> raw_field_kind(const Json& schema);

// Input kinds and output kind (none for "no output field") of a raw handler, when one can exist.
struct RawShape {
  std::vector<frame_codec::RawFieldKind> inputs;
  std::optional<frame_codec::RawFieldKind> output;
};
std::optional<RawShape> raw_shape(const Json& input_schema, const Json& output_schema);

// The merged definitions: the input's, then the output's members.
Json merge_definitions(Json input_definitions, const Json& output_definitions);

struct BinaryPaths {
  // A complex codec pair when the complex path was chosen.
  std::shared_ptr<const std::pair<complex_codec::CompiledComplex, complex_codec::CompiledComplex>> complex;
  bool compact = false;
};

template <class I, class O, class F>
Command build_command(std::uint16_t id, F body) {
  auto shared_body = std::make_shared<F>(std::move(body));
  auto [input_schema, input_defs] = schema::schema_value<I>();
  auto [output_schema, output_defs] = schema::schema_value<O>();
  Json definitions = merge_definitions(std::move(input_defs), output_defs);

  Command c;
  c.id = id;
  c.input_type = schema::schema_name<I>();
  c.output_type = schema::schema_name<O>();
  if (c.output_type == "Null") c.output_type = "()";

  auto decoder = frame_codec::build_frame_decoder(input_schema);
  c.frame_decoder = std::move(decoder.decode);
  const bool compact = frame_codec::js_compact_codec_supported_with_defs(input_schema, &definitions) &&
                       frame_codec::js_compact_codec_supported_with_defs(output_schema, &definitions);
  const bool complex = !compact && complex_codec::complex_schema_supported(input_schema, definitions) &&
                       complex_codec::complex_schema_supported(output_schema, definitions);
  c.json_fallback = !compact && !complex;
  if (c.json_fallback) c.frame_decoder = frame_codec::build_tier3_json_decoder();
  c.frame_response_encoder = frame_codec::build_frame_response_encoder(output_schema, c.json_fallback);

  c.json_handler = [shared_body](const Json& args) -> PlexaResult<Json> {
    auto input = velmora::serde::from_json_value<I>(args);
    if (!input) return std::unexpected(PlexaError::invalid_args(input.error()));
    velmora::Result<O> output = (*shared_body)(*input);
    if (!output) return std::unexpected(PlexaError::internal(std::move(output.error())));
    auto value = velmora::serde::to_json_value(*output);
    if (!value) return std::unexpected(PlexaError::internal(std::move(value.error())));
    return std::move(*value);
  };

  if (complex) {
    auto pair = std::make_shared<const std::pair<complex_codec::CompiledComplex, complex_codec::CompiledComplex>>(
        complex_codec::CompiledComplex::pair(input_schema, output_schema, definitions));
    const bool direct = pair->first.direct_supported() && pair->second.direct_supported();
    auto run = [shared_body, pair, direct](std::span<const std::uint8_t> request) -> PlexaResult<O> {
      if (request.size() < 2) return std::unexpected(PlexaError::invalid_args(std::string(kPayloadTooShort)));
      const auto args = request.subspan(2);
      I input{};
      if (direct) {
        auto decoded = pair->first.template decode_direct<I>(args, kHandlerLimits);
        if (!decoded) return std::unexpected(decoded.error());
        input = std::move(*decoded);
      } else {
        auto value = pair->first.decode(args, kHandlerLimits);
        if (!value) return std::unexpected(value.error());
        auto decoded = velmora::serde::from_json_value<I>(*value);
        if (!decoded)
          return std::unexpected(PlexaError::invalid_args("complex decode: " + decoded.error().message));
        input = std::move(*decoded);
      }
      velmora::Result<O> output = (*shared_body)(input);
      if (!output) return std::unexpected(PlexaError::internal(std::move(output.error())));
      return std::move(*output);
    };
    auto encode = [pair, direct](const O& output) -> PlexaResult<std::vector<std::uint8_t>> {
      PlexaResult<std::vector<std::uint8_t>> bytes;
      if (direct) {
        bytes = pair->second.template encode_direct_prefixed<O>(output, frame_codec::kResponseHeader, kHandlerLimits);
      } else {
        auto value = velmora::serde::to_json_value(output);
        if (!value) return std::unexpected(PlexaError::internal("complex encode: " + value.error()));
        bytes = pair->second.encode_prefixed(*value, frame_codec::kResponseHeader, kHandlerLimits);
      }
      if (!bytes) return bytes;
      if (bytes->size() > limits::MAX_PAYLOAD_BYTES)
        return std::unexpected(PlexaError::payload_too_large(bytes->size(), limits::MAX_PAYLOAD_BYTES));
      return bytes;
    };
    c.frame_handler = [run, encode](std::span<const std::uint8_t> request) -> PlexaResult<std::vector<std::uint8_t>> {
      auto output = run(request);
      if (!output) return std::unexpected(output.error());
      return encode(*output);
    };
    c.frame_into_handler = [run, encode, pair, direct](
                               std::span<const std::uint8_t> request,
                               std::span<std::uint8_t> buffer) -> PlexaResult<frame_codec::DirectResponse> {
      auto output = run(request);
      if (!output) return std::unexpected(output.error());
      if (buffer.size() >= 8) {
        std::copy(std::begin(frame_codec::kResponseHeader), std::end(frame_codec::kResponseHeader), buffer.begin());
        PlexaResult<std::size_t> written;
        if (direct) {
          written = pair->second.template encode_direct_into<O>(*output, buffer.subspan(8), kHandlerLimits);
        } else if (auto value = velmora::serde::to_json_value(*output)) {
          written = pair->second.encode_into(*value, buffer.subspan(8), kHandlerLimits);
        } else {
          written = std::unexpected(PlexaError::internal("complex encode: " + value.error()));
        }
        if (written && *written + 8 <= limits::MAX_PAYLOAD_BYTES)
          return frame_codec::DirectResponse(frame_codec::WrittenInBuffer{*written + 8});
      }
      auto owned = encode(*output);
      if (!owned) return std::unexpected(owned.error());
      return frame_codec::DirectResponse(std::move(*owned));
    };
  }

  if (auto shape = raw_shape(input_schema, output_schema)) c.raw_input_kinds = std::move(shape->inputs);
  c.input_schema = std::make_shared<const Json>(std::move(input_schema));
  c.output_schema = std::make_shared<const Json>(std::move(output_schema));
  c.definitions = std::make_shared<const Json>(std::move(definitions));
  return c;
}

}  // namespace command
}  // namespace plexa_bridge
