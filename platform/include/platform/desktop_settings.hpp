#pragma once
// The desktop's settings as the toolkit reads them: light or dark
// appearance, Reduce Motion, the user defaults, whether the glass view class
// exists, and the applications' paths by name. A scenario sets them (fields
// `appearance`, `reduceMotion`, `defaults`, `glassEffect`,
// `applicationPaths`, `doubleClickInterval`, `doubleClickDistance`); the control socket changes them live. One store per
// process; thread-safe; observers run after the lock is released.
//
// The user defaults are one domain. A program in an application bundle keeps
// it in `$HOME/Library/Preferences/<domain>.plist` (the bundle's identifier,
// else the program's file name): read on first use, where it replaces the
// scenario's `defaults`, which only seed a domain that has no file yet, and
// written whole after every change. Elsewhere (tests) the domain lives in
// memory unless a test names a file (usePreferences).
//
// The files are property lists, read and written by a store of their own
// (velmora_platform_defaults, with libplist), so that a program that never
// touches the defaults does not load the property-list library: until a
// program calls keepUserDefaultsInPropertyLists() (the toolkit's
// UserDefaults and the remapper do on first use), the domain is in memory.
#include <cstdint>
#include <filesystem>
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
using DefaultsDomain = std::map<std::string, DefaultValue, std::less<>>;

// How a domain is kept in a file.
struct DomainFileFormat {
  // None when there is no such file; an error when it cannot be read or is
  // not a domain.
  Result<std::optional<DefaultsDomain>> (*read)(const std::filesystem::path& file);
  // Replaces `file` atomically.
  Status (*write)(const std::filesystem::path& file, const DefaultsDomain& domain);
};

// Defined by the property-list store (velmora_platform_defaults). From the
// first call on, the domain lives in this process's preferences file
// (DesktopSettings::processPreferencesFile), read on its next use; later
// calls change nothing.
void keepUserDefaultsInPropertyLists();

enum class SettingChange { appearance, reduceMotion, defaultValue };

class DesktopSettings {
 public:
  static DesktopSettings& shared();

  // Takes the scenario's settings, without telling observers. The domain's
  // file, when there is one, is read again on the next use.
  void load(const Scenario& scenario);
  // Keeps the user defaults in `file` from the next use on (empty: in memory
  // only). A file that is not a property list with a dictionary is kept
  // beside it as "<file>.damaged" and the domain starts empty.
  void usePreferences(std::filesystem::path file);
  // This process's domain file: empty outside an application bundle or
  // without HOME.
  static std::filesystem::path processPreferencesFile();
  // The format of the domain's file; until one is set, files are neither
  // read nor written and the domain stays in memory.
  static void useDomainFileFormat(const DomainFileFormat* format);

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
  // The longest time (seconds) and distance (points) between two presses of
  // a button that make them one click of two (or three, ...).
  double doubleClickInterval() const;
  double doubleClickDistance() const;

  // `key` is the default's key for defaultValue changes, else empty. Only
  // real changes are told.
  using Observer = std::function<void(SettingChange change, const std::string& key)>;
  uint64_t observe(Observer observer);
  void removeObserver(uint64_t token);

 private:
  void tell(SettingChange change, const std::string& key);
  // With m_ held.
  void readDomainLocked() const;
  void writeDomainLocked();

  mutable std::mutex m_;
  bool dark_ = false, reduceMotion_ = false, glass_ = false;
  mutable DefaultsDomain defaults_;
  std::filesystem::path domainFile_;
  // Whether the domain's file has been read since it was named or the
  // scenario loaded; whether it may be replaced (false when a damaged file
  // could not be kept).
  mutable bool domainRead_ = true, domainWritable_ = true;
  std::map<std::string, std::string, std::less<>> paths_;
  double doubleClickInterval_ = 0.5, doubleClickDistance_ = 4;
  uint64_t next_ = 1;
  std::map<uint64_t, std::shared_ptr<Observer>> observers_;
};

// Reads the settings fields of a scenario through `take` (which answers a
// top-level member or null) into `sc`; errors name the field.
Status readDesktopSettings(const std::function<const json::Value*(std::string_view)>& take, Scenario& sc);

// One default's value from JSON: a boolean, an integer, a number or a text.
Result<DefaultValue> defaultFromJson(const json::Value& v, const std::string& where);

}  // namespace velmora::platform
