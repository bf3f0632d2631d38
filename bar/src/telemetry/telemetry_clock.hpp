#pragma once
// The repeating timers of the telemetry samplers, behind a small interface
// so tests drive the ticks by hand. The real one runs on the calling
// thread's run loop (the bar's main loop).
#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::bar {

class TelemetryClock {
 public:
  using TimerId = uint64_t;
  virtual ~TelemetryClock() = default;
  // A timer whose first event is due at once and which repeats every
  // `seconds` with no leeway; never 0.
  virtual TimerId repeat(double seconds, std::function<void()> fire) = 0;
  virtual void cancel(TimerId id) = 0;
};

// Timers on the calling thread's run loop.
std::shared_ptr<TelemetryClock> mainLoopTelemetryClock();

}  // namespace velmora::bar
