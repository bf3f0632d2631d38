// Events per second through one active tap whose callback runs on another
// thread, with a mutex and condition-variable ping-pong between two threads
// in the same run as the reference. The tap is expected to reach at least
// half the ping-pong's rate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/input/event_system.hpp"

namespace {

namespace in = velmora::platform::input;

constexpr int kBatch = 1000;

void BM_ActiveTapOnAnotherThread(benchmark::State& state) {
  velmora::platform::SimDesktop desktop;
  in::EventSystem es(desktop);
  std::atomic<bool> ready{false};
  velmora::RunLoop* loop = nullptr;
  std::thread tapThread([&] {
    velmora::RunLoop own;
    loop = &own;
    auto tap = es.createTap(in::TapLocation::session, in::TapPlacement::headInsert, in::TapOptions::defaultTap,
                            in::maskBit(in::type::keyDown), [](uint32_t, in::Event e) -> std::optional<in::Event> {
                              e.setFlags(e.flags() | in::flags::command);
                              return e;
                            });
    tap->addToRunLoop(own);
    ready = true;
    own.run();
  });
  while (!ready) std::this_thread::yield();
  in::Event key = in::Event::keyboard(13, true);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) es.post(in::TapLocation::session, key);
    es.waitUntilIdle(std::chrono::seconds(30));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  loop->stop();
  tapThread.join();
}
BENCHMARK(BM_ActiveTapOnAnotherThread)->UseRealTime();

void BM_MutexConditionPingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0: the bench thread's, 1: the other's, 2: stop
  std::thread other([&] {
    std::unique_lock lock(m);
    while (true) {
      cv.wait(lock, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::unique_lock lock(m);
      turn = 1;
      cv.notify_all();
      cv.wait(lock, [&] { return turn == 0; });
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  {
    std::lock_guard lock(m);
    turn = 2;
  }
  cv.notify_all();
  other.join();
}
BENCHMARK(BM_MutexConditionPingPong)->UseRealTime();

}  // namespace
