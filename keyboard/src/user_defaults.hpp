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

// Defaults that can also be written.
class UserDefaultsStore : public UserDefaults {
 public:
  virtual void setString(std::string_view key, std::string value) = 0;
};

// Defaults held in memory (tests).
class MemoryDefaults : public UserDefaultsStore {
 public:
  void setString(std::string_view key, std::string value) override { values[std::string(key)] = std::move(value); }
  std::optional<std::string> string(std::string_view key) const override {
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> values;
};

inline constexpr const char* kConfigPathDefault = "configPath";

}  // namespace velmora::keyboard
