#include "velmora/base64_decode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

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
    auto r = base64_decode_strict(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(text(*r), c.out) << c.in;
  }
}

TEST(Base64DecodeStrict, AnythingLooseIsRefused) {
  for (const char* in : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm 9v", "Zh==",
                         "Zm9=", "-_8=", "Zm9v*A==", "Z=g=", "Zm=v"}) {
    EXPECT_FALSE(base64_decode_strict(in)) << in;
  }
  EXPECT_FALSE(base64_decode_strict(std::string_view("Zm\0v", 4)));
}

}  // namespace
}  // namespace velmora
