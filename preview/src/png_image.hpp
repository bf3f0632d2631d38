#pragma once
// PNG encoding of previews, and decoding for the self-test's check.
#include <string>
#include <string_view>

#include "media.hpp"
#include "velmora/result.hpp"

namespace velmora::preview {

// The PNG bytes of the image, or empty when encoding gives nothing.
std::string encodePng(const RgbImage& image);
// Decodes PNG bytes to 8-bit RGB; the error is libpng's message.
Result<RgbImage> decodePng(std::string_view bytes);

}  // namespace velmora::preview
