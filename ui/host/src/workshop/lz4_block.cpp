#include "workshop/lz4_block.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace velmora_ui {

namespace {

using velmora::fail;

// Copies a match of `length` bytes from `offset` bytes back. When the match
// overlaps what it produces, the bytes repeat with period `offset`, as a
// byte-by-byte copy would make them; copying from the fixed source start in
// chunks that never reach the destination doubles the chunk each round.
void copy_match(uint8_t* dst, size_t offset, size_t length) {
  const uint8_t* src = dst - offset;
  if (offset >= length) {
    std::memcpy(dst, src, length);
    return;
  }
  size_t done = 0;
  while (done < length) {
    size_t chunk = std::min(length - done, offset + done);
    std::memcpy(dst + done, src, chunk);
    done += chunk;
  }
}

// A literal or match length: the token's four bits plus, when they are 15,
// extension bytes that each add up to 255, then `extra` (the minimum match).
// Counted in 64 bits and held against the output ceiling at every byte, so
// a long run of extension bytes fails as soon as it would pass it.
velmora::Result<uint64_t> sequence_length(std::span<const uint8_t> input, size_t& i, uint32_t nibble, uint32_t extra,
                                          uint64_t produced, const char* cut_text) {
  uint64_t length = nibble + extra;
  if (nibble == 15) {
    for (;;) {
      if (i >= input.size()) return fail(cut_text);
      const uint8_t more = input[i++];
      length += more;
      if (produced + length > kLz4OutputMax) return fail(lz4_text::kOutputTooLarge);
      if (more != 255) break;
    }
  }
  if (produced + length > kLz4OutputMax) return fail(lz4_text::kOutputTooLarge);
  return length;
}

}  // namespace

velmora::Result<std::vector<uint8_t>> decompress_lz4_block(std::span<const uint8_t> input, uint64_t expected_size) {
  std::vector<uint8_t> out;
  out.reserve(size_t(std::min(expected_size, kLz4InitialReserve)));
  uint64_t produced = 0;  // out.size() runs ahead of it; trimmed at the end
  // Room for `count` more bytes; the caller has kept produced + count within
  // the ceiling. The buffer doubles, except that once the output has grown
  // past the first reservation the expected size is believed: an honest
  // block then reaches its size in one step instead of several copies.
  auto make_room = [&](uint64_t count) {
    const uint64_t need = produced + count;
    if (need <= out.size()) return;
    uint64_t grown = std::max<uint64_t>({need, uint64_t(out.size()) * 2, 65536});
    if (need > kLz4InitialReserve && expected_size >= need) grown = expected_size;
    out.resize(size_t(std::min(grown, kLz4OutputMax)));
  };

  const uint8_t* in = input.data();
  const size_t n = input.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t token = in[i++];

    auto literals = sequence_length(input, i, token >> 4, 0, produced, lz4_text::kLiteralLength);
    if (!literals) return fail(literals.error());
    if (*literals > n - i) return fail(lz4_text::kLiteralBytes);
    if (*literals > 0) {
      make_room(*literals);
      std::memcpy(out.data() + produced, in + i, size_t(*literals));
    }
    i += size_t(*literals);
    produced += *literals;
    if (i == n) break;  // the last sequence has no match

    if (n - i < 2) return fail(lz4_text::kOffsetShort);
    const uint32_t offset = uint32_t(in[i]) | uint32_t(in[i + 1]) << 8;
    i += 2;
    if (offset == 0 || offset > produced) return fail(fmt::format(lz4_text::kBadOffsetFormat, offset));

    auto match = sequence_length(input, i, token & 15u, 4, produced, lz4_text::kMatchLength);
    if (!match) return fail(match.error());
    make_room(*match);
    copy_match(out.data() + produced, offset, size_t(*match));
    produced += *match;
  }
  out.resize(size_t(produced));
  return out;
}

}  // namespace velmora_ui
