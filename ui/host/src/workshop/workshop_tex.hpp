#pragma once
// Wallpaper Engine TEX textures: a TEXV/TEXI header, a TEXB block of images
// and their mipmaps, and an optional TEXS sprite section. decode_tex turns
// the bytes of one file into what a web page can show: a PNG decoded from
// the pixel data of the full-size picture, or the PNG, JPEG, GIF, WebP, MP4
// or WebM file embedded in it, with the picture's size and sprite frames.
// Pure functions of the bytes: no file access, no shared state.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.hpp"

namespace velmora_ui {

inline constexpr uint32_t kTexImageCountMax = 4096;
inline constexpr uint32_t kTexMipmapCountMax = 32;
inline constexpr uint32_t kTexSideMax = 16384;
inline constexpr uint64_t kTexDecompressedMax = 134217728ULL;  // 128 MiB
inline constexpr uint32_t kTexSpriteFramesMax = 8192;
// image_format of a TEXB0004 block that holds an MP4 video.
inline constexpr int32_t kTexImageFormatMp4 = 35;

namespace tex_text {
inline constexpr const char* kMagicUnterminated = "TEX 매직 문자열이 올바르게 종료되지 않았습니다";
inline constexpr const char* kMagicNotUtf8 = "TEX 매직 헤더 UTF-8 오류";
inline constexpr const char* kShort = "TEX 파일이 예상보다 짧습니다";
inline constexpr const char* kNotTexvFormat = "TEXV 헤더가 아닙니다: {}";
inline constexpr const char* kNotTexiFormat = "TEXI 헤더가 아닙니다: {}";
inline constexpr const char* kUnsupportedTexbFormat = "지원하지 않는 TEXB 버전: {}";
inline constexpr const char* kBadImageCountFormat = "유효하지 않은 TEX image_count: {}";
inline constexpr const char* kBadMipmapCountFormat = "유효하지 않은 TEX mipmap_count: {}";
inline constexpr const char* kBadResolutionFormat = "비정상 TEX 밉맵 해상도: {}x{}";
inline constexpr const char* kDecompressedTooLargeFormat = "LZ4 해제 크기가 상한을 초과했습니다: {}";
inline constexpr const char* kDxt1ShortFormat = "DXT1 데이터가 부족합니다 ({} < {})";
inline constexpr const char* kDxt3ShortFormat = "DXT3 데이터가 부족합니다 ({} < {})";
inline constexpr const char* kDxt5ShortFormat = "DXT5 데이터가 부족합니다 ({} < {})";
inline constexpr const char* kRgba8888ShortFormat = "RGBA8888 데이터가 부족합니다 ({} < {})";
inline constexpr const char* kRg88ShortFormat = "RG88 데이터가 부족합니다 ({} < {})";
inline constexpr const char* kR8ShortFormat = "R8 데이터가 부족합니다 ({} < {})";
inline constexpr const char* kUnknownFormatFormat = "지원하지 않는 TEX 픽셀 포맷 코드: {}";
inline constexpr const char* kCropOutside = "잘라낼 RGBA 영역이 원본을 벗어납니다";
}  // namespace tex_text

// What the data of a decoded texture is. Written as a small class so that a
// kind answers its own file extension.
class DecodedAssetKind {
 public:
  enum Value : uint8_t { Png, Jpeg, Gif, Webp, Mp4, Webm };

  constexpr DecodedAssetKind(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // "png", "jpg", "gif", "webp", "mp4" or "webm".
  std::string_view extension() const;
  bool is_video() const { return value_ == Mp4 || value_ == Webm; }

 private:
  Value value_;
};

// Pixel format codes of the header's format field.
enum class TexFormat : uint32_t { Rgba8888 = 0, Dxt5 = 4, Dxt3 = 6, Dxt1 = 7, Rg88 = 8, R8 = 9 };

// One frame of an animated texture, every value exactly as stored.
struct TexSpriteFrame {
  uint32_t imageId = 0;
  float frametime = 0;
  float x = 0, y = 0;
  float widthX = 0, widthY = 0;
  float heightX = 0, heightY = 0;
};

struct DecodedTex {
  std::vector<uint8_t> data;  // PNG bytes, or the embedded file unchanged
  DecodedAssetKind kind = DecodedAssetKind::Png;
  uint32_t width = 0, height = 0;
  std::vector<TexSpriteFrame> frames;  // empty for a still texture
};

velmora::Result<DecodedTex> decode_tex(std::span<const uint8_t> bytes);
// The same, decompressing a compressed picture into `scratch`, which a caller
// that decodes many textures keeps from one to the next so that the memory
// for their pixels is made once. A compressed embedded file (PNG, video…)
// is handed out in `scratch`'s own buffer, leaving it empty.
velmora::Result<DecodedTex> decode_tex(std::span<const uint8_t> bytes, std::vector<uint8_t>& scratch);

// The kind of a PNG, JPEG, GIF, WebP, MP4 or WebM file by its first bytes.
std::optional<DecodedAssetKind> sniff_container_kind(std::span<const uint8_t> bytes);

// width × height × 4 bytes of RGBA from pixel data in the given format.
// Sides outside 1 to 16,384 are refused before any byte count is taken.
velmora::Result<std::vector<uint8_t>> decode_raw_texture(uint32_t format, uint32_t width, uint32_t height,
                                                         std::span<const uint8_t> pixels);

// The three integers 1, 2 and 0 or 1 that may stand before a mipmap of a
// video texture, when they are at `pos` with at least 16 bytes there.
// `pos` does not move.
std::optional<std::array<uint32_t, 3>> peek_mp4_v4_prefix(std::span<const uint8_t> bytes, uint64_t pos);

// The top-left width × height rectangle of RGBA rows source_width pixels wide.
velmora::Result<std::vector<uint8_t>> crop_rgba(std::span<const uint8_t> rgba, uint32_t source_width, uint32_t width,
                                                uint32_t height);

namespace tex {
// The file's field readers: each advances `pos` past what it read.
// A magic is a UTF-8 text of at most 31 bytes ended by a NUL.
velmora::Result<std::string> read_cstr_magic(std::span<const uint8_t> bytes, uint64_t& pos);
velmora::Result<uint32_t> read_u32_le(std::span<const uint8_t> bytes, uint64_t& pos);
velmora::Result<int32_t> read_i32_le(std::span<const uint8_t> bytes, uint64_t& pos);
velmora::Result<float> read_f32_le(std::span<const uint8_t> bytes, uint64_t& pos);
velmora::Result<std::span<const uint8_t>> read_slice(std::span<const uint8_t> bytes, uint64_t& pos, uint64_t count);
}  // namespace tex

}  // namespace velmora_ui
