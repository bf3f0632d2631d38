#include "modules/pomodoro.hpp"

#include <cmath>

namespace velmora::bar {

using Phase = PomodoroStateMachine::Phase;

std::string_view PomodoroStateMachine::rawValue(Phase phase) {
  switch (phase) {
    case Phase::idle: return "idle";
    case Phase::focus: return "focus";
    case Phase::shortBreak: return "shortBreak";
    case Phase::longBreak: return "longBreak";
  }
  return "idle";
}

std::optional<Phase> PomodoroStateMachine::phaseFromRawValue(std::string_view raw) {
  for (Phase p : {Phase::idle, Phase::focus, Phase::shortBreak, Phase::longBreak})
    if (rawValue(p) == raw) return p;
  return std::nullopt;
}

const std::vector<std::string>& PomodoroStateMachine::stateNames() {
  static const std::vector<std::string> names = {"idle", "focus", "shortBreak", "longBreak", "paused"};
  return names;
}

int64_t PomodoroStateMachine::lengthOf(Phase phase) {
  switch (phase) {
    case Phase::focus: return focusMs;
    case Phase::shortBreak: return shortBreakMs;
    case Phase::longBreak: return longBreakMs;
    case Phase::idle: break;
  }
  return 0;
}

int64_t PomodoroStateMachine::elapsedMs(double now) const {
  return static_cast<int64_t>(std::trunc((now - *anchor) * 1000.0));
}

void PomodoroStateMachine::reset() {
  phase = Phase::idle;
  isPaused = false;
  completedFocusCount = 0;
  pausedRemainingMs = 0;
  anchor.reset();
}

bool PomodoroStateMachine::start(double now) {
  if (phase != Phase::idle) return false;
  phase = Phase::focus;
  isPaused = false;
  completedFocusCount = 0;
  pausedRemainingMs = 0;
  anchor = now;
  return true;
}

bool PomodoroStateMachine::toggle(double now) {
  if (phase == Phase::idle) return start(now);
  reset();
  return true;
}

bool PomodoroStateMachine::stop() {
  if (phase == Phase::idle) return false;
  reset();
  return true;
}

bool PomodoroStateMachine::pause(double now) {
  if (phase == Phase::idle || isPaused || !anchor) return false;
  pausedRemainingMs = remainingMs(now);
  isPaused = true;
  anchor.reset();
  return true;
}

bool PomodoroStateMachine::resume(double now) {
  if (phase == Phase::idle || !isPaused) return false;
  anchor = now - static_cast<double>(phaseMs() - pausedRemainingMs) / 1000.0;
  isPaused = false;
  pausedRemainingMs = 0;
  return true;
}

int64_t PomodoroStateMachine::remainingMs(double now) const {
  if (!anchor) return isPaused ? pausedRemainingMs : phaseMs();
  int64_t left = phaseMs() - elapsedMs(now);
  return left < 0 ? 0 : left;
}

std::optional<Phase> PomodoroStateMachine::tick(double now) {
  if (!anchor || isPaused) return std::nullopt;
  if (elapsedMs(now) < phaseMs()) return std::nullopt;
  if (phase == Phase::idle) return std::nullopt;
  double ended = *anchor + static_cast<double>(phaseMs()) / 1000.0;
  Phase next = Phase::focus;
  if (phase == Phase::focus) {
    ++completedFocusCount;
    next = completedFocusCount % longBreakEvery == 0 ? Phase::longBreak : Phase::shortBreak;
  } else if (phase == Phase::longBreak) {
    phase = Phase::idle;
    anchor.reset();
    return Phase::idle;
  }
  phase = next;
  const int64_t length = phaseMs();
  while (static_cast<int64_t>(std::trunc((now - ended) * 1000.0)) >= length) ended += static_cast<double>(length) / 1000.0;
  anchor = ended;
  return next;
}

}  // namespace velmora::bar
