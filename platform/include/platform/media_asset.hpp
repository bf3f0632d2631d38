#pragma once
// Our stand-in for the platform's media asset and image generator, on libav:
// a video's duration, and one frame as RGB, turned upright and fitted into a
// box. Media failures come back as libav's own error texts.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "velmora/result.hpp"

namespace velmora::platform {

// 8-bit RGB with rows packed (width * 3 bytes apart).
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A time of value / timescale seconds.
struct MediaTime {
  int64_t value = 0;
  int32_t timescale = 1;
  friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

// Where a video's bytes come from: a file path (never a URL or protocol), or
// a buffer that outlives every call made with it.
struct MediaSource {
  static MediaSource file(std::filesystem::path path);
  static MediaSource memory(std::span<const uint8_t> bytes);

  std::filesystem::path path;
  std::span<const uint8_t> bytes;
  bool inMemory = false;
};

// The duration in seconds; NaN when the container does not know it.
Result<double> loadDuration(const MediaSource& source);

// How many of the container's tracks are video that can be played here: a
// picture size known and a decoder for its codec. A source that does not
// open as a container fails with libav's text.
Result<int> loadPlayableVideoTrackCount(const MediaSource& source);

struct ImageRequest {
  MediaTime at;
  PixelSize maximumSize;  // 0 by 0: the frame's own size
  bool appliesPreferredTrackTransform = true;
};

// The frame on screen at the requested time: decoding starts at the key frame
// before it, so the frame returned may lie near, not exactly at, that time.
Result<RgbImage> copyImage(const MediaSource& source, const ImageRequest& request);

// The size a picture of the given natural size takes inside box: aspect kept,
// never enlarged, at least 1 by 1.
PixelSize fitWithin(double naturalWidth, double naturalHeight, PixelSize box);

}  // namespace velmora::platform
