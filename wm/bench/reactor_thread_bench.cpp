// Events through the reactor thread's run task over layouts of 10, 100 and
// 1,000 windows: a mixed stream of frame-change echoes, pointer moves over
// windows and title changes, sent from another thread as a burst, against
// the same stream processed directly on one thread. The cost per event
// should grow no faster than the window count (1,000 within 15× of 100) and
// echoes and pointer moves should stay flat; `wakeups_per_event` counts the
// event loop's turns per event under the burst.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "actor/reactor/reactor_handle.hpp"
#include "reactor_bench_support.hpp"
#include "velmora/task.hpp"

namespace {

using namespace quarn_wm::actor::reactor;
using reactor_bench::TiledWorld;

// The stream: per window an echo of the reactor's own write, a pointer move
// over it and a new title.
std::vector<Event> mixed_stream(const TiledWorld& w, int round) {
  Reactor& r = *w.reactor;
  std::vector<Event> out;
  out.reserve(w.windows.size() * 3);
  for (const auto& [id, ws] : w.windows) {
    const auto record = r.tx_store.get(ws);
    const CGRect frame = r.window_store.windows.at(id).info->frame;
    out.emplace_back(Event::WindowFrameChanged{id, frame, record ? std::optional(record->txid) : std::nullopt,
                                               Requested{true}, MouseState::Up});
    out.emplace_back(Event::MouseMoved{ws});
    out.emplace_back(Event::WindowTitleChanged{id, "Window " + std::to_string(round)});
  }
  return out;
}

TiledWorld laid_out(int count) {
  TiledWorld w = TiledWorld::make(count);
  w.reactor->update_layout(false, false, std::nullopt);
  w.reactor->workspace_switch.workspace_switch_pending.reset();
  w.drain();
  return w;
}

void BM_StreamOnOneThread(benchmark::State& state) {
  TiledWorld w = laid_out(static_cast<int>(state.range(0)));
  int round = 0;
  std::size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Event> stream = mixed_stream(w, ++round);
    w.drain();
    state.ResumeTiming();
    events += stream.size();
    for (Event& e : stream) w.reactor->process_event(std::move(e));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(events));
  state.SetComplexityN(state.range(0));
}

void BM_StreamThroughTheReactorThread(benchmark::State& state) {
  TiledWorld w = laid_out(static_cast<int>(state.range(0)));
  std::atomic<std::uint64_t> handled{0}, turns{0};
  auto [tx, rx] = velmora::channel<Event>();
  ThreadOptions options;
  options.turn_observer = [&](std::size_t n) {
    turns.fetch_add(1, std::memory_order_relaxed);
    handled.fetch_add(n, std::memory_order_release);
  };
  // The stream is made here, then the reactor goes to its thread.
  std::vector<std::vector<Event>> rounds;
  const int kRounds = 64;
  for (int i = 0; i < kRounds; ++i) rounds.push_back(mixed_stream(w, i + 1));
  velmora::RunLoop* loop = nullptr;
  std::atomic<bool> started{false};
  RunTaskParts parts{std::move(w.reactor), std::move(rx), tx, std::move(options), ReactorHandle{}};
  std::thread thread([&] {
    velmora::RunLoop& own = velmora::RunLoop::current();
    loop = &own;
    started.store(true, std::memory_order_release);
    // Spawned beside nothing, so stopping the loop ends the thread and the
    // task goes with the thread's loop.
    velmora::Executor::current().spawn(run_reactor_task(std::move(parts)));
    own.run();
  });
  while (!started.load(std::memory_order_acquire)) std::this_thread::yield();

  std::uint64_t sent = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Event> stream = std::move(rounds[next]);
    rounds[next].clear();
    next = (next + 1) % rounds.size();
    if (stream.empty()) {
      state.SkipWithError("the stream ran out: raise kRounds");
      break;
    }
    state.ResumeTiming();
    sent += stream.size();
    for (Event& e : stream) (void)tx.send(std::move(e));
    while (handled.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  state.counters["wakeups_per_event"] =
      sent ? static_cast<double>(turns.load()) / static_cast<double>(sent) : 0.0;
  state.SetComplexityN(state.range(0));
  loop->stop();
  thread.join();
  for (auto& rx_app : w.inboxes)
    while (rx_app.try_recv()) {
    }
}

BENCHMARK(BM_StreamOnOneThread)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);
BENCHMARK(BM_StreamThroughTheReactorThread)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(32)
    ->Complexity(benchmark::oN)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
