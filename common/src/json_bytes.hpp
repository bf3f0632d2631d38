#pragma once
// Sixteen bytes of a JSON string looked at together, for the reader's and
// the writer's fast paths over text that needs no escape.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora::json::bytes {

using Bytes16 = unsigned char __attribute__((vector_size(16)));

inline Bytes16 load16(const void* p) {
  Bytes16 x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Each byte that is a control character, a quote or a backslash set to 0xFF,
// every other byte 0: what a string can never hold as it is.
inline Bytes16 specials(Bytes16 x) { return (x < 0x20) | (x == '"') | (x == '\\'); }

// Where the first marked byte of a mask is (16 when none is).
inline size_t first_marked(Bytes16 m) {
  uint64_t halves[2];
  std::memcpy(halves, &m, sizeof halves);
  if constexpr (std::endian::native == std::endian::little) {
    if (halves[0]) return static_cast<size_t>(std::countr_zero(halves[0])) / 8;
    if (halves[1]) return 8 + static_cast<size_t>(std::countr_zero(halves[1])) / 8;
    return 16;
  } else {
    for (size_t i = 0; i < 16; ++i)
      if (m[i]) return i;
    return 16;
  }
}

inline bool any_marked(Bytes16 m) {
  uint64_t halves[2];
  std::memcpy(halves, &m, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace velmora::json::bytes
