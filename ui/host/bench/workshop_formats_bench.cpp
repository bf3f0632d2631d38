// The workshop texture readers, each beside its reference in the same run:
// - DXT5 decoding of a 4096 × 4096 texture against a memcpy of its 64 MiB
//   RGBA output (goal: within 6×);
// - decode_tex of a 2048 × 2048 DXT1 texture to PNG against the PNG
//   encoding alone of the same pixels (goal: within 1.2×), and on its own
//   (goal: at most 0.2 s; beside the texture's decode alone as a figure);
// - the LZ4 block reader into a buffer it keeps from block to block (as
//   the texture reader uses it) against LZ4_decompress_safe into a kept
//   buffer (goal: within 1.5×); and returning a new buffer, against
//   LZ4_decompress_safe into a fresh one.
// The readers return new buffers, and on some virtual machines the first
// touch of fresh memory costs far more than the work itself; so each goal
// has two references: into a buffer made once (only the work timed) and
// into a fresh buffer (allocation included, as the readers do). The DXT
// decoder also runs alone into a buffer made once.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
#include <random>
#include <vector>

#include "workshop/dxt_decode.hpp"
#include "workshop/lz4_block.hpp"
#include "workshop/png_encode.hpp"
#include "workshop/workshop_tex.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

void put_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_magic(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text) + 1); }

// Blocks of a smooth picture: endpoints drift slowly, indices vary, so the
// PNG encoder sees an ordinary texture rather than noise.
Bytes texture_blocks(uint32_t side, size_t block_size) {
  const uint32_t blocks = side / 4;
  Bytes out;
  out.reserve(size_t(blocks) * blocks * block_size);
  std::mt19937 rng(7);
  for (uint32_t by = 0; by < blocks; ++by)
    for (uint32_t bx = 0; bx < blocks; ++bx) {
      if (block_size == 16) {  // DXT5 alpha block
        out.push_back(uint8_t(200 + (bx & 31)));
        out.push_back(uint8_t(by & 63));
        for (int i = 0; i < 6; ++i) out.push_back(uint8_t(rng()));
      }
      const uint16_t c0 = uint16_t(((bx >> 3) & 31) << 11 | ((by >> 2) & 63) << 5 | 20);
      const uint16_t c1 = uint16_t(((by >> 3) & 31) << 11 | ((bx >> 2) & 63) << 5 | 3);
      out.insert(out.end(), {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8)});
      const uint32_t indices = uint32_t(rng()) & 0x55555555u;
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(indices >> (8 * i)));
    }
  return out;
}

