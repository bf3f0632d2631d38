#pragma once
// The picture of a video wallpaper window: the frame its player shows at a
// time, placed in the window as the player layer's gravity says.
#include <filesystem>
#include <string_view>

#include "platform/media_asset.hpp"
#include "velmora/result.hpp"
#include "web_view.hpp"

namespace velmora::engine {

// `frame` drawn into a width × height picture: fitted inside it on black
// (kGravityResizeAspect), stretched to it (kGravityResize), or filling it
// with what overflows cut off evenly on both sides (any other gravity).
platform::RgbImage placeVideoFrame(const platform::RgbImage& frame, int width, int height, std::string_view gravity);

// The frame of `file` shown at `seconds`, placed so, as PNG.
Result<WebSnapshot> pictureVideoFrame(const std::filesystem::path& file, double seconds, std::string_view gravity,
                                      int width, int height);

}  // namespace velmora::engine
