#pragma once
// Small scene items for the scene conversion's tests: TEX textures of solid
// pixels, embedded files and archives built from (path, content) pairs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workshop_builders.hpp"

namespace workshop_test {

// A w × h RGBA8888 texture of one colour.
inline Bytes rgba_tex(uint32_t w, uint32_t h, uint8_t shade = 0x40) {
  Bytes pixels(size_t(w) * h * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 0xFF : uint8_t(shade + i % 4);
  return TexBuilder::single(0, w, h, std::move(pixels)).build();
}

// A texture holding a whole file (a video, a JPEG) as its only mipmap.
inline Bytes embedded_tex(const Bytes& file, uint32_t w, uint32_t h, Bytes sprites = {}) {
  TexBuilder b = TexBuilder::single(0, w, h, file);
  b.tail = std::move(sprites);
  return b.build();
}

inline const Bytes kMp4File = bytes_of(std::string("\0\0\0\x18" "ftypmp42\0\0\0\0", 16));

inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Bytes archive_of(const std::vector<std::pair<std::string, std::string>>& files) {
  PkgBuilder pkg;
  for (const auto& [path, content] : files) pkg.add(path, content);
  return pkg.build();
}

}  // namespace workshop_test
