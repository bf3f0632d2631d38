#include "workshop/workshop_tex.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "velmora/utf8.hpp"
#include "workshop/dxt_decode.hpp"
#include "workshop/lz4_block.hpp"
#include "workshop/png_encode.hpp"
#include "workshop/shared_bytes.hpp"

namespace velmora_ui {

namespace {

using velmora::fail;

constexpr size_t kMagicSpan = 32;  // a magic's NUL lies among these bytes
constexpr size_t kSpriteFrameBytes = 32;

bool starts_with(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// a × b × c, or nothing when it does not fit 64 bits.
std::optional<uint64_t> checked_product(uint64_t a, uint64_t b, uint64_t c = 1) {
  uint64_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return std::nullopt;
  return abc;
}

// The block magic's version, 1 to 4, or 0 for any other text.
int block_version(std::string_view magic) {
  static constexpr std::string_view kVersions[] = {"TEXB0001", "TEXB0002", "TEXB0003", "TEXB0004"};
  for (int v = 0; v < 4; ++v)
    if (magic == kVersions[v]) return v + 1;
  return 0;
}

// A zeroed buffer of `size` bytes for a decoded picture. A large one asks
// the kernel for 2 MiB pages before its first touch: on a virtual machine a
// 64 MiB picture in 4 KiB pages costs far more in page faults (and, later,
// TLB misses) than its whole decode.
std::vector<uint8_t> picture_buffer(size_t size) {
  std::vector<uint8_t> out;
#ifdef MADV_HUGEPAGE
  constexpr size_t kHugePage = size_t(2) << 20;
  if (size >= 2 * kHugePage) {
    out.reserve(size);
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(out.data()) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(out.data()) + size) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice: may be refused
  }
#endif
  out.resize(size);
  return out;
}

// The full-size picture as the file holds it.
struct Picture {
  std::span<const uint8_t> bytes;
  bool compressed = false;
  uint32_t decompressed_size = 0;
  uint32_t width = 0, height = 0;
};

// The frames of a sprite section at `pos`, if one is there; anything
// unreadable in it leaves fewer (or no) frames, never an error.
std::vector<TexSpriteFrame> read_sprite_frames(std::span<const uint8_t> bytes, uint64_t pos) {
  std::vector<TexSpriteFrame> frames;
  if (!bytes_remain(bytes, pos, 9) || !starts_with(bytes, size_t(pos), "TEXS")) return frames;
  auto magic = tex::read_cstr_magic(bytes, pos);
  if (!magic) return frames;
  std::string_view number = std::string_view(*magic).substr(4);
  if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return frames;
  uint64_t version = 0;
  for (char c : number) version = std::min<uint64_t>(version * 10 + uint64_t(c - '0'), 1u << 30);
  const bool has_sheet_size = version >= 3;
  auto count = tex::read_u32_le(bytes, pos);
  if (!count) return frames;
  if (has_sheet_size && bytes_remain(bytes, pos, 8)) pos += 8;
  const uint64_t wanted = std::min<uint64_t>(*count, kTexSpriteFramesMax);
  frames.reserve(size_t(std::min<uint64_t>(wanted, (bytes.size() - pos) / kSpriteFrameBytes)));
  while (frames.size() < wanted && bytes_remain(bytes, pos, kSpriteFrameBytes)) {
    TexSpriteFrame frame;
    frame.imageId = *tex::read_u32_le(bytes, pos);
    for (float* value : {&frame.frametime, &frame.x, &frame.y, &frame.widthX, &frame.widthY, &frame.heightX, &frame.heightY})
      *value = *tex::read_f32_le(bytes, pos);
    frames.push_back(frame);
  }
  return frames;
}

std::optional<DxtFormat> dxt_format(uint32_t format) {
  switch (TexFormat(format)) {
    case TexFormat::Dxt5: return DxtFormat::Dxt5;
    case TexFormat::Dxt3: return DxtFormat::Dxt3;
    case TexFormat::Dxt1: return DxtFormat::Dxt1;
    default: return std::nullopt;
  }
}

// The sides, the format and the length of a picture's pixel data; the size
// of its RGBA form.
velmora::Result<size_t> check_raw_texture(uint32_t format, uint32_t width, uint32_t height,
                                          std::span<const uint8_t> pixels) {
  // The sides may come from unchecked header fields: bound them before any
  // byte count is taken or any output is made.
  if (width < 1 || width > kTexSideMax || height < 1 || height > kTexSideMax)
    return fail(fmt::format(tex_text::kBadResolutionFormat, width, height));

  const char* short_text = nullptr;
  std::optional<uint64_t> needed;
  const uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4);
  switch (TexFormat(format)) {
    case TexFormat::Rgba8888: short_text = tex_text::kRgba8888ShortFormat, needed = checked_product(width, height, 4); break;
    case TexFormat::Dxt5: short_text = tex_text::kDxt5ShortFormat, needed = checked_product(blocks, 16); break;
    case TexFormat::Dxt3: short_text = tex_text::kDxt3ShortFormat, needed = checked_product(blocks, 16); break;
    case TexFormat::Dxt1: short_text = tex_text::kDxt1ShortFormat, needed = checked_product(blocks, 8); break;
    case TexFormat::Rg88: short_text = tex_text::kRg88ShortFormat, needed = checked_product(width, height, 2); break;
    case TexFormat::R8: short_text = tex_text::kR8ShortFormat, needed = checked_product(width, height); break;
    default: return fail(fmt::format(tex_text::kUnknownFormatFormat, format));
  }
  const auto output_size = checked_product(width, height, 4);
  if (!needed || !output_size) return fail(fmt::format(tex_text::kBadResolutionFormat, width, height));
  if (pixels.size() < *needed) return fail(fmt::format(fmt::runtime(short_text), pixels.size(), *needed));
  return static_cast<size_t>(*output_size);
}

}  // namespace

