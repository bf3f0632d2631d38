#include "velmora/run_loop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/testing/current_loop.hpp"
#include "velmora/testing/settle.hpp"

using namespace velmora;
using namespace std::chrono_literals;

TEST(RunLoop, TimersFireInDeadlineOrderUnderFakeClock) {
  FakeClock clock;
  RunLoop loop(clock);
  std::vector<std::string> fired;
  loop.add_timer(30ms, 0ms, [&] { fired.push_back("30"); });
  loop.add_timer(10ms, 0ms, [&] { fired.push_back("10a"); });
  loop.add_timer(20ms, 0ms, [&] { fired.push_back("20"); });
  loop.add_timer(10ms, 0ms, [&] { fired.push_back("10b"); });

  clock.advance(9ms);
  loop.run_once(0ns);
  EXPECT_TRUE(fired.empty());
  clock.advance(11ms);  // 20 ms
  loop.run_once(0ns);
  EXPECT_EQ(fired, (std::vector<std::string>{"10a", "10b", "20"}));
  clock.advance(100ms);
  loop.run_once(0ns);
  EXPECT_EQ(fired.back(), "30");
  EXPECT_EQ(loop.timer_count(), 0u);
}

TEST(RunLoop, RepeatingTimerCoalescesMissedFires) {
  FakeClock clock;
  RunLoop loop(clock);
  int ticks = 0;
  auto id = loop.add_timer(500ms, 500ms, [&] { ++ticks; });
  clock.advance(1600ms);  // three fires missed while busy
  loop.run_once(0ns);
  EXPECT_EQ(ticks, 1);
  clock.advance(300ms);  // 1.9 s: the next fire is at 2.0 s
  loop.run_once(0ns);
  EXPECT_EQ(ticks, 1);
  clock.advance(100ms);
  loop.run_once(0ns);
  EXPECT_EQ(ticks, 2);
  EXPECT_TRUE(loop.cancel_timer(id));
  clock.advance(10s);
  loop.run_once(0ns);
  EXPECT_EQ(ticks, 2);
}

TEST(RunLoop, SetNextFireAndCancel) {
  FakeClock clock;
  RunLoop loop(clock);
  int fires = 0;
  auto once = loop.add_timer(100ms, 0ms, [&] { ++fires; });
  ASSERT_TRUE(loop.set_next_fire(once, 300ms));
  clock.advance(200ms);
  loop.run_once(0ns);
  EXPECT_EQ(fires, 0);
  clock.advance(100ms);
  loop.run_once(0ns);
  EXPECT_EQ(fires, 1);
  EXPECT_FALSE(loop.set_next_fire(once, 10ms));  // a fired one-shot is gone
  EXPECT_FALSE(loop.cancel_timer(once));

  auto other = loop.add_timer(10ms, 0ms, [&] { ++fires; });
  EXPECT_TRUE(loop.cancel_timer(other));
  EXPECT_FALSE(loop.set_next_fire(other, 0ms));
  clock.advance(1s);
  loop.run_once(0ns);
  EXPECT_EQ(fires, 1);
}

TEST(RunLoop, FakeClockAdvancedFromAnotherThreadWakesTheLoop) {
  FakeClock clock;
  RunLoop loop(clock);
  bool fired = false;
  loop.add_timer(250ms, 0ms, [&] {
    fired = true;
    loop.stop();
  });
  std::thread t([&] { clock.advance(250ms); });
  loop.run();
  t.join();
  EXPECT_TRUE(fired);
}

