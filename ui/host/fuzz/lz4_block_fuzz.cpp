// Outside LZ4 blocks through the own decoder. Whatever liblz4 accepts must
// decode to the same bytes here, except a match offset of 0, which liblz4
// lets through (copying from where it writes) and the own decoder refuses.
// The own decoder also takes blocks that end after a match, which liblz4
// refuses.
#include <lz4.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "workshop/lz4_block.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ours = velmora_ui::decompress_lz4_block(std::span<const uint8_t>(data, size), size * 4);
  if (ours && ours->size() > velmora_ui::kLz4OutputMax) abort();

  static std::vector<char> reference(size_t(1) << 22);
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(data), reference.data(), int(size), int(reference.size()));
  if (n >= 0) {
    if (!ours) {
      if (ours.error() != fmt::format(velmora_ui::lz4_text::kBadOffsetFormat, 0)) abort();
      return 0;
    }
    if (ours->size() != size_t(n)) abort();
    if (n > 0 && std::memcmp(ours->data(), reference.data(), size_t(n)) != 0) abort();
  }
  return 0;
}
