#include "settings/bar_settings.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <system_error>

#include "design/design_tokens.hpp"
#include "settings/support_file.hpp"
#include "usage/codex_usage_display.hpp"
#include "velmora/file_watch.hpp"
#include "velmora/json.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/support_dir.hpp"

namespace velmora::bar {

const std::vector<std::string>& defaultUsageProviders() { return bar_file::known_providers(); }

const std::vector<std::string>& defaultEnabledUsageProviders() { return bar_file::default_providers(); }

bool usageVisible(const BarSettings& s) { return s.showUsage && !s.usageProviders.empty(); }

std::string_view positionText(BarSettings::Position p) {
  return p == BarSettings::Position::edges ? "edges" : "automatic";
}

namespace {

static_assert(DesignTokens::maxTopOffset == bar_file::kMaxTopOffset &&
              DesignTokens::maxVerticalPadding == bar_file::kMaxVerticalPadding &&
              DesignTokens::defaultTopOffset == bar_file::kDefaultTopOffset &&
              DesignTokens::defaultVerticalPadding == bar_file::kDefaultVerticalPadding);

// v becomes 0 when it is 0 or less, then `max` when above it.
double clampedDistance(double v, double max) {
  if (!(v > 0)) v = 0;
  return v > max ? max : v;
}

}  // namespace

// The record's own description reads the keys and their types; the bar's
// rules sit around it: the last of a repeated key wins, null is a missing
// key, `position` is only ever a string, and the distances and providers are
// put in range.
std::optional<BarSettings> decodeBarSettings(std::string_view text) {
  auto parsed = json::parse(text, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json::Object given;
  for (const json::Member& m : parsed->as_object()) {
    if (m.value.is_null()) continue;
    if (m.key == "position" && !m.value.is_string()) return std::nullopt;
    given.set(m.key, m.value);
  }
  auto decoded = serde::from_json_value<BarSettings>(json::Value(std::move(given)));
  if (!decoded) return std::nullopt;
  BarSettings s = std::move(*decoded);
  s.usageProviders = CodexUsageDisplay::resolveProviders(s.usageProviders);
  s.topOffset = clampedDistance(s.topOffset, DesignTokens::maxTopOffset);
  s.verticalPadding = clampedDistance(s.verticalPadding, DesignTokens::maxVerticalPadding);
  return s;
}

BarSettingsStore BarSettingsStore::standard() { return {supportRoot()}; }

std::optional<BarSettings> BarSettingsStore::read() const {
  auto text = readSupportFile(fileURL());
  if (!text) return std::nullopt;
  if (!*text) return BarSettings();
  return decodeBarSettings(**text);
}

BarSettingsObserver::BarSettingsObserver(BarSettingsStore store)
    : store_(std::move(store)), current_(store_.read().value_or(BarSettings())) {}

BarSettingsObserver::~BarSettingsObserver() { stop(); }

void BarSettingsObserver::stop() { source_.reset(); }

void BarSettingsObserver::start(std::function<void(const BarSettings&)> onChange) {
  stop();
  current_ = store_.read().value_or(BarSettings());
  onChange_ = std::move(onChange);
  source_ = watchSupportFolder(store_.root, kBarSettingsFileName, [this] { reload(); });
  if (!source_) return;
  if (onChange_) onChange_(current_);
  reload();  // a change made while the watch was being set up
}

void BarSettingsObserver::reload() {
  auto next = store_.read();
  if (!next || *next == current_) return;
  current_ = std::move(*next);
  if (onChange_) onChange_(current_);
}

// ---- Clock format ----

struct DateFormatter::Impl {
  std::unique_ptr<icu::DateFormat> format;
};

namespace {
std::string systemZoneId() {
  std::unique_ptr<icu::TimeZone> current(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  current->getID(id);
  std::string zone;
  id.toUTF8String(zone);
  return zone;
}
}  // namespace

DateFormatter::DateFormatter(std::string pattern, std::string zone)
    : pattern_(std::move(pattern)), zone_(std::move(zone)), locale_("ko_KR"), impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_),
                                                          icu::Locale(locale_.c_str()), status);
  if (U_FAILURE(status)) {
    impl_->format.reset();
    return;
  }
  impl_->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_)));
}

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl, std::string zone, std::string locale)
    : zone_(std::move(zone)), locale_(std::move(locale)), impl_(std::move(impl)) {
  if (!impl_->format) return;
  impl_->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_)));
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(impl_->format.get())) {
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    pattern.toUTF8String(pattern_);
  }
}

DateFormatter DateFormatter::localizedShort(const std::optional<std::string>& locale,
                                            const std::optional<std::string>& timeZone) {
  const icu::Locale where = locale ? icu::Locale(locale->c_str()) : icu::Locale::getDefault();
  auto impl = std::make_unique<Impl>();
  impl->format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, where));
  return DateFormatter(std::move(impl), timeZone ? *timeZone : systemZoneId(), where.getName());
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(std::chrono::system_clock::time_point t) const {
  if (!impl_ || !impl_->format) return {};
  const double ms = std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
  icu::UnicodeString out;
  impl_->format->format(static_cast<UDate>(ms), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::string BarClockFormat::pattern(const BarSettings& s) {
  std::string p;
  if (s.clockShowDate) p += "M월 d일(EEE) ";
  p += s.clockUse24Hour ? "HH:mm" : "a h:mm";
  if (s.clockShowSeconds) p += ":ss";
  return p;
}

DateFormatter BarClockFormat::makeFormatter(const BarSettings& settings, const std::optional<std::string>& timeZone) {
  return DateFormatter(pattern(settings), timeZone ? *timeZone : systemZoneId());
}

}  // namespace velmora::bar
