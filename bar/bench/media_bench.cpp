// Decoding one snapshot line carrying 1.5 MB of Base64 artwork, beside
// reading the same line with the JSON reader alone. Goal: decoding costs at
// most twice the reading.
#include <benchmark/benchmark.h>

#include <string>

#include "media/media_state.hpp"
#include "velmora/base64.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {
namespace {

const std::string& snapshotLine() {
  static const std::string line = [] {
    std::string art(1'500'000 / 4 * 3, '\0');
    for (size_t i = 0; i < art.size(); ++i) art[i] = char(i * 131 + 7);
    return R"({"type":"data","diff":false,"payload":{"title":"Song","artist":"Artist","playing":true,)"
           R"("playbackRate":1,"duration":200,"elapsedTime":65.5,"timestamp":1700000000.25,"artworkData":")" +
           base64_encode(art) + "\"}}";
  }();
  return line;
}

void BM_DecodeSnapshotWithArtwork(benchmark::State& state) {
  const std::string& line = snapshotLine();
  for (auto _ : state) {
    auto r = MediaState::decode(line);
    benchmark::DoNotOptimize(r);
    if (!r.state || !r.state->artwork) state.SkipWithError("no artwork");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}

void BM_ReadSnapshotJsonOnly(benchmark::State& state) {
  const std::string& line = snapshotLine();
  for (auto _ : state) {
    auto v = json::parse(line);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}

BENCHMARK(BM_DecodeSnapshotWithArtwork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSnapshotJsonOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::bar
