// Image decoding: PNG and JPEG bytes give pixels; anything else, damaged
// bytes and images past the size limit give none.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/image_decode.hpp"
#include "velmora/test_paths.hpp"

namespace velmora::platform {
namespace {

std::vector<uint8_t> corpusFile(const char* name) {
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/platform/fuzz/corpus/image_decode/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string b = s.str();
  return {b.begin(), b.end()};
}

TEST(ImageDecode, PngAndJpegBytesGivePixels) {
  auto png = decodeImage(corpusFile("rgba_2x2.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 2);
  EXPECT_EQ(png->height, 2);
  ASSERT_EQ(png->rgba.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(png->rgba.begin(), png->rgba.begin() + 8),
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128}));
  auto jpeg = decodeImage(corpusFile("rgb_4x3.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 4);
  EXPECT_EQ(jpeg->height, 3);
  EXPECT_EQ(jpeg->rgba.size(), 48u);
  EXPECT_EQ(jpeg->rgba[3], 255) << "JPEG pixels are opaque";
}

TEST(ImageDecode, BadBytesGiveNothing) {
  for (const char* name : {"text", "truncated.png", "truncated.jpg", "huge_header.png"})
    EXPECT_FALSE(decodeImage(corpusFile(name))) << name;
  EXPECT_FALSE(decodeImage({}));
  const uint8_t jpegStart[] = {0xFF, 0xD8, 0xFF};
  EXPECT_FALSE(decodeImage(jpegStart));
}

}  // namespace
}  // namespace velmora::platform
