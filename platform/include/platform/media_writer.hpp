#pragma once
// Our stand-in for the platform's video writer, on libav: frames of 32-bit
// BGRA in, an encoded video file out. Self-tests and tests make their videos with it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "velmora/result.hpp"

namespace velmora::platform {

struct VideoWriterSettings {
  std::string container = "mov";  // libav muxer name
  std::string codec = "libx264";  // libav encoder name
  int width = 0;
  int height = 0;
  int timescale = 1;      // frame times count 1/timescale seconds
  int rotationDegrees = 0;  // clockwise turn a player applies to show the frames upright
  int pixelAspectWidth = 1;  // a pixel's shape on screen, width to height
  int pixelAspectHeight = 1;
};

class VideoWriter {
 public:
  // Opens the file and writes the container's header.
  static Result<VideoWriter> start(const std::filesystem::path& path,
                                   const VideoWriterSettings& settings);
  VideoWriter(VideoWriter&&) noexcept;
  VideoWriter& operator=(VideoWriter&&) noexcept;
  ~VideoWriter();

  // Appends one frame of width x height BGRA pixels, rows `stride` bytes
  // apart, shown from `time` (in the timescale's units) on.
  Status appendBgra(const uint8_t* pixels, int stride, int64_t time);
  // Flushes the encoder and completes the file. Without it the file is left unfinished.
  Status finish();

 private:
  struct State;
  explicit VideoWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A short H.264 video of one grey frame per 1/10 s, for fixtures (even sides).
Status writeSolidVideo(const std::filesystem::path& path, int width, int height, int frames);
// The same with one frame per colour (0xRRGGBB), each filling the picture.
Status writeColourVideo(const std::filesystem::path& path, int width, int height,
                        std::span<const uint32_t> colours);

}  // namespace velmora::platform
