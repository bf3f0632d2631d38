#include "sys/timer.hpp"

#include <algorithm>

namespace quarn_wm::sys::timer {

namespace {
velmora::Nanos seconds_to_nanos(double s) { return velmora::Nanos(int64_t(std::max(s, 0.0) * 1e9)); }
}  // namespace

double Timer::absolute_time_now() { return velmora::RunLoop::current().clock().absolute_seconds(); }

Timer::Timer(double first_fire, double interval)
    : ticks_(seconds_to_nanos(first_fire - absolute_time_now()), seconds_to_nanos(interval)) {}

}  // namespace quarn_wm::sys::timer
