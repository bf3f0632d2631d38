#include "velmora/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each letter's value, -1 for every other byte.
constexpr std::array<int8_t, 256> makeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = makeTable();

// Each 12-bit value's two letters, so three bytes become four letters in two
// look-ups.
constexpr std::array<std::array<char, 2>, 4096> makePairs() {
  std::array<std::array<char, 2>, 4096> t{};
  for (int i = 0; i < 4096; ++i) t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return t;
}
constexpr auto kPairs = makePairs();

// The word whose bytes in memory are the 24-bit value's three bytes, high
// one first, then a zero byte.
constexpr uint32_t memoryWord(uint32_t value) {
  const uint32_t word = value << 8;
  return std::endian::native == std::endian::little ? std::byteswap(word) : word;
}
// Set in a word's fourth byte only: no letter.
constexpr uint32_t kBadLetter = ~memoryWord(0xFFFFFF);

// For each place of a group, each byte's share of the group's three bytes as
// a memoryWord, kBadLetter for a byte outside the alphabet: the four shares
// or-ed together are the group's bytes, the fourth byte set on a bad letter.
constexpr std::array<std::array<uint32_t, 256>, 4> makeLetterWords() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (int place = 0; place < 4; ++place)
    for (int c = 0; c < 256; ++c)
      t[place][c] = kTable[c] < 0 ? kBadLetter : memoryWord(uint32_t(kTable[c]) << (18 - 6 * place));
  return t;
}
constexpr auto kLetterWords = makeLetterWords();

}  // namespace

void base64_append(std::string& out, std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  const size_t whole = n / 3 * 3;
  const size_t start = out.size();
  const size_t size = start + (n + 2) / 3 * 4;
  // The length is the one asked for, not the callback's second argument:
  // libstdc++ 12 passes the grown capacity there when the string grows.
  out.resize_and_overwrite(size, [&](char* d, size_t) {
    d += start;
    const uint8_t* s = bytes.data();
    for (size_t i = 0; i < whole; i += 3, d += 4) {
      const uint32_t v = (uint32_t{s[i]} << 16) | (uint32_t{s[i + 1]} << 8) | uint32_t{s[i + 2]};
      const auto& hi = kPairs[v >> 12];
      const auto& lo = kPairs[v & 0xFFF];
      d[0] = hi[0];
      d[1] = hi[1];
      d[2] = lo[0];
      d[3] = lo[1];
    }
    if (const size_t rest = n - whole) {
      const uint32_t v = (uint32_t{s[whole]} << 16) | (rest == 2 ? uint32_t{s[whole + 1]} << 8 : 0);
      d[0] = kAlphabet[(v >> 18) & 63];
      d[1] = kAlphabet[(v >> 12) & 63];
      d[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      d[3] = '=';
    }
    return size;
  });
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

#if defined(__x86_64__)
// Decodes `blocks` runs of 32 letters into 24 bytes each, written to `out`
// with 4 bytes of room after the last; false on a byte outside the alphabet
// (found once all are done).
// A letter's value is found from its high and low halves: the two tables
// of halves share a bit only for bytes outside the alphabet, and the high
// half (with "/" told apart from the other letters of its half) gives what
// to add to the byte.
__attribute__((target("avx2"))) bool decode_blocks_avx2(const uint8_t* in, size_t blocks, uint8_t* out) {
  const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                          0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2f);
  const __m256i pack_shuffle = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                                10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  // The halves' shared bits are gathered over all blocks and tested once.
  __m256i bad = _mm256_setzero_si256();
  for (size_t b = 0; b < blocks; ++b, in += 32, out += 24) {
    const __m256i letters = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i hi_halves = _mm256_and_si256(_mm256_srli_epi32(letters, 4), mask_2f);
    const __m256i lo_halves = _mm256_and_si256(letters, mask_2f);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_halves);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_halves);
    bad = _mm256_or_si256(bad, _mm256_and_si256(lo, hi));
    const __m256i slash = _mm256_cmpeq_epi8(letters, mask_2f);
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(slash, hi_halves));
    const __m256i values = _mm256_add_epi8(letters, roll);
    // Four 6-bit values to one 24-bit word, then the words' three bytes
    // high one first, packed into the low 12 bytes of each half, stored
    // half by half (no lane crossing: slow on processors that split 256-bit
    // work in two).
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(words, pack_shuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(bytes, 1));
  }
  return _mm256_testz_si256(bad, bad);
}