// A fake clock's settle returns once a loop running on another thread has
// fired the timers that fell due and run the work they woke; a loop that
// has ended is not waited for.
TEST(RunLoop, SettlingAFakeClockWaitsForWhatFellDueOnOtherThreads) {
  FakeClock clock;
  std::atomic<int> fired{0}, woken{0};
  std::promise<RunLoop*> made;
  std::thread t([&] {
    RunLoop loop(clock);
    Waker work = loop.add_source([&] { ++woken; });
    loop.add_timer(50ms, 50ms, [&, work] {
      ++fired;
      work.wake();
    });
    made.set_value(&loop);
    loop.run();
  });
  RunLoop* loop = made.get_future().get();
  const struct {
    std::chrono::milliseconds step;
    int fires;
  } steps[] = {{0ms, 0}, {49ms, 0}, {1ms, 1}, {50ms, 2}};
  for (const auto& s : steps) {
    clock.advance(s.step);
    EXPECT_EQ(velmora::testing::settle(clock), std::optional<size_t>(1)) << s.step.count();
    EXPECT_EQ(fired.load(), s.fires) << s.step.count();
    EXPECT_EQ(woken.load(), s.fires) << s.step.count();
  }
  loop->stop();
  t.join();
  EXPECT_EQ(velmora::testing::settle(clock, 1ms), std::optional<size_t>(0));
}

TEST(RunLoop, RealTimerFiresThroughTimerfd) {
  RunLoop loop;
  int fired = 0;
  loop.add_timer(1ms, 0ms, [&] {
    ++fired;
    loop.stop();
  });
  loop.run();
  EXPECT_EQ(fired, 1);
}

namespace {

// Runs turns that may wait without bound until `done()`. False when a turn
// waited for nothing: a helper wakes a loop still waiting after 10 s.
bool turns_until(RunLoop& loop, const std::function<bool()>& done) {
  std::atomic<bool> finished{false}, rescued{false};
  std::thread rescuer([&] {
    for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(10ms);
    while (!finished) {
      rescued = true;
      loop.wake_up();
      std::this_thread::sleep_for(10ms);
    }
  });
  while (!done()) loop.run_once(std::nullopt);
  finished = true;
  rescuer.join();
  return !rescued;
}

}  // namespace

TEST(RunLoop, TheTimerfdFollowsTheEarliestDeadlineAsTimersMoveFireAndGo) {
  RunLoop loop;
  std::vector<std::string> fired;
  auto timer = [&](const char* name, Nanos delay) {
    return loop.add_timer(delay, 0ms, [&fired, name] { fired.push_back(name); });
  };
  const RunLoop::TimerId a = timer("a", 2ms);
  const RunLoop::TimerId b = timer("b", 1h);
  loop.set_next_fire(a, 1h);  // the earliest deadline moves later
  loop.set_next_fire(b, 1ms);  // and then earlier than it ever was
  EXPECT_TRUE(turns_until(loop, [&] { return fired.size() == 1; }));
  const RunLoop::TimerId c = timer("c", 1ms);
  loop.cancel_timer(c);  // back to the deadline before it
  loop.set_next_fire(a, 1ms);
  EXPECT_TRUE(turns_until(loop, [&] { return fired.size() == 2; }));
  timer("d", 1ms);  // after a fire, with no timer left
  EXPECT_TRUE(turns_until(loop, [&] { return fired.size() == 3; }));
  EXPECT_EQ(fired, (std::vector<std::string>{"b", "a", "d"}));
}

// What the loop's own thread wakes while it runs a pass (a timer waking a
// source, a source waking itself, as an executor does when a task sends to
// another task of its thread) runs in the next turn without waiting.
TEST(RunLoop, AWakeFromInsideAPassRunsInTheNextTurnWithoutWaiting) {
  RunLoop loop;
  int performs = 0;
  Waker self;
  self = loop.add_source([&] {
    if (++performs < 3) self.wake();
  });
  loop.add_timer(0ms, 0ms, [&] { self.wake(); });
  EXPECT_TRUE(turns_until(loop, [&] { return performs == 3; }));
  loop.post([&] { self.wake(); });
  EXPECT_TRUE(turns_until(loop, [&] { return performs == 4; }));
  loop.remove_source(self);
}

