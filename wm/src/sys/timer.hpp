#pragma once
// A run-loop timer as a stream of ticks, for actor tasks:
//
//   using quarn_wm::sys::timer::Timer;
//   Timer t(Timer::absolute_time_now() + 0.05, 0.5);  // first fire in 50 ms, then every 0.5 s
//   while (co_await t.next()) { ... }                  // ends once cancelled
//   t.set_next_fire(0, 100'000'000);                   // next fire 100 ms from now
//   t.cancel();                                        // also on destruction
//
// Absolute time is in seconds since 2001-01-01 UTC on the current run loop's
// clock. Fires that happen while nobody waits coalesce into one tick.
#include <cstdint>

#include "velmora/task.hpp"

namespace quarn_wm::sys::timer {

class Timer {
 public:
  // On the calling thread's current run loop; interval 0 fires once.
  Timer(double first_fire, double interval);

  static double absolute_time_now();

  void set_next_fire(uint64_t seconds, uint32_t nanoseconds) {
    ticks_.set_next_fire(velmora::Nanos(int64_t(seconds) * 1'000'000'000 + nanoseconds));
  }
  void cancel() { ticks_.cancel(); }
  // The next tick: true, or false once the stream has ended.
  auto next() { return ticks_.next(); }

 private:
  velmora::TickTimer ticks_;
};

}  // namespace quarn_wm::sys::timer
