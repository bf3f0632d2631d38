#pragma once
// Injectable time. Code that measures or schedules takes a `Clock&` (normally
// `velmora::system_clock()`); tests pass a `FakeClock` and move time by hand,
// so nothing waits for real time to pass.
//
//   velmora::Clock& clock = velmora::system_clock();
//   auto started = clock.monotonic();              // uptime, never goes back
//   uint64_t us = clock.wall_micros();             // wall clock, Unix epoch
//   uint64_t t = clock.absolute_ticks();           // Mach-style absolute time
//   auto ns = velmora::ticks_to_nanos(t, clock.timebase());
//
//   velmora::FakeClock fake;                       // starts at 1000 s uptime
//   fake.advance(std::chrono::milliseconds(250));  // wakes run loops using it
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace velmora {

using Nanos = std::chrono::nanoseconds;

// Mach-style conversion factor: ticks * numer / denom = nanoseconds.
struct Timebase {
  uint32_t numer = 1;
  uint32_t denom = 1;
  bool operator==(const Timebase&) const = default;
};

// Nanoseconds for a tick count; a zero numerator or denominator gives 0.
Nanos ticks_to_nanos(uint64_t ticks, Timebase tb);

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the origin of
// the absolute time in seconds that the desktop's timers use.
inline constexpr double kAbsoluteTimeEpochOffset = 978307200.0;

class Clock {
 public:
  virtual ~Clock() = default;

  // Time since a fixed point in the past (boot for the system clock).
  virtual Nanos monotonic() const = 0;
  // Wall-clock time since the Unix epoch.
  virtual Nanos wall() const = 0;
  // Mach-style absolute time in ticks of `timebase()`.
  virtual uint64_t absolute_ticks() const = 0;
  virtual Timebase timebase() const = 0;

  // True when monotonic() reads CLOCK_MONOTONIC, so a run loop can arm a
  // timerfd at its timers' deadlines directly.
  virtual bool is_system_monotonic() const { return false; }

  // A clock whose time jumps (a fake) calls its listeners after each jump so
  // run loops re-check their timers. The system clock never calls them.
  using Listener = std::function<void()>;
  virtual uint64_t add_listener(Listener) { return 0; }
  virtual void remove_listener(uint64_t) {}

  uint64_t wall_micros() const;
  // Wall-clock seconds since 2001-01-01 UTC.
  double absolute_seconds() const;
  double monotonic_seconds() const;
};

// The process's real clock (CLOCK_MONOTONIC, CLOCK_REALTIME, timebase 1/1).
Clock& system_clock();

// A clock that moves only when told to. Safe to read and move from any thread.
class FakeClock final : public Clock {
 public:
  FakeClock();

  Nanos monotonic() const override;
  Nanos wall() const override;
  uint64_t absolute_ticks() const override;  // monotonic nanoseconds in timebase units
  Timebase timebase() const override;
  uint64_t add_listener(Listener l) override;
  void remove_listener(uint64_t id) override;

  // Moves monotonic, wall and absolute time forward together.
  void advance(Nanos d);
  void set_wall(Nanos since_epoch);
  void set_timebase(Timebase tb);

 private:
  void notify();

  mutable std::mutex mu_;
  Nanos mono_;
  Nanos wall_;
  Timebase tb_;
  uint64_t next_listener_ = 1;
  std::map<uint64_t, Listener> listeners_;
};

}  // namespace velmora
