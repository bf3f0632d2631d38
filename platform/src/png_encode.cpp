#include "platform/png_encode.hpp"

#include <cstring>

#include <png.h>

namespace velmora::platform {

Result<std::string> encodePng(int width, int height, PngPixels kind, std::span<const uint8_t> pixels) {
  const size_t channels = kind == PngPixels::rgb ? 3 : 4;
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * channels)
    return fail("no image to encode");
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = kind == PngPixels::rgb ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  // The first call only measures.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr) || size == 0)
    return fail(png.message);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return fail(png.message);
  bytes.resize(size);
  return bytes;
}

}  // namespace velmora::platform
