// Scanning a library of 10,000 web packages, timed beside
// `find <library> -name wall.json -exec cat {} +` over the same folder as the
// reference for the file reads alone. The goal is within 3x of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/library_scan.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kPackages = 10000;

const fs::path& library() {
  static const fs::path lib = [] {
    fs::path l = fs::temp_directory_path() / ("vt-scan-bench-" + std::to_string(::getpid())) / "library";
    for (int i = 0; i < kPackages; ++i) {
      std::string id = "pkg-" + std::to_string(i);
      fs::create_directories(l / id);
      std::ofstream(l / id / "wall.json") << "{\n  \"spec\": 0.2,\n  \"id\": \"" << id << "\",\n  \"title\": \"Wallpaper "
                                          << (i * 7919 % kPackages) << "\",\n  \"type\": \"web\",\n  \"entry\": \"index.html\"\n}";
      std::ofstream(l / id / "index.html") << "<html></html>";
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(library().parent_path(), ec);
    });
    return l;
  }();
  return lib;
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