TEST(RunLoop, ManyWakesFromAnotherThreadCauseOnePerform) {
  RunLoop loop;
  int performs = 0;
  Waker w = loop.add_source([&] { ++performs; });
  std::thread t([w] {
    for (int i = 0; i < 1000; ++i) w.wake();
  });
  t.join();
  loop.run_once(0ns);
  EXPECT_EQ(performs, 1);
  loop.run_once(0ns);
  EXPECT_EQ(performs, 1);
  loop.remove_source(w);
  w.wake();
  loop.run_once(0ns);
  EXPECT_EQ(performs, 1);
}

// A callback that holds a waker of its own source (as an observer's queue
// does, through what it queues) is let go when its source is removed, and
// when the loop goes, though the waker it holds outlives both.
TEST(RunLoop, ASourcesCallbackGoesWithItsSourceOrItsLoop) {
  for (bool remove_first : {true, false}) {
    auto witness = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = witness;
    {
      RunLoop loop;
      auto own = std::make_shared<Waker>();
      *own = loop.add_source([own, witness] { own->wake(); });
      witness.reset();
      own->wake();
      loop.run_once(0ns);
      if (remove_first) {
        loop.remove_source(*own);
        EXPECT_TRUE(watched.expired());
      }
    }
    EXPECT_TRUE(watched.expired()) << remove_first;
  }
}

TEST(RunLoop, PostedJobsRunInOrderAndStopEndsRun) {
  RunLoop loop;
  std::vector<int> order;
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) loop.post([&order, i] { order.push_back(i); });
    loop.post([&] { loop.stop(); });
  });
  loop.run();
  t.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(RunLoop, ALoopMayGoWhileTheCallThatEndedItReturns) {
  // A worker thread owns its loop and destroys it as soon as run() returns;
  // the thread that ended it may still be inside the call that did.
  const std::pair<const char*, std::function<void(RunLoop&)>> endings[] = {
      {"stop", [](RunLoop& l) { l.stop(); }},
      {"post", [](RunLoop& l) { l.post([&l] { l.stop(); }); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    for (int round = 0; round < 200; ++round) {
      std::promise<RunLoop*> made;
      std::thread worker([&made] {
        RunLoop loop;
        made.set_value(&loop);
        loop.run();
      });
      end(*made.get_future().get());
      worker.join();
    }
  }
}

TEST(RunLoop, PostsRacingTheLoopsWakeUpAreNeverLeftWaiting) {
  // Each poster waits for its job before posting the next, as a caller that
  // hands work to the main thread does: a lost wake-up leaves one waiting.
  RunLoop loop;
  constexpr int kPosters = 4, kRounds = 3000;
  std::atomic<int> finished{0};
  std::atomic<bool> stuck{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < kRounds && !stuck; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        auto ran = done->get_future();
        loop.post([done] { done->set_value(); });
        if (ran.wait_for(10s) != std::future_status::ready) stuck = true;
      }
      ++finished;
    });
  // Turns with a time-out, so a lost wake-up fails the test instead of hanging it.
  while (finished < kPosters && !stuck) loop.run_once(50ms);
  for (auto& p : posters) p.join();
  EXPECT_FALSE(stuck.load());
}

TEST(RunLoop, OwnPostIsRunByTheNextTurnWhileAnotherThreadIsWaking) {
  // Another thread keeps waking the loop; a job the loop's own thread posts
  // must run in the very next non-blocking turn, even when that thread has
  // raised the wake flag and not yet written the descriptor.
  RunLoop loop;
  std::atomic<bool> done{false};
  std::thread waker([&] {
    while (!done) loop.wake_up();
  });
  int missed = 0;
  for (int i = 0; i < 20000; ++i) {
    bool ran = false;
    loop.post([&ran] { ran = true; });
    loop.run_once(0ns);
    if (!ran) {
      ++missed;
      while (!ran) loop.run_once(10ms);
    }
  }
  done = true;
  waker.join();
  EXPECT_EQ(missed, 0);
}

