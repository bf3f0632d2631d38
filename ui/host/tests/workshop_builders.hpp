#pragma once
// Byte builders for workshop archives and textures, shared by the tests and
// the program that writes the fuzz harnesses' seeds.
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workshop_test {

using Bytes = std::vector<uint8_t>;

struct ByteWriter {
  Bytes bytes;

  ByteWriter& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  ByteWriter& i32(int32_t v) { return u32(std::bit_cast<uint32_t>(v)); }
  ByteWriter& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  ByteWriter& raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  ByteWriter& raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  // A text ended by one NUL.
  ByteWriter& cstr(std::string_view text) {
    raw(text);
    bytes.push_back(0);
    return *this;
  }
};

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// ---- scene.pkg ----

struct PkgRow {
  PkgRow(std::string path, uint32_t offset = 0, uint32_t length = 0)
      : path(std::move(path)), offset(offset), length(length) {}
  std::string path;
  uint32_t offset;
  uint32_t length;
  std::optional<uint32_t> path_length;  // the path's own size unless set
};

struct PkgBuilder {
  std::string header = "PKGV0001";
  std::optional<uint32_t> header_length;  // the header's own size unless set
  std::optional<uint32_t> count;          // the number of rows unless set
  std::vector<PkgRow> rows;
  Bytes data;

  // A row over `content`, appended to the data area.
  PkgBuilder& add(std::string path, std::string_view content) {
    rows.emplace_back(std::move(path), uint32_t(data.size()), uint32_t(content.size()));
    data.insert(data.end(), content.begin(), content.end());
    return *this;
  }

  Bytes build() const {
    ByteWriter w;
    w.u32(header_length.value_or(uint32_t(header.size()))).raw(header);
    w.u32(count.value_or(uint32_t(rows.size())));
    for (const PkgRow& row : rows)
      w.u32(row.path_length.value_or(uint32_t(row.path.size()))).raw(row.path).u32(row.offset).u32(row.length);
    w.raw(data);
    return w.bytes;
  }
};

// ---- TEX ----

struct TexMipmap {
  uint32_t width = 1, height = 1;
  uint32_t compressed = 0, decompressed_size = 0;  // written from TEXB0002 on
  Bytes bytes;
  // Video textures: the three integers written before the mipmap, if any.
  // With a third integer of 0 the mipmap is written in the video form.
  std::optional<std::array<uint32_t, 3>> prefix;
  uint32_t skipped = 0;  // the video form's unread integer
};

struct TexBuilder {
  std::string container = "TEXV0005";
  std::string image = "TEXI0001";
  std::string block = "TEXB0003";
  uint32_t format = 0;
  uint32_t flags = 0;
  uint32_t texture_width = 0, texture_height = 0;
  uint32_t image_width = 0, image_height = 0;
  uint32_t seventh = 0;
  std::optional<uint32_t> image_count;  // the number of images unless set
  int32_t image_format = -1;            // written from TEXB0003 on
  uint32_t is_video = 0;                // written in TEXB0004
  std::vector<std::vector<TexMipmap>> images;
  Bytes tail;  // a sprite section, or whatever follows the last mipmap

  int version() const { return block.size() == 8 && block.starts_with("TEXB000") ? block[7] - '0' : 0; }

  // One image of one mipmap: the usual still texture.
  static TexBuilder single(uint32_t format, uint32_t width, uint32_t height, Bytes pixels) {
    TexBuilder b;
    b.format = format;
    b.texture_width = b.image_width = width;
    b.texture_height = b.image_height = height;
    b.images = {{TexMipmap{width, height, 0, 0, std::move(pixels), {}, 0}}};
    return b;
  }

  Bytes build() const {
    ByteWriter w;
    w.cstr(container).cstr(image);
    w.u32(format).u32(flags).u32(texture_width).u32(texture_height).u32(image_width).u32(image_height).u32(seventh);
    w.cstr(block).u32(image_count.value_or(uint32_t(images.size())));
    const int v = version();
    if (v >= 3) w.i32(image_format);
    if (v >= 4) w.u32(is_video);
    for (const auto& mipmaps : images) {
      w.u32(uint32_t(mipmaps.size()));
      for (const TexMipmap& m : mipmaps) {
        if (m.prefix) w.u32((*m.prefix)[0]).u32((*m.prefix)[1]).u32((*m.prefix)[2]);
        if (m.prefix && (*m.prefix)[2] == 0) {
          w.u32(m.skipped);
        } else {
          w.u32(m.width).u32(m.height);
          if (v >= 2) w.u32(m.compressed).u32(m.decompressed_size);
        }
        w.u32(uint32_t(m.bytes.size())).raw(m.bytes);
      }
    }
    w.raw(tail);
    return w.bytes;
  }
};

struct SpriteFrameValues {
  uint32_t image_id;
  std::array<float, 7> values;  // frametime, x, y, widthX, widthY, heightX, heightY
};

// A sprite section: magic, frame count, the sheet size when given, frames.
inline Bytes sprite_section(std::string_view magic, uint32_t frame_count, std::optional<std::array<uint32_t, 2>> sheet,
                            const std::vector<SpriteFrameValues>& frames) {
  ByteWriter w;
  w.cstr(magic).u32(frame_count);
  if (sheet) w.u32((*sheet)[0]).u32((*sheet)[1]);
  for (const auto& f : frames) {
    w.u32(f.image_id);
    for (float v : f.values) w.f32(v);
  }
  return w.bytes;
}

// ---- DXT blocks ----

// A DXT5 alpha block: two endpoints and sixteen 3-bit indices.
inline Bytes dxt5_alpha_block(uint8_t a0, uint8_t a1, const std::array<uint8_t, 16>& indices) {
  uint64_t bits = 0;
  for (int j = 0; j < 16; ++j) bits |= uint64_t(indices[j] & 7) << (3 * j);
  Bytes b = {a0, a1};
  for (int i = 0; i < 6; ++i) b.push_back(uint8_t(bits >> (8 * i)));
  return b;
}

// A colour block: two RGB565 endpoints and one index byte per row.
inline Bytes colour_block(uint16_t c0, uint16_t c1, std::array<uint8_t, 4> rows) {
  return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), rows[0], rows[1], rows[2], rows[3]};
}

}  // namespace workshop_test
