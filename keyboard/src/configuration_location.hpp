#pragma once
// Which configuration file the remapper reads when nothing else was chosen.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "user_defaults.hpp"

namespace velmora::keyboard {

// The nearest folder named *.app above the executable, if any.
std::optional<std::filesystem::path> applicationBundle(const std::filesystem::path& executable);
// The bundle's Contents/Resources when that folder exists.
std::optional<std::filesystem::path> resourcesFolder(const std::optional<std::filesystem::path>& bundle);

// The word after `word` in the arguments, if `word` is there and not last.
std::optional<std::string> wordAfter(const std::vector<std::string>& arguments, std::string_view word);
bool hasWord(const std::vector<std::string>& arguments, std::string_view word);

struct ConfigurationLocation {
  std::vector<std::string> arguments;  // without the program name
  const UserDefaults* defaults = nullptr;
  std::optional<std::filesystem::path> bundle;
  std::filesystem::path home;

  // The process's own: its arguments, bundle and home folder.
  static ConfigurationLocation forProcess(std::vector<std::string> arguments, const UserDefaults* defaults);

  // A file location, not guaranteed to exist.
  std::filesystem::path current() const;
};

}  // namespace velmora::keyboard
