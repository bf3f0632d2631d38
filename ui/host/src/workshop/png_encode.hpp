#pragma once
// PNG files of decoded textures, with one fixed set of encoder settings so
// that the same pixels always give the same bytes (and the same size, which
// the scene conversion counts against its budget), whatever the machine's
// number of cores: 8-bit RGBA, not interlaced, the Sub filter on every row,
// no ancillary chunks. The rows are deflated at zlib level 1 in strips of
// about a mebibyte, each strip on its own (its matches reach no earlier
// strip) and ended by a sync flush, so the strips are deflated side by side
// on several threads and still join into one zlib stream; against one
// stream that costs next to nothing (42 bytes more on a 3.4 MB file of a
// 2048 × 2048 texture). Level 1 with one filter is itself about a third
// larger than level 6 with an adaptive filter choice, in a fifth of the time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "velmora/result.hpp"

namespace velmora_ui {

inline constexpr int kPngZlibLevel = 1;

namespace png_text {
inline constexpr const char* kShortPixelsFormat = "PNG로 인코딩할 RGBA 데이터가 부족합니다 ({} < {})";
inline constexpr const char* kBadSizeFormat = "PNG로 인코딩할 수 없는 크기입니다: {}x{}";
inline constexpr const char* kDeflateFailed = "PNG 데이터 압축에 실패했습니다";
}  // namespace png_text

// The PNG file of a width × height picture given as straight RGBA rows
// (width × 4 bytes each, no padding).
velmora::Result<std::vector<uint8_t>> encode_rgba_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// Straight RGBA rows as a source gives them: the first row's bytes and the
// step from one row to the next (at least width × 4).
struct PngRows {
  const uint8_t* first = nullptr;
  size_t stride = 0;
};
// Gives rows [first, first + count) of the picture, making them in
// `scratch` (its own for each call at a time) or pointing at rows it holds.
// A strip's first row is a multiple of 4, so a strip is whole rows of 4 × 4
// blocks; the source is called for different strips on several threads at
// once.
using PngRowSource = std::function<PngRows(uint32_t first, uint32_t count, std::vector<uint8_t>& scratch)>;

// The same file as encode_rgba_png gives for the same pixels, from rows
// made strip by strip: a block-compressed texture is decoded a strip at a
// time beside the deflating, with no whole RGBA picture in memory.
velmora::Result<std::vector<uint8_t>> encode_png_rows(uint32_t width, uint32_t height, const PngRowSource& rows);

}  // namespace velmora_ui
