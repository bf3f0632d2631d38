// The workspaces query for a space of four workspaces and 1,000 windows
// (the menu bar asks after every layout pass), against the layout engine's
// computation of the three inactive workspaces alone, which the query has
// to do as well. The query should stay within 2× of that computation.
#include <benchmark/benchmark.h>

#include "common/heap.hpp"
#include "reactor_bench_support.hpp"

namespace {

using namespace quarn_wm::actor::reactor;
using quarn_wm::layout::LayoutEvent;
using quarn_wm::model::VirtualWorkspaceId;
using quarn_wm::model::WindowServerId;

constexpr int kApps = 10;
constexpr int kWindows = 1000;
const SpaceId kSpace{7};
const CGRect kScreen{0, 0, 2560, 1440};

struct World {
  std::unique_ptr<Reactor> reactor;
  velmora::Receiver<quarn_protocol::QuarnEvent> ipc_rx;
  std::vector<velmora::Receiver<quarn_wm::actor::app::Request>> inboxes;
  std::vector<VirtualWorkspaceId> workspaces;

  static World make() {
    quarn_wm::keep_freed_heap();  // as VelmoraWM does at start-up
    auto made = reactor_bench::make_reactor();
    World w{std::move(made.reactor), std::move(made.ipc_rx), {}, {}};
    Reactor& r = *w.reactor;
    w.inboxes = reactor_bench::add_apps(r, 800, kApps);
    ScreenInfo screen;
    screen.id = 1;
    screen.frame = kScreen;
    screen.display_uuid = "BENCH-DISPLAY";
    screen.space = kSpace;
    r.space_state.screens.push_back(screen);
    r.space_state.active_spaces.insert(kSpace);
    r.activated_spaces.insert(kSpace);
    auto& store = r.layout_engine.virtual_workspace_manager;
    store.ensure_space_workspaces(kSpace);
    for (const auto& [id, name] : store.list_workspaces(kSpace)) w.workspaces.push_back(id);
    r.layout_engine.handle_event(r.window_store, {LayoutEvent::SpaceExposed{kSpace, kScreen.width, kScreen.height}});
    for (int i = 1; i <= kWindows; ++i) {
      const VirtualWorkspaceId ws = w.workspaces[std::size_t(i) % w.workspaces.size()];
      store.set_active_workspace(kSpace, ws);
      const WindowId id{800 + i % kApps, std::uint32_t(i)};
      const WindowServerId wsid{std::uint32_t(1000 + i)};
      quarn_wm::model::WindowInfo info;
      info.sys_id = wsid;
      info.title = "Window";
      r.window_store.windows[id].info = quarn_wm::model::RecordedWindowInfo{info, {0, 0, 1, 1}, true, std::nullopt};
      r.window_store.track_window_server_id(wsid, id);
      r.window_store.assign_window_to_workspace(id, {ws, kSpace});
      r.layout_engine.handle_event(r.window_store, {LayoutEvent::WindowAdded{kSpace, id}});
    }
    store.set_active_workspace(kSpace, w.workspaces[0]);
    return w;
  }
};

void BM_InactiveWorkspaceLayouts(benchmark::State& state) {
  World w = World::make();
  Reactor& r = *w.reactor;
  const auto gaps = r.config.settings.layout.gaps.effective_for_display(std::string_view("BENCH-DISPLAY"));
  for (auto _ : state)
    for (std::size_t i = 1; i < w.workspaces.size(); ++i)
      benchmark::DoNotOptimize(r.layout_engine.calculate_layout_for_workspace(r.window_store, kSpace, w.workspaces[i],
                                                                              kScreen, gaps, false, false, 0));
}

void BM_QueryWorkspaces(benchmark::State& state) {
  World w = World::make();
  for (auto _ : state) benchmark::DoNotOptimize(w.reactor->query_workspaces(kSpace));
}

BENCHMARK(BM_InactiveWorkspaceLayouts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryWorkspaces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
