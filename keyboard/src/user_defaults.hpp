#pragma once
// The program's own defaults domain, as far as the remapper reads it.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::keyboard {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual std::optional<std::string> string(std::string_view key) const = 0;
};

// Defaults held in memory: for tests, and until the desktop's store is wired.
class MemoryDefaults : public UserDefaults {
 public:
  std::optional<std::string> string(std::string_view key) const override {
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> values;
};

inline constexpr const char* kConfigPathDefault = "configPath";

}  // namespace velmora::keyboard
