#include "modules/clock_module.hpp"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>

#include "platform/ui/application.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace {

BarSettings clockWithoutDate(BarSettings s) {
  s.clockShowDate = false;
  return s;
}

std::unique_ptr<icu::TimeZone> clockZone(const std::optional<std::string>& id) {
  if (id) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*id)));
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

double clockEpochSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

// ---- ClockDisplay ----

std::string ClockDisplay::text(int hour, int minute) {
  const int h = ((hour % 24) + 24) % 24, m = ((minute % 60) + 60) % 60;
  char out[8];
  std::snprintf(out, sizeof out, "%02d:%02d", h, m);
  return out;
}

std::string ClockDisplay::text(std::chrono::system_clock::time_point date, const std::optional<std::string>& timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(clockZone(timeZone).release(), status));
  if (U_FAILURE(status) || !calendar) return text(0, 0);
  calendar->setTime(static_cast<UDate>(clockEpochSeconds(date) * 1000.0), status);
  int hour = calendar->get(UCAL_HOUR_OF_DAY, status), minute = calendar->get(UCAL_MINUTE, status);
  if (U_FAILURE(status)) hour = minute = 0;
  return text(hour, minute);
}

std::string ClockDisplay::fullText(std::chrono::system_clock::time_point date,
                                   const std::optional<std::string>& timeZone) {
  // The default settings' pattern is the fixed full one.
  if (timeZone) return BarClockFormat::makeFormatter(BarSettings{}, timeZone).format(date);
  static const DateFormatter shared = BarClockFormat::makeFormatter(BarSettings{});
  return shared.format(date);
}

// ---- ClockModule ----

ClockModule::ClockModule(RunLoop* loop, std::optional<std::string> timeZone)
    : PlaceholderModule("clock", makeItemPod()),
      loop_(loop ? *loop : ui::Application::shared().mainLoop()),
      timeZone_(std::move(timeZone)),
      formatter_(BarClockFormat::makeFormatter(preferences_, timeZone_)),
      compactFormatter_(BarClockFormat::makeFormatter(clockWithoutDate(preferences_), timeZone_)) {
  item_ = std::static_pointer_cast<ModuleItemView>(pod()->items().front());
  item_->setTextColor(DesignTokens::text());
  item_->setLabelFont(DesignTokens::numFont());
  item_->setText(ClockDisplay::fullText(now(), timeZone_));
  pod()->setHidden(false);
}

ClockModule::~ClockModule() {
  if (timer_) loop_.cancel_timer(timer_);
}

std::chrono::system_clock::time_point ClockModule::now() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(loop_.clock().wall()));
}

void ClockModule::start() {
  PlaceholderModule::start();
  startTimer();
}

void ClockModule::startTimer() {
  if (timer_) return;
  const bool seconds = preferences_.clockShowSeconds;
  timerInterval_ = seconds ? 1.0 : 60.0;
  timerTolerance_ = seconds ? 0.1 : 1.0;
  // 50 ms after the next whole minute (or second).
  const double delay = timerInterval_ - std::fmod(clockEpochSeconds(now()), timerInterval_) + kAlignmentSlack;
  auto toNanos = [](double s) { return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(s)); };
  std::weak_ptr<ClockModule> weak = weak_from_this();
  timer_ = loop_.add_timer(toNanos(delay), toNanos(timerInterval_), [weak] {
    if (auto self = weak.lock()) self->tick();
  });
  tick();
}

void ClockModule::stop() {
  PlaceholderModule::stop();
  if (timer_) loop_.cancel_timer(timer_);
  timer_ = 0;
}

void ClockModule::tick() {
  const auto t = now();
  item_->setCompactText(compactFormatter_.format(t));
  const std::string full = formatter_.format(t);
  item_->setText(full);
  item_->setToolTip(full);
  item_->setAccessibilityLabel(full);
}

void ClockModule::configure(const BarSettings& s) {
  if (s.clockShowDate == preferences_.clockShowDate && s.clockShowSeconds == preferences_.clockShowSeconds &&
      s.clockUse24Hour == preferences_.clockUse24Hour)
    return;
  const bool running = timer_ != 0;
  if (timer_) loop_.cancel_timer(timer_);
  timer_ = 0;
  preferences_ = s;
  rebuildFormatters();
  tick();
  // Restarted so a change of the seconds option changes the period too.
  if (running) startTimer();
}

void ClockModule::rebuildFormatters() {
  formatter_ = BarClockFormat::makeFormatter(preferences_, timeZone_);
  compactFormatter_ = BarClockFormat::makeFormatter(clockWithoutDate(preferences_), timeZone_);
}

std::string ClockModule::statusLine() const {
  return kClockStatusHead + ClockDisplay::text(now(), timeZone_) + kClockStatusTail;
}

}  // namespace velmora::bar
