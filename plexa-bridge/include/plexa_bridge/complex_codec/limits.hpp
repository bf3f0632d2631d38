#pragma once
#include <cstdint>

#include "plexa_bridge/limits.hpp"

namespace plexa_bridge::complex_codec {

// Bounds that every encode and decode runs under.
struct ComplexLimits {
  std::uint64_t max_depth = 32;
  std::uint64_t max_payload_bytes = limits::MAX_PAYLOAD_BYTES;
  // Element count of arrays and maps; when decoding, also any string's byte length.
  std::uint64_t max_collection_len = 100'000;

  // What the command layer passes.
  static constexpr ComplexLimits command() { return ComplexLimits{}; }
};

}  // namespace plexa_bridge::complex_codec
