#pragma once
// Small videos made by the tests themselves, and ways to spoil them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "png_image.hpp"
#include "media.hpp"

namespace velmora::preview::testing {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// Paints frame `n` at (x, y).
using Painter = std::function<Rgb(int n, int x, int y, int width)>;

// Left half red, right half green, in every frame.
inline Rgb redGreenSplit(int, int x, int, int width) {
  return x < width / 2 ? Rgb{230, 25, 30} : Rgb{25, 220, 30};
}

// Frame n all one colour that tells it apart from the others.
inline Rgb numberedFrame(int n, int, int, int) {
  return Rgb{static_cast<uint8_t>(n * 4), static_cast<uint8_t>(255 - n * 4), 0};
}

// Frames at 0, 1, 2, … in units of 1/timescale second.
inline void writeVideo(const std::filesystem::path& path, const VideoWriterSettings& settings,
                       int frames, const Painter& paint) {
  auto writer = VideoWriter::start(path, settings);
  ASSERT_TRUE(writer) << writer.error();
  std::vector<uint8_t> bgra(static_cast<size_t>(settings.width) * settings.height * 4);
  for (int n = 0; n < frames; ++n) {
    for (int y = 0; y < settings.height; ++y) {
      for (int x = 0; x < settings.width; ++x) {
        const Rgb c = paint(n, x, y, settings.width);
        uint8_t* p = &bgra[(static_cast<size_t>(y) * settings.width + x) * 4];
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
      }
    }
    auto appended = writer->appendBgra(bgra.data(), settings.width * 4, n);
    ASSERT_TRUE(appended) << appended.error();
  }
  auto finished = writer->finish();
  ASSERT_TRUE(finished) << finished.error();
}

inline VideoWriterSettings h264(int width, int height, int rotation = 0) {
  return {"mov", "libx264", width, height, 3, rotation};
}

// Lossless PNG frames at one per second, in any size (H.264 wants even sides).
inline VideoWriterSettings pngFrames(int width, int height) {
  return {"mov", "png", width, height, 1, 0};
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline Rgb pixel(const RgbImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

inline bool isRed(Rgb c) { return c.r > 180 && c.g < 80; }
inline bool isGreen(Rgb c) { return c.g > 180 && c.r < 80; }

}  // namespace velmora::preview::testing
