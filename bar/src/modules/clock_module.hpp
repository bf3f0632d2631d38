#pragma once
// The bar's date and time: one item with a full text (the date when the
// settings show it) and a compact one (the time only), in the Korean
// locale, refreshed by a repeating timer 50 ms after every whole minute (or
// second, when seconds are shown).
//
//   auto clock = std::make_shared<ClockModule>();
//   clock->configure(settings);   // rebuilds only on a clock option
//   clock->start();               // ticks at once, then on the timer
//
// Main thread only; the timer runs on the given loop and reads its clock,
// so tests drive it with a FakeClock.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "modules/placeholder_module.hpp"
#include "settings/bar_settings.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora {
class RunLoop;
}

namespace velmora::bar {

inline constexpr const char* kClockStatusHead =
    "module clock ok source=Timer(60s, minute-aligned — wall-clock 이벤트 소스 부재) state=";
inline constexpr const char* kClockStatusTail = " 상시(우 아일랜드 — V1.3 재활성)";

namespace ClockDisplay {
// "%02d:%02d" of the hour modulo 24 and the minute modulo 60, both brought
// into the non-negative range.
std::string text(int hour, int minute);
// The hour and minute of `date` in a time zone (none: the current one).
std::string text(std::chrono::system_clock::time_point date,
                 const std::optional<std::string>& timeZone = std::nullopt);
// "M월 d일(EEE) HH:mm" in the process's time zone (or the given one).
std::string fullText(std::chrono::system_clock::time_point date,
                     const std::optional<std::string>& timeZone = std::nullopt);
}  // namespace ClockDisplay

class ClockModule : public PlaceholderModule, public std::enable_shared_from_this<ClockModule> {
 public:
  static constexpr double kAlignmentSlack = 0.05;

  // `loop`: where the timer runs and whose clock is "now" (none: the
  // application's main loop); `timeZone`: an IANA zone for tests (none: the
  // current zone, read whenever the formats are built).
  explicit ClockModule(RunLoop* loop = nullptr, std::optional<std::string> timeZone = std::nullopt);
  ~ClockModule() override;

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }
  const BarSettings& preferences() const { return preferences_; }
  const DateFormatter& formatter() const { return formatter_; }
  const DateFormatter& compactFormatter() const { return compactFormatter_; }

  void start() override;
  void stop() override;
  std::string statusLine() const override;
  void configure(const BarSettings& settings);
  void tick();

  bool hasTimer() const { return timer_ != 0; }
  // The running timer's period, and the lateness it allows.
  double timerInterval() const { return timerInterval_; }
  double timerTolerance() const { return timerTolerance_; }

 private:
  std::chrono::system_clock::time_point now() const;
  void startTimer();
  void rebuildFormatters();

  RunLoop& loop_;
  std::optional<std::string> timeZone_;
  std::shared_ptr<ModuleItemView> item_;
  BarSettings preferences_;
  DateFormatter formatter_, compactFormatter_;
  uint64_t timer_ = 0;
  double timerInterval_ = 0, timerTolerance_ = 0;
};

}  // namespace velmora::bar
