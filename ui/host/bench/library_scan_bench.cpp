// Scanning a library of 10,000 web packages, timed beside
// `find <library> -name wall.json -exec cat {} +` over the same folder as the
// reference for the file reads alone. The goal is within 3x of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/library_scan.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kPackages = 10000;

// The packages, made on first use in a folder of this run's own and removed
// with it when the program ends.
struct Library {
  velmora::testing::TempDir root;
  fs::path packages = root / "library";
  Library() {
    for (int i = 0; i < kPackages; ++i) {
      std::string id = "pkg-" + std::to_string(i);
      fs::create_directories(packages / id);
      std::ofstream(packages / id / "wall.json") << "{\n  \"spec\": 0.2,\n  \"id\": \"" << id << "\",\n  \"title\": \"Wallpaper "
                                                 << (i * 7919 % kPackages) << "\",\n  \"type\": \"web\",\n  \"entry\": \"index.html\"\n}";
      std::ofstream(packages / id / "index.html") << "<html></html>";
    }
  }
};

const fs::path& library() {
  static const Library lib;
  return lib.packages;
}

void BM_ScanLibrary(benchmark::State& state) {
  const fs::path& lib = library();
  for (auto _ : state) {
    auto list = velmora_ui::scan_library_at(lib);
    if (!list || list->size() != size_t(kPackages)) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ScanLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindCatReference(benchmark::State& state) {
  std::string cmd = "find '" + library().native() + "' -name wall.json -exec cat {} + > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
}
BENCHMARK(BM_FindCatReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
