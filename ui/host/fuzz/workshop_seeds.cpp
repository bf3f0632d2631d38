// Writes the seed corpora of the workshop readers' fuzz harnesses from the
// tests' byte builders: small archives, textures of every pixel format and
// block version, video and sprite textures, and LZ4 blocks.
//
// usage: workshop_fuzz_seeds <corpus-folder>   (ui/host/fuzz/corpus)
#include <lz4.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "workshop_builders.hpp"

namespace fs = std::filesystem;
using namespace workshop_test;

namespace {

void write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes lz4(const Bytes& data) {
  Bytes out(size_t(LZ4_compressBound(int(data.size()))));
  out.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                         int(data.size()), int(out.size()))));
  return out;
}

Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * seed) ^ (i >> 3));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus-folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];

  const fs::path pkg = root / "workshop_pkg";
  PkgBuilder scene;
  scene.add("scene.json", "{\"objects\":[]}").add("materials\\a.json", "{}").add("./models/b.json", "[1]");
  write(pkg, "scene", scene.build());
  PkgBuilder padded;
  padded.header = std::string("PKGV0019\0\0\0\0", 12);
  padded.add("a.tex", "first").add("./a.tex", "second");
  write(pkg, "padded_duplicates", padded.build());
  PkgBuilder overlap;
  overlap.data = pattern(256, 7);
  overlap.rows = {PkgRow("x/one", 0, 256), PkgRow("x//two", 16, 32), PkgRow("empty", 256, 0)};
  write(pkg, "overlapping", overlap.build());
  write(pkg, "empty", PkgBuilder{}.build());
  PkgBuilder escape;
  escape.add("../x.tex", "no");
  write(pkg, "escape", escape.build());

  const fs::path tex = root / "workshop_tex";
  const uint32_t formats[][2] = {{0, 4}, {4, 16}, {6, 16}, {7, 8}, {8, 2}, {9, 1}};  // code, bytes per 4 × 4 block or pixel
  for (const auto& [code, unit] : formats) {
    const bool blocks = code >= 4 && code <= 7;
    // 8 × 8 pixels in four blocks, or 8 × 6 pixels
    TexBuilder b = TexBuilder::single(code, 8, blocks ? 8 : 6, pattern(blocks ? unit * 4 : unit * 8 * 6, 13 + code));
    b.image_width = 7;
    write(tex, "format_" + std::to_string(code), b.build());
  }
  for (const char* block : {"TEXB0001", "TEXB0002", "TEXB0004"}) {
    TexBuilder b = TexBuilder::single(9, 4, 4, pattern(16, 3));
    b.block = block;
    b.images[0].push_back(TexMipmap{2, 2, 0, 0, pattern(4, 5), {}, 0});
    write(tex, std::string("block_") + block, b.build());
  }
  {
    const Bytes pixels = pattern(16 * 16 * 4, 1);
    TexBuilder b = TexBuilder::single(0, 16, 16, lz4(pixels));
    b.block = "TEXB0002";
    b.images[0][0].compressed = 1;
    b.images[0][0].decompressed_size = uint32_t(pixels.size());
    write(tex, "compressed", b.build());
  }
  {
    TexBuilder b = TexBuilder::single(4, 64, 64, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10});
    b.tail = sprite_section("TEXS0003", 2, std::array<uint32_t, 2>{128, 64},
                            {{0, {0.1f, 0, 0, 0.5f, 0, 0, 0.5f}}, {1, {0.1f, 0.5f, 0, 0.5f, 0, 0, 0.5f}}});
    write(tex, "jpeg_sprites", b.build());
  }
  {
    TexBuilder b = TexBuilder::single(9, 2, 2, pattern(4, 9));
    b.tail = sprite_section("TEXS0002", 3, std::nullopt, {{4, {1, 2, 3, 4, 5, 6, 7}}});
    write(tex, "sprites_v2", b.build());
  }
  for (uint32_t third : {0u, 1u}) {
    TexBuilder b;
    b.block = "TEXB0004";
    b.image_format = 35;
    b.is_video = 1;
    b.format = 9;
    b.texture_width = b.image_width = 4;
    b.texture_height = b.image_height = 2;
    const Bytes mp4 = bytes_of(std::string("\0\0\0\x18" "ftypmp42\0\0\0\0", 16));
    b.images = {{TexMipmap{4, 2, 0, 0, third == 0 ? mp4 : pattern(8, 2), std::array<uint32_t, 3>{1, 2, third}, 0}}};
    write(tex, "video_prefix_" + std::to_string(third), b.build());
  }

  const fs::path block = root / "lz4_block";
  write(block, "text", lz4(bytes_of("the quick brown fox jumps over the lazy dog; the quick brown fox jumps again and again")));
  write(block, "runs", lz4(Bytes(3000, 'a')));
  write(block, "mixed", lz4(pattern(2048, 31)));
  write(block, "ends_after_match", {0x10, 'a', 0x01, 0x00});
  write(block, "overlap", {0x36, 'a', 'b', 'c', 0x03, 0x00, 0x1F, 'x', 0x01, 0x00, 0x0B, 0x20, '!', '?'});
  write(block, "long_literals", [] {
    Bytes b = {0xF0, 0xFF, 0x00};
    b.insert(b.end(), 270, 'q');
    return b;
  }());
  return 0;
}
