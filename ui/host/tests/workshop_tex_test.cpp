// TEX textures: the header and its limits, the embedded files, the pixel
// formats with their rounding, sprite sections and video textures, on
// textures built byte by byte here. PNG results are decoded again to look at
// their pixels.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/image_decode.hpp"
#include "workshop/png_encode.hpp"
#include "workshop/workshop_tex.hpp"
#include "workshop_builders.hpp"

namespace velmora_ui {
namespace workshop_tex_test {
namespace {

using workshop_test::ByteWriter;
using workshop_test::Bytes;
using workshop_test::bytes_of;
using workshop_test::colour_block;
using workshop_test::dxt5_alpha_block;
using workshop_test::sprite_section;
using workshop_test::TexBuilder;
using workshop_test::TexMipmap;

using Rgba = std::array<uint8_t, 4>;

constexpr uint32_t kRgba8888 = 0, kDxt5 = 4, kDxt3 = 6, kDxt1 = 7, kRg88 = 8, kR8 = 9;

std::vector<Rgba> pixels_of(const std::vector<uint8_t>& rgba) {
  std::vector<Rgba> out(rgba.size() / 4);
  std::memcpy(out.data(), rgba.data(), out.size() * 4);
  return out;
}

// The pixels of a PNG result, with its size.
struct Png {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;
};
Png png_pixels(const std::vector<uint8_t>& png) {
  auto image = velmora::platform::decodeImage(png);
  EXPECT_TRUE(image.has_value());
  if (!image) return {};
  return {image->width, image->height, pixels_of(image->rgba)};
}

std::string decode_error(const Bytes& tex) {
  auto decoded = decode_tex(tex);
  return decoded ? std::string("(decoded)") : decoded.error();
}

// ---- pixel formats ----

TEST(WorkshopTexPixels, ConvertsTheByteFormats) {
  struct Case {
    const char* name;
    uint32_t format, width, height;
    Bytes bytes;
    std::vector<Rgba> want;
  };
  const Case cases[] = {
      {"R8", kR8, 2, 1, {128, 0}, {{255, 255, 255, 128}, {255, 255, 255, 0}}},
      {"RG88", kRg88, 1, 2, {10, 200, 0, 255}, {{10, 10, 10, 200}, {0, 0, 0, 255}}},
      {"RGBA8888, extra bytes ignored", kRgba8888, 1, 1, {1, 2, 3, 4, 5, 6}, {{1, 2, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rgba = decode_raw_texture(c.format, c.width, c.height, c.bytes);
    ASSERT_TRUE(rgba) << rgba.error();
    EXPECT_EQ(pixels_of(*rgba), c.want);
  }
}

TEST(WorkshopTexPixels, RefusesShortDataAndUnknownFormats) {
  struct Case {
    uint32_t format, width, height;
    size_t available;
    std::string error;
  };
  const Case cases[] = {
      {kDxt1, 5, 3, 15, "DXT1 데이터가 부족합니다 (15 < 16)"},
      {kDxt3, 5, 5, 63, "DXT3 데이터가 부족합니다 (63 < 64)"},
      {kDxt5, 4, 4, 0, "DXT5 데이터가 부족합니다 (0 < 16)"},
      {kRgba8888, 2, 2, 15, "RGBA8888 데이터가 부족합니다 (15 < 16)"},
      {kRg88, 3, 1, 5, "RG88 데이터가 부족합니다 (5 < 6)"},
      {kR8, 3, 3, 8, "R8 데이터가 부족합니다 (8 < 9)"},
      {5, 1, 1, 100, "지원하지 않는 TEX 픽셀 포맷 코드: 5"},
      {0xFFFFFFFF, 1, 1, 100, "지원하지 않는 TEX 픽셀 포맷 코드: 4294967295"},
      // Sides are bounded before any byte count: no 2^66-byte sum is taken.
      {kRgba8888, 0xFFFFFFFF, 0xFFFFFFFF, 100, "비정상 TEX 밉맵 해상도: 4294967295x4294967295"},
      {kR8, 16385, 1, 20000, "비정상 TEX 밉맵 해상도: 16385x1"},
      {kR8, 1, 0, 20000, "비정상 TEX 밉맵 해상도: 1x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto rgba = decode_raw_texture(c.format, c.width, c.height, Bytes(c.available));
    EXPECT_EQ(rgba ? "(decoded)" : rgba.error(), c.error);
  }
}

// Endpoints used below, widened with rounding:
//   0xA50A (20, 40, 10) → (165, 162, 82);  0x18FD (3, 7, 29) → (25, 28, 239).
// Every row's index byte 0xE4 gives the pixels of a row the indices 0, 1, 2, 3.
constexpr Rgba kC0 = {165, 162, 82, 255}, kC1 = {25, 28, 239, 255};
constexpr std::array<uint8_t, 4> kIndices0123 = {0xE4, 0xE4, 0xE4, 0xE4};

std::vector<Rgba> four_rows(std::array<Rgba, 4> row) {
  std::vector<Rgba> out;
  for (int y = 0; y < 4; ++y) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(WorkshopTexPixels, DecodesColourBlocksWithTheirRounding) {
  auto opaque_dxt3 = [](const Bytes& colour) {  // every alpha nibble 15
    Bytes b(8, 0xFF);
    b.insert(b.end(), colour.begin(), colour.end());
    return b;
  };
  struct Case {
    const char* name;
    uint32_t format;
    Bytes block;
    std::array<Rgba, 4> row;
  };
  const Case cases[] = {
      {"DXT1, c0 > c1: four colours", kDxt1, colour_block(0xA50A, 0x18FD, kIndices0123),
       {kC0, kC1, Rgba{118, 117, 134, 255}, Rgba{71, 72, 186, 255}}},
      {"DXT1, c0 < c1: the mean and transparent black", kDxt1, colour_block(0x18FD, 0xA50A, kIndices0123),
       {kC1, kC0, Rgba{95, 95, 160, 255}, Rgba{0, 0, 0, 0}}},
      {"DXT1, c0 = c1: index 3 transparent", kDxt1, colour_block(0x7BEF, 0x7BEF, kIndices0123),
       {Rgba{123, 125, 123, 255}, Rgba{123, 125, 123, 255}, Rgba{123, 125, 123, 255}, Rgba{0, 0, 0, 0}}},
      {"DXT3, c0 = c1: index 3 opaque", kDxt3, opaque_dxt3(colour_block(0x7BEF, 0x7BEF, kIndices0123)),
       {Rgba{123, 125, 123, 255}, Rgba{123, 125, 123, 255}, Rgba{123, 125, 123, 255}, Rgba{123, 125, 123, 255}}},
      {"DXT3, c0 < c1: still four colours", kDxt3, opaque_dxt3(colour_block(0x18FD, 0xA50A, kIndices0123)),
       {kC1, kC0, Rgba{71, 72, 186, 255}, Rgba{118, 117, 134, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rgba = decode_raw_texture(c.format, 4, 4, c.block);
    ASSERT_TRUE(rgba) << rgba.error();
    EXPECT_EQ(pixels_of(*rgba), four_rows(c.row));
  }
}

TEST(WorkshopTexPixels, DecodesAlphaBlocks) {
  const Bytes white = colour_block(0xFFFF, 0xFFFF, {0, 0, 0, 0});
  auto alpha_of = [&](uint32_t format, Bytes alpha_block) {
    alpha_block.insert(alpha_block.end(), white.begin(), white.end());
    auto rgba = decode_raw_texture(format, 4, 4, alpha_block);
    EXPECT_TRUE(rgba) << rgba.error();
    std::vector<int> out;
    if (rgba)
      for (const Rgba& px : pixels_of(*rgba)) out.push_back(px[3]);
    return out;
  };
  const std::array<uint8_t, 16> indices = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
  // a0 > a1: eight values in sevenths.
  EXPECT_EQ(alpha_of(kDxt5, dxt5_alpha_block(200, 10, indices)),
            (std::vector<int>{200, 10, 172, 145, 118, 91, 64, 37, 37, 64, 91, 118, 145, 172, 10, 200}));
  // a0 <= a1: six values in fifths, then 0 and 255.
  EXPECT_EQ(alpha_of(kDxt5, dxt5_alpha_block(10, 200, indices)),
            (std::vector<int>{10, 200, 48, 86, 124, 162, 0, 255, 255, 0, 162, 124, 86, 48, 200, 10}));
  EXPECT_EQ(alpha_of(kDxt5, dxt5_alpha_block(77, 77, indices)),
            (std::vector<int>{77, 77, 77, 77, 77, 77, 0, 255, 255, 0, 77, 77, 77, 77, 77, 77}));
  // DXT3: sixteen nibbles, lowest first, times 17.
  EXPECT_EQ(alpha_of(kDxt3, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}),
            (std::vector<int>{0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}));
}

TEST(WorkshopTexPixels, DropsBlockPixelsOutsideThePicture) {
  // 5 × 3 from two blocks: the second block gives only its first column.
  Bytes blocks = colour_block(0xA50A, 0x18FD, {0xE4, 0xE4, 0xE4, 0xE4});
  Bytes second = colour_block(0x18FD, 0xA50A, {0x03, 0x00, 0x01, 0x02});  // column 0: indices 3, 0, 1, (2)
  blocks.insert(blocks.end(), second.begin(), second.end());
  auto rgba = decode_raw_texture(kDxt1, 5, 3, blocks);
  ASSERT_TRUE(rgba) << rgba.error();
  ASSERT_EQ(rgba->size(), 5u * 3 * 4);
  const auto px = pixels_of(*rgba);
  const Rgba c2 = {118, 117, 134, 255}, c3 = {71, 72, 186, 255};
  const std::vector<Rgba> row = {kC0, kC1, c2, c3};
  for (int y = 0; y < 3; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(std::vector<Rgba>(px.begin() + 5 * y, px.begin() + 5 * y + 4), row);
  }
  EXPECT_EQ(px[4], (Rgba{0, 0, 0, 0}));  // three-colour block, index 3
  EXPECT_EQ(px[9], kC1);
  EXPECT_EQ(px[14], kC0);
}

// The pixels of one block as the formats define them, one at a time: what
// the decoder's whole-row and edge paths must agree with.
Rgba reference_pixel(uint32_t format, const uint8_t* block, int j) {
  auto le16 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); };
  auto widen = [](uint32_t c) {
    return std::array<uint32_t, 3>{((c >> 11) * 255 + 15) / 31, ((c >> 5 & 63) * 255 + 31) / 63, ((c & 31) * 255 + 15) / 31};
  };
  const uint8_t* colour = format == kDxt1 ? block : block + 8;
  const uint32_t c0 = le16(colour), c1 = le16(colour + 2);
  const uint32_t index = (le16(colour + 4) | le16(colour + 6) << 16) >> (2 * j) & 3;
  const bool four_colours = format != kDxt1 || c0 > c1;
  if (!four_colours && index == 3) return {0, 0, 0, 0};
  const auto a = widen(c0), b = widen(c1);
  Rgba px{};
  for (int ch = 0; ch < 3; ++ch) {
    const uint32_t v = index == 0 ? a[ch]
                       : index == 1 ? b[ch]
                       : !four_colours ? (a[ch] + b[ch]) / 2
                       : index == 2 ? (2 * a[ch] + b[ch]) / 3
                                    : (a[ch] + 2 * b[ch]) / 3;
    px[ch] = uint8_t(v);
  }
  px[3] = 255;
  if (format == kDxt3) px[3] = uint8_t((block[j / 2] >> (4 * (j % 2)) & 15) * 17);
  if (format == kDxt5) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    const uint32_t k = uint32_t(bits >> (3 * j) & 7);
    px[3] = uint8_t(k == 0 ? a0 : k == 1 ? a1 : a0 > a1 ? ((8 - k) * a0 + (k - 1) * a1) / 7
                    : k == 6 ? 0 : k == 7 ? 255 : ((6 - k) * a0 + (k - 1) * a1) / 5);
  }
  return px;
}

TEST(WorkshopTexPixels, DecodesPicturesOfManyBlocksAsEachBlockSays) {
  // Random blocks, a quarter of them with equal endpoints, in pictures of
  // whole blocks, of blocks cut by the right or bottom edge, and smaller
  // than one block.
  std::mt19937 rng(5);
  for (uint32_t format : {kDxt1, kDxt3, kDxt5}) {
    for (auto [width, height] : {std::pair<uint32_t, uint32_t>{12, 8}, {9, 6}, {13, 5}, {3, 2}}) {
      SCOPED_TRACE(::testing::Message() << "format " << format << ", " << width << "x" << height);
      const size_t block_size = format == kDxt1 ? 8 : 16;
      const uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
      Bytes blocks(blocks_x * blocks_y * block_size);
      for (uint8_t& byte : blocks) byte = uint8_t(rng());
      for (size_t at = 0; at < blocks.size(); at += block_size) {
        if (rng() % 4 == 0) blocks[at + 1] = blocks[at];  // alpha (or DXT1 colour) endpoints equal
        if (block_size == 16 && rng() % 4 == 0) std::memcpy(&blocks[at + 10], &blocks[at + 8], 2);
      }
      auto rgba = decode_raw_texture(format, width, height, blocks);
      ASSERT_TRUE(rgba) << rgba.error();
      const auto px = pixels_of(*rgba);
      ASSERT_EQ(px.size(), size_t(width) * height);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* block = &blocks[((y / 4) * blocks_x + x / 4) * block_size];
          ASSERT_EQ(px[y * width + x], reference_pixel(format, block, int(4 * (y % 4) + x % 4))) << x << "," << y;
        }
    }
  }
}

// ---- embedded files ----

TEST(WorkshopTexContainers, SniffsTheEmbeddedKinds) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<DecodedAssetKind> kind;
    const char* extension;
  };
  auto with = [](std::initializer_list<uint8_t> head, size_t size) {
    Bytes b(head);
    b.resize(size, 0);
    return b;
  };
  const Case cases[] = {
      {"PNG", with({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 8), DecodedAssetKind::Png, "png"},
      {"PNG signature cut short", with({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, 7), std::nullopt, ""},
      {"JPEG", {0xFF, 0xD8, 0xFF}, DecodedAssetKind::Jpeg, "jpg"},
      {"GIF87a", bytes_of("GIF87a"), DecodedAssetKind::Gif, "gif"},
      {"GIF89a", bytes_of("GIF89a"), DecodedAssetKind::Gif, "gif"},
      {"GIF88a", bytes_of("GIF88a"), std::nullopt, ""},
      {"WebP", bytes_of(std::string("RIFF\x10\0\0\0WEBP", 12)), DecodedAssetKind::Webp, "webp"},
      {"RIFF that is no WebP", bytes_of(std::string("RIFF\x10\0\0\0WAVE", 12)), std::nullopt, ""},
      {"MP4", bytes_of(std::string("\0\0\0\x20" "ftypisom", 12)), DecodedAssetKind::Mp4, "mp4"},
      {"WebM", {0x1A, 0x45, 0xDF, 0xA3}, DecodedAssetKind::Webm, "webm"},
      {"nothing known", bytes_of("TEXV"), std::nullopt, ""},
      {"empty", {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kind = sniff_container_kind(c.bytes);
    EXPECT_EQ(kind.has_value(), c.kind.has_value());
    if (kind && c.kind) {
      EXPECT_EQ(DecodedAssetKind::Value(*kind), DecodedAssetKind::Value(*c.kind));
      EXPECT_EQ(kind->extension(), c.extension);
    }
  }
  EXPECT_TRUE(DecodedAssetKind(DecodedAssetKind::Mp4).is_video());
  EXPECT_TRUE(DecodedAssetKind(DecodedAssetKind::Webm).is_video());
  EXPECT_FALSE(DecodedAssetKind(DecodedAssetKind::Gif).is_video());
}

TEST(WorkshopTex, AnEmbeddedFileWinsOverTheFormatCode) {
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  TexBuilder b = TexBuilder::single(kDxt5, 64, 32, jpeg);
  b.image_width = 60;
  b.tail = sprite_section("TEXS0002", 1, std::nullopt, {{3, {0.5f, 0, 0, 1, 0, 0, 1}}});
  auto decoded = decode_tex(b.build());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(DecodedAssetKind::Value(decoded->kind), DecodedAssetKind::Jpeg);
  EXPECT_EQ(decoded->data, jpeg);
  EXPECT_EQ(decoded->width, 60u);
  EXPECT_EQ(decoded->height, 32u);
  ASSERT_EQ(decoded->frames.size(), 1u);
  EXPECT_EQ(decoded->frames[0].imageId, 3u);
}

// ---- decode_tex ----

TEST(WorkshopTex, BlockVersionsCarryTheirOwnFields) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (const char* block : {"TEXB0001", "TEXB0002", "TEXB0003", "TEXB0004"}) {
    SCOPED_TRACE(block);
    TexBuilder b = TexBuilder::single(kRgba8888, 2, 2, pixels);
    b.block = block;
    // TEXB0001 has no compression fields: a 1 here would be read as them
    // only by a reader that got the version wrong.
    b.images[0][0].compressed = 7;
    b.image_format = 35;  // an MP4 marker without is_video = 1 is no video
    const Bytes tex = b.build();
    auto decoded = decode_tex(tex);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(DecodedAssetKind::Value(decoded->kind), DecodedAssetKind::Png);
    const Png png = png_pixels(decoded->data);
    EXPECT_EQ(png.width, 2);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(png.pixels, pixels_of(pixels));
  }
  // The same bytes with the version of their neighbour do not decode.
  TexBuilder two = TexBuilder::single(kRgba8888, 2, 2, pixels);
  two.block = "TEXB0002";
  Bytes mislabelled = two.build();
  const size_t at = std::string_view(reinterpret_cast<const char*>(mislabelled.data()), mislabelled.size()).find("TEXB0002");
  mislabelled[at + 7] = '1';
  EXPECT_NE(decode_error(mislabelled), "(decoded)");
}

TEST(WorkshopTex, DecompressesTheFirstMipmap) {
  Bytes pixels(64 * 64 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 64);
  Bytes block(size_t(LZ4_compressBound(int(pixels.size()))));
  block.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()), reinterpret_cast<char*>(block.data()),
                                           int(pixels.size()), int(block.size()))));
  TexBuilder b = TexBuilder::single(kRgba8888, 64, 64, block);
  b.block = "TEXB0002";
  b.images[0][0].compressed = 1;
  b.images[0][0].decompressed_size = uint32_t(pixels.size());
  auto decoded = decode_tex(b.build());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(png_pixels(decoded->data).pixels, pixels_of(pixels));

  b.images[0][0].decompressed_size = 134217729;
  EXPECT_EQ(decode_error(b.build()), "LZ4 해제 크기가 상한을 초과했습니다: 134217729");
  b.images[0][0].decompressed_size = 134217728;  // the size is only a reservation hint
  EXPECT_EQ(decode_error(b.build()), "(decoded)");
  b.images[0][0].bytes = {0x10, 'a', 0x05, 0x00};
  EXPECT_EQ(decode_error(b.build()), "유효하지 않은 LZ4 매치 오프셋: 5");
}

TEST(WorkshopTex, ImageSizeChoosesTheVisiblePart) {
  // R8, 1,024 × 2: alpha tells each pixel's column and row.
  Bytes pixels(1024 * 2);
  for (size_t y = 0; y < 2; ++y)
    for (size_t x = 0; x < 1024; ++x) pixels[y * 1024 + x] = uint8_t(x * 7 + y * 3);
  struct Case {
    uint32_t image_width, image_height;
    int width, height;
  };
  const Case cases[] = {{0, 0, 1024, 2}, {2000, 3, 1024, 2}, {1000, 2, 1000, 2}, {1000, 1, 1000, 1}, {1024, 1, 1024, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.image_width << "x" << c.image_height);
    TexBuilder b = TexBuilder::single(kR8, 1024, 2, pixels);
    b.image_width = c.image_width;
    b.image_height = c.image_height;
    auto decoded = decode_tex(b.build());
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, uint32_t(c.width));
    EXPECT_EQ(decoded->height, uint32_t(c.height));
    const Png png = png_pixels(decoded->data);
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; x += 111)
        ASSERT_EQ(png.pixels[size_t(y * c.width + x)], (Rgba{255, 255, 255, uint8_t(x * 7 + y * 3)})) << x << "," << y;
  }
}

TEST(WorkshopTex, BlockTexturesMakeThePngOfTheirDecodedPixels) {
  // 1,024 × 600 of random blocks: the PNG encoder decodes them strip by
  // strip (three strips here); the file must be the one their whole decoded
  // picture, cropped to the visible part, gives.
  std::mt19937 rng(3);
  for (uint32_t format : {kDxt1, kDxt3, kDxt5}) {
    Bytes blocks(256 * 150 * (format == kDxt1 ? 8 : 16));
    for (uint8_t& byte : blocks) byte = uint8_t(rng());
    for (auto [width, height] : {std::pair<uint32_t, uint32_t>{1024, 600}, {1021, 599}, {1024, 5}}) {
      SCOPED_TRACE(::testing::Message() << "format " << format << ", " << width << "x" << height);
      TexBuilder b = TexBuilder::single(format, 1024, 600, blocks);
      b.image_width = width;
      b.image_height = height;
      auto decoded = decode_tex(b.build());
      ASSERT_TRUE(decoded) << decoded.error();
      auto rgba = decode_raw_texture(format, 1024, 600, blocks);
      ASSERT_TRUE(rgba) << rgba.error();
      auto visible = crop_rgba(*rgba, 1024, width, height);
      ASSERT_TRUE(visible) << visible.error();
      auto png = encode_rgba_png(width, height, *visible);
      ASSERT_TRUE(png) << png.error();
      EXPECT_TRUE(decoded->data == *png);  // not printed: megabytes
    }
  }
}

TEST(WorkshopTex, RefusesMalformedHeaders) {
  auto base = [] { return TexBuilder::single(kR8, 1, 1, {0}); };
  auto with = [&](auto change) {
    TexBuilder b = base();
    change(b);
    return b.build();
  };
  TexBuilder second_image = base();
  second_image.images.push_back({TexMipmap{16385, 1, 0, 0, {}, {}, 0}});
  TexBuilder second_mipmap = base();
  second_mipmap.images[0].push_back(TexMipmap{1, 16385, 0, 0, {}, {}, 0});
  const std::pair<Bytes, std::string> cases[] = {
      {with([](TexBuilder& b) { b.container = "TEXX0005"; }), "TEXV 헤더가 아닙니다: TEXX0005"},
      {with([](TexBuilder& b) { b.container = "TEX"; }), "TEXV 헤더가 아닙니다: TEX"},
      {with([](TexBuilder& b) { b.image = "texi0001"; }), "TEXI 헤더가 아닙니다: texi0001"},
      {with([](TexBuilder& b) { b.container = std::string(32, 'T'); }), tex_text::kMagicUnterminated},
      {with([](TexBuilder& b) { b.container = "TEXV" + std::string(27, '0'); }), "(decoded)"},  // 31 bytes and the NUL
      {with([](TexBuilder& b) { b.container = "TEXV\xff"; }), tex_text::kMagicNotUtf8},
      {with([](TexBuilder& b) { b.block = "TEXB0005"; }), "지원하지 않는 TEXB 버전: TEXB0005"},
      {with([](TexBuilder& b) { b.block = "TEXB00010"; }), "지원하지 않는 TEXB 버전: TEXB00010"},
      {with([](TexBuilder& b) { b.image_count = 0; }), "유효하지 않은 TEX image_count: 0"},
      {with([](TexBuilder& b) { b.image_count = 4097; }), "유효하지 않은 TEX image_count: 4097"},
      {with([](TexBuilder& b) { b.images[0].clear(); }), "유효하지 않은 TEX mipmap_count: 0"},
      {with([](TexBuilder& b) { b.images[0].resize(33); }), "유효하지 않은 TEX mipmap_count: 33"},
      {with([](TexBuilder& b) { b.images[0][0].width = 0; }), "비정상 TEX 밉맵 해상도: 0x1"},
      {second_image.build(), "비정상 TEX 밉맵 해상도: 16385x1"},
      {second_mipmap.build(), "비정상 TEX 밉맵 해상도: 1x16385"},
      // 4,096 images are allowed; the file then ends in the second one.
      {with([](TexBuilder& b) { b.image_count = 4096; }), tex_text::kShort},
      {with([](TexBuilder& b) { b.format = 5; }), "지원하지 않는 TEX 픽셀 포맷 코드: 5"},
  };
  for (const auto& [bytes, error] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(decode_error(bytes), error);
  }
}

TEST(WorkshopTex, TruncatedFilesFailWithoutReadingPastTheBuffer) {
  TexBuilder b = TexBuilder::single(kDxt1, 8, 4, Bytes(16, 0x55));
  b.block = "TEXB0004";
  b.images[0].push_back(TexMipmap{4, 2, 0, 0, Bytes(8, 1), {}, 0});
  const Bytes whole = b.build();
  ASSERT_EQ(decode_error(whole), "(decoded)");
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string error = decode_error(Bytes(whole.begin(), whole.begin() + long(n)));
    EXPECT_TRUE(error == tex_text::kShort || error == tex_text::kMagicUnterminated) << error;
  }
}

