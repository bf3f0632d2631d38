#pragma once
// Walkers that write and read the complex codec's bytes from JSON values,
// following the compiled node tree only.
#include <cstdint>
#include <optional>
#include <string_view>

#include "plexa_bridge/complex_codec/ir.hpp"
#include "plexa_bridge/complex_codec/limits.hpp"
#include "plexa_bridge/complex_codec/wire.hpp"
#include "plexa_bridge/json.hpp"

namespace plexa_bridge::complex_codec {

PlexaStatus encode_node_ir(Writer& writer, const IrNode& node, const Json& value, const ComplexLimits& limits,
                           std::uint64_t depth);
PlexaStatus encode_struct_ir(Writer& writer, const IrNode& node, const Json& value,
                             std::optional<std::string_view> skipped, const ComplexLimits& limits, std::uint64_t depth);
PlexaStatus encode_variant_ir(Writer& writer, const IrVariant& variant, const Json& value, const ComplexLimits& limits,
                              std::uint64_t depth);

PlexaResult<__int128> value_as_i128(const Json& value);
PlexaResult<unsigned __int128> value_as_u128(const Json& value);

PlexaResult<Json> decode_node_ir(Reader& reader, const IrNode& node, const ComplexLimits& limits, std::uint64_t depth);
PlexaResult<Json> decode_struct_ir(Reader& reader, const IrNode& node, std::optional<std::string_view> skipped,
                                   const ComplexLimits& limits, std::uint64_t depth);
PlexaResult<Json> decode_variant_ir(Reader& reader, const IrVariant& variant, const ComplexLimits& limits,
                                    std::uint64_t depth);

}  // namespace plexa_bridge::complex_codec
