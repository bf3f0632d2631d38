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
#include "velmora/own_folder.hpp"
#include "velmora/utf8.hpp"

namespace fs = std::filesystem;

namespace quarn_wm::config {
namespace {

constexpr const char* kManagedVariable = "VELMORA_QUARN_MANAGED";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kModeNamesUnique = "Binding mode names must be unique";
constexpr std::string_view kDefaultModeFirst = "The default binding mode must be the first mode";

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
  // In the support folder (where velmora_ui keeps it), a folder link that
  // leads out of it is not written through.
  if (const fs::path folder = path.parent_path(); !folder.empty())
    if (auto made = velmora::atomic_file::make_private_folders(folder, velmora::atomic_file::owner_of(folder)); !made)
      return made;
  // A file there that no longer reads as a configuration (an edit not yet
  // finished, a slip of the keyboard) is the user's own text, which the
  // running configuration would replace: it is kept beside it first, as
  // "<name>.damaged", and nothing is written when that fails. A link is
  // replaced, never written through, so what it leads to stays anyway.
  if (struct stat st {}; ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !read(path))
    if (auto kept = velmora::atomic_file::keep_damaged(path); !kept) return kept;
  // A whole new file renamed over the path: a link there is replaced, not
  // written through, and readers never see half a document.
  return velmora::atomic_file::write_bytes(path, *text);
}

}  // namespace quarn_wm::config
