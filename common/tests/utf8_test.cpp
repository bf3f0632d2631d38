#include "velmora/utf8.hpp"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Utf8, ValidityAndLossyReplacement) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"abc", true, "abc"},
      {"한글", true, "한글"},
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"a\xffz", false, "a\xEF\xBF\xBDz"},
      {"\xc0\xaf", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong
      {"\xed\xa0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xe2\x82", false, "\xEF\xBF\xBD"},                     // truncated: one replacement
      {"\xe2\x82z", false, "\xEF\xBF\xBDz"},
      {"\xf4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::valid(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8::lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, ValidityHoldsWhereverTheNonAsciiBytesFallInLongText) {
  // Plain ASCII is checked several bytes at a time: a sequence or a bad byte
  // at any offset, across those steps and at the very end, still counts.
  for (size_t at = 0; at <= 24; ++at) {
    const std::string before(at, 'a'), after(24 - at, 'z');
    EXPECT_TRUE(utf8::valid(before + "é" + after)) << at;
    EXPECT_TRUE(utf8::valid(before + "\xf0\x9f\x98\x80" + after)) << at;
    EXPECT_FALSE(utf8::valid(before + "\xff" + after)) << at;
    EXPECT_FALSE(utf8::valid(before + "\xc0\xaf" + after)) << at;
    EXPECT_FALSE(utf8::valid(before + "\xe2\x82")) << at;
    EXPECT_FALSE(utf8::valid(before + "\x80" + after)) << at;
  }
  EXPECT_TRUE(utf8::valid(std::string(1000, 'x')));
  EXPECT_TRUE(utf8::valid(""));
}
