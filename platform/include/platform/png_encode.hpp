#pragma once
// PNG encoding of 8-bit pixels that are not premultiplied, row after row,
// with libpng's defaults (the drawn windows' snapshots, video previews).
#include <cstdint>
#include <span>
#include <string>

#include "velmora/result.hpp"

namespace velmora::platform {

enum class PngPixels { rgb, rgba };  // 3 or 4 bytes a pixel

// The PNG file of a `width` × `height` image; "no image to encode" when the
// size is not positive or `pixels` does not hold that many pixels, else
// libpng's message when it fails.
Result<std::string> encodePng(int width, int height, PngPixels kind, std::span<const uint8_t> pixels);

}  // namespace velmora::platform