TEST(WorkshopTex, ReadsSpriteSections) {
  auto frame = [](uint32_t id, float t) { return workshop_test::SpriteFrameValues{id, {t, 0.25f, 0.5f, 0.125f, 0, 0, 0.75f}}; };
  std::vector<workshop_test::SpriteFrameValues> three = {frame(0, 0.1f), frame(1, 0.2f), frame(2, 0.3f)};
  auto cut_last = [](Bytes b) {
    b.resize(b.size() - 20);
    return b;
  };
  std::vector<workshop_test::SpriteFrameValues> many;
  for (uint32_t i = 0; i < 8200; ++i) many.push_back(frame(i, 1));
  struct Case {
    const char* name;
    Bytes tail;
    size_t frames;
  };
  const Case cases[] = {
      {"no section", {}, 0},
      {"TEXS0003 with the sheet size", sprite_section("TEXS0003", 3, std::array<uint32_t, 2>{512, 256}, three), 3},
      {"TEXS0002 without the sheet size", sprite_section("TEXS0002", 3, std::nullopt, three), 3},
      {"TEXSabc", sprite_section("TEXSabc", 3, std::nullopt, three), 0},
      {"TEXS without a number", sprite_section("TEXS", 3, std::nullopt, three), 0},
      {"count below the frames present", sprite_section("TEXS0002", 2, std::nullopt, three), 2},
      {"cut after 3 complete frames", cut_last(sprite_section("TEXS0002", 10, std::nullopt, {frame(0, 0.1f), frame(1, 0.2f), frame(2, 0.3f), frame(3, 9)})), 3},
      {"20,000 announced", sprite_section("TEXS0003", 20000, std::array<uint32_t, 2>{1, 1}, many), 8192},
      {"magic never ends", bytes_of("TEXS" + std::string(40, '1')), 0},
      {"fewer than 9 bytes", bytes_of("TEXS0002"), 0},
      {"count missing", ByteWriter{}.cstr("TEXS0002").raw("\x01\x02").bytes, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TexBuilder b = TexBuilder::single(kR8, 1, 1, {9});
    b.tail = c.tail;
    auto decoded = decode_tex(b.build());
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->frames.size(), c.frames);
    for (size_t i = 0; i < std::min<size_t>(c.frames, 3); ++i) {
      const TexSpriteFrame& f = decoded->frames[i];
      EXPECT_EQ(f.imageId, uint32_t(i));
      EXPECT_EQ(f.x, 0.25f);
      EXPECT_EQ(f.y, 0.5f);
      EXPECT_EQ(f.widthX, 0.125f);
      EXPECT_EQ(f.heightY, 0.75f);
    }
  }
  // Values pass exactly as stored, not-a-number included.
  TexBuilder b = TexBuilder::single(kR8, 1, 1, {9});
  b.tail = sprite_section("TEXS0002", 1, std::nullopt, {{7, {-0.0f, NAN, INFINITY, 1e-40f, 3, 4, 5}}});
  auto decoded = decode_tex(b.build());
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->frames.size(), 1u);
  EXPECT_TRUE(std::signbit(decoded->frames[0].frametime));
  EXPECT_TRUE(std::isnan(decoded->frames[0].x));
  EXPECT_EQ(decoded->frames[0].widthX, 1e-40f);
}

