#include "telemetry/telemetry_clock.hpp"

#include <chrono>

#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace {
class MainLoopClock final : public TelemetryClock {
 public:
  TimerId repeat(double seconds, std::function<void()> fire) override {
    auto interval = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds));
    return RunLoop::current().add_timer(Nanos(0), interval, std::move(fire));
  }
  void cancel(TimerId id) override { RunLoop::current().cancel_timer(id); }
};
}  // namespace

std::shared_ptr<TelemetryClock> mainLoopTelemetryClock() {
  static const std::shared_ptr<TelemetryClock> clock = std::make_shared<MainLoopClock>();
  return clock;
}

}  // namespace velmora::bar
