// Reading config.toml from disk, validating a loaded configuration and
// saving it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "common/config.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace fs = std::filesystem;

namespace quarn_wm::config {
namespace {

constexpr const char* kManagedVariable = "VELMORA_QUARN_MANAGED";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kModeNamesUnique = "Binding mode names must be unique";
constexpr std::string_view kDefaultModeFirst = "The default binding mode must be the first mode";
// Links followed before giving up, as the system does.
constexpr int kMaxLinks = 40;

velmora::Result<std::string> read_utf8_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  std::string text;
  char buf[16384];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = velmora::last_os_error();
      ::close(fd);
      return velmora::fail(std::move(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!velmora::utf8::valid(text)) return velmora::fail(std::string(kNotUtf8));
  return text;
}

// The file a save replaces: the path itself, or the end of its chain of
// symbolic links (which may not exist yet).
fs::path final_target(const fs::path& path) {
  fs::path at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    fs::path link = fs::read_symlink(at, ec);
    if (ec) break;
    at = link.is_absolute() ? link : at.parent_path() / link;
  }
  return at;
}

}  // namespace

bool managed() { return std::getenv(kManagedVariable) != nullptr; }

void apply_managed_policy(Config& config) {
  if (!managed()) return;
  config.settings.default_disable = false;
  config.settings.ui.menu_bar.enabled = false;
}

velmora::Result<Config> Config::read(const fs::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  auto config = parse(*text);
  if (config) apply_managed_policy(*config);
  return config;
}

std::vector<std::string> Config::validate() const {
  std::vector<std::string> problems = settings.validate();
  for (std::string& p : virtual_workspaces.validate()) problems.push_back(std::move(p));
  std::set<std::string_view> names;
  for (const auto& [name, _] : binding_mode_specs) names.insert(name);
  if (names.size() < binding_mode_specs.size()) problems.emplace_back(kModeNamesUnique);
  if (binding_mode_specs.empty() || binding_mode_specs.front().first != kDefaultMode) {
    problems.emplace_back(kDefaultModeFirst);
    if (binding_mode_specs.empty()) return problems;
  }
  for (const auto& [mode, specs] : binding_mode_specs)
    for (const auto& [text, command] : specs)
      if (auto target = binding_mode_target(command); target && !names.contains(*target))
        problems.push_back(nonexistent_mode_message(mode, *target));
  return problems;
}

velmora::Result<Config> validated(velmora::Result<Config> read) {
  if (!read) return read;
  std::string problems;
  for (const std::string& problem : read->validate()) {
    if (!problems.empty()) problems += '\n';
    problems += problem;
  }
  if (!problems.empty()) return velmora::fail(std::move(problems));
  return read;
}

velmora::Result<Config> Config::read_valid(const fs::path& path) { return validated(read(path)); }

velmora::Status Config::save(const fs::path& path) const {
  auto text = to_toml_text();
  if (!text) return std::unexpected(text.error());
  const fs::path target = final_target(path);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  auto temp = velmora::atomic_file::stage_temporary(target, *text);
  if (!temp) return std::unexpected(temp.error());
  if ((exists && ::chmod(temp->c_str(), existing.st_mode & 07777) != 0) ||
      ::rename(temp->c_str(), target.c_str()) != 0) {
    std::string err = velmora::last_os_error();
    ::unlink(temp->c_str());
    return velmora::fail(std::move(err));
  }
  return {};
}

}  // namespace quarn_wm::config
