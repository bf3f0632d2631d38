#include "workshop/png_encode.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace velmora_ui {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kSubFilter = 1;
// A zlib stream's first two bytes for a 32 KiB window at the fastest levels.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
// Filtered bytes a strip takes (whole rows, a multiple of kStripRowStep
// and at least that), and a strip's rows are handed to zlib in batches of
// about this many.
constexpr size_t kStripBytes = size_t(1) << 20;
constexpr uint32_t kStripRowStep = 4;
constexpr size_t kBatchBytes = size_t(64) << 10;
// More threads than this gain little against their start-up and memory.
constexpr unsigned kThreadsMax = 8;
// PNG's sides are 31-bit numbers; a filtered row is handed to zlib whole,
// within its 32-bit counts.
constexpr uint32_t kHeightMax = 0x7FFFFFFF, kWidthMax = (0xFFFFFFFFu - 1) / 4;

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// One chunk: its length, type, data (given in pieces) and CRC.
void put_chunk(std::vector<uint8_t>& out, const char type[4], std::initializer_list<std::span<const uint8_t>> pieces) {
  size_t length = 0;
  for (auto piece : pieces) length += piece.size();
  put_be32(out, uint32_t(length));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  for (auto piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  put_be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// One row with its filter byte, each byte less the byte a pixel before it.
void sub_filter_row(const uint8_t* row, size_t row_bytes, uint8_t* out) {
  *out++ = kSubFilter;
  const size_t head = std::min<size_t>(row_bytes, 4);
  std::memcpy(out, row, head);
  using Lanes = uint8_t __attribute__((vector_size(16)));
  size_t i = head;
  for (; i + 16 <= row_bytes; i += 16) {
    Lanes here, before;
    std::memcpy(&here, row + i, 16);
    std::memcpy(&before, row + i - 4, 16);
    here -= before;
    std::memcpy(out + i, &here, 16);
  }
  for (; i < row_bytes; ++i) out[i] = uint8_t(row[i] - row[i - 4]);
}

struct Strip {
  uint32_t first_row = 0, rows = 0;
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  bool ok = false;
};

// Deflates one strip's filtered rows as raw deflate blocks: the last strip
// ends the stream, the others end with a sync flush on a byte boundary.
void deflate_strip(Strip& strip, bool last, const PngRows& source, size_t row_bytes) {
  const size_t filtered_row = row_bytes + 1;
  z_stream z{};
  if (deflateInit2(&z, kPngZlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // Room for the whole strip at once; grown only if the bound falls short.
  strip.deflated.resize(deflateBound(&z, uLong(filtered_row * strip.rows)) + 64);
  z.next_out = strip.deflated.data();
  z.avail_out = uInt(strip.deflated.size());
  auto run = [&](int flush) {
    for (;;) {
      const int status = deflate(&z, flush);
      if (status == Z_STREAM_END) return true;
      if (status != Z_OK && status != Z_BUF_ERROR) return false;
      // All taken and, short of the end, all written: done with this call.
      if (z.avail_out != 0 && z.avail_in == 0) return flush != Z_FINISH;
      const size_t used = strip.deflated.size() - z.avail_out;
      strip.deflated.resize(strip.deflated.size() * 2);
      z.next_out = strip.deflated.data() + used;
      z.avail_out = uInt(strip.deflated.size() - used);
    }
  };
  const uint32_t batch_rows = uint32_t(std::max<size_t>(1, kBatchBytes / filtered_row));
  std::vector<uint8_t> batch(size_t(std::min(batch_rows, strip.rows)) * filtered_row);
  bool ok = true;
  for (uint32_t done = 0; ok && done < strip.rows;) {
    const uint32_t rows = std::min(batch_rows, strip.rows - done);
    for (uint32_t r = 0; r < rows; ++r)
      sub_filter_row(source.first + size_t(done + r) * source.stride, row_bytes, batch.data() + r * filtered_row);
    const size_t bytes = size_t(rows) * filtered_row;
    strip.adler = adler32(strip.adler, batch.data(), uInt(bytes));
    z.next_in = batch.data();
    z.avail_in = uInt(bytes);
    ok = run(Z_NO_FLUSH);
    done += rows;
  }
  if (ok) {
    z.avail_in = 0;
    ok = run(last ? Z_FINISH : Z_SYNC_FLUSH);
  }
  strip.deflated.resize(strip.deflated.size() - z.avail_out);
  deflateEnd(&z);
  strip.ok = ok;
}

// Deflates every strip, on up to kThreadsMax threads (this one among them).
void deflate_strips(std::vector<Strip>& strips, const PngRowSource& rows, size_t row_bytes) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<uint8_t> scratch;
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < strips.size();)
      deflate_strip(strips[i], i + 1 == strips.size(), rows(strips[i].first_row, strips[i].rows, scratch), row_bytes);
  };
  const size_t threads = std::min<size_t>({strips.size(), std::max(1u, std::thread::hardware_concurrency()), kThreadsMax});
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    while (helpers.size() + 1 < threads) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than hoped: the ones started and this one do it all.
  }
  work();
  for (std::thread& t : helpers) t.join();
}

}  // namespace

velmora::Result<std::vector<uint8_t>> encode_rgba_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  // Two 32-bit sides and four bytes a pixel reach past 64 bits: count in 128.
  const unsigned __int128 needed = (unsigned __int128)width * height * 4;
  if (rgba.size() < needed) return velmora::fail(fmt::format(png_text::kShortPixelsFormat, rgba.size(), needed));
  const size_t row_bytes = size_t(width) * 4;
  return encode_png_rows(width, height, [&](uint32_t first, uint32_t, std::vector<uint8_t>&) {
    return PngRows{rgba.data() + first * row_bytes, row_bytes};
  });
}

velmora::Result<std::vector<uint8_t>> encode_png_rows(uint32_t width, uint32_t height, const PngRowSource& rows) {
  if (width < 1 || width > kWidthMax || height < 1 || height > kHeightMax)
    return velmora::fail(fmt::format(png_text::kBadSizeFormat, width, height));

  const size_t row_bytes = size_t(width) * 4;
  const size_t fitting = kStripBytes / (row_bytes + 1) / kStripRowStep * kStripRowStep;
  const uint32_t strip_rows = uint32_t(std::min<size_t>(std::max<size_t>(fitting, kStripRowStep), height));
  std::vector<Strip> strips((height + strip_rows - 1) / strip_rows);
  for (size_t i = 0; i < strips.size(); ++i) {
    strips[i].first_row = uint32_t(i * strip_rows);
    strips[i].rows = std::min(strip_rows, height - strips[i].first_row);
  }
  deflate_strips(strips, rows, row_bytes);

  size_t size = sizeof kSignature + 25 + 12 * strips.size() + sizeof kZlibHeader + 4 + 12;
  uLong adler = 1;
  for (const Strip& strip : strips) {
    if (!strip.ok) return velmora::fail(png_text::kDeflateFailed);
    size += strip.deflated.size();
    adler = adler32_combine(adler, strip.adler, z_off_t((row_bytes + 1) * strip.rows));
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
  std::vector<uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  // Depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", {header});
  // One IDAT chunk a strip; the first starts the zlib stream, the last ends it.
  const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
  for (size_t i = 0; i < strips.size(); ++i) {
    const bool first = i == 0, last = i + 1 == strips.size();
    put_chunk(out, "IDAT",
              {std::span<const uint8_t>(kZlibHeader, first ? 2 : 0), strips[i].deflated,
               std::span<const uint8_t>(trailer, last ? 4 : 0)});
  }
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace velmora_ui
