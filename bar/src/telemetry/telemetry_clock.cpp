#include "telemetry/telemetry_clock.hpp"

#include <chrono>

#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace {
// Bound to the loop of the thread that made it, so a stop always reaches
// the loop that holds the timer.
class MainLoopClock final : public TelemetryClock {
 public:
  explicit MainLoopClock(RunLoop& loop) : loop_(loop) {}
  TimerId repeat(double seconds, std::function<void()> fire) override {
    auto interval = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds));
    return loop_.add_timer(Nanos(0), interval, std::move(fire));
  }
  void cancel(TimerId id) override { loop_.cancel_timer(id); }

 private:
  RunLoop& loop_;
};
}  // namespace

std::shared_ptr<TelemetryClock> mainLoopTelemetryClock() {
  return std::make_shared<MainLoopClock>(RunLoop::current());
}

}  // namespace velmora::bar
