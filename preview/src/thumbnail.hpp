#pragma once
// A still PNG preview of a video: the frame a tenth of the way in (at most
// three seconds in), upright, within 640 by 360 pixels.
#include <filesystem>
#include <string>

#include "media.hpp"
#include "velmora/result.hpp"

namespace velmora::preview {

inline constexpr PixelSize kMaximumPreviewSize{640, 360};
inline constexpr int32_t kPreferredTimescale = 600;

// The time the preview is taken at, for a duration in seconds.
MediaTime wantedTime(double durationSeconds);
// The PNG bytes of the preview, or the failure's text.
Result<std::string> previewPng(const MediaSource& source);
// Writes the preview to destination atomically; its folder must exist.
Status thumbnail(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace velmora::preview
