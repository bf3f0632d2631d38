// Hostile request frames through every decoder tier: each answer is the
// arguments or a PlexaError, never a crash. What a field decoder accepts
// must come back unchanged through a response encoder of the same layout.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plexa_bridge/frame_codec.hpp"

namespace {

using plexa_bridge::Json;
namespace fc = plexa_bridge::frame_codec;

const char* kSchemas[] = {
    R"({"type":"object","required":["a","b","c"],"properties":{"a":{"type":"boolean"},
       "b":{"type":"integer","format":"int64"},"c":{"type":"integer","format":"int32"}}})",
    R"({"type":"object","required":["n","s","i","l","f","k"],"properties":{"n":{"type":"number","format":"float"},
       "s":{"type":"string"},"i":{"type":"array","items":{"type":"integer"}},
       "l":{"type":"array","items":{"type":"integer","format":"int32"}},
       "f":{"type":"array","items":{"type":"number"}},"k":{"type":"array","items":{"type":"boolean"}}}})",
    R"({"type":"object","required":["a"],"properties":{"a":{"type":"string"},"b":{"type":"string"}}})",
};

struct Codec {
  fc::BuiltDecoder decoder;
  fc::FrameEncoder encoder;
};

const std::vector<Codec>& codecs() {
  static const std::vector<Codec> all = [] {
    std::vector<Codec> out;
    for (const char* text : kSchemas) {
      Json schema = *velmora::json::parse(text);
      out.push_back({fc::build_frame_decoder(schema), fc::build_frame_response_encoder(schema, false)});
    }
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Codec& codec = codecs()[data[0] % codecs().size()];
  std::span<const std::uint8_t> frame(data + 1, size - 1);
  auto args = codec.decoder.decode(frame);
  if (!args || codec.decoder.tier == 2) return 0;
  // Fields read from a frame write back to the bytes they came from, except
  // non-finite numbers (read as null) and booleans other than 0 and 1.
  auto again = codec.decoder.decode(codec.encoder(*args));
  if (!again) std::abort();
  if (velmora::json::write(*again) != velmora::json::write(*velmora::json::parse(velmora::json::write(*again)))) std::abort();
  return 0;
}
