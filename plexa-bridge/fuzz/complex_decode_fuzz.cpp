// Hostile bytes through the complex codec's decoders: every outcome is a
// value or a PlexaError. What decodes must encode and decode back to an
// equal value, and the typed path must agree with the JSON path.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../tests/test_records.hpp"
#include "plexa_bridge/complex_codec/compiled.hpp"
#include "plexa_bridge/complex_codec/schema.hpp"
#include "plexa_bridge/schema.hpp"

namespace {

using plexa_bridge::Json;
using plexa_bridge::complex_codec::CompiledComplex;
using plexa_bridge::complex_codec::ComplexLimits;

using plexa_bridge::testing::WallPackage;

// WallPackage's definition is added from its description.
const char* kDefinitions = R"({
 "Tree":{"type":"object","required":["v","kids"],"properties":{"v":{"type":"integer","format":"uint32"},
   "kids":{"type":"array","items":{"$ref":"#/definitions/Tree"}},"note":{"type":["string","null"]}}}})";

// Index 3 has variants: its values need not encode back to the same variant.
const char* kSchemas[] = {
    R"({"type":"array","items":{"$ref":"#/definitions/WallPackage"}})",
    R"({"type":"object","additionalProperties":{"type":"array","items":[{"type":"integer"},{"type":"number","format":"float"},{"type":["string","null"]},{"type":"number"}]}})",
    R"({"$ref":"#/definitions/Tree"})",
    R"({"type":"array","items":{"oneOf":[
       {"type":"object","required":["kind","r"],"properties":{"kind":{"const":"circle"},"r":{"type":"number"}}},
       {"type":"object","properties":{"Move":{"type":"integer"}},"required":["Move"]},
       {"const":"stop"},{"enum":["wait"]},{"type":"string","title":"text"},
       {"enum":[1,"two",null],"title":"multi"},{"const":7,"type":"integer","title":"seven"}]}})",
};
constexpr std::size_t kSchemaCount = sizeof(kSchemas) / sizeof(kSchemas[0]);

const std::vector<CompiledComplex>& codecs() {
  static const std::vector<CompiledComplex> all = [] {
    Json definitions = *velmora::json::parse(kDefinitions);
    auto packages = plexa_bridge::schema::schema_value<std::vector<WallPackage>>();
    for (auto& member : packages.second.as_object()) definitions.as_object().push_back(member.key, member.value);
    std::vector<CompiledComplex> out;
    for (const char* schema : kSchemas) {
      out.push_back(CompiledComplex::make(*velmora::json::parse(schema), definitions));
      if (!out.back().ir()) std::abort();
    }
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t which = data[0] % kSchemaCount;
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  ComplexLimits limits = ComplexLimits::command();
  limits.max_collection_len = 1000;  // keep each run small
  const CompiledComplex& codec = codecs()[which];

  auto decoded = codec.decode(payload, limits);
  if (!decoded) {
    if (decoded.error().code != "command.invalid_args") std::abort();
  } else {
    auto again = codec.encode_prefixed(*decoded, {}, limits);
    if (which != 3) {
      if (!again) std::abort();
      auto back = codec.decode(*again, limits);
      if (!back || !plexa_bridge::complex_codec::json_equal(*back, *decoded)) std::abort();
    }
  }

  if (which == 0) {
    auto direct = codec.decode_direct<std::vector<WallPackage>>(payload, limits);
    if (direct.has_value() != decoded.has_value()) std::abort();
    if (direct) {
      auto compat = codec.decode_compat<std::vector<WallPackage>>(payload, limits);
      if (!compat || *compat != *direct) std::abort();
      // An absent optional member and a null one read into the same record, so
      // the reference is the record's own JSON form.
      auto bytes = codec.encode_direct_prefixed(*direct, {}, limits);
      auto reference = codec.encode_compat_prefixed(*direct, {}, limits);
      if (!bytes || !reference || *bytes != *reference) std::abort();
    }
  }
  return 0;
}
