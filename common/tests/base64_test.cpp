#include "velmora/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Both decoders on one text: the one that writes over the letters must give
// the strict one's bytes, or refuse and leave the text empty where the strict
// one gives nothing.
std::optional<std::vector<uint8_t>> decoded(std::string_view letters) {
  auto strict = velmora::base64_decode_strict(letters);
  std::string inPlace(letters);
  const bool ok = velmora::base64_decode_in_place(inPlace);
  EXPECT_EQ(ok, strict.has_value()) << letters.substr(0, 16);
  if (ok && strict) {
    EXPECT_EQ(inPlace, std::string(strict->begin(), strict->end())) << letters.substr(0, 16);
  } else if (!ok) {
    EXPECT_EQ(inPlace, "") << letters.substr(0, 16);
  }
  return strict;
}

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  // RFC 4648's own examples, plus bytes that reach the "+" and "/" digits.
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\xfb\xff\xbf", 3), "+/+/"},
               {std::string("\0\0", 2), "AAA="}};
  for (const auto& c : cases) EXPECT_EQ(velmora::base64_encode(c.in), c.out) << c.out;
}

TEST(Base64, EveryByteAtEveryPlaceOfALongTextIsReadOrRefused) {
  // Long texts are read a run of 32 letters at a time where the processor
  // can: each byte value at each place of two runs and the tail must give
  // the letter's bits there, or nothing when it is no letter.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  for (size_t n = 0; n < 60; ++n) bytes.push_back(static_cast<uint8_t>(n * 37 + 11));
  const std::string text = velmora::base64_encode(bytes);  // 80 letters, no padding
  for (size_t at = 0; at < text.size(); ++at) {
    for (int c = 0; c < 256; ++c) {
      std::string changed = text;
      changed[at] = static_cast<char>(c);
      const auto read = decoded(changed);
      const size_t letter = alphabet.find(static_cast<char>(c));
      if (letter == std::string::npos) {
        EXPECT_FALSE(read) << at << " " << c;
        continue;
      }
      ASSERT_TRUE(read) << at << " " << c;
      std::vector<uint8_t> expected = bytes;
      const size_t bit = at * 6;  // the letter's six bits, high one first
      for (int k = 0; k < 6; ++k) {
        const size_t b = bit + size_t(k);
        const uint8_t mask = uint8_t(0x80 >> (b % 8));
        if ((letter >> (5 - k)) & 1)
          expected[b / 8] |= mask;
        else
          expected[b / 8] &= uint8_t(~mask);
      }
      EXPECT_EQ(*read, expected) << at << " " << c;
    }
  }
}

TEST(Base64, AnAppendThatGrowsTheStringAddsOnlyItsLetters) {
  // A string grown by less than its capacity is given twice the room: the
  // letters must still be all that is added.
  for (size_t held : {size_t{15}, size_t{98}, size_t{1000}}) {
    std::string out(held, 'x');
    out.shrink_to_fit();
    const size_t room = out.capacity();
    out.resize(room, 'x');
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6};
    velmora::base64_append(out, in);
    ASSERT_EQ(out.size(), room + 8) << held;
    EXPECT_EQ(out.substr(room), "AQIDBAUG") << held;
  }
}

TEST(Base64, EveryLengthAndByteReadsBackAndAppendsBehindWhatIsThere) {
  // Whole groups are encoded apart from the one or two bytes left over, so
  // every remainder and every byte value at every place of a group is tried;
  // the decoder works in blocks of 1024 groups, so texts end on both sides of
  // a block's end.
  std::vector<uint8_t> bytes;
  for (size_t n = 0; n < 3078; ++n) bytes.push_back(static_cast<uint8_t>(n * 7 + n / 256));
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{767}, size_t{768},
                     size_t{769}, size_t{770}, size_t{3072}, size_t{3073}, size_t{3075}, size_t{3076}, size_t{3078}}) {
    const std::span<const uint8_t> in(bytes.data(), len);
    std::string out = "data:,";
    velmora::base64_append(out, in);
    ASSERT_EQ(out.size(), 6 + (len + 2) / 3 * 4) << len;
    EXPECT_EQ(out.substr(0, 6), "data:,") << len;
    auto back = decoded(std::string_view(out).substr(6));
    ASSERT_TRUE(back) << len;
    EXPECT_EQ(*back, std::vector<uint8_t>(in.begin(), in.end())) << len;
    EXPECT_EQ(out.substr(6), velmora::base64_encode(in)) << len;
  }
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64DecodeStrict, StandardTextDecodes) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"", ""},           {"Zg==", "f"},         {"Zm8=", "fo"},     {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmFy", "foobar"}, {"+/8=", "\xfb\xff"}, {"AAAA", std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    auto r = decoded(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(text(*r), c.out) << c.in;
  }
}

TEST(Base64DecodeStrict, AnythingLooseIsRefused) {
  for (const char* in : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm 9v", "Zh==",
                         "Zm9=", "-_8=", "Zm9v*A==", "Z=g=", "Zm=v"}) {
    EXPECT_FALSE(decoded(in)) << in;
  }
  EXPECT_FALSE(decoded(std::string_view("Zm\0v", 4)));
  // One letter out of place anywhere in a long text, padding among them and
  // bytes past ASCII; every place of a group and of a two-group word is hit.
  const std::string good = velmora::base64_encode(std::string(300, 'x'));
  for (size_t at = 0; at < good.size(); at += 37) {
    for (char bad : {'=', '*', '\n', '-', '\x80', '\xff'}) {
      std::string text = good;
      text[at] = bad;
      EXPECT_FALSE(decoded(text)) << at << " " << bad;
    }
  }
  // ... and in a later block than the first.
  std::string longText = velmora::base64_encode(std::string(9000, 'x'));
  ASSERT_TRUE(decoded(longText));
  longText[longText.size() - 9] = '*';
  EXPECT_FALSE(decoded(longText));
}

}  // namespace
