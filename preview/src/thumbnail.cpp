#include "thumbnail.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "preview_error.hpp"
#include "png_image.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"

namespace velmora::preview {
namespace {

// The shared atomic write creates missing folders; a preview never does.
Status writeAtomically(const std::filesystem::path& destination, std::string_view bytes) {
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return fail(last_os_error());
  if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  return atomic_file::write_bytes(destination, bytes);
}

}  // namespace

MediaTime wantedTime(double durationSeconds) {
  const double seconds = std::isfinite(durationSeconds) && durationSeconds > 0
                             ? std::min(durationSeconds * 0.1, 3.0)
                             : 0.0;
  return {std::llround(seconds * kPreferredTimescale), kPreferredTimescale};
}

Result<std::string> previewPng(const MediaSource& source) {
  auto duration = loadDuration(source);
  if (!duration) return std::unexpected(duration.error());
  ImageRequest request{wantedTime(*duration), kMaximumPreviewSize, true};
  auto image = copyImage(source, request);
  if (!image) {
    request.at = MediaTime{0, kPreferredTimescale};
    image = copyImage(source, request);
    if (!image) return std::unexpected(image.error());
  }
  std::string png = encodePng(*image);
  if (png.empty()) return fail(std::string(text(PreviewError::noFrame)));
  return png;
}

Status thumbnail(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto png = previewPng(MediaSource::file(source));
  if (!png) return std::unexpected(png.error());
  return writeAtomically(destination, *png);
}

}  // namespace velmora::preview
