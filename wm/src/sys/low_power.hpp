#pragma once
// The process-wide Low Power Mode flag: the notification centre writes it
// when the power state changes; the input actor reads it once when it is made.
#include <atomic>

namespace quarn_wm::sys::low_power {

inline std::atomic<bool>& flag() {
  static std::atomic<bool> on{false};
  return on;
}
inline bool enabled() { return flag().load(std::memory_order_acquire); }
inline void set_enabled(bool on) { flag().store(on, std::memory_order_release); }

}  // namespace quarn_wm::sys::low_power
