#include "configuration_location.hpp"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace velmora::keyboard {
namespace fs = std::filesystem;

namespace {

fs::path absoluteFromHere(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? fs::path(path) : p;
}

bool existsFile(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

std::optional<fs::path> applicationBundle(const fs::path& executable) {
  for (fs::path p = executable.parent_path(); !p.empty(); p = p.parent_path()) {
    if (p.extension() == ".app") return p;
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<fs::path> resourcesFolder(const std::optional<fs::path>& bundle) {
  if (!bundle) return std::nullopt;
  fs::path resources = *bundle / "Contents" / "Resources";
  std::error_code ec;
  if (!fs::is_directory(resources, ec)) return std::nullopt;
  return resources;
}

std::optional<std::string> wordAfter(const std::vector<std::string>& arguments, std::string_view word) {
  auto it = std::find(arguments.begin(), arguments.end(), word);
  if (it == arguments.end() || it + 1 == arguments.end()) return std::nullopt;
  return *(it + 1);
}

bool hasWord(const std::vector<std::string>& arguments, std::string_view word) {
  return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

ConfigurationLocation ConfigurationLocation::forProcess(std::vector<std::string> arguments,
                                                        const UserDefaults* defaults) {
  ConfigurationLocation l;
  l.arguments = std::move(arguments);
  l.defaults = defaults;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) l.bundle = applicationBundle(exe);
  l.home = homeFolder();
  return l;
}

fs::path ConfigurationLocation::current() const {
  if (auto path = wordAfter(arguments, "--config")) return absoluteFromHere(*path);
  if (defaults)
    if (auto path = defaults->string(kConfigPathDefault)) return absoluteFromHere(*path);
  if (bundle) {
    const fs::path beside = bundle->parent_path().parent_path().parent_path() / "config" / "chordmap.toml";
    if (existsFile(beside)) return beside;
  }
  const fs::path inHome = home / ".config" / "chordmap" / "chordmap.toml";
  if (existsFile(inHome)) return inHome;
  if (auto resources = resourcesFolder(bundle)) return *resources / "chordmap.toml";
  return inHome;
}

}  // namespace velmora::keyboard
