// A package's wall.json as the engine checks it before showing the package:
// any bytes as the manifest of a package folder that holds a page, a video,
// a program and a link to outside the folder. A package that passes names a
// file inside its own folder; nothing may crash or read outside it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "package_checks.hpp"

namespace fs = std::filesystem;

namespace {

fs::path make_package() {
  std::string tmpl = "/tmp/vf-pkg-XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  static const fs::path scratch = tmpl;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  });
  const fs::path package = scratch / "pkg";
  fs::create_directories(package / "scene");
  std::ofstream(package / "index.html") << "<p>page</p>";
  std::ofstream(package / "clip.mp4") << "clip";
  std::ofstream(package / "run") << "#!/bin/sh\n";
  fs::permissions(package / "run", fs::perms::owner_all);
  std::ofstream(scratch / "outside.html") << "<p>outside</p>";
  fs::create_directory_symlink(scratch, package / "up");
  return package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path package = make_package();
  static const fs::path root = fs::canonical(package);
  std::ofstream(package / "wall.json", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  auto entry = velmora::engine::validateWallpkg(package);
  if (entry) {
    const std::string inside = root.string() + "/";
    if (*entry != package && !fs::weakly_canonical(*entry).string().starts_with(inside)) abort();
  }
  auto manifest = velmora::engine::readManifest(package);
  if (manifest && manifest->is_object()) {
    auto runtime = velmora::engine::parseSceneRuntime(manifest->as_object());
    if (runtime.macosBuild && runtime.macosBuild->empty()) abort();
  }
  return 0;
}
