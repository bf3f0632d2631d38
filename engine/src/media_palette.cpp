#include "media_palette.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "platform/image_decode.hpp"

namespace velmora::engine {

namespace {

constexpr int kSide = 16;

struct Bucket {
  int64_t count = 0, rSum = 0, gSum = 0, bSum = 0;
  double scoreSum = 0;
};

// The image scaled to 16 × 16 (nearest pixel), premultiplied RGBA.
std::array<uint8_t, kSide * kSide * 4> drawSmall(const platform::DecodedImage& image) {
  std::array<uint8_t, kSide * kSide * 4> out{};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int sx = std::min(image.width - 1, (2 * x + 1) * image.width / (2 * kSide));
      const int sy = std::min(image.height - 1, (2 * y + 1) * image.height / (2 * kSide));
      const uint8_t* p = &image.rgba[(static_cast<size_t>(sy) * image.width + sx) * 4];
      uint8_t* q = &out[(y * kSide + x) * 4];
      const int a = p[3];
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
      q[3] = static_cast<uint8_t>(a);
    }
  return out;
}

}  // namespace

EngineMediaPalette::Colors EngineMediaPalette::Colors::neutral() {
  return {"#1f2937", "#374151", "#111827", "#ffffff", "#f9fafb"};
}

json::Object EngineMediaPalette::Colors::toJSON() const {
  return json::Object{{"primaryColor", primaryColor},
                      {"secondaryColor", secondaryColor},
                      {"tertiaryColor", tertiaryColor},
                      {"textColor", textColor},
                      {"highContrastColor", highContrastColor}};
}

std::string EngineMediaPalette::hex(uint8_t red, uint8_t green, uint8_t blue) {
  return fmt::format("#{:02x}{:02x}{:02x}", red, green, blue);
}

EngineMediaPalette::Colors EngineMediaPalette::extract(std::span<const uint8_t> imageBytes) {
  if (imageBytes.empty()) return Colors::neutral();
  auto image = platform::decodeImage(imageBytes);
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->rgba.size() < static_cast<size_t>(image->width) * image->height * 4)
    return Colors::neutral();
  const auto pixels = drawSmall(*image);
  std::array<Bucket, 512> buckets{};
  for (int i = 0; i < kSide * kSide; ++i) {
    const int r = pixels[i * 4], g = pixels[i * 4 + 1], b = pixels[i * 4 + 2], a = pixels[i * 4 + 3];
    if (a < 64) continue;
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const double weight = hi == 0 ? 1.0 : 1.0 + 2.5 * (hi - lo) / hi;
    Bucket& k = buckets[(r / 32) * 64 + (g / 32) * 8 + (b / 32)];
    ++k.count;
    k.rSum += r;
    k.gSum += g;
    k.bSum += b;
    k.scoreSum += weight;
  }
  std::vector<const Bucket*> used;
  for (const Bucket& k : buckets)
    if (k.count > 0) used.push_back(&k);
  if (used.empty()) return Colors::neutral();
  std::stable_sort(used.begin(), used.end(), [](const Bucket* a, const Bucket* b) { return a->scoreSum > b->scoreSum; });
  struct Rgb {
    uint8_t r, g, b;
  };
  auto colour = [](const Bucket& k) {
    const int64_t n = k.count < 2 ? 1 : k.count;
    auto c = [n](int64_t sum) { return static_cast<uint8_t>(std::clamp<int64_t>(sum / n, 0, 255)); };
    return Rgb{c(k.rSum), c(k.gSum), c(k.bSum)};
  };
  const Rgb primary = colour(*used[0]);
  const Rgb secondary = used.size() > 1 ? colour(*used[1]) : primary;
  const Rgb tertiary = used.size() > 2 ? colour(*used[2]) : secondary;
  Colors out;
  out.primaryColor = hex(primary.r, primary.g, primary.b);
  out.secondaryColor = hex(secondary.r, secondary.g, secondary.b);
  out.tertiaryColor = hex(tertiary.r, tertiary.g, tertiary.b);
  const double luminance = (0.2126 * primary.r + 0.7152 * primary.g + 0.0722 * primary.b) / 255;
  if (luminance < 0.52) {
    out.textColor = "#ffffff";
    out.highContrastColor = "#f3f4f6";
  } else {
    out.textColor = "#111111";
    out.highContrastColor = "#000000";
  }
  return out;
}

}  // namespace velmora::engine