Bytes tex_file(uint32_t format, uint32_t side, const Bytes& pixels) {
  Bytes b;
  put_magic(b, "TEXV0005");
  put_magic(b, "TEXI0001");
  for (uint32_t v : {format, 0u, side, side, side, side, 0u}) put_u32(b, v);
  put_magic(b, "TEXB0003");
  put_u32(b, 1);           // images
  put_u32(b, 0xFFFFFFFF);  // image_format
  put_u32(b, 1);           // mipmaps
  for (uint32_t v : {side, side, 0u, 0u, uint32_t(pixels.size())}) put_u32(b, v);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// The texture reader's decode of a square of blocks into a new RGBA buffer.
void time_raw_texture_decode(benchmark::State& state, uint32_t format, uint32_t side, size_t block_size) {
  const Bytes blocks = texture_blocks(side, block_size);
  for (auto _ : state) {
    auto rgba = velmora_ui::decode_raw_texture(format, side, side, blocks);
    if (!rgba) state.SkipWithError(rgba.error().c_str());
    benchmark::DoNotOptimize(rgba->data());
  }
}

void BM_Dxt5Decode4096(benchmark::State& state) {
  time_raw_texture_decode(state, 4, 4096, 16);
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 4096 * 4);
}
BENCHMARK(BM_Dxt5Decode4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// `fresh`: a new destination every time, as a reader's result is.
void BM_Memcpy64MiBReference(benchmark::State& state, bool fresh) {
  const Bytes source(size_t(4096) * 4096 * 4, 0x5A);
  Bytes kept(fresh ? 0 : source.size());
  for (auto _ : state) {
    Bytes made(fresh ? source.size() : 0);
    Bytes& copy = fresh ? made : kept;
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK_CAPTURE(BM_Memcpy64MiBReference, kept, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memcpy64MiBReference, fresh, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dxt5DecoderAlone4096(benchmark::State& state) {
  const Bytes blocks = texture_blocks(4096, 16);
  Bytes rgba(size_t(4096) * 4096 * 4);
  for (auto _ : state) {
    velmora_ui::decode_dxt(velmora_ui::DxtFormat::Dxt5, 4096, 4096, blocks.data(), rgba.data());
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
}
BENCHMARK(BM_Dxt5DecoderAlone4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeTexDxt1ToPng2048(benchmark::State& state) {
  const Bytes file = tex_file(7, 2048, texture_blocks(2048, 8));
  for (auto _ : state) {
    auto tex = velmora_ui::decode_tex(file);
    if (!tex) state.SkipWithError(tex.error().c_str());
    benchmark::DoNotOptimize(tex->data.data());
    state.counters["png_bytes"] = double(tex->data.size());
  }
}
BENCHMARK(BM_DecodeTexDxt1ToPng2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same texture's decode alone (DXT1 blocks to RGBA, no PNG): what the
// conversion is set beside by what a user waits for.
void BM_DecodeTexDxt1Alone2048(benchmark::State& state) { time_raw_texture_decode(state, 7, 2048, 8); }
BENCHMARK(BM_DecodeTexDxt1Alone2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngEncode2048Reference(benchmark::State& state) {
  auto rgba = velmora_ui::decode_raw_texture(7, 2048, 2048, texture_blocks(2048, 8));
  if (!rgba) {
    state.SkipWithError(rgba.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto png = velmora_ui::encode_rgba_png(2048, 2048, *rgba);
    if (!png) state.SkipWithError(png.error().c_str());
    benchmark::DoNotOptimize(png->data());
  }
}
BENCHMARK(BM_PngEncode2048Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 MiB of text-like data: words from a small vocabulary, numbers and
// now and then a run of noise, as texture and scene data mix.
const Bytes& lz4_source() {
  static const Bytes data = [] {
    static const char* words[] = {"material", "texture", "scene", "origin", "0.5 0.5 0.5", "\"visible\": true", "effect",
                                  "{", "}", "[", "]", ", ", "shader", "model", "particles"};
    std::mt19937 rng(11);
    Bytes out;
    out.reserve(size_t(64) << 20);
    while (out.size() < (size_t(64) << 20)) {
      if (rng() % 50 == 0) {
        for (int i = int(rng() % 64); i > 0; --i) out.push_back(uint8_t(rng()));
      } else {
        const char* w = words[rng() % 15];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(' ');
      }
    }
    out.resize(size_t(64) << 20);
    return out;
  }();
  return data;
}

const Bytes& lz4_block() {
  static const Bytes block = [] {
    const Bytes& data = lz4_source();
    Bytes out(size_t(LZ4_compressBound(int(data.size()))));
    out.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                           int(data.size()), int(out.size()))));
    return out;
  }();
  return block;
}

void BM_Lz4Block64MiB(benchmark::State& state) {
  const Bytes& block = lz4_block();
  for (auto _ : state) {
    auto out = velmora_ui::decompress_lz4_block(block, lz4_source().size());
    if (!out || out->size() != lz4_source().size()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lz4_source().size()));
}
BENCHMARK(BM_Lz4Block64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lz4Block64MiBKeptBuffer(benchmark::State& state) {
  const Bytes& block = lz4_block();
  Bytes kept;
  for (auto _ : state) {
    auto size = velmora_ui::decompress_lz4_block_into(block, lz4_source().size(), kept);
    if (!size || *size != lz4_source().size()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lz4_source().size()));
}
BENCHMARK(BM_Lz4Block64MiBKeptBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lz4DecompressSafe64MiBReference(benchmark::State& state, bool fresh) {
  const Bytes& block = lz4_block();
  Bytes kept(fresh ? 0 : lz4_source().size());
  for (auto _ : state) {
    Bytes made(fresh ? lz4_source().size() : 0);
    Bytes& out = fresh ? made : kept;
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                                      int(block.size()), int(out.size()));
    if (n != int(out.size())) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lz4_source().size()));
}
BENCHMARK_CAPTURE(BM_Lz4DecompressSafe64MiBReference, kept, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Lz4DecompressSafe64MiBReference, fresh, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
