// Times a scan of a workshop folder of 2,000 items to the listing's text,
// as the scan command answers (a project.json and a 100 KB preview each,
// every preview inlined into the listing), against
// `find … -exec cat {} +` reading the same files to /dev/null. The goal:
// within three times find's time. Each side runs a few times and its best
// time counts; the folder lives in a temporary folder removed at the end.
//
// usage: workshop_scan_timing [rounds]   (exit status 1 when slower than 3×)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "best_seconds.hpp"
#include "workshop/workshop_discovery.hpp"

namespace fs = std::filesystem;
using timing::best_seconds;

namespace {

constexpr int kItems = 2000;
constexpr size_t kPreviewSize = 100 * 1024;

void write_items(const fs::path& folder) {
  std::string preview(kPreviewSize, '\0');
  for (int i = 0; i < kItems; ++i) {
    for (size_t k = 0; k < preview.size(); ++k) preview[k] = char((k * 131 + size_t(i) * 17) ^ (k >> 7));
    const fs::path item = folder / std::to_string(1000000 + i);
    fs::create_directories(item);
    std::ofstream(item / "project.json")
        << R"({"title":"Item )" << (kItems - i) << R"(","type":"web","file":"index.html","preview":"preview.jpg",)"
        << R"("description":"A wallpaper","tags":["Nature","Rain"],"general":{"supportsaudioprocessing":true,)"
        << R"("properties":{"speed":{"type":"slider","value":1,"min":0,"max":2,"text":"Speed"}}}})";
    std::ofstream(item / "index.html") << "<html></html>";
    std::ofstream(item / "preview.jpg", std::ios::binary).write(preview.data(), std::streamsize(preview.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("vt-workshop-scan-timing-" + std::to_string(::getpid()));
  const fs::path folder = dir / "431960";
  std::printf("writing %d items with a %zu-byte preview each in %s\n", kItems, kPreviewSize, folder.c_str());
  write_items(folder);

  bool listed = true;
  std::string last;
  const double ours = best_seconds(rounds, [&] {
    // What the scan command answers with: the listing's text.
    auto listing = velmora_ui::workshop::scan_workshop_listing_at(folder, dir / "support", {{}, std::nullopt});
    if (listing) last = std::move(*listing);
    else listed = false;
  });
  // Every item is listed, each with its preview.
  if (std::count(last.begin(), last.end(), '{') != kItems || last.find("\"previewDataUrl\":null") != std::string::npos)
    listed = false;
  const size_t bytes = last.size();
  const std::string find = "find '" + folder.native() + "' -type f -exec cat {} + > /dev/null";
  bool found = true;
  const double theirs = best_seconds(rounds, [&] {
    if (std::system(find.c_str()) != 0) found = false;
  });
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!listed || !found) {
    std::fprintf(stderr, "%s\n", listed ? "find failed" : "the scan did not list every item");
    return 2;
  }
  std::printf("scan (listing of %zu bytes): %.3f s\nfind -exec cat: %.3f s\nratio: %.2f (goal: at most 3)\n", bytes,
              ours, theirs, ours / theirs);
  return ours <= 3 * theirs ? 0 : 1;
}
