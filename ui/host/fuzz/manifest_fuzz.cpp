// Outside wall.json texts through the validator, against a small package
// folder made once (entry files, a folder, a link leading out of it).
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <unistd.h>

#include "library/manifest.hpp"

namespace fs = std::filesystem;

namespace {
fs::path package_root() {
  static const fs::path root = [] {
    fs::path base = fs::temp_directory_path() / ("vt-manifest-fuzz-" + std::to_string(::getpid()));
    fs::path pkg = base / "p";
    fs::create_directories(pkg / "sub" / "dir.html");
    std::ofstream(pkg / "index.html") << "x";
    std::ofstream(pkg / "sub" / "clip.mp4") << "x";
    std::ofstream(pkg / "preview.png") << "x";
    std::ofstream(base / "outside.html") << "x";
    std::error_code ec;
    fs::create_symlink(base / "outside.html", pkg / "out.html", ec);
    static const fs::path made = base;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return fs::canonical(pkg);
  }();
  return root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = velmora_ui::validate_manifest_text(package_root(), "p", text);
  if (r && r->id != "p") __builtin_trap();
  return 0;
}
