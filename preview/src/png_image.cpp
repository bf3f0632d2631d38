#include "png_image.hpp"

#include <png.h>

#include <cstring>

#include "platform/png_encode.hpp"

namespace velmora::preview {

std::string encodePng(const RgbImage& image) {
  return platform::encodePng(image.width, image.height, platform::PngPixels::rgb, image.pixels).value_or("");
}

Result<RgbImage> decodePng(std::string_view bytes) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return fail(png.message);
  png.format = PNG_FORMAT_RGB;
  RgbImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return fail(std::move(message));
  }
  return image;
}

}  // namespace velmora::preview
