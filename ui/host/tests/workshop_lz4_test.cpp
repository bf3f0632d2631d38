// The LZ4 block decoder of TEX textures, held against liblz4 on data it
// compresses and against hand-written blocks for the particulars.
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <random>
#include <string>

#include "workshop/lz4_block.hpp"
#include "workshop_builders.hpp"

namespace velmora_ui {
namespace workshop_lz4_test {
namespace {

using workshop_test::Bytes;

Bytes compress(const Bytes& data) {
  Bytes out(size_t(LZ4_compressBound(int(data.size()))));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                     int(data.size()), int(out.size()));
  EXPECT_GT(n, 0);
  out.resize(size_t(n));
  return out;
}

std::string decode_error(const Bytes& block) {
  auto out = decompress_lz4_block(block, 64);
  return out ? "(decoded " + std::to_string(out->size()) + " bytes)" : out.error();
}

TEST(WorkshopLz4, DecodesWhatLiblz4Compresses) {
  std::mt19937 rng(42);
  Bytes random(300000);
  for (auto& b : random) b = uint8_t(rng());
  Bytes repetitive(1 << 20);
  for (size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = "abcabcabd"[i % 9];
  Bytes runs;  // long runs, short and long offsets, and literals between them
  for (int i = 0; i < 2000; ++i) {
    runs.insert(runs.end(), size_t(rng() % 600), uint8_t(rng() % 4));
    for (int k = int(rng() % 20); k > 0; --k) runs.push_back(uint8_t(rng()));
    if (runs.size() > 70000) runs.insert(runs.end(), runs.end() - 65535, runs.end() - 65000);
  }
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}}, {"one byte", {7}}, {"random", random}, {"repetitive", repetitive}, {"runs", runs}};
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    const Bytes block = compress(data);
    Bytes reference(data.size());
    ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(reference.data()),
                                  int(block.size()), int(reference.size())),
              int(data.size()));
    auto ours = decompress_lz4_block(block, data.size());
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_TRUE(*ours == reference);
    if (data.empty()) continue;
    // An offset behind the last literals gives that sequence a match of
    // four, repeating the last byte: a block that ends after a match,
    // which liblz4 refuses, decoded here all the same.
    Bytes ending_in_match = block;
    ending_in_match.insert(ending_in_match.end(), {0x01, 0x00});
    reference.insert(reference.end(), 4, data.back());
    auto longer = decompress_lz4_block(ending_in_match, data.size());
    ASSERT_TRUE(longer) << longer.error();
    EXPECT_TRUE(*longer == reference);
  }
}

TEST(WorkshopLz4, TheExpectedSizeChangesNothing) {
  // Too small, exact, too large or absurd: the block decodes to what it holds.
  Bytes data(20 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i % 977) * 13 ^ (i >> 16));
  const Bytes block = compress(data);
  for (uint64_t expected : {uint64_t(0), uint64_t(1) << 20, uint64_t(data.size()), uint64_t(data.size()) + 1,
                            kLz4OutputMax, UINT64_MAX}) {
    SCOPED_TRACE(expected);
    auto out = decompress_lz4_block(block, expected);
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(*out == data);
  }
}

