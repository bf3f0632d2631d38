#pragma once
// Decoding of PNG and JPEG bytes (artwork, icons, images from data) into
// straight RGBA pixels. Bytes that are neither, are damaged, or describe an
// image past the size limit decode to nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::platform {

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width × height × 4 bytes, row after row, not premultiplied
};

// At most this many pixels (and 16384 on a side) are decoded.
inline constexpr uint64_t kMaxDecodedPixels = 64ull * 1024 * 1024;

std::optional<DecodedImage> decodeImage(std::span<const uint8_t> bytes);

}  // namespace velmora::platform
