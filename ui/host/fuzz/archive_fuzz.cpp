// Outside .wallpkg archives: any bytes as an archive file, imported into a
// scratch library with small limits; also every entry-name walk. Nothing may
// land outside the library's staging folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "imports/package_archive.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto target = velmora_ui::archive_entry_target(bytes);
  if (target && (target->starts_with("/") || *target == ".." || target->starts_with("../"))) abort();

  static const fs::path scratch = [] {
    std::string tmpl = "/tmp/vf-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    static const fs::path made = tmpl;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return made;
  }();
  fs::path archive = scratch / "in.wallpkg";
  fs::path library = scratch / "lib";
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  (void)velmora_ui::import_archive_at_with_limits(archive, library, 1 << 16, 1 << 18);
  // Only the library may have gained anything, and no staging folder stays.
  for (const auto& e : fs::directory_iterator(scratch))
    if (e.path() != archive && e.path() != library) abort();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(library, ec))
    if (e.path().filename().native().starts_with(".import-")) abort();
  fs::remove_all(library, ec);
  return 0;
}
