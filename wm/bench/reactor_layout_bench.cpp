// One layout pass of the reactor over 10, 100 and 1,000 windows of ten
// applications on one screen, against the layout engine's own computation
// of the same workspace. The first pass moves every window (instant path,
// one batch per application) and should stay within 2× of the engine's
// computation; a repeat pass has nothing to send and should stay within
// 1.5×; both should grow linearly.
#include <benchmark/benchmark.h>

#include "reactor_bench_support.hpp"

namespace {

using namespace quarn_wm::actor::reactor;
using quarn_wm::layout::LayoutEvent;
using quarn_wm::model::WindowServerId;

constexpr int kApps = 10;
const SpaceId kSpace{7};
const CGRect kScreen{0, 0, 2560, 1440};

struct World {
  std::unique_ptr<Reactor> reactor;
  velmora::Receiver<quarn_protocol::QuarnEvent> ipc_rx;
  std::vector<velmora::Receiver<quarn_wm::actor::app::Request>> inboxes;
  std::vector<std::pair<WindowId, WindowServerId>> windows;

  static World make(int count) {
    auto made = reactor_bench::make_reactor();
    World w{std::move(made.reactor), std::move(made.ipc_rx), {}, {}};
    Reactor& r = *w.reactor;
    w.inboxes = reactor_bench::add_apps(r, 800, kApps);
    ForwardedSpaceState state;
    ScreenInfo screen;
    screen.id = 1;
    screen.frame = kScreen;
    screen.display_uuid = "BENCH-DISPLAY";
    screen.space = kSpace;
    state.screens.push_back(screen);
    state.active_spaces.insert(kSpace);
    (void)r.handle_space_state_changed(std::move(state));
    r.layout_engine.handle_event(r.window_store, {LayoutEvent::SpaceExposed{kSpace, kScreen.width, kScreen.height}});
    auto& store = r.layout_engine.virtual_workspace_manager;
    const auto active = *store.ensure_active_workspace(kSpace);
    for (int i = 1; i <= count; ++i) {
      const WindowId id{800 + i % kApps, std::uint32_t(i)};
      const WindowServerId ws{std::uint32_t(1000 + i)};
      quarn_wm::model::WindowInfo info;
      info.sys_id = ws;
      r.window_store.windows[id].info = quarn_wm::model::RecordedWindowInfo{info, {0, 0, 1, 1}, true};
      r.window_store.track_window_server_id(ws, id);
      r.window_store.assign_window_to_workspace(id, {active, kSpace});
      r.layout_engine.handle_event(r.window_store, {LayoutEvent::WindowAdded{kSpace, id}});
      w.windows.emplace_back(id, ws);
    }
    r.workspace_switch.workspace_switch_pending = 1;  // instant path
    return w;
  }

  // Every window away from its frame again, nothing in flight.
  void unsettle() {
    for (const auto& [id, ws] : windows) {
      reactor->window_store.windows.at(id).info->frame = {0, 0, 1, 1};
      reactor->tx_store.clear_target(ws);
    }
  }
  void drain() {
    for (auto& rx : inboxes)
      while (rx.try_recv()) {
      }
    while (ipc_rx.try_recv()) {
    }
  }
};

void BM_EngineComputation(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  Reactor& r = *w.reactor;
  const auto active = *r.layout_engine.virtual_workspace_manager.active_workspace(kSpace);
  const auto gaps = r.config.settings.layout.gaps.effective_for_display(std::string_view("BENCH-DISPLAY"));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        r.layout_engine.calculate_layout_for_workspace(r.window_store, kSpace, active, kScreen, gaps, false, false, 0));
  state.SetComplexityN(state.range(0));
}

void BM_LayoutFirstPass(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    w.unsettle();
    w.drain();
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.reactor->update_layout(false, false, std::nullopt));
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
BENCHMARK(BM_LayoutFirstPass)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);
BENCHMARK(BM_LayoutRepeatPass)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