// ---- video textures ----

TexBuilder video_texture(Bytes payload, std::array<uint32_t, 3> prefix) {
  TexBuilder b;
  b.block = "TEXB0004";
  b.image_format = 35;
  b.is_video = 1;
  b.format = kRgba8888;
  b.images = {{TexMipmap{1, 1, 0, 0, std::move(payload), prefix, 0}}};
  return b;
}

const Bytes kMp4 = bytes_of(std::string("\0\0\0\x18" "ftypmp42\0\0\0\0", 16));

TEST(WorkshopTexVideo, ReadsTheVideoForm) {
  TexBuilder b = video_texture(kMp4, {1, 2, 0});
  b.texture_width = 1920;
  b.image_width = 2000;
  b.texture_height = 1080;
  b.image_height = 1000;
  auto decoded = decode_tex(b.build());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(DecodedAssetKind::Value(decoded->kind), DecodedAssetKind::Mp4);
  EXPECT_EQ(decoded->data, kMp4);
  EXPECT_EQ(decoded->width, 2000u);   // max of the two widths; image_width fits it
  EXPECT_EQ(decoded->height, 1000u);  // max is 1080; image_height 1000 is the visible part
}

TEST(WorkshopTexVideo, OnlyTheMatchingPrefixMakesTheVideoForm) {
  struct Case {
    const char* name;
    TexBuilder tex;
    std::string result;
  };
  // The standard form after the prefix 1, 2, 1: a 1 × 1 RGBA picture.
  TexBuilder standard = video_texture({9, 8, 7, 6}, {1, 2, 1});
  TexBuilder no_prefix = video_texture({9, 8, 7, 6}, {1, 2, 1});
  no_prefix.images[0][0].prefix.reset();
  // Without video mode the integers 1, 2, 0 are a standard mipmap's width,
  // height and compression flag.
  TexBuilder not_video = video_texture(kMp4, {1, 2, 0});
  not_video.is_video = 0;
  TexBuilder other_prefix = video_texture({9, 8, 7, 6}, {1, 2, 2});
  const Case cases[] = {
      {"prefix 1, 2, 1", standard, "png 1x1"},
      {"no prefix", no_prefix, "png 1x1"},
      {"is_video 0", not_video, "mp4 1x2"},
      // 1, 2, 2 is no prefix: its integers are the mipmap's own fields.
      {"prefix 1, 2, 2", other_prefix, "RGBA8888 데이터가 부족합니다 (1 < 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_tex(c.tex.build());
    const std::string got = decoded ? std::string(decoded->kind.extension()) + " " + std::to_string(decoded->width) + "x" +
                                          std::to_string(decoded->height)
                                    : decoded.error();
    EXPECT_EQ(got, c.result);
  }
}

TEST(WorkshopTexVideo, BoundsThePictureSizeTakenFromTheHeader) {
  struct Case {
    const char* name;
    uint32_t texture_width, texture_height, image_width, image_height;
    uint32_t format;
    Bytes payload;
    std::string result;
  };
  const Case cases[] = {
      // A 100-byte file asking for 2^66 bytes of pixels.
      {"largest sides", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, kRgba8888, Bytes(16), "비정상 TEX 밉맵 해상도: 4294967295x4294967295"},
      {"image size past the texture", 2, 2, 16385, 1, kR8, Bytes(16), "비정상 TEX 밉맵 해상도: 16385x2"},
      {"no size at all", 0, 0, 0, 0, kR8, Bytes(16), "비정상 TEX 밉맵 해상도: 0x0"},
      {"largest allowed", 16384, 1, 0, 0, kR8, Bytes(16), "R8 데이터가 부족합니다 (16 < 16384)"},
      {"raw pixels in the video form", 2, 2, 2, 1, kR8, Bytes{1, 2, 3, 4}, "png 2x1"},
      // An embedded file needs no raw decoding and keeps the header's numbers.
      {"an embedded video", 0xFFFFFFFF, 7, 0, 0, kRgba8888, kMp4, "mp4 4294967295x7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TexBuilder b = video_texture(c.payload, {1, 2, 0});
    b.format = c.format;
    b.texture_width = c.texture_width;
    b.texture_height = c.texture_height;
    b.image_width = c.image_width;
    b.image_height = c.image_height;
    auto decoded = decode_tex(b.build());
    const std::string got = decoded ? std::string(decoded->kind.extension()) + " " + std::to_string(decoded->width) + "x" +
                                          std::to_string(decoded->height)
                                    : decoded.error();
    EXPECT_EQ(got, c.result);
  }
}

// ---- readers, crop and PNG ----

TEST(WorkshopTexReaders, ReadMagicsAndNumbers) {
  Bytes bytes = ByteWriter{}.cstr("TEXV0005").u32(0xFFFFFFFE).f32(1.5f).bytes;
  uint64_t pos = 0;
  EXPECT_EQ(tex::read_cstr_magic(bytes, pos), "TEXV0005");
  EXPECT_EQ(pos, 9u);
  uint64_t again = pos;
  EXPECT_EQ(tex::read_i32_le(bytes, again), -2);
  EXPECT_EQ(tex::read_u32_le(bytes, pos), 0xFFFFFFFEu);
  EXPECT_EQ(tex::read_f32_le(bytes, pos), 1.5f);
  EXPECT_EQ(tex::read_u32_le(bytes, pos).error(), tex_text::kShort);
  EXPECT_EQ(tex::read_cstr_magic(bytes, pos).error(), tex_text::kMagicUnterminated);
  EXPECT_EQ(tex::read_slice(bytes, pos, 1).error(), tex_text::kShort);
  uint64_t far = 100;
  EXPECT_EQ(tex::read_cstr_magic(bytes, far).error(), tex_text::kMagicUnterminated);

  // The mp4 prefix is looked at, not read past, and needs 16 bytes.
  const Bytes prefix = ByteWriter{}.u32(1).u32(2).u32(0).u32(99).bytes;
  EXPECT_EQ(peek_mp4_v4_prefix(prefix, 0), (std::array<uint32_t, 3>{1, 2, 0}));
  EXPECT_FALSE(peek_mp4_v4_prefix(Bytes(prefix.begin(), prefix.end() - 1), 0));
  EXPECT_FALSE(peek_mp4_v4_prefix(ByteWriter{}.u32(1).u32(2).u32(2).u32(0).bytes, 0));
  EXPECT_FALSE(peek_mp4_v4_prefix(prefix, 4));
}

TEST(WorkshopTexReaders, CropsTheTopLeftRectangle) {
  Bytes rgba(3 * 2 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i);
  auto cropped = crop_rgba(rgba, 3, 2, 1);
  ASSERT_TRUE(cropped) << cropped.error();
  EXPECT_EQ(*cropped, Bytes(rgba.begin(), rgba.begin() + 8));
  auto second_row = crop_rgba(rgba, 3, 1, 2);
  ASSERT_TRUE(second_row);
  EXPECT_EQ(*second_row, (Bytes{0, 1, 2, 3, 12, 13, 14, 15}));
  EXPECT_FALSE(crop_rgba(rgba, 3, 4, 1));
  EXPECT_FALSE(crop_rgba(rgba, 3, 1, 3));
}

TEST(WorkshopPng, WritesOneFixedForm) {
  Bytes rgba(5 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
  auto png = encode_rgba_png(5, 3, rgba);
  ASSERT_TRUE(png) << png.error();
  // IHDR straight after the signature: width, height, depth 8, colour type 6
  // (RGBA), compression 0, filter 0, no interlace.
  ASSERT_GE(png->size(), 33u);
  EXPECT_EQ(Bytes(png->begin() + 12, png->begin() + 16), bytes_of("IHDR"));
  EXPECT_EQ(Bytes(png->begin() + 16, png->begin() + 29), (Bytes{0, 0, 0, 5, 0, 0, 0, 3, 8, 6, 0, 0, 0}));
  EXPECT_EQ(encode_rgba_png(5, 3, rgba), png);  // the same pixels, the same bytes
  EXPECT_EQ(png_pixels(*png).pixels, pixels_of(rgba));

  EXPECT_EQ(encode_rgba_png(5, 3, Bytes(59)).error(), "PNG로 인코딩할 RGBA 데이터가 부족합니다 (59 < 60)");
  EXPECT_EQ(encode_rgba_png(0xFFFFFFFF, 0xFFFFFFFF, Bytes(4)).error(),
            "PNG로 인코딩할 RGBA 데이터가 부족합니다 (4 < 73786976260478468100)");
  EXPECT_EQ(encode_rgba_png(0, 3, {}).error(), "PNG로 인코딩할 수 없는 크기입니다: 0x3");
}

TEST(WorkshopPng, KeepsEveryPixelAcrossItsStrips) {
  // Rows of 4,092 bytes: three strips of deflated rows (256, 256 and 88
  // rows), and rows whose length is no multiple of the filter's sixteen
  // bytes at a time. Smooth runs and noise, so deflate finds matches and
  // literals alike.
  constexpr uint32_t kWidth = 1023, kHeight = 600;
  Bytes rgba(size_t(kWidth) * kHeight * 4);
  std::mt19937 rng(9);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* px = &rgba[(size_t(y) * kWidth + x) * 4];
      const bool noise = (x / 64 + y / 32) % 3 == 0;
      px[0] = uint8_t(noise ? rng() : x);
      px[1] = uint8_t(noise ? rng() : y);
      px[2] = uint8_t(x ^ y);
      px[3] = uint8_t(noise ? rng() : 255);
    }
  auto png = encode_rgba_png(kWidth, kHeight, rgba);
  ASSERT_TRUE(png) << png.error();
  const Png decoded = png_pixels(*png);
  EXPECT_EQ(decoded.width, int(kWidth));
  EXPECT_EQ(decoded.height, int(kHeight));
  EXPECT_TRUE(decoded.pixels == pixels_of(rgba));  // not printed: 600 thousand pixels
  EXPECT_EQ(encode_rgba_png(kWidth, kHeight, rgba), png);
}

}  // namespace
}  // namespace workshop_tex_test
}  // namespace velmora_ui
