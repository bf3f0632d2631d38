#include "velmora/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<uint8_t>();
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t groups = text.size() / 4;
  const int pad = in[text.size() - 1] == '=' ? (in[text.size() - 2] == '=' ? 2 : 1) : 0;
  // The bytes reach `out` through a small block on the stack, so `out` is
  // written once and not zeroed first.
  std::vector<uint8_t> out;
  out.reserve(groups * 3 - size_t(pad));
  // Every group but the last is four letters, read with four look-ups. Each
  // group's three bytes are stored as a word of four, the fourth overwritten
  // by the next group or left in the block's spare byte; the fourth bytes are
  // or-ed together on the way, and a byte outside the alphabet shows there
  // once a block is done.
  constexpr size_t kBlockGroups = 1024;
  uint8_t block[kBlockGroups * 3 + 1];
  for (size_t left = groups - 1; left > 0;) {
    const size_t n = std::min(left, kBlockGroups);
    uint32_t bad = 0;
    uint8_t* d = block;
    for (size_t g = 0; g < n; ++g, in += 4, d += 3) {
      const uint32_t word =
          kLetterWords[0][in[0]] | kLetterWords[1][in[1]] | kLetterWords[2][in[2]] | kLetterWords[3][in[3]];
      bad |= word;
      std::memcpy(d, &word, 4);
    }
    if (bad & kBadLetter) return std::nullopt;
    out.insert(out.end(), block, d);
    left -= n;
  }
  // The last group: "=" only as its last one or two letters, and the bits
  // the padding leaves over are zero.
  uint32_t group = 0;
  for (int j = 0; j < 4; ++j) {
    int v = 0;
    if (j < 4 - pad) {
      v = kTable[in[j]];
      if (v < 0) return std::nullopt;
    }
    group = (group << 6) | static_cast<uint32_t>(v);
  }
  if ((pad == 2 && (group & 0xFFFF) != 0) || (pad == 1 && (group & 0xFF) != 0)) return std::nullopt;
  const uint8_t last[3] = {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)};
  out.insert(out.end(), last, last + 3 - pad);
  return out;
}

}  // namespace velmora
