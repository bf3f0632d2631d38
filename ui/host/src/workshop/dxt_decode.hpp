#pragma once
// The S3TC block formats DXT1 (BC1), DXT3 (BC2) and DXT5 (BC3), decoded to
// straight RGBA with fixed integer rounding, so every decoder gives the same
// bytes.
#include <cstddef>
#include <cstdint>

namespace velmora_ui {

enum class DxtFormat { Dxt1, Dxt3, Dxt5 };

// Bytes of one 4 × 4 block: 8 for DXT1, 16 for the others.
constexpr size_t dxt_block_size(DxtFormat format) { return format == DxtFormat::Dxt1 ? 8 : 16; }

// Decodes a width × height picture from its blocks (row by row of blocks,
// left to right; ceil(width/4) × ceil(height/4) of them, which the caller
// has checked are there) into `rgba` (width × height × 4 bytes). Pixels of a
// block outside the picture are dropped.
void decode_dxt(DxtFormat format, uint32_t width, uint32_t height, const uint8_t* blocks, uint8_t* rgba);

}  // namespace velmora_ui