std::string_view DecodedAssetKind::extension() const {
  switch (value_) {
    case Png: return "png";
    case Jpeg: return "jpg";
    case Gif: return "gif";
    case Webp: return "webp";
    case Mp4: return "mp4";
    case Webm: return "webm";
  }
  return "png";
}

velmora::Result<DecodedTex> decode_tex(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> scratch;
  return decode_tex(bytes, scratch);
}

velmora::Result<DecodedTex> decode_tex(std::span<const uint8_t> bytes, std::vector<uint8_t>& scratch) {
  uint64_t pos = 0;
  auto container = tex::read_cstr_magic(bytes, pos);
  if (!container) return fail(container.error());
  if (!container->starts_with("TEXV")) return fail(fmt::format(tex_text::kNotTexvFormat, *container));
  auto image_magic = tex::read_cstr_magic(bytes, pos);
  if (!image_magic) return fail(image_magic.error());
  if (!image_magic->starts_with("TEXI")) return fail(fmt::format(tex_text::kNotTexiFormat, *image_magic));

  uint32_t header[7];
  for (uint32_t& value : header) {
    auto read = tex::read_u32_le(bytes, pos);
    if (!read) return fail(read.error());
    value = *read;
  }
  const uint32_t format = header[0];
  const uint32_t texture_width = header[2], texture_height = header[3];
  const uint32_t image_width = header[4], image_height = header[5];

  auto block_magic = tex::read_cstr_magic(bytes, pos);
  if (!block_magic) return fail(block_magic.error());
  const int version = block_version(*block_magic);
  if (version == 0) return fail(fmt::format(tex_text::kUnsupportedTexbFormat, *block_magic));

  auto image_count = tex::read_u32_le(bytes, pos);
  if (!image_count) return fail(image_count.error());
  if (*image_count < 1 || *image_count > kTexImageCountMax)
    return fail(fmt::format(tex_text::kBadImageCountFormat, *image_count));
  int32_t image_format = 0;
  uint32_t is_video = 0;
  if (version >= 3) {
    auto read = tex::read_i32_le(bytes, pos);
    if (!read) return fail(read.error());
    image_format = *read;
  }
  if (version >= 4) {
    auto read = tex::read_u32_le(bytes, pos);
    if (!read) return fail(read.error());
    is_video = *read;
  }
  const bool video_mode = version == 4 && image_format == kTexImageFormatMp4 && is_video == 1;

  std::optional<Picture> first;
  for (uint32_t image = 0; image < *image_count; ++image) {
    auto mipmap_count = tex::read_u32_le(bytes, pos);
    if (!mipmap_count) return fail(mipmap_count.error());
    if (*mipmap_count < 1 || *mipmap_count > kTexMipmapCountMax)
      return fail(fmt::format(tex_text::kBadMipmapCountFormat, *mipmap_count));
    for (uint32_t mipmap = 0; mipmap < *mipmap_count; ++mipmap) {
      bool video_form = false;
      if (video_mode) {
        if (auto prefix = peek_mp4_v4_prefix(bytes, pos)) {
          pos += 12;
          video_form = (*prefix)[2] == 0;
        }
      }
      Picture picture;
      if (video_form) {
        auto skipped = tex::read_u32_le(bytes, pos);
        if (!skipped) return fail(skipped.error());
        picture.width = std::max(texture_width, image_width);
        picture.height = std::max(texture_height, image_height);
      } else {
        auto width = tex::read_u32_le(bytes, pos);
        if (!width) return fail(width.error());
        auto height = tex::read_u32_le(bytes, pos);
        if (!height) return fail(height.error());
        if (*width < 1 || *width > kTexSideMax || *height < 1 || *height > kTexSideMax)
          return fail(fmt::format(tex_text::kBadResolutionFormat, *width, *height));
        picture.width = *width;
        picture.height = *height;
        if (version >= 2) {
          auto compressed = tex::read_u32_le(bytes, pos);
          if (!compressed) return fail(compressed.error());
          auto decompressed_size = tex::read_u32_le(bytes, pos);
          if (!decompressed_size) return fail(decompressed_size.error());
          picture.compressed = *compressed == 1;
          picture.decompressed_size = *decompressed_size;
        }
      }
      auto byte_count = tex::read_u32_le(bytes, pos);
      if (!byte_count) return fail(byte_count.error());
      auto data = tex::read_slice(bytes, pos, *byte_count);
      if (!data) return fail(data.error());
      picture.bytes = *data;
      if (!first) first = picture;
    }
  }

  DecodedTex result;
  result.frames = read_sprite_frames(bytes, pos);

  std::span<const uint8_t> picture_bytes = first->bytes;
  if (first->compressed) {
    if (first->decompressed_size > kTexDecompressedMax)
      return fail(fmt::format(tex_text::kDecompressedTooLargeFormat, first->decompressed_size));
    auto size = decompress_lz4_block_into(first->bytes, first->decompressed_size, scratch);
    if (!size) return fail(size.error());
    picture_bytes = std::span<const uint8_t>(scratch.data(), *size);
  }

  const uint32_t picture_width = first->width, picture_height = first->height;
  result.width = image_width >= 1 && image_width <= picture_width ? image_width : picture_width;
  result.height = image_height >= 1 && image_height <= picture_height ? image_height : picture_height;

  if (auto kind = sniff_container_kind(picture_bytes)) {
    result.kind = *kind;
    if (first->compressed) {
      // The embedded file is the result: it takes the scratch buffer itself.
      scratch.resize(picture_bytes.size());
      result.data = std::move(scratch);
      scratch = {};
    } else {
      result.data.assign(picture_bytes.begin(), picture_bytes.end());
    }
    return result;
  }

  if (auto dxt = dxt_format(format)) {
    // Block-compressed: decoded strip by strip as the PNG encoder asks,
    // cropped by taking the rows' first columns and the first rows.
    if (auto checked = check_raw_texture(format, picture_width, picture_height, picture_bytes); !checked)
      return fail(checked.error());
    const size_t block_row_bytes = size_t((picture_width + 3) / 4) * dxt_block_size(*dxt);
    const size_t picture_row_bytes = size_t(picture_width) * 4;
    auto png = encode_png_rows(result.width, result.height,
                               [&](uint32_t first_row, uint32_t rows, std::vector<uint8_t>& strip) {
                                 strip.resize(picture_row_bytes * rows);
                                 decode_dxt(*dxt, picture_width, rows, picture_bytes.data() + first_row / 4 * block_row_bytes,
                                            strip.data());
                                 return PngRows{strip.data(), picture_row_bytes};
                               });
    if (!png) return fail(png.error());
    result.kind = DecodedAssetKind::Png;
    result.data = std::move(*png);
    return result;
  }

  auto rgba = decode_raw_texture(format, picture_width, picture_height, picture_bytes);
  if (!rgba) return fail(rgba.error());
  if (result.width < picture_width || result.height < picture_height) {
    auto cropped = crop_rgba(*rgba, picture_width, result.width, result.height);
    if (!cropped) return fail(cropped.error());
    *rgba = std::move(*cropped);
  }
  auto png = encode_rgba_png(result.width, result.height, *rgba);
  if (!png) return fail(png.error());
  result.kind = DecodedAssetKind::Png;
  result.data = std::move(*png);
  return result;
}

