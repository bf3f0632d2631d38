#pragma once
// One switch of workspaces at a time: a clicked chip is highlighted at once
// and stays pending until the window manager's list confirms it or the
// module rolls it back.
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::bar {

struct ChipNavigation {
  struct Phase {
    std::optional<int64_t> pendingIndex;  // none: idle
    static Phase idle() { return {}; }
    static Phase pending(int64_t index) { return {index}; }
    bool isIdle() const { return !pendingIndex; }
    bool operator==(const Phase&) const = default;
  };

  Phase phase;

  std::optional<int64_t> pendingIndex() const { return phase.pendingIndex; }
  bool isIdle() const { return phase.isIdle(); }
  // Refused while a switch is pending or when `index` is already active.
  bool begin(int64_t index, std::optional<int64_t> activeIndex) {
    if (!phase.isIdle() || (activeIndex && *activeIndex == index)) return false;
    phase = Phase::pending(index);
    return true;
  }
  void confirm() { phase = Phase::idle(); }
  std::optional<int64_t> rollback() {
    auto was = phase.pendingIndex;
    phase = Phase::idle();
    return was;
  }
  static std::string commandPayload(int64_t index) {
    return "{\"execute_command\":{\"command\":{\"layout\":{\"switch_to_workspace\":" + std::to_string(index) + "}}}}";
  }
  bool operator==(const ChipNavigation&) const = default;
};

}  // namespace velmora::bar
