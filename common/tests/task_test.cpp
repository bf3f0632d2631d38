#include "velmora/task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "velmora/log.hpp"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh thread, so its loop and executor are its own.
template <class F>
void on_thread(F f) {
  std::thread t(f);
  t.join();
}

}  // namespace

TEST(Executor, TaskDoneAtFirstPollReturnsAfterOnePass) {
  on_thread([] {
    auto& ex = Executor::current();
    Waker w = ex.waker();
    std::thread other([w] {
      for (int i = 0; i < 1000; ++i) w.wake();
    });
    other.join();
    bool ran = false;
    auto task = [&]() -> Task<void> {
      ran = true;
      co_return;
    };
    Executor::run(task());
    EXPECT_TRUE(ran);
    EXPECT_EQ(ex.polls(), 1u);  // 1000 wakes and the start: one poll
  });
}

TEST(Executor, ActorDrainsItsInboxInOrderThenEnds) {
  on_thread([] {
    log::set_filter(log::Filter::parse("trace"));
    auto [tx, rx] = channel<int>();
    std::vector<std::pair<int, std::string>> got;
    auto actor = [&](Receiver<int> inbox) -> Task<void> {
      while (auto env = co_await recv(inbox)) {
        auto entered = env->span.enter();
        got.emplace_back(env->message, std::string(log::Span::current().name()));
      }
    };
    std::thread sender([tx = std::move(tx)] {
      auto span = log::Span::make(log::Level::Info, "test", "hotkey");
      auto entered = span.enter();
      for (int i = 0; i < 500; ++i) tx.send_and_forget(i);
    });
    Executor::run(actor(std::move(rx)));
    sender.join();
    log::set_filter(log::Filter());
    ASSERT_EQ(got.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(got[i], std::make_pair(i, std::string("hotkey")));
  });
}

TEST(Executor, TimerTicksCoalesceAndCancelEndsTheStream) {
  on_thread([] {
    FakeClock clock;
    RunLoop loop(clock);  // this thread's current loop
    ASSERT_EQ(&RunLoop::current(), &loop);
    std::vector<std::string> log_lines;
    auto task = [&]() -> Task<void> {
      TickTimer t(500ms, 500ms);
      TickTimer stopper(10s, 0ms);
      // Three fires fall due before the task looks again: one tick.
      loop.post([&] { clock.advance(1600ms); });
      EXPECT_TRUE(co_await t.next());
      log_lines.push_back("tick");
      loop.post([&] { clock.advance(400ms); });  // the 2.0 s fire
      EXPECT_TRUE(co_await t.next());
      log_lines.push_back("tick");
      loop.post([&] { t.cancel(); });
      EXPECT_FALSE(co_await t.next());
      EXPECT_FALSE(co_await t.next());  // stays ended
      t.set_next_fire(1ms);             // nothing once cancelled
      log_lines.push_back("end");
    };
    Executor::run(task());
    EXPECT_EQ(log_lines, (std::vector<std::string>{"tick", "tick", "end"}));
    EXPECT_EQ(loop.timer_count(), 0u);  // dropped timers left nothing behind
  });
}

TEST(Executor, SpawnedTasksJoinAndSleepUsesTheClock) {
  on_thread([] {
    FakeClock clock;
    RunLoop loop(clock);
    std::vector<std::string> order;
    int finished = 0;
    auto worker = [&](std::string name, Nanos delay) -> Task<void> {
      co_await sleep_for(delay);
      order.push_back(name);
      ++finished;
    };
    auto main_task = [&]() -> Task<void> {
      Executor::current().spawn(worker("slow", 300ms));
      Executor::current().spawn(worker("fast", 100ms));
      loop.post([&] { clock.advance(150ms); });
      loop.post_after(0ms, [&] { clock.advance(150ms); });
      co_await wait_until([&] { return finished == 2; });
    };
    Executor::run(main_task());
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
  });
}

TEST(Executor, NestedTasksReturnValues) {
  on_thread([] {
    auto inner = [](int x) -> Task<int> { co_return x * 2; };
    int result = 0;
    auto outer = [&]() -> Task<void> {
      int a = co_await inner(2);
      int b = co_await inner(a);
      result = b;
    };
    Executor::run(outer());
    EXPECT_EQ(result, 8);
  });
}

TEST(ExecutorDeathTest, EnteringAgainFromATaskIsFatal) {
  // Tests run before this one in the same process may have left threads;
  // the child runs a thread of its own, which a fork of a threaded process
  // cannot start under ThreadSanitizer.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(on_thread([] {
                 auto inner = []() -> Task<void> { co_return; };
                 auto outer = [&]() -> Task<void> {
                   Executor::run(inner());
                   co_return;
                 };
                 Executor::run(outer());
               }),
               "already running");
}
