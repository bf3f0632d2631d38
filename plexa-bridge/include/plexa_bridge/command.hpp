#pragma once
// One registered command: its schemas, metadata and the handlers built
// around the host's command body.
//
//   auto cmd = plexa_bridge::command::build_command<ScanLibraryInput, std::vector<WallPackage>>(
//       1, [](const ScanLibraryInput&) -> velmora::Result<std::vector<WallPackage>> { ... });
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plexa_bridge/compact_codec.hpp"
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
  // Built on the compact and the complex path; empty on the JSON fallback.
  FrameHandler frame_handler;
  FrameIntoHandler frame_into_handler;
  // Built when the input is one to three scalars and the output at most one.
  RawHandler raw_handler;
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

// The word a raw handler answers from the compact bytes of its one output field.
std::uint64_t decode_raw_output(std::span<const std::uint8_t> bytes, frame_codec::RawFieldKind kind);
// Writes the words in the compact form of their kinds; returns the bytes used
// (at most 30 for three fields).
std::size_t write_raw_inputs(std::span<const frame_codec::RawFieldKind> kinds, std::span<const std::uint64_t> words,
                             std::span<std::uint8_t, 32> scratch);
PlexaError raw_slot_mismatch(std::size_t expected, std::size_t got);
// "compact decode: …" and "compact encode: …".
PlexaError compact_decode_error(std::string_view message);
PlexaError compact_encode_error(std::string_view message);

namespace detail {

// The compact path: arguments and result in the compact binary encoding.
template <class I, class O, class F>
void attach_compact_handlers(Command& c, std::shared_ptr<F> body) {
  auto run = [body](std::span<const std::uint8_t> request) -> PlexaResult<O> {
    if (request.size() < 2) return std::unexpected(PlexaError::invalid_args(std::string(kPayloadTooShort)));
    auto input = compact::read<I>(request.subspan(2));
    if (!input) return std::unexpected(compact_decode_error(input.error()));
    velmora::Result<O> output = (*body)(*input);
    if (!output) return std::unexpected(PlexaError::internal(std::move(output.error())));
    return std::move(*output);
  };
  // Sized first so the response is allocated once.
  auto owned = [](const O& output) -> PlexaResult<std::vector<std::uint8_t>> {
    auto size = compact::size_of(output);
    if (!size) return std::unexpected(compact_encode_error(size.error().message));
    auto total = checked_frame_response_len(*size);
    if (!total) return std::unexpected(total.error());
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(*total));
    out.resize(8);
    std::memcpy(out.data(), frame_codec::kResponseHeader, 8);
    auto writer = compact::Writer::growing(out);
    if (auto st = compact::write(writer, output); !st) return std::unexpected(compact_encode_error(st.error().message));
    return out;
  };
  c.frame_handler = [run, owned](std::span<const std::uint8_t> request) -> PlexaResult<std::vector<std::uint8_t>> {
    auto output = run(request);
    if (!output) return std::unexpected(output.error());
    return owned(*output);
  };
  c.frame_into_handler = [run, owned](std::span<const std::uint8_t> request,
                                      std::span<std::uint8_t> buffer) -> PlexaResult<frame_codec::DirectResponse> {
    auto output = run(request);
    if (!output) return std::unexpected(output.error());
    const std::size_t usable = std::min<std::uint64_t>(buffer.size(), limits::MAX_PAYLOAD_BYTES);
    if (usable >= 8) {
      std::copy(std::begin(frame_codec::kResponseHeader), std::end(frame_codec::kResponseHeader), buffer.begin());
      auto writer = compact::Writer::fixed(buffer.subspan(8, usable - 8));
      auto st = compact::write(writer, *output);
      if (st) return frame_codec::DirectResponse(frame_codec::WrittenInBuffer{writer.written() + 8});
      if (!st.error().buffer_full) return std::unexpected(compact_encode_error(st.error().message));
    }
    auto response = owned(*output);
    if (!response) return std::unexpected(response.error());
    return frame_codec::DirectResponse(std::move(*response));
  };
}

// The raw path: up to three scalar words in, one word out, through fixed
// scratch buffers and the compact encoding.
template <class I, class O, class F>
RawHandler make_raw_handler(RawShape shape, std::shared_ptr<F> body) {
  return [shape = std::move(shape), body](std::span<const std::uint64_t> words) -> PlexaResult<std::uint64_t> {
    if (words.size() != shape.inputs.size())
      return std::unexpected(raw_slot_mismatch(shape.inputs.size(), words.size()));
    std::array<std::uint8_t, 32> scratch{};
    const std::size_t used = write_raw_inputs(shape.inputs, words, scratch);
    auto input = compact::read<I>(std::span<const std::uint8_t>(scratch.data(), used));
    if (!input) return std::unexpected(compact_decode_error(input.error()));
    velmora::Result<O> output = (*body)(*input);
    if (!output) return std::unexpected(PlexaError::internal(std::move(output.error())));
    if (!shape.output) return 0;
    std::array<std::uint8_t, 16> out{};
    auto writer = compact::Writer::fixed(out);
    if (auto st = compact::write(writer, *output); !st)
      return std::unexpected(PlexaError::internal("raw invoke encode: " + st.error().message));
    if (writer.written() == 0) return std::unexpected(PlexaError::internal("raw invoke: empty output wire"));
    return decode_raw_output(std::span<const std::uint8_t>(out.data(), writer.written()), *shape.output);
  };
}

}  // namespace detail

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

  constexpr bool encodable = compact::Encodable<I> && compact::Encodable<O>;
  if constexpr (encodable) {
    if (compact) detail::attach_compact_handlers<I, O>(c, shared_body);
    if (auto shape = raw_shape(input_schema, output_schema)) {
      c.raw_input_kinds = shape->inputs;
      c.raw_handler = detail::make_raw_handler<I, O>(std::move(*shape), shared_body);
    }
  }
  c.input_schema = std::make_shared<const Json>(std::move(input_schema));
  c.output_schema = std::make_shared<const Json>(std::move(output_schema));
  c.definitions = std::make_shared<const Json>(std::move(definitions));
  return c;
}

}  // namespace command
}  // namespace plexa_bridge