TEST(RunLoop, FdSourceReportsReadableAndCanBeRemoved) {
  RunLoop loop;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string got;
  auto id = loop.add_fd(p[0], EPOLLIN, [&](uint32_t ev) {
    EXPECT_TRUE(ev & EPOLLIN);
    char buf[16];
    ssize_t n = read(p[0], buf, sizeof buf);
    got.append(buf, size_t(n));
  });
  ASSERT_TRUE(id);
  EXPECT_FALSE(loop.run_once(0ns));
  ASSERT_EQ(write(p[1], "hi", 2), 2);
  EXPECT_TRUE(loop.run_once(0ns));
  EXPECT_EQ(got, "hi");
  loop.remove_fd(*id);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_FALSE(loop.run_once(0ns));
  EXPECT_FALSE(loop.add_fd(-1, EPOLLIN, [](uint32_t) {}));
  close(p[0]);
  close(p[1]);
}

TEST(RunLoop, EachThreadHasItsOwnCurrentLoop) {
  RunLoop* here = &RunLoop::current();
  EXPECT_EQ(&RunLoop::current(), here);
  RunLoop* there = nullptr;
  std::thread t([&] {
    EXPECT_EQ(RunLoop::current_if_any(), nullptr);
    there = &RunLoop::current();
  });
  t.join();
  EXPECT_NE(here, there);
}

// A test's own loop, made first on a thread, is the thread's current loop for
// its life only; what must outlive it holds the thread's lasting loop, which
// stays the same loop however many others come and go.
TEST(RunLoop, TheLastingLoopIsNeverALoopSomeoneMade) {
  std::thread t([] {
    RunLoop* lasting = nullptr;
    {
      FakeClock clock;
      RunLoop mine(clock);
      EXPECT_EQ(RunLoop::current_if_any(), &mine);
      lasting = &RunLoop::lasting();
      EXPECT_NE(lasting, &mine);
      EXPECT_EQ(&RunLoop::current(), &mine);
    }
    EXPECT_EQ(RunLoop::current_if_any(), nullptr);
    EXPECT_EQ(&RunLoop::current(), lasting);
    {
      RunLoop other;
      EXPECT_EQ(&RunLoop::current(), lasting) << "a loop made while one is current stays apart";
    }
    EXPECT_EQ(&RunLoop::lasting(), lasting);
  });
  t.join();
}

TEST(RunLoop, AScopeMakesALoopCurrentAndPutsTheOneBeforeBack) {
  std::thread t([] {
    RunLoop& lasting = RunLoop::current();
    FakeClock clock;
    RunLoop mine(clock);
    EXPECT_EQ(&RunLoop::current(), &lasting);
    int ran = 0;
    {
      velmora::testing::CurrentLoop scope(mine);
      EXPECT_EQ(&RunLoop::current(), &mine);
      Waker waker = RunLoop::current().add_source([&] { ++ran; });
      waker.wake();
      EXPECT_TRUE(mine.run_once(Nanos(0)));
      {
        RunLoop inner;
        velmora::testing::CurrentLoop again(inner);
        EXPECT_EQ(&RunLoop::current(), &inner);
      }
      EXPECT_EQ(&RunLoop::current(), &mine) << "the scope within gave back the loop before it";
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(&RunLoop::current(), &lasting);
  });
  t.join();
}

TEST(RunLoop, TimerThatSetsItselfAgainAtOnceLeavesOtherSourcesTheirTurn) {
  FakeClock clock;  // time stands still: every new zero-delay timer is due at once
  RunLoop loop(clock);
  int ticks = 0;
  std::function<void()> again = [&] {
    ++ticks;
    loop.add_timer(0ns, 0ns, again);
  };
  loop.add_timer(0ns, 0ns, again);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  bool read_ready = false;
  auto id = loop.add_fd(p[0], EPOLLIN, [&](uint32_t) { read_ready = true; });
  ASSERT_TRUE(id);
  loop.run_once(0ns);
  EXPECT_TRUE(read_ready);
  EXPECT_EQ(ticks, 1);
  loop.run_once(0ns);
  EXPECT_EQ(ticks, 2);
  loop.remove_fd(*id);
  close(p[0]);
  close(p[1]);
}