TEST(WorkshopLz4, ReportsEachMalformedSequence) {
  const std::pair<Bytes, std::string> cases[] = {
      {{0xF0}, lz4_text::kLiteralLength},
      {{0xF0, 0xFF, 0xFF}, lz4_text::kLiteralLength},
      {{0x30, 'a', 'b'}, lz4_text::kLiteralBytes},
      {{0xF0, 0x01, 'a'}, lz4_text::kLiteralBytes},  // 16 literals announced
      {{0x10, 'a', 0x01}, lz4_text::kOffsetShort},
      {{0x10, 'a', 0x00, 0x00}, "유효하지 않은 LZ4 매치 오프셋: 0"},
      // liblz4 lets an offset of 0 through (copying from where it writes).
      {{0x10, 'a', 0x00, 0x00, 0x60, 'b', 'c', 'd', 'e', 'f', 'g'}, "유효하지 않은 LZ4 매치 오프셋: 0"},
      {{0x10, 'a', 0x02, 0x00}, "유효하지 않은 LZ4 매치 오프셋: 2"},
      {{0x00, 0x01, 0x00}, "유효하지 않은 LZ4 매치 오프셋: 1"},  // nothing produced yet
      {{0x20, 'a', 'b', 0xFF, 0xFF}, "유효하지 않은 LZ4 매치 오프셋: 65535"},
      {{0x1F, 'a', 0x01, 0x00}, lz4_text::kMatchLength},
      {{0x1F, 'a', 0x01, 0x00, 0xFF}, lz4_text::kMatchLength},
  };
  for (const auto& [block, error] : cases) {
    SCOPED_TRACE(::testing::PrintToString(block));
    EXPECT_EQ(decode_error(block), error);
  }
}

TEST(WorkshopLz4, BlocksMayEndAfterLiteralsOrAfterAMatch) {
  const std::pair<Bytes, std::string> cases[] = {
      {{}, ""},
      {{0x30, 'a', 'b', 'c'}, "abc"},
      // Ends right after a match, which liblz4 does not accept as a last sequence.
      {{0x10, 'a', 0x01, 0x00}, "aaaaa"},
      // Offset 1 after one literal repeats it for the whole match (15 + 11 + 4).
      {{0x1F, 'x', 0x01, 0x00, 0x0B}, std::string(31, 'x')},
      // An overlapping match repeats with the offset's period.
      {{0x36, 'a', 'b', 'c', 0x03, 0x00}, "abcabcabcabca"},
      // The last match starts closer to the end than liblz4's format allows.
      {{0x10, 'a', 0x01, 0x00, 0x60, 'b', 'c', 'd', 'e', 'f', 'g'}, "aaaaabcdefg"},
      // A match, then a sequence of literals only.
      {{0x20, 'h', 'i', 0x02, 0x00, 0x20, '!', '?'}, "hihihi!?"},
      // Literal length 15 + 255 + 0.
      {[] {
         Bytes b = {0xF0, 0xFF, 0x00};
         b.insert(b.end(), 270, 'q');
         return b;
       }(),
       std::string(270, 'q')},
  };
  for (const auto& [block, text] : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    auto out = decompress_lz4_block(block, 0);  // the expected size is not believed
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(std::string(out->begin(), out->end()), text);
  }
  auto huge_guess = decompress_lz4_block(Bytes{0x10, 'z'}, UINT64_MAX);
  ASSERT_TRUE(huge_guess) << huge_guess.error();
  EXPECT_EQ(huge_guess->size(), 1u);
}

// Every match offset from 1 to 20 (the overlapping copies repeat with the
// offset's period) and lengths from 4 to 40, in the middle of a block and
// near its end, against a byte-at-a-time decode of the same sequence; each
// through a fresh buffer and through one buffer kept across all of them,
// whose stale bytes must not leak into a result.
TEST(WorkshopLz4, MatchesAtEveryShortOffsetRepeatWithTheirPeriod) {
  Bytes kept;
  for (size_t offset = 1; offset <= 20; ++offset)
    for (size_t match = 4; match <= 40; ++match)
      for (size_t tail : {size_t(0), size_t(3), size_t(40)}) {
        SCOPED_TRACE(::testing::Message() << "offset " << offset << " match " << match << " tail " << tail);
        Bytes block, expected;
        block.push_back(uint8_t(std::min<size_t>(offset, 15) << 4 | std::min<size_t>(match - 4, 15)));
        if (offset >= 15) block.push_back(uint8_t(offset - 15));
        for (size_t k = 0; k < offset; ++k) {
          block.push_back(uint8_t('A' + k));
          expected.push_back(uint8_t('A' + k));
        }
        block.insert(block.end(), {uint8_t(offset), 0x00});
        if (match - 4 >= 15) block.push_back(uint8_t(match - 4 - 15));
        for (size_t k = 0; k < match; ++k) expected.push_back(expected[expected.size() - offset]);
        if (tail > 0) {
          block.push_back(uint8_t(std::min<size_t>(tail, 15) << 4));
          if (tail >= 15) block.push_back(uint8_t(tail - 15));
          for (size_t k = 0; k < tail; ++k) {
            block.push_back(uint8_t('a' + k % 26));
            expected.push_back(uint8_t('a' + k % 26));
          }
        }
        auto fresh = decompress_lz4_block(block, expected.size());
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_TRUE(*fresh == expected);
        std::fill(kept.begin(), kept.end(), uint8_t(0xEE));
        auto size = decompress_lz4_block_into(block, expected.size(), kept);
        ASSERT_TRUE(size) << size.error();
        ASSERT_EQ(*size, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), kept.begin()));
      }
}