std::optional<DecodedAssetKind> sniff_container_kind(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr uint8_t kEbml[] = {0x1A, 0x45, 0xDF, 0xA3};
  auto has = [&](size_t at, std::span<const uint8_t> sig) {
    return bytes.size() >= at + sig.size() && std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
  };
  if (has(0, kPng)) return DecodedAssetKind::Png;
  if (has(0, kJpeg)) return DecodedAssetKind::Jpeg;
  if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return DecodedAssetKind::Gif;
  if (bytes.size() >= 12 && starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return DecodedAssetKind::Webp;
  if (starts_with(bytes, 4, "ftyp")) return DecodedAssetKind::Mp4;
  if (has(0, kEbml)) return DecodedAssetKind::Webm;
  return std::nullopt;
}

velmora::Result<std::vector<uint8_t>> decode_raw_texture(uint32_t format, uint32_t width, uint32_t height,
                                                         std::span<const uint8_t> pixels) {
  auto output_size = check_raw_texture(format, width, height, pixels);
  if (!output_size) return fail(output_size.error());
  std::vector<uint8_t> out = picture_buffer(*output_size);
  const uint8_t* in = pixels.data();
  const size_t count = size_t(width) * height;
  switch (TexFormat(format)) {
    case TexFormat::Rgba8888:
      std::memcpy(out.data(), in, out.size());
      break;
    case TexFormat::Dxt5: decode_dxt(DxtFormat::Dxt5, width, height, in, out.data()); break;
    case TexFormat::Dxt3: decode_dxt(DxtFormat::Dxt3, width, height, in, out.data()); break;
    case TexFormat::Dxt1: decode_dxt(DxtFormat::Dxt1, width, height, in, out.data()); break;
    case TexFormat::Rg88:
      for (size_t i = 0; i < count; ++i) {
        uint8_t* px = out.data() + 4 * i;
        px[0] = px[1] = px[2] = in[2 * i];
        px[3] = in[2 * i + 1];
      }
      break;
    case TexFormat::R8:
      for (size_t i = 0; i < count; ++i) {
        uint8_t* px = out.data() + 4 * i;
        px[0] = px[1] = px[2] = 255;
        px[3] = in[i];
      }
      break;
  }
  return out;
}

std::optional<std::array<uint32_t, 3>> peek_mp4_v4_prefix(std::span<const uint8_t> bytes, uint64_t pos) {
  if (!bytes_remain(bytes, pos, 16)) return std::nullopt;
  std::array<uint32_t, 3> values{};
  for (int i = 0; i < 3; ++i) load_u32_le(bytes, pos + 4 * i, &values[i]);
  if (values[0] != 1 || values[1] != 2 || values[2] > 1) return std::nullopt;
  return values;
}

velmora::Result<std::vector<uint8_t>> crop_rgba(std::span<const uint8_t> rgba, uint32_t source_width, uint32_t width,
                                                uint32_t height) {
  const uint64_t source_row = uint64_t(source_width) * 4, row = uint64_t(width) * 4;
  if (width > source_width || (height > 0 && (height - 1) * source_row + row > rgba.size()))
    return fail(tex_text::kCropOutside);
  std::vector<uint8_t> out = picture_buffer(size_t(row * height));
  if (out.empty()) return out;
  for (uint32_t y = 0; y < height; ++y) std::memcpy(out.data() + y * row, rgba.data() + y * source_row, size_t(row));
  return out;
}

namespace tex {

velmora::Result<std::string> read_cstr_magic(std::span<const uint8_t> bytes, uint64_t& pos) {
  if (pos > bytes.size()) return fail(tex_text::kMagicUnterminated);
  const size_t window = std::min<size_t>(kMagicSpan, bytes.size() - size_t(pos));
  if (window == 0) return fail(tex_text::kMagicUnterminated);
  const uint8_t* start = bytes.data() + pos;
  const void* nul = std::memchr(start, 0, window);
  if (!nul) return fail(tex_text::kMagicUnterminated);
  std::string text(reinterpret_cast<const char*>(start), size_t(static_cast<const uint8_t*>(nul) - start));
  if (!velmora::utf8::valid(text)) return fail(tex_text::kMagicNotUtf8);
  pos += text.size() + 1;
  return text;
}

velmora::Result<uint32_t> read_u32_le(std::span<const uint8_t> bytes, uint64_t& pos) {
  return read_u32_le_or(bytes, pos, tex_text::kShort);
}

velmora::Result<int32_t> read_i32_le(std::span<const uint8_t> bytes, uint64_t& pos) {
  auto value = read_u32_le(bytes, pos);
  if (!value) return fail(value.error());
  return std::bit_cast<int32_t>(*value);
}

velmora::Result<float> read_f32_le(std::span<const uint8_t> bytes, uint64_t& pos) {
  auto value = read_u32_le(bytes, pos);
  if (!value) return fail(value.error());
  return std::bit_cast<float>(*value);
}

velmora::Result<std::span<const uint8_t>> read_slice(std::span<const uint8_t> bytes, uint64_t& pos, uint64_t count) {
  return read_slice_or(bytes, pos, count, tex_text::kShort);
}

}  // namespace tex

}  // namespace velmora_ui
