#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sys/dispatch.hpp"
#include "sys/executor.hpp"
#include "sys/run_loop.hpp"
#include "sys/timer.hpp"

namespace sys_timer_test {
using namespace std::chrono_literals;
using quarn_wm::sys::executor::Executor;
using quarn_wm::sys::executor::Task;
using quarn_wm::sys::timer::Timer;

TEST(SysTimer, FiresFromAbsoluteTimeAndEndsWhenCancelled) {
  std::thread t([] {
    velmora::FakeClock clock;
    velmora::RunLoop loop(clock);
    std::vector<double> ticks_at;
    auto task = [&]() -> Task<void> {
      Timer timer(Timer::absolute_time_now() + 0.25, 0.5);
      loop.post([&] { clock.advance(250ms); });
      EXPECT_TRUE(co_await timer.next());
      ticks_at.push_back(clock.monotonic_seconds());
      timer.set_next_fire(0, 100'000'000);
      loop.post([&] { clock.advance(100ms); });
      EXPECT_TRUE(co_await timer.next());
      ticks_at.push_back(clock.monotonic_seconds());
      loop.post([&] { timer.cancel(); });
      EXPECT_FALSE(co_await timer.next());
    };
    Executor::run_with_loop_fn(task(), [&] { loop.run(); });
    EXPECT_EQ(ticks_at, (std::vector<double>{1000.25, 1000.35}));
  });
  t.join();
}

TEST(SysDispatch, DelayedMainQueueJobsRunInDeadlineOrder) {
  std::thread t([] {
    velmora::FakeClock clock;
    velmora::RunLoop loop(clock);
    quarn_wm::sys::run_loop::set_main(&loop);
    std::vector<int> order;
    std::thread other([&] {
      quarn_wm::sys::dispatch::after_main(600ms, [&] { order.push_back(600), loop.stop(); });
      quarn_wm::sys::dispatch::after_main(250ms, [&] { order.push_back(250); });
      quarn_wm::sys::dispatch::async_main([&] { order.push_back(0); });
    });
    other.join();
    loop.run_once(0ns);  // the posts
    clock.advance(600ms);
    loop.run();
    quarn_wm::sys::run_loop::set_main(nullptr);
    EXPECT_EQ(order, (std::vector<int>{0, 250, 600}));
  });
  t.join();
}
}  // namespace sys_timer_test
