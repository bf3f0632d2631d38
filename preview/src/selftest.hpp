#pragma once
// The helper's check of itself: writes a tiny video of known colours,
// previews it, checks the preview's size and pixels, and checks that an
// invalid video leaves no output.
#include <string>

#include "velmora/result.hpp"

namespace velmora::preview {

inline constexpr const char* kSelftestPassText =
    "PASS ACTUAL_FRAME_PIXELS 64x36; PASS INVALID_VIDEO_NO_OUTPUT";

// Runs in a fresh folder of the user's temporary folder, removed afterwards
// whatever the outcome. Returns the line to print on success.
Result<std::string> selftest();

}  // namespace velmora::preview
