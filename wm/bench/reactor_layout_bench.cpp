// One layout pass of the reactor over 10, 100 and 1,000 windows of ten
// applications on one screen, against the layout engine's own computation
// of the same workspace. The first pass moves every window (instant path,
// one batch per application) and should stay within 2× of the engine's
// computation; a repeat pass has nothing to send and should stay within
// 1.5×; both should grow linearly.
#include <benchmark/benchmark.h>

#include <chrono>

#include "reactor_bench_support.hpp"

namespace {

using namespace quarn_wm::actor::reactor;
using quarn_wm::layout::LayoutEvent;
using quarn_wm::model::WindowServerId;

// Every window away from its frame again, nothing in flight.
void unsettle(reactor_bench::TiledWorld& w) {
  for (const auto& [id, ws] : w.windows) {
    w.reactor->window_store.windows.at(id).info->frame = {0, 0, 1, 1};
    w.reactor->tx_store.clear_target(ws);
  }
}

using World = reactor_bench::TiledWorld;

void BM_EngineComputation(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(w.engine_frames());
  state.SetComplexityN(state.range(0));
}

// The pass alone is timed, by the clock around it: pausing and resuming the
// benchmark's own timer reads the process's CPU time twice, two system calls
// that land inside the timed span (0.4 us and more under load, an eighth of
// a 10-window pass). The set-up between passes is outside either way.
void BM_LayoutFirstPass(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    unsettle(w);
    w.drain();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(w.reactor->update_layout(false, false, std::nullopt));
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetComplexityN(state.range(0));
}

void BM_LayoutRepeatPass(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  w.reactor->update_layout(false, false, std::nullopt);
  w.drain();
  for (auto _ : state) benchmark::DoNotOptimize(w.reactor->update_layout(false, false, std::nullopt));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_EngineComputation)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);
BENCHMARK(BM_LayoutFirstPass)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Complexity(benchmark::oN);
BENCHMARK(BM_LayoutRepeatPass)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
