#pragma once
// The desktop's settings as the toolkit reads them: light or dark
// appearance, Reduce Motion, the user defaults, whether the glass view class
// exists, and the applications' paths by name. A scenario sets them (fields
// `appearance`, `reduceMotion`, `defaults`, `glassEffect`,
// `applicationPaths`); the control socket changes them live. One store per
// process; thread-safe; observers run after the lock is released.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/desktop_types.hpp"
#include "velmora/result.hpp"

namespace velmora::json {
class Value;
}

namespace velmora::platform {

using DefaultValue = std::variant<bool, int64_t, double, std::string>;

enum class SettingChange { appearance, reduceMotion, defaultValue };

class DesktopSettings {
 public:
  static DesktopSettings& shared();

  // Takes the scenario's settings, without telling observers.
  void load(const Scenario& scenario);

  bool dark() const;
  void setDark(bool dark);
  bool reduceMotion() const;
  void setReduceMotion(bool on);
  std::optional<DefaultValue> defaultValue(std::string_view key) const;
  // None removes the key.
  void setDefault(std::string key, std::optional<DefaultValue> value);
  bool glassEffect() const;
  void setGlassEffect(bool present);
  std::optional<std::string> applicationPath(std::string_view name) const;

  // `key` is the default's key for defaultValue changes, else empty. Only
  // real changes are told.
  using Observer = std::function<void(SettingChange change, const std::string& key)>;
  uint64_t observe(Observer observer);
  void removeObserver(uint64_t token);

 private:
  void tell(SettingChange change, const std::string& key);

  mutable std::mutex m_;
  bool dark_ = false, reduceMotion_ = false, glass_ = false;
  std::map<std::string, DefaultValue, std::less<>> defaults_;
  std::map<std::string, std::string, std::less<>> paths_;
  uint64_t next_ = 1;
  std::map<uint64_t, std::shared_ptr<Observer>> observers_;
};

// Reads the settings fields of a scenario through `take` (which answers a
// top-level member or null) into `sc`; errors name the field.
Status readDesktopSettings(const std::function<const json::Value*(std::string_view)>& take, Scenario& sc);

// One default's value from JSON: a boolean, an integer, a number or a text.
Result<DefaultValue> defaultFromJson(const json::Value& v, const std::string& where);

}  // namespace velmora::platform
