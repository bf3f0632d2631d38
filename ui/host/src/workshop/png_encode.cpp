#include "workshop/png_encode.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace velmora_ui {

namespace {

// Every row with the Sub filter (see the header).
constexpr int kPngRowFilter = PNG_FILTER_SUB;

struct PngSink {
  std::vector<uint8_t>* out;
  char error[256];
};

void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + length);
}

void on_flush(png_structp) {}

// Only plain data lives across the jump: the rows are reached through
// `rgba`, the output vector through the sink, both owned by the caller.
bool write_png(PngSink* sink, uint32_t width, uint32_t height, const uint8_t* rgba) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_error, on_warning);
  if (!png) {
    std::snprintf(sink->error, sizeof sink->error, "%s", "png_create_write_struct");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink->error, sizeof sink->error, "%s", "png_create_info_struct");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kPngZlibLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngRowFilter);
  png_write_info(png, info);
  const size_t row_bytes = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + y * row_bytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

velmora::Result<std::vector<uint8_t>> encode_rgba_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  // Two 32-bit sides and four bytes a pixel reach past 64 bits: count in 128.
  const unsigned __int128 needed = (unsigned __int128)width * height * 4;
  if (rgba.size() < needed) return velmora::fail(fmt::format(png_text::kShortPixelsFormat, rgba.size(), needed));
  std::vector<uint8_t> out;
  out.reserve(rgba.size() / 4 + 1024);
  PngSink sink{&out, {}};
  if (!write_png(&sink, width, height, rgba.data())) return velmora::fail(sink.error[0] ? sink.error : "libpng error");
  return out;
}

}  // namespace velmora_ui