TEST(WorkshopLz4, AKeptBufferServesLargerAndSmallerBlocksAndFalseSizes) {
  std::mt19937 rng(5);
  auto data_of = [&](size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i % 97 < 60 ? (i / 7) % 13 : rng());
    return data;
  };
  Bytes kept;
  // Larger, smaller, then blocks whose caller under- and overstates their size.
  const std::pair<size_t, uint64_t> cases[] = {{100000, 100000}, {3000000, 3000000}, {5000, 5000},
                                               {4000000, 10},    {700, UINT64_MAX},    {2000000, 0}};
  for (const auto& [size, expected_size] : cases) {
    SCOPED_TRACE(::testing::Message() << size << " bytes, " << expected_size << " expected");
    const Bytes data = data_of(size);
    auto decoded = decompress_lz4_block_into(compress(data), expected_size, kept);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(*decoded, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), kept.begin()));
  }
  // A fault after the expected size was passed is still the block's fault.
  Bytes faulty = compress(data_of(50000));
  faulty.insert(faulty.end(), {0x01, 0x00, 0x10, 'a', 0x00, 0x00});  // a match of 4 closes the last literals
  auto refused = decompress_lz4_block_into(faulty, 100, kept);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "유효하지 않은 LZ4 매치 오프셋: 0");
}

TEST(WorkshopLz4, StopsAtTheOutputCeilingBeforeCopying) {
  // A literal length that passes the ceiling is refused while its extension
  // bytes are still being read: no literals follow in the input at all.
  Bytes literal_run = {0xF0};
  literal_run.insert(literal_run.end(), size_t(kLz4OutputMax / 255) + 2, 0xFF);
  EXPECT_EQ(decode_error(literal_run), lz4_text::kOutputTooLarge);

  // One literal and a match that brings the output to exactly the ceiling
  // passes; one byte more is refused.
  auto match_to = [](uint64_t total) {
    Bytes b = {0x1F, 'm', 0x01, 0x00};
    uint64_t rest = total - 1 - 4 - 15;
    for (; rest >= 255; rest -= 255) b.push_back(0xFF);
    b.push_back(uint8_t(rest));
    return b;
  };
  auto exact = decompress_lz4_block(match_to(kLz4OutputMax), 0);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), kLz4OutputMax);
  EXPECT_EQ(exact->back(), 'm');
  EXPECT_EQ(decode_error(match_to(kLz4OutputMax + 1)), lz4_text::kOutputTooLarge);

  // Many small matches add up to the ceiling as well.
  const Bytes step = {0x0F, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00};  // no literals, a match of 15 + 765 + 4
  Bytes many = {0x10, 's', 0x01, 0x00};
  for (uint64_t made = 5; made <= kLz4OutputMax; made += 784) many.insert(many.end(), step.begin(), step.end());
  EXPECT_EQ(decode_error(many), lz4_text::kOutputTooLarge);
}

}  // namespace
}  // namespace workshop_lz4_test
}  // namespace velmora_ui
