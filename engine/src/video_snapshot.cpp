#include "video_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/png_encode.hpp"
#include "video_player.hpp"

namespace velmora::engine {

platform::RgbImage placeVideoFrame(const platform::RgbImage& frame, int width, int height, std::string_view gravity) {
  platform::RgbImage out;
  out.width = std::max(width, 1);
  out.height = std::max(height, 1);
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height * 3)
    return out;
  // The frame's size and offset in the picture.
  double scaleX = static_cast<double>(out.width) / frame.width;
  double scaleY = static_cast<double>(out.height) / frame.height;
  if (gravity != kGravityResize) {
    const double k = gravity == kGravityResizeAspect ? std::min(scaleX, scaleY) : std::max(scaleX, scaleY);
    scaleX = scaleY = k;
  }
  const double left = (out.width - frame.width * scaleX) / 2;
  const double top = (out.height - frame.height * scaleY) / 2;
  for (int y = 0; y < out.height; ++y) {
    const double sy = std::floor((y + 0.5 - top) / scaleY);
    if (sy < 0 || sy >= frame.height) continue;
    for (int x = 0; x < out.width; ++x) {
      const double sx = std::floor((x + 0.5 - left) / scaleX);
      if (sx < 0 || sx >= frame.width) continue;
      std::memcpy(&out.pixels[(static_cast<size_t>(y) * out.width + x) * 3],
                  &frame.pixels[(static_cast<size_t>(sy) * frame.width + static_cast<size_t>(sx)) * 3], 3);
    }
  }
  return out;
}

Result<WebSnapshot> pictureVideoFrame(const std::filesystem::path& file, double seconds, std::string_view gravity,
                                      int width, int height) {
  constexpr int32_t kTimescale = 90000;
  const double at = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  auto frame = platform::copyImage(platform::MediaSource::file(file),
                                   {.at = {std::llround(at * kTimescale), kTimescale}, .maximumSize = {}});
  if (!frame) return std::unexpected(frame.error());
  const platform::RgbImage picture = placeVideoFrame(*frame, width, height, gravity);
  auto png = platform::encodePng(picture.width, picture.height, platform::PngPixels::rgb, picture.pixels);
  if (!png) return std::unexpected(png.error());
  return WebSnapshot{std::move(*png), picture.width, picture.height};
}

}  // namespace velmora::engine
