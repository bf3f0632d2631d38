#include "velmora/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    auto r = velmora::base64_decode_strict(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(text(*r), c.out) << c.in;
  }
}

TEST(Base64DecodeStrict, AnythingLooseIsRefused) {
  for (const char* in : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm 9v", "Zh==",
                         "Zm9=", "-_8=", "Zm9v*A==", "Z=g=", "Zm=v"}) {
    EXPECT_FALSE(velmora::base64_decode_strict(in)) << in;
  }
  EXPECT_FALSE(velmora::base64_decode_strict(std::string_view("Zm\0v", 4)));
}

}  // namespace
