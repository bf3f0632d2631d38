#include "velmora/base64.hpp"

#include <array>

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

}  // namespace

void base64_append(std::string& out, std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  const size_t whole = n / 3 * 3;
  const size_t start = out.size();
  out.resize_and_overwrite(start + (n + 2) / 3 * 4, [&](char* d, size_t size) {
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
  std::vector<uint8_t> out(groups * 3 - size_t(pad));
  uint8_t* d = out.data();
  // Every group but the last is four letters: their values are or-ed
  // together on the way, and a byte outside the alphabet (-1) shows in the
  // sign once the groups are done.
  int32_t bad = 0;
  for (size_t g = 0; g + 1 < groups; ++g, in += 4, d += 3) {
    const int32_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], e = kTable[in[3]];
    bad |= a | b | c | e;
    const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(e);
    d[0] = uint8_t(group >> 16);
    d[1] = uint8_t(group >> 8);
    d[2] = uint8_t(group);
  }
  if (bad < 0) return std::nullopt;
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
  d[0] = static_cast<uint8_t>(group >> 16);
  if (pad < 2) d[1] = static_cast<uint8_t>(group >> 8);
  if (pad < 1) d[2] = static_cast<uint8_t>(group);
  return out;
}

}  // namespace velmora
