#pragma once
// PNG files of decoded textures, with one fixed set of encoder settings so
// that the same pixels always give the same bytes (and the same size, which
// the scene conversion counts against its budget):
// 8-bit RGBA, not interlaced, zlib level 1, the Sub filter on every row, no
// ancillary chunks. Level 1 with one filter writes a 2048 × 2048 texture
// in about a fifth of the time of level 6 with libpng's adaptive choice
// among all five filters, for files about a third larger.
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/result.hpp"

namespace velmora_ui {

inline constexpr int kPngZlibLevel = 1;

namespace png_text {
inline constexpr const char* kShortPixelsFormat = "PNG로 인코딩할 RGBA 데이터가 부족합니다 ({} < {})";
}  // namespace png_text

// The PNG file of a width × height picture given as straight RGBA rows
// (width × 4 bytes each, no padding), or libpng's own error text.
velmora::Result<std::vector<uint8_t>> encode_rgba_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

}  // namespace velmora_ui
