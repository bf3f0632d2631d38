// An unchanged space snapshot with 1,000 windows on two displays, through
// the dispatcher and the space handler (the workflows' layout pass is not
// run), against copying that snapshot once. Each handled snapshot is a copy,
// so the handled case includes one copy; it should stay within 3× of the
// copy alone: the quick comparison scans only the maps it compares.
#include <benchmark/benchmark.h>

#include "reactor_bench_support.hpp"

namespace {

using namespace quarn_wm::actor::reactor;

constexpr int kWindows = 1000;

struct World {
  reactor_bench::BenchReactor made = reactor_bench::make_reactor();
  ForwardedSpaceState state;

  World() {
    Reactor& r = *made.reactor;
    for (int d = 0; d < 2; ++d) {
      ScreenInfo screen;
      screen.id = std::uint32_t(d + 1);
      screen.frame = {d * 2560.0, 0, 2560, 1440};
      screen.display_uuid = "BENCH-DISPLAY-" + std::to_string(d);
      screen.name = "Display " + std::to_string(d);
      screen.space = SpaceId{std::uint64_t(101 + d)};
      state.screens.push_back(screen);
      state.active_spaces.insert(*screen.space);
      state.display_space_ids[screen.display_uuid] = {*screen.space};
      state.last_user_space_by_display[screen.display_uuid] = *screen.space;
    }
    for (int i = 0; i < kWindows; ++i)
      state.active_window_spaces[WindowServerId{std::uint32_t(5000 + i)}] = SpaceId{std::uint64_t(101 + i % 2)};
    (void)r.dispatch_event(Event{Event::SpaceStateChanged{state}});
  }
};

void BM_UnchangedSpaceState(benchmark::State& st) {
  World w;
  Reactor& r = *w.made.reactor;
  for (auto _ : st) {
    HandlerResult out = r.dispatch_event(Event{Event::SpaceStateChanged{w.state}});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_UnchangedSpaceState);

void BM_CopySnapshot(benchmark::State& st) {
  World w;
  for (auto _ : st) {
    ForwardedSpaceState copy = w.state;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopySnapshot);

}  // namespace

BENCHMARK_MAIN();
