// Window discovery of one application's snapshot of 10, 100 and 1,000 new
// windows on one screen, against the layout engine handling the same
// WindowObserved events alone. Discovery should grow linearly: 1,000
// windows within 15× of 100.
#include <benchmark/benchmark.h>

#include "reactor_bench_support.hpp"

namespace {

using namespace quarn_wm::actor::reactor;
using quarn_wm::layout::LayoutEvent;
using quarn_wm::model::WindowServerId;

constexpr Pid kPid = 800;
const SpaceId kSpace{7};
const CGRect kScreen{0, 0, 2560, 1440};

struct World {
  std::unique_ptr<Reactor> reactor;
  velmora::Receiver<quarn_protocol::QuarnEvent> ipc_rx;
  velmora::Receiver<quarn_wm::actor::app::Request> inbox;

  static World make() {
    auto made = reactor_bench::make_reactor();
    auto inboxes = reactor_bench::add_apps(*made.reactor, kPid, 1, {std::string("com.example.bench"), {}});
    World w{std::move(made.reactor), std::move(made.ipc_rx), std::move(inboxes.front())};
    Reactor& r = *w.reactor;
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
    return w;
  }
};

// A snapshot of `count` standard windows the reactor has not seen yet.
std::vector<std::pair<WindowId, WindowInfo>> snapshot(int count) {
  std::vector<std::pair<WindowId, WindowInfo>> out;
  for (int i = 1; i <= count; ++i) {
    WindowInfo info;
    info.title = "Window " + std::to_string(i);
    info.frame = {double(i % 50) * 10, double(i % 30) * 10, 800, 600};
    info.sys_id = WindowServerId{std::uint32_t(50000 + i)};
    info.is_standard = info.is_root = info.is_resizable = true;
    info.ax_role = "AXWindow";
    info.ax_subrole = "AXStandardWindow";
    out.emplace_back(WindowId{kPid, std::uint32_t(i)}, std::move(info));
  }
  return out;
}

void BM_DiscoverNewWindows(benchmark::State& state) {
  const auto windows = snapshot(static_cast<int>(state.range(0)));
  // The application thread still sees every window it reports, so each is placed.
  std::vector<WindowId> seen;
  for (const auto& [id, info] : windows) seen.push_back(id);
  for (auto _ : state) {
    state.PauseTiming();
    World w = World::make();
    auto copy = windows;
    state.ResumeTiming();
    w.reactor->handle_windows_discovered(kPid, std::move(copy), seen, std::nullopt);
    state.PauseTiming();
    w.reactor.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

// The same windows' WindowObserved events handed to the layout engine alone.
void BM_EngineObservesWindows(benchmark::State& state) {
  const auto windows = snapshot(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    World w = World::make();
    Reactor& r = *w.reactor;
    auto& store = r.layout_engine.virtual_workspace_manager;
    const auto active = *store.ensure_active_workspace(kSpace);
    std::vector<LayoutEvent> events;
    for (const auto& [id, info] : windows) {
      r.window_store.windows[id].info = quarn_wm::model::RecordedWindowInfo{info, info.frame, true, std::nullopt};
      r.window_store.windows_by_pid[kPid].insert(id);
      r.window_store.assign_window_to_workspace(id, {active, kSpace});
      quarn_wm::layout::AppRuleEffects effects;
      effects.workspace_id = active;
      events.push_back(*r.window_observed_event(kSpace, id, effects));
    }
    state.ResumeTiming();
    for (LayoutEvent& e : events) benchmark::DoNotOptimize(r.layout_engine.handle_event(r.window_store, std::move(e)));
    state.PauseTiming();
    w.reactor.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_DiscoverNewWindows)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);
BENCHMARK(BM_EngineObservesWindows)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
