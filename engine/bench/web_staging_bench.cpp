// Staging a web package of the largest size the engine takes in entries:
// 4,096 of them (a page, 15 folders, 4,080 small files), copied into a new
// private folder per iteration and removed again.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "velmora/testing/temp_dir.hpp"
#include "web_package.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::engine::WebPackage;

void BM_StageLargestPackage(benchmark::State& state) {
  velmora::testing::TempDir source, temp;
  velmora::testing::ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
  const fs::path pkg = source / "pkg";
  fs::create_directories(pkg);
  std::ofstream(pkg / "index.html") << "<!doctype html><html><body>staging</body></html>";
  const std::string body(1024, 'x');
  size_t entries = 1;
  for (int folder = 0; folder < 15; ++folder) {
    const fs::path dir = pkg / ("part" + std::to_string(folder));
    fs::create_directory(dir);
    ++entries;
    for (int file = 0; file < 272; ++file, ++entries) std::ofstream(dir / (std::to_string(file) + ".js")) << body;
  }
  if (entries != velmora::engine::kMaxPackageEntries) return state.SkipWithError("not the largest package");
  for (auto _ : state) {
    auto staged = WebPackage::stage(pkg, pkg / "index.html", "auto", false);
    if (!staged) return state.SkipWithError(staged.error().c_str());
    state.PauseTiming();
    staged->reset();  // removes the copy
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries));
}
BENCHMARK(BM_StageLargestPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
