// SipHash against the published vectors (key 00 01 … 0f, message 00 01 … of
// each length), and the streaming forms the window manager feeds it.
#include "velmora/siphash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace siphash_test {

velmora::SipHasher keyed(velmora::SipHasher::Rounds r) {
  return velmora::SipHasher(r, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
}

uint64_t of_length(velmora::SipHasher::Rounds r, size_t n) {
  auto h = keyed(r);
  std::vector<unsigned char> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i);
  h.write(m.data(), m.size());
  return h.finish();
}

TEST(SipHash, PublishedVectors) {
  struct Case {
    velmora::SipHasher::Rounds rounds;
    size_t length;
    uint64_t want;
  } cases[] = {
      {velmora::SipHasher::kRounds24, 0, 0x726fdb47dd0e0e31ULL},
      {velmora::SipHasher::kRounds24, 1, 0x74f839c593dc67fdULL},
      {velmora::SipHasher::kRounds24, 15, 0xa129ca6149be45e5ULL},
      {velmora::SipHasher::kRounds13, 0, 0xabac0158050fc4dcULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(of_length(c.rounds, c.length), c.want)
        << "rounds " << c.rounds.compression << "-" << c.rounds.finalization << " length " << c.length;
}

TEST(SipHash, PiecesAndTypedWrites) {
  // The split of the bytes does not matter; finish() leaves the state alone.
  std::string text = "0123456789abcdefghij";
  velmora::SipHasher whole, parts;
  whole.write(text.data(), text.size());
  parts.write(text.data(), 3);
  parts.write(text.data() + 3, 9);
  parts.write(text.data() + 12, 8);
  EXPECT_EQ(whole.finish(), parts.finish());
  EXPECT_EQ(whole.finish(), whole.finish());

  // Texts end with 0xFF, numbers are 8 little-endian bytes, booleans one byte.
  velmora::SipHasher typed, bytes;
  typed.write_str("ab");
  typed.write_u64(0x0102030405060708ULL);
  typed.write_bool(true);
  const unsigned char raw[] = {'a', 'b', 0xFF, 8, 7, 6, 5, 4, 3, 2, 1, 1};
  bytes.write(raw, sizeof raw);
  EXPECT_EQ(typed.finish(), bytes.finish());

  velmora::SipHasher a, b;
  a.write_str("ab");
  a.write_str("c");
  b.write_str("a");
  b.write_str("bc");
  EXPECT_NE(a.finish(), b.finish());
}

}  // namespace siphash_test
