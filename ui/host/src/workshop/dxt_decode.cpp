#include "workshop/dxt_decode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmora_ui {

namespace {

// Pixels are handled as one 32-bit word whose bytes in memory are R, G, B, A.
constexpr int kAlphaShift = std::endian::native == std::endian::little ? 24 : 0;
inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if constexpr (std::endian::native == std::endian::little) return r | g << 8 | b << 16 | a << 24;
  return r << 24 | g << 16 | b << 8 | a;
}

inline uint32_t load_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t load_le32(const uint8_t* p) { return load_le16(p) | load_le16(p + 2) << 16; }
inline uint64_t load_le48(const uint8_t* p) { return uint64_t(load_le32(p)) | uint64_t(load_le16(p + 4)) << 32; }
inline uint64_t load_le64(const uint8_t* p) { return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32; }

struct Rgb8 {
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

inline Rgb8 widen565(uint32_t c) { return {kWiden.five[c >> 11 & 31], kWiden.six[c >> 5 & 63], kWiden.five[c & 31]}; }

// The four colours of a colour block. `three_colour_mode` allows the DXT1
// form with a transparent fourth colour when c0 is not above c1.
inline void colour_palette(const uint8_t* block, bool three_colour_mode, uint32_t palette[4]) {
  const uint32_t c0 = load_le16(block), c1 = load_le16(block + 2);
  const Rgb8 a = widen565(c0), b = widen565(c1);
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

// The eight values of a DXT5 alpha block, in the alpha byte of a pixel
// word, computed side by side in sixteen-bit lanes: both modes' weights,
// then the one the endpoints choose.
inline void dxt5_alpha_words(uint32_t a0, uint32_t a1, uint32_t words[8]) {
  using U16x8 = uint16_t __attribute__((vector_size(16)));
  using U32x8 = uint32_t __attribute__((vector_size(32)));
  // a0 > a1: a0, a1 and six values in sevenths between them.
  constexpr U16x8 kSevenths0 = {7, 0, 6, 5, 4, 3, 2, 1}, kSevenths1 = {0, 7, 1, 2, 3, 4, 5, 6};
  // Otherwise a0, a1, four values in fifths, then 0 and 255.
  constexpr U16x8 kFifths0 = {5, 0, 4, 3, 2, 1, 0, 0}, kFifths1 = {0, 5, 1, 2, 3, 4, 0, 0};
  constexpr U16x8 kOpaqueLast = {0, 0, 0, 0, 0, 0, 0, 255};
  const uint16_t x0 = uint16_t(a0), x1 = uint16_t(a1);
  const U16x8 sevenths = (kSevenths0 * x0 + kSevenths1 * x1) / 7;
  const U16x8 fifths = ((kFifths0 * x0 + kFifths1 * x1) / 5) | kOpaqueLast;
  const uint16_t m = a0 > a1 ? 0xFFFF : 0;  // a mask, not a branch
  const U16x8 sevenths_chosen = {m, m, m, m, m, m, m, m};
  const U16x8 values = (sevenths & sevenths_chosen) | (fifths & ~sevenths_chosen);
  const U32x8 shifted = __builtin_convertvector(values, U32x8) << kAlphaShift;
  std::memcpy(words, &shifted, sizeof shifted);
}

const uint32_t kColourMask = pack(255, 255, 255, 0);

// One block's palette and, but for DXT1, its alpha: the colour words (alpha
// byte cleared where the alpha comes apart), the alpha words and each
// pixel's indices into them.
template <DxtFormat F>
struct BlockTables {
  uint32_t palette[4];
  uint32_t alpha[F == DxtFormat::Dxt5 ? 8 : 1];
  uint32_t colour_indices;
  uint64_t alpha_bits = 0;  // DXT3: a nibble a pixel; DXT5: three bits a pixel

  explicit BlockTables(const uint8_t* block) {
    const uint8_t* colour = F == DxtFormat::Dxt1 ? block : block + 8;
    colour_palette(colour, F == DxtFormat::Dxt1, palette);
    colour_indices = load_le32(colour + 4);
    if constexpr (F == DxtFormat::Dxt3) {
      for (uint32_t& c : palette) c &= kColourMask;
      alpha_bits = load_le64(block);
    } else if constexpr (F == DxtFormat::Dxt5) {
      for (uint32_t& c : palette) c &= kColourMask;
      dxt5_alpha_words(block[0], block[1], alpha);
      alpha_bits = load_le48(block + 2);
    }
  }

  // Pixel j (0 to 15, row by row) of the block.
  uint32_t pixel(int j) const {
    const uint32_t colour = palette[colour_indices >> (2 * j) & 3];
    if constexpr (F == DxtFormat::Dxt1) return colour;
    else if constexpr (F == DxtFormat::Dxt3) return colour | uint32_t(alpha_bits >> (4 * j) & 15) * 17 << kAlphaShift;
    else return colour | alpha[alpha_bits >> (3 * j) & 7];
  }
};

template <DxtFormat F>
void decode_blocks(uint32_t width, uint32_t height, const uint8_t* blocks, uint8_t* rgba) {
  constexpr size_t block_size = dxt_block_size(F);
  const uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
  const uint32_t whole_x = width / 4;  // blocks with all four columns inside
  const size_t row_bytes = size_t(width) * 4;
  for (uint32_t by = 0; by < blocks_y; ++by) {
    const uint32_t rows = std::min<uint32_t>(4, height - by * 4);
    const uint8_t* block = blocks + size_t(by) * blocks_x * block_size;
    uint8_t* out = rgba + size_t(by) * 4 * row_bytes;
    uint32_t bx = 0;
    if (rows == 4) {  // the usual whole blocks: each pixel straight to its place
      for (; bx < whole_x; ++bx, block += block_size, out += 16) {
        const BlockTables<F> tables(block);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            const uint32_t word = tables.pixel(4 * y + x);
            std::memcpy(out + y * row_bytes + 4 * x, &word, 4);
          }
      }
    }
    for (; bx < blocks_x; ++bx, block += block_size, out += 16) {  // blocks cut by the picture's edge
      const BlockTables<F> tables(block);
      const uint32_t columns = std::min<uint32_t>(4, width - bx * 4);
      for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x) {
          const uint32_t word = tables.pixel(int(4 * y + x));
          std::memcpy(out + y * row_bytes + 4 * x, &word, 4);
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
