#include "common/config_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace quarn_wm::config {

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

velmora::Result<fs::path> config_file() {
  auto home = home_folder();
  if (!home) return velmora::fail(std::string(kNoHomeFolder));
  return *home / ".config" / "quarn" / "config.toml";
}

velmora::Result<fs::path> data_dir() {
  if (const char* dir = std::getenv(kDataDirVariable)) return fs::path(dir);
  auto home = home_folder();
  if (!home) return velmora::fail(std::string(kNoHomeFolder));
  return *home / ".quarn";
}

velmora::Result<fs::path> restore_file() {
  auto dir = data_dir();
  if (!dir) return dir;
  return *dir / "layout.ron";
}

fs::path resolved_layout_folder(const MenuBarSettings& menu_bar) {
  const fs::path& folder = menu_bar.layout_folder;
  auto it = folder.begin();
  if (it == folder.end() || *it != "~") return folder;
  auto home = home_folder();
  if (!home) return folder;
  fs::path out = *home;
  for (++it; it != folder.end(); ++it)
    if (!it->empty()) out /= *it;
  return out;
}

}  // namespace quarn_wm::config
