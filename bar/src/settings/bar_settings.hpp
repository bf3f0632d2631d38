#pragma once
// The bar's settings file, bar.json in the support folder, written by
// velmora_ui and only read here: the record, its decoding (missing keys
// take defaults, two numbers are clamped, the usage providers are put in
// canonical form), a watcher of the folder that reports each new value, and
// the clock's date-format factory.
//
//   BarSettingsObserver obs;                       // reads the file now
//   obs.start([](const BarSettings& s) { apply(s); });  // on this thread's loop
//   auto f = BarClockFormat::makeFormatter(obs.current());
//   f.format(std::chrono::system_clock::now());     // "5월 3일(토) 14:05"
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/bar_file.hpp"

namespace velmora {
class FileWatcher;
class RunLoop;
}  // namespace velmora

namespace velmora::bar {

inline constexpr const char* kBarSettingsFileName = bar_file::kFileName;

// The record velmora_ui writes.
using BarSettings = bar_file::BarSettings;

// Every provider id the usage module knows, in canonical order.
const std::vector<std::string>& defaultUsageProviders();
// The providers asked when the file names none.
const std::vector<std::string>& defaultEnabledUsageProviders();
bool usageVisible(const BarSettings& s);

// The settings of one bar.json text; none when it is no JSON object, a key
// holds the wrong JSON type or `position` is neither value.
std::optional<BarSettings> decodeBarSettings(std::string_view json);

std::string_view positionText(BarSettings::Position p);

struct BarSettingsStore {
  std::filesystem::path root;

  // VELMORA_SUPPORT_DIR when set, else the user's support folder.
  static BarSettingsStore standard();
  std::filesystem::path fileURL() const { return root / kBarSettingsFileName; }
  // No file: the defaults. Unreadable or undecodable: none. Logs nothing.
  std::optional<BarSettings> read() const;
};

// Watches the support folder's entries (made, removed, renamed; a rewrite in
// place goes unseen until the next entry change) and reports each settings
// value that differs from the last one. Main thread only.
class BarSettingsObserver {
 public:
  explicit BarSettingsObserver(BarSettingsStore store = BarSettingsStore::standard());
  ~BarSettingsObserver();
  BarSettingsObserver(const BarSettingsObserver&) = delete;
  BarSettingsObserver& operator=(const BarSettingsObserver&) = delete;

  // (Re)starts the watch on this thread's run loop; reports the loaded value
  // once when the folder could be watched, then on every change.
  void start(std::function<void(const BarSettings&)> onChange);
  void stop();
  bool watching() const { return bool(source_); }
  const BarSettings& current() const { return current_; }
  const BarSettingsStore& store() const { return store_; }

 private:
  void reload();

  BarSettingsStore store_;
  std::unique_ptr<FileWatcher> source_;
  BarSettings current_;
  std::function<void(const BarSettings&)> onChange_;
};

// The bar's date formatter. The clock's (BarClockFormat): locale ko_KR, the
// given time zone and the pattern "M월 d일(EEE) " (with the date), then
// "HH:mm" or "a h:mm", then ":ss" (with seconds). The short date and short
// time of a locale: localizedShort.
class DateFormatter {
 public:
  // The locale's own short date and short time styles; none: the user's
  // locale (from the environment) and the system's current zone.
  static DateFormatter localizedShort(const std::optional<std::string>& locale = std::nullopt,
                                      const std::optional<std::string>& timeZone = std::nullopt);

  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  ~DateFormatter();

  const std::string& dateFormat() const { return pattern_; }
  const std::string& timeZone() const { return zone_; }
  const std::string& locale() const { return locale_; }
  std::string format(std::chrono::system_clock::time_point t) const;

 private:
  friend struct BarClockFormat;
  DateFormatter(std::string pattern, std::string zone);
  struct Impl;
  DateFormatter(std::unique_ptr<Impl> impl, std::string zone, std::string locale);
  std::string pattern_, zone_, locale_;
  std::unique_ptr<Impl> impl_;
};

struct BarClockFormat {
  // `timeZone` is an IANA zone id; none: the system's current zone.
  static DateFormatter makeFormatter(const BarSettings& settings,
                                     const std::optional<std::string>& timeZone = std::nullopt);
  static std::string pattern(const BarSettings& settings);
};

}  // namespace velmora::bar
