#include "workshop/lz4_block.hpp"

#include <lz4.h>

#include <algorithm>
#include <climits>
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

// The extension bytes of a literal or match length whose four token bits
// are 15: each adds up to 255, the last is below 255. Counted in 64 bits and
// held against the output ceiling at every byte, so a long run of them fails
// as soon as it would pass it.
velmora::Result<uint64_t> extended_length(std::span<const uint8_t> input, size_t& i, uint64_t length, uint64_t produced,
                                          const char* cut_text) {
  for (;;) {
    if (i >= input.size()) return fail(cut_text);
    const uint8_t more = input[i++];
    length += more;
    if (produced + length > kLz4OutputMax) return fail(lz4_text::kOutputTooLarge);
    if (more != 255) return length;
  }
}

// Walks the block's sequences with every check, handing each literal run
// (where it starts in the input, where in the output, its length) and each
// match (where in the output, its offset and length) to the callers'
// copies; the number of bytes the block decodes to, or its first fault.
template <class Literals, class Match>
velmora::Result<uint64_t> walk_block(std::span<const uint8_t> input, Literals&& literals_to, Match&& match_to) {
  uint64_t produced = 0;
  const uint8_t* in = input.data();
  const size_t n = input.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t token = in[i++];

    uint64_t literals = token >> 4;
    if (literals == 15) {
      auto extended = extended_length(input, i, literals, produced, lz4_text::kLiteralLength);
      if (!extended) return fail(extended.error());
      literals = *extended;
    }
    if (produced + literals > kLz4OutputMax) return fail(lz4_text::kOutputTooLarge);
    if (literals > n - i) return fail(lz4_text::kLiteralBytes);
    if (literals > 0) literals_to(i, produced, size_t(literals));
    i += size_t(literals);
    produced += literals;
    if (i == n) break;  // the last sequence has no match

    if (n - i < 2) return fail(lz4_text::kOffsetShort);
    const uint32_t offset = uint32_t(in[i]) | uint32_t(in[i + 1]) << 8;
    i += 2;
    if (offset == 0 || offset > produced) return fail(fmt::format(lz4_text::kBadOffsetFormat, offset));

    uint64_t match = (token & 15u) + 4;
    if (match == 19) {
      auto extended = extended_length(input, i, match, produced, lz4_text::kMatchLength);
      if (!extended) return fail(extended.error());
      match = *extended;
    }
    if (produced + match > kLz4OutputMax) return fail(lz4_text::kOutputTooLarge);
    match_to(produced, offset, size_t(match));
    produced += match;
  }
  return produced;
}

}  // namespace

velmora::Result<std::vector<uint8_t>> decompress_lz4_block(std::span<const uint8_t> input, uint64_t) {
  // A first walk copies nothing: it finds the block's faults, and otherwise
  // the exact size it decodes to, so the output is made once at its size
  // (never past the ceiling) whatever size the caller expected.
  auto size = walk_block(input, [](size_t, uint64_t, size_t) {}, [](uint64_t, size_t, size_t) {});
  if (!size) return fail(size.error());
  std::vector<uint8_t> out(static_cast<size_t>(*size));
  if (out.empty()) return out;
  // A sound block goes to liblz4's decoder. It refuses some that are sound
  // here (one that ends in a match, or whose last match comes closer to the
  // end than its format allows); those are copied along the same walk.
  if (input.size() <= size_t(INT_MAX) && out.size() <= size_t(INT_MAX) &&
      LZ4_decompress_safe(reinterpret_cast<const char*>(input.data()), reinterpret_cast<char*>(out.data()),
                          int(input.size()), int(out.size())) == int(out.size()))
    return out;
  const uint8_t* in = input.data();
  uint8_t* dst = out.data();
  auto copied = walk_block(
      input, [&](size_t from, uint64_t at, size_t length) { std::memcpy(dst + at, in + from, length); },
      [&](uint64_t at, size_t offset, size_t length) { copy_match(dst + at, offset, length); });
  if (!copied) return fail(copied.error());
  return out;
}

}  // namespace velmora_ui
