#include "workshop/lz4_block.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace velmora_ui {

namespace {

using velmora::fail;

// Room kept past the decoded bytes so that literals and matches can be
// copied in whole 16-byte pieces, overshooting their end.
constexpr size_t kCopyMargin = 32;

// Copies a match of `length` bytes from `offset` bytes back, touching no
// byte past `dst + length`. When the match overlaps what it produces, the
// bytes repeat with period `offset`, as a byte-by-byte copy would make them;
// copying from the fixed source start in chunks that never reach the
// destination doubles the chunk each round.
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

// The same with at least 16 writable bytes past `dst + length`, which it
// may overwrite. Each 8- or 16-byte piece reads only bytes already written:
// a source at least that far back is copied as it is; a nearer one (offset
// below 8) is first spread byte by byte over 8 bytes, and the rest then
// copied from the nearest multiple of the offset at least 8 bytes back.
inline void copy_match_wide(uint8_t* dst, size_t offset, size_t length) {
  uint8_t* const end = dst + length;
  const uint8_t* src = dst - offset;
  if (offset >= 16) {
    do {
      std::memcpy(dst, src, 16);
      dst += 16;
      src += 16;
    } while (dst < end);
    return;
  }
  if (offset < 8) {
    static constexpr uint8_t kPeriodAtLeast8[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    for (int k = 0; k < 8; ++k) dst[k] = src[k];
    dst += 8;
    src = dst - kPeriodAtLeast8[offset];
  }
  while (dst < end) {
    std::memcpy(dst, src, 8);
    dst += 8;
    src += 8;
  }
}

// The extension bytes of a literal or match length whose four token bits
// are 15: each adds up to 255, the last is below 255. Counted in 64 bits and
// held against the output ceiling at every byte, so a long run of them fails
// as soon as it would pass it.
inline velmora::Result<uint64_t> extended_length(const uint8_t*& ip, const uint8_t* end, uint64_t length,
                                                 uint64_t produced, const char* cut_text) {
  for (;;) {
    if (ip >= end) return fail(cut_text);
    const uint8_t more = *ip++;
    length += more;
    if (produced + length > kLz4OutputMax) return fail(lz4_text::kOutputTooLarge);
    if (more != 255) return length;
  }
}

// Decodes the block from the sequence at `*in_at` on, writing from
// `*out_at` on into `out`, whose first `room` bytes (at most the ceiling)
// may hold the result and whose `size` bytes may all be written: the size
// of the whole result, or the block's first fault. A sequence that needs
// more than `room` is not begun: `*no_room` is set, and `*in_at` and
// `*out_at` say where to go on once there is more.
velmora::Result<size_t> decode_into(std::span<const uint8_t> input, uint8_t* const out, size_t room, size_t size,
                                    size_t* in_at, size_t* out_at, bool* no_room) {
  const uint8_t* ip = input.data() + *in_at;
  const uint8_t* const iend = input.data() + input.size();
  uint8_t* op = out + *out_at;
  uint8_t* const olimit = out + room;
  uint8_t* const oend = out + size;
  const uint8_t* sequence = ip;
  // What a literal run or match longer than the room left means.
  auto past_room = [&](uint64_t length) -> velmora::Result<size_t> {
    if (uint64_t(op - out) + length > kLz4OutputMax) return fail(lz4_text::kOutputTooLarge);
    *no_room = true;
    *in_at = size_t(sequence - input.data());
    *out_at = size_t(op - out);
    return size_t(0);
  };
  while (ip < iend) {
    sequence = ip;
    const uint8_t token = *ip++;

    // The common sequence, short literals and a short match far from both
    // ends: neither can pass the room or the input, so only the offset
    // needs its check.
    if (token < 0xF0 && (token & 15u) != 15 && iend - ip >= 32 && olimit - op >= 32) {
      const size_t literals = token >> 4;
      std::memcpy(op, ip, 16);
      ip += literals;
      op += literals;
      const size_t offset = size_t(ip[0]) | size_t(ip[1]) << 8;
      ip += 2;
      if (offset == 0 || offset > size_t(op - out)) return fail(fmt::format(lz4_text::kBadOffsetFormat, offset));
      const size_t match = (token & 15u) + 4;
      if (offset >= 16) {
        std::memcpy(op, op - offset, 16);
        std::memcpy(op + 16, op - offset + 16, 2);
      } else {
        copy_match_wide(op, offset, match);
      }
      op += match;
      continue;
    }

    size_t literals = token >> 4;
    if (literals == 15) {
      auto extended = extended_length(ip, iend, literals, uint64_t(op - out), lz4_text::kLiteralLength);
      if (!extended) return fail(extended.error());
      literals = size_t(*extended);
    }
    if (literals > size_t(olimit - op)) return past_room(literals);
    if (literals > size_t(iend - ip)) return fail(lz4_text::kLiteralBytes);
    if (literals + 16 <= size_t(iend - ip) && literals + 16 <= size_t(oend - op)) {
      const uint8_t* from = ip;
      uint8_t* to = op;
      uint8_t* const to_end = op + literals;
      do {
        std::memcpy(to, from, 16);
        to += 16;
        from += 16;
      } while (to < to_end);
    } else {
      std::memcpy(op, ip, literals);
    }
    ip += literals;
    op += literals;
    if (ip == iend) break;  // the last sequence has no match

    if (iend - ip < 2) return fail(lz4_text::kOffsetShort);
    const size_t offset = size_t(ip[0]) | size_t(ip[1]) << 8;
    ip += 2;
    if (offset == 0 || offset > size_t(op - out)) return fail(fmt::format(lz4_text::kBadOffsetFormat, offset));

    size_t match = (token & 15u) + 4;
    if (match == 19) {
      auto extended = extended_length(ip, iend, match, uint64_t(op - out), lz4_text::kMatchLength);
      if (!extended) return fail(extended.error());
      match = size_t(*extended);
    }
    if (match > size_t(olimit - op)) {
      op -= literals;  // the sequence is taken again from its token
      return past_room(literals + match);
    }
    if (match + 16 <= size_t(oend - op))
      copy_match_wide(op, offset, match);
    else
      copy_match(op, offset, match);
    op += match;
  }
  return size_t(op - out);
}

}  // namespace

velmora::Result<size_t> decompress_lz4_block_into(std::span<const uint8_t> input, uint64_t expected_size,
                                                  std::vector<uint8_t>& buffer) {
  if (input.empty()) return size_t(0);
  // Room for what the caller expects, but never past the ceiling nor past
  // what a block of this size could hold (a match-length byte stands for at
  // most 255 output bytes), so a false size makes no large buffer. A block
  // that holds more is decoded on after the buffer doubles.
  const uint64_t bound = std::min<uint64_t>({expected_size, kLz4OutputMax, uint64_t(input.size()) * 255 + 64});
  if (buffer.size() < bound + kCopyMargin) buffer.resize(size_t(bound + kCopyMargin));
  size_t in_at = 0, out_at = 0;
  for (;;) {
    bool no_room = false;
    const size_t room = std::min<size_t>(buffer.size() - kCopyMargin, size_t(kLz4OutputMax));
    auto decoded = decode_into(input, buffer.data(), room, buffer.size(), &in_at, &out_at, &no_room);
    if (!decoded || !no_room) return decoded;
    buffer.resize(std::min<size_t>(std::max<size_t>(buffer.size() * 2, 4096), size_t(kLz4OutputMax) + kCopyMargin));
  }
}

velmora::Result<std::vector<uint8_t>> decompress_lz4_block(std::span<const uint8_t> input, uint64_t expected_size) {
  std::vector<uint8_t> out;
  auto size = decompress_lz4_block_into(input, expected_size, out);
  if (!size) return fail(size.error());
  out.resize(*size);
  return out;
}

}  // namespace velmora_ui
