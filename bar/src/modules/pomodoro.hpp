#pragma once
// The pomodoro's timer logic: 25 minutes of focus, 5 of short break, and
// after every fourth focus a 15-minute long break after which it stops by
// itself. It keeps no timer: its owner ticks it and the notch card asks for
// the remaining time. Times are wall-clock seconds since 1970, so a sleep
// of the computer counts as elapsed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bar {

struct PomodoroStateMachine {
  enum class Phase { idle, focus, shortBreak, longBreak };
  static std::string_view rawValue(Phase phase);
  static std::optional<Phase> phaseFromRawValue(std::string_view raw);

  static constexpr int64_t focusMs = 1'500'000;
  static constexpr int64_t shortBreakMs = 300'000;
  static constexpr int64_t longBreakMs = 900'000;
  static constexpr int64_t longBreakEvery = 4;
  static const std::vector<std::string>& stateNames();
  static int64_t lengthOf(Phase phase);

  Phase phase = Phase::idle;
  bool isPaused = false;
  int64_t completedFocusCount = 0;
  std::optional<double> anchor;  // seconds since 1970
  int64_t pausedRemainingMs = 0;

  int64_t phaseMs() const { return lengthOf(phase); }

  bool start(double now);
  bool toggle(double now);
  bool stop();
  bool pause(double now);
  bool resume(double now);
  int64_t remainingMs(double now) const;
  // The phase just entered, or none when no phase ended.
  std::optional<Phase> tick(double now);

 private:
  int64_t elapsedMs(double now) const;
  void reset();
};

}  // namespace velmora::bar
