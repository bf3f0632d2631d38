#pragma once
// Colours of a song's artwork for media pages: the image drawn to 16 × 16
// premultiplied pixels, grouped into 512 colour buckets that favour saturated
// pixels, the three strongest as primary, secondary and tertiary, and text
// colours that contrast with the primary.
#include <cstdint>
#include <span>
#include <string>

#include "velmora/json.hpp"

namespace velmora::engine {

struct EngineMediaPalette {
  struct Colors {
    std::string primaryColor, secondaryColor, tertiaryColor, textColor, highContrastColor;
    bool operator==(const Colors&) const = default;
    static Colors neutral();
    json::Object toJSON() const;
  };
  // Neutral colours for no bytes, bytes that are not an image, or an image
  // without a pixel that is opaque enough.
  static Colors extract(std::span<const uint8_t> imageBytes);
  static std::string hex(uint8_t red, uint8_t green, uint8_t blue);
};

}  // namespace velmora::engine
