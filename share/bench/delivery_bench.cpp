// Costs on the input path: admitting pointer events (mostly merged into the
// waiting batch) and the telemetry kept for every helper request.
#include <benchmark/benchmark.h>

#include "bridge/telemetry.hpp"
#include "delivery/input_sender.hpp"

using namespace velmora::share;

static void BM_EnqueueMoves(benchmark::State& state) {
  auto reference = std::make_shared<SessionReference>();
  auto sender = InputSender::create(reference, 64, 0.75);
  for (auto _ : state)
    benchmark::DoNotOptimize(sender->enqueuePointer({input::SemanticPointerEvent::Move{1, -1}}));
  sender->waitForDrain();
}
BENCHMARK(BM_EnqueueMoves);

static void BM_TombstonesAtCapacity(benchmark::State& state) {
  TimeoutTombstones stones(64, 30);
  uint32_t id = 1;
  int64_t now = 0;
  for (auto _ : state) {
    stones.record(id, RequestObservation::Kind::pointerMoveRel, 0.75, now);
    benchmark::DoNotOptimize(stones.consume(id - 32, now));
    ++id;
    now += 1000;
  }
}
BENCHMARK(BM_TombstonesAtCapacity);

static void BM_Percentile(benchmark::State& state) {
  LatencyAccumulator latencies;
  for (int64_t i = 0; i < state.range(0); ++i) latencies.add(static_cast<double>((i * 7919) % 10007) / 1e6);
  for (auto _ : state) benchmark::DoNotOptimize(latencies.percentile(95, 1));
}
BENCHMARK(BM_Percentile)->Arg(256)->Arg(4096);