bool have_avx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Decodes `groups` groups of four letters from `in` to three bytes each at
// `out`, both moved past them; false on a byte outside the alphabet. Writes
// up to 4 bytes past the last group's three, never past the letters still to
// be read, so `out` may be `in` itself (a 32-letter run's bytes and their
// spill end within the run's own letters, as a group's four-byte word ends
// within the group's).
bool decode_groups(const uint8_t*& in, size_t groups, uint8_t*& out) {
#if defined(__x86_64__)
  // Whole runs of eight groups by vector where the processor has it.
  if (have_avx2()) {
    const size_t runs = groups / 8;
    if (!decode_blocks_avx2(in, runs, out)) return false;
    in += runs * 32;
    out += runs * 24;
    groups -= runs * 8;
  }
#endif
  // Each group's three bytes are stored as a word of four, the fourth
  // overwritten by the next group; the fourth bytes are or-ed together on the
  // way, and a byte outside the alphabet shows there at the end.
  uint32_t bad = 0;
  for (size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const uint32_t word =
        kLetterWords[0][in[0]] | kLetterWords[1][in[1]] | kLetterWords[2][in[2]] | kLetterWords[3][in[3]];
    bad |= word;
    std::memcpy(out, &word, 4);
  }
  return !(bad & kBadLetter);
}

// How many "=" end the text (a length that is a multiple of four, not zero).
int padding(const uint8_t* in, size_t size) {
  return in[size - 1] == '=' ? (in[size - 2] == '=' ? 2 : 1) : 0;
}

// The last group: "=" only as its last one or two letters, and the bits the
// padding leaves over are zero. Its 3 - pad bytes go to `out`.
bool decode_last_group(const uint8_t* in, int pad, uint8_t* out) {
  uint32_t group = 0;
  for (int j = 0; j < 4; ++j) {
    int v = 0;
    if (j < 4 - pad) {
      v = kTable[in[j]];
      if (v < 0) return false;
    }
    group = (group << 6) | static_cast<uint32_t>(v);
  }
  if ((pad == 2 && (group & 0xFFFF) != 0) || (pad == 1 && (group & 0xFF) != 0)) return false;
  const uint8_t bytes[3] = {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)};
  std::memcpy(out, bytes, size_t(3 - pad));
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<uint8_t>();
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t groups = text.size() / 4;
  const int pad = padding(in, text.size());
  // The bytes reach `out` through a small block on the stack, so `out` is
  // written once and not zeroed first.
  std::vector<uint8_t> out;
  out.reserve(groups * 3 - size_t(pad));
  constexpr size_t kBlockGroups = 1024;
  // Room past a block's groups takes decode_groups' spill.
  uint8_t block[kBlockGroups * 3 + 4];
  for (size_t left = groups - 1; left > 0;) {
    const size_t n = std::min(left, kBlockGroups);
    left -= n;
    uint8_t* d = block;
    if (!decode_groups(in, n, d)) return std::nullopt;
    out.insert(out.end(), block, d);
  }
  uint8_t last[3];
  if (!decode_last_group(in, pad, last)) return std::nullopt;
  out.insert(out.end(), last, last + 3 - pad);
  return out;
}

bool base64_decode_in_place(std::string& text) {
  const auto refuse = [&] {
    text.clear();
    return false;
  };
  if (text.size() % 4 != 0) return refuse();
  if (text.empty()) return true;
  auto* base = reinterpret_cast<uint8_t*>(text.data());
  const uint8_t* in = base;
  uint8_t* out = base;
  const int pad = padding(base, text.size());
  if (!decode_groups(in, text.size() / 4 - 1, out) || !decode_last_group(in, pad, out)) return refuse();
  text.resize(size_t(out - base) + size_t(3 - pad));
  return true;
}

}  // namespace velmora
