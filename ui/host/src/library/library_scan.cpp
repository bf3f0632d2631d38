#include "library/library_scan.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "library/manifest.hpp"
#include "library/preview.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;

velmora::Result<std::vector<WallPackage>> scan_library_at(const fs::path& library) {
  std::vector<WallPackage> packages;
  struct stat st {};
  if (::stat(library.c_str(), &st) != 0) return packages;

  std::error_code ec;
  fs::directory_iterator it(library, ec);
  if (ec) return velmora::fail(velmora::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return velmora::fail(velmora::os_error_text(ec));
    fs::path folder = library / it->path().filename();
    std::error_code kind_ec;
    if (!fs::is_directory(folder, kind_ec)) continue;  // links to folders count as folders
    auto pkg = validate_package_reasoned(folder);
    if (pkg) {
      packages.push_back(std::move(*pkg));
    } else {
      velmora::log::warn("velmora_ui", fmt::format(kScanRefusedFormat, folder.native(), pkg.error()));
    }
  }
  if (ec) return velmora::fail(velmora::os_error_text(ec));

  if (packages.size() > 1) {
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) keys.emplace_back(unicode_lower(packages[i].title), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WallPackage> sorted;
    sorted.reserve(packages.size());
    for (auto& [key, i] : keys) sorted.push_back(std::move(packages[i]));
    packages = std::move(sorted);
  }
  return packages;
}

velmora::Result<std::vector<WallPackage>> scan_library_blocking() {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  auto list = scan_library_at(*root / kLibraryFolder);
  if (!list) return list;
  preview::populate_missing(*list);
  return list;
}

}  // namespace velmora_ui
