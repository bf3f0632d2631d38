#include "velmora/clock.hpp"

#include <time.h>

#include <vector>

namespace velmora {

namespace {

Nanos read_clock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return Nanos(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
}

class SystemClock final : public Clock {
 public:
  Nanos monotonic() const override { return read_clock(CLOCK_MONOTONIC); }
  Nanos wall() const override { return read_clock(CLOCK_REALTIME); }
  uint64_t absolute_ticks() const override { return uint64_t(monotonic().count()); }
  Timebase timebase() const override { return {1, 1}; }
  bool is_system_monotonic() const override { return true; }
};

}  // namespace

Nanos ticks_to_nanos(uint64_t ticks, Timebase tb) {
  if (tb.numer == 0 || tb.denom == 0) return Nanos(0);
  if (tb.numer == tb.denom) return Nanos(int64_t(ticks));
  return Nanos(int64_t((unsigned __int128)ticks * tb.numer / tb.denom));
}

uint64_t Clock::wall_micros() const {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(wall()).count());
}

double Clock::absolute_seconds() const {
  return double(wall().count()) / 1e9 - kAbsoluteTimeEpochOffset;
}

double Clock::monotonic_seconds() const { return double(monotonic().count()) / 1e9; }

Clock& system_clock() {
  // Never destroyed: threads still running while the process exits (a run
  // loop's timers, a logger) read it after static destructors have run.
  static SystemClock* const clock = new SystemClock();
  return *clock;
}

// A fixed, recognisable start: 1000 s of uptime on 2026-01-01 00:00:00 UTC.
FakeClock::FakeClock() : mono_(std::chrono::seconds(1000)), wall_(std::chrono::seconds(1767225600)) {}

Nanos FakeClock::monotonic() const {
  std::lock_guard lock(mu_);
  return mono_;
}

Nanos FakeClock::wall() const {
  std::lock_guard lock(mu_);
  return wall_;
}

uint64_t FakeClock::absolute_ticks() const {
  std::lock_guard lock(mu_);
  if (tb_.numer == 0 || tb_.denom == 0) return uint64_t(mono_.count());
  return uint64_t((unsigned __int128)mono_.count() * tb_.denom / tb_.numer);
}

Timebase FakeClock::timebase() const {
  std::lock_guard lock(mu_);
  return tb_;
}

uint64_t FakeClock::add_listener(Listener l) {
  std::lock_guard lock(mu_);
  uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(l));
  return id;
}

void FakeClock::remove_listener(uint64_t id) {
  std::lock_guard lock(mu_);
  listeners_.erase(id);
}

void FakeClock::advance(Nanos d) {
  {
    std::lock_guard lock(mu_);
    mono_ += d;
    wall_ += d;
  }
  notify();
}

void FakeClock::set_wall(Nanos since_epoch) {
  {
    std::lock_guard lock(mu_);
    wall_ = since_epoch;
  }
  notify();
}

void FakeClock::set_timebase(Timebase tb) {
  std::lock_guard lock(mu_);
  tb_ = tb;
}

void FakeClock::notify() {
  std::vector<Listener> copy;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, l] : listeners_) copy.push_back(l);
  }
  for (auto& l : copy) l();
}

}  // namespace velmora
