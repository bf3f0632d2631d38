// Converting a scene archive of 64 textures against decoding the same 64
// textures alone: the store, the cache and the writes should add little.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "velmora/json.hpp"
#include "workshop/scene_conversion.hpp"
#include "workshop/workshop_tex.hpp"
#include "workshop_builders.hpp"

namespace fs = std::filesystem;
using namespace workshop_test;

namespace {

constexpr int kTextures = 64;
constexpr uint32_t kSide = 256;

struct Fixture {
  std::vector<Bytes> textures;
  Bytes archive;

  Fixture() {
    PkgBuilder pkg;
    std::string objects;
    for (int i = 0; i < kTextures; ++i) {
      Bytes pixels(size_t(kSide) * kSide * 4);
      for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = uint8_t((p * (i + 3)) ^ (p >> 9));
      textures.push_back(TexBuilder::single(0, kSide, kSide, std::move(pixels)).build());
      const std::string n = std::to_string(i);
      pkg.add("models/m" + n + ".json", "{\"material\":\"materials/m" + n + ".json\"}");
      pkg.add("materials/m" + n + ".json", "{\"passes\":[{\"textures\":[\"t" + n + "\"]}]}");
      pkg.add("materials/t" + n + ".tex", std::string_view(reinterpret_cast<const char*>(textures.back().data()),
                                                            textures.back().size()));
      objects += std::string(i ? "," : "") + "{\"image\":\"models/m" + n + ".json\"}";
    }
    pkg.add("scene.json", "{\"objects\":[" + objects + "]}");
    archive = pkg.build();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_DecodeTexturesAlone(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    for (const Bytes& t : f.textures) benchmark::DoNotOptimize(velmora_ui::decode_tex(t));
}
BENCHMARK(BM_DecodeTexturesAlone)->Unit(benchmark::kMillisecond);

void BM_ConvertSceneOf64Textures(benchmark::State& state) {
  const Fixture& f = fixture();
  std::string pattern = (fs::temp_directory_path() / "velmora-scene-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const fs::path out = fs::path(pattern) / "out";
  const velmora::json::Value project = velmora::json::Object{};
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    state.ResumeTiming();
    auto done = velmora_ui::convert_workshop_scene_to_wallpkg(std::nullopt, f.archive, "bench", "Bench", project, out);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  std::error_code ec;
  fs::remove_all(pattern, ec);
}
BENCHMARK(BM_ConvertSceneOf64Textures)->Unit(benchmark::kMillisecond);

}  // namespace
