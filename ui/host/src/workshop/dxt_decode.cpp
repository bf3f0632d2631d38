#include "workshop/dxt_decode.hpp"

#include <algorithm>
#include <cstring>

namespace velmora_ui {

namespace {

// Pixels are handled as one 32-bit word whose bytes in memory are R, G, B, A.
inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  const uint8_t bytes[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

inline uint32_t load_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t load_le32(const uint8_t* p) { return load_le16(p) | load_le16(p + 2) << 16; }
inline uint64_t load_le48(const uint8_t* p) { return uint64_t(load_le32(p)) | uint64_t(load_le16(p + 4)) << 32; }
inline uint64_t load_le64(const uint8_t* p) { return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32; }

struct Rgb {
  uint32_t r, g, b;
};

// 5- and 6-bit channel values widened to 8 bits with rounding.
struct WidenTables {
  uint8_t five[32], six[64];
  constexpr WidenTables() : five(), six() {
    for (uint32_t x = 0; x < 32; ++x) five[x] = uint8_t((x * 255 + 15) / 31);
    for (uint32_t x = 0; x < 64; ++x) six[x] = uint8_t((x * 255 + 31) / 63);
  }
};
constexpr WidenTables kWiden;

inline Rgb widen565(uint32_t c) { return {kWiden.five[c >> 11 & 31], kWiden.six[c >> 5 & 63], kWiden.five[c & 31]}; }

// The four colours of a colour block. `three_colour_mode` allows the DXT1
// form with a transparent fourth colour when c0 is not above c1.
inline void colour_palette(const uint8_t* block, bool three_colour_mode, uint32_t palette[4]) {
  const uint32_t c0 = load_le16(block), c1 = load_le16(block + 2);
  const Rgb a = widen565(c0), b = widen565(c1);
  palette[0] = pack(a.r, a.g, a.b, 255);
  palette[1] = pack(b.r, b.g, b.b, 255);
  if (!three_colour_mode || c0 > c1) {
    palette[2] = pack((2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255);
    palette[3] = pack((a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255);
  } else {
    palette[2] = pack((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255);
    palette[3] = 0;
  }
}

// The sixteen alpha values of a block, each already in the alpha byte of a
// pixel word, so that a pixel is its colour word or'ed with its alpha word.
inline void dxt3_alpha(const uint8_t* block, uint32_t alpha[16]) {
  const uint64_t bits = load_le64(block);
  for (int j = 0; j < 16; ++j) alpha[j] = pack(0, 0, 0, uint32_t(bits >> (4 * j) & 15) * 17);
}

inline void dxt5_alpha(const uint8_t* block, uint32_t alpha[16]) {
  const uint32_t a0 = block[0], a1 = block[1];
  uint32_t values[8] = {a0, a1};
  if (a0 > a1) {
    for (uint32_t k = 1; k <= 6; ++k) values[k + 1] = ((7 - k) * a0 + k * a1) / 7;
  } else {
    for (uint32_t k = 1; k <= 4; ++k) values[k + 1] = ((5 - k) * a0 + k * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  uint32_t words[8];
  for (int k = 0; k < 8; ++k) words[k] = pack(0, 0, 0, values[k]);
  // Eight 3-bit indices in each 24-bit half.
  const uint32_t low = uint32_t(block[2]) | uint32_t(block[3]) << 8 | uint32_t(block[4]) << 16;
  const uint32_t high = uint32_t(block[5]) | uint32_t(block[6]) << 8 | uint32_t(block[7]) << 16;
  for (int j = 0; j < 8; ++j) {
    alpha[j] = words[low >> (3 * j) & 7];
    alpha[j + 8] = words[high >> (3 * j) & 7];
  }
}

const uint32_t kColourMask = pack(255, 255, 255, 0);

// The sixteen pixels of one block, row by row.
template <DxtFormat F>
inline void block_pixels(const uint8_t* block, uint32_t pixels[16]) {
  uint32_t palette[4];
  const uint8_t* colour = F == DxtFormat::Dxt1 ? block : block + 8;
  colour_palette(colour, F == DxtFormat::Dxt1, palette);
  const uint32_t indices = load_le32(colour + 4);
  if constexpr (F == DxtFormat::Dxt1) {
    for (int j = 0; j < 16; ++j) pixels[j] = palette[indices >> (2 * j) & 3];
  } else {
    uint32_t alpha[16];
    if constexpr (F == DxtFormat::Dxt3)
      dxt3_alpha(block, alpha);
    else
      dxt5_alpha(block, alpha);
    for (uint32_t& c : palette) c &= kColourMask;
    for (int j = 0; j < 16; ++j) pixels[j] = palette[indices >> (2 * j) & 3] | alpha[j];
  }
}

template <DxtFormat F>
void decode_blocks(uint32_t width, uint32_t height, const uint8_t* blocks, uint8_t* rgba) {
  constexpr size_t block_size = dxt_block_size(F);
  const uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
  const size_t row_bytes = size_t(width) * 4;
  uint32_t pixels[16];
  for (uint32_t by = 0; by < blocks_y; ++by) {
    const uint32_t rows = std::min<uint32_t>(4, height - by * 4);
    const uint8_t* block = blocks + size_t(by) * blocks_x * block_size;
    uint8_t* out = rgba + size_t(by) * 4 * row_bytes;
    for (uint32_t bx = 0; bx < blocks_x; ++bx, block += block_size, out += 16) {
      block_pixels<F>(block, pixels);
      const uint32_t columns = std::min<uint32_t>(4, width - bx * 4);
      if (rows == 4 && columns == 4) {  // the usual whole block: fixed-size row copies
        std::memcpy(out, pixels, 16);
        std::memcpy(out + row_bytes, pixels + 4, 16);
        std::memcpy(out + 2 * row_bytes, pixels + 8, 16);
        std::memcpy(out + 3 * row_bytes, pixels + 12, 16);
      } else {
        for (uint32_t y = 0; y < rows; ++y) std::memcpy(out + y * row_bytes, pixels + 4 * y, size_t(columns) * 4);
      }
    }
  }
}

}  // namespace

void decode_dxt(DxtFormat format, uint32_t width, uint32_t height, const uint8_t* blocks, uint8_t* rgba) {
  switch (format) {
    case DxtFormat::Dxt1: return decode_blocks<DxtFormat::Dxt1>(width, height, blocks, rgba);
    case DxtFormat::Dxt3: return decode_blocks<DxtFormat::Dxt3>(width, height, blocks, rgba);
    case DxtFormat::Dxt5: return decode_blocks<DxtFormat::Dxt5>(width, height, blocks, rgba);
  }
}

}  // namespace velmora_ui
