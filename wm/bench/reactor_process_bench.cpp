// Pointer moves over the focused window take the reactor's cheap path: with
// 10, 100 and 1,000 windows known it should stay within 4× of two
// window-store look-ups and flat in the window count. Beside it, one record
// line through the record against a bare write(2) of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "actor/reactor/reactor.hpp"
#include "common/default_config.hpp"

namespace {

using namespace quarn_wm::actor::reactor;
using quarn_wm::model::WindowServerId;

struct World {
  std::unique_ptr<Reactor> reactor;
  velmora::Receiver<quarn_protocol::QuarnEvent> ipc_rx;
  WindowId focused{700, 1};

  static World make(int windows) {
    quarn_wm::config::Config config = quarn_wm::config::default_config();
    quarn_wm::layout::LayoutEngine engine(config.virtual_workspaces, config.settings.layout, std::nullopt);
    auto [ipc_tx, ipc_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
    auto r = Reactor::create(config, std::move(engine), std::nullopt, std::move(ipc_tx), std::nullopt, false);
    World w{std::move(*r), std::move(ipc_rx)};
    const SpaceId space{7};
    auto& store = w.reactor->layout_engine.virtual_workspace_manager;
    store.ensure_space_workspaces(space);
    const auto active = *store.ensure_active_workspace(space);
    for (int i = 1; i <= windows; ++i) {
      const WindowId id{700 + i % 13, std::uint32_t(i)};
      quarn_wm::model::WindowInfo info;
      info.sys_id = WindowServerId{std::uint32_t(1000 + i)};
      w.reactor->window_store.windows[id].info = quarn_wm::model::RecordedWindowInfo{info, {}, true, std::nullopt};
      w.reactor->window_store.track_window_server_id(*info.sys_id, id);
      w.reactor->window_store.assign_window_to_workspace(id, {active, space});
      if (i == windows / 2 + 1) w.focused = id;
    }
    ScreenInfo screen;
    screen.frame = {0, 0, 1440, 900};
    screen.space = space;
    w.reactor->space_state.screens = {screen};
    w.reactor->activated_spaces = {space};
    auto& t = w.reactor->main_window_tracker;
    t.global_frontmost = w.focused.pid;
    t.window_server_focus = w.focused;
    t.window_server_focus_authoritative = true;
    w.reactor->layout_engine.focused_window = w.focused;
    return w;
  }
  WindowServerId focused_wsid() const { return *reactor->window_store.windows.at(focused).info->info.sys_id; }
};

void BM_MouseMovedOverFocusedWindow(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  const WindowServerId wsid = w.focused_wsid();
  for (auto _ : state) w.reactor->process_event(Event::MouseMoved{wsid});
  benchmark::DoNotOptimize(w.reactor->space_state.command_space);
}
BENCHMARK(BM_MouseMovedOverFocusedWindow)->Arg(10)->Arg(100)->Arg(1000);

// The yardstick: the two look-ups the cheap path is made of.
void BM_TwoWindowStoreLookups(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  const WindowServerId wsid = w.focused_wsid();
  const auto& store = w.reactor->window_store;
  for (auto _ : state) {
    auto ws = store.window_server_records.find(wsid);
    benchmark::DoNotOptimize(ws);
    auto record = store.windows.find(*ws->second.tracked_window);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_TwoWindowStoreLookups)->Arg(10)->Arg(100)->Arg(1000);

const Event& sample_event() {
  static const Event e = Event::WindowFrameChanged{
      WindowId{501, 3}, {0, 25, 1440, 875}, 12u, Requested{false}, std::nullopt};
  return e;
}

void BM_RecordOneLine(benchmark::State& state) {
  auto record = replay::Record::create(std::filesystem::path("/dev/null"));
  for (auto _ : state) {
    auto line = replay::record_line(sample_event());
    benchmark::DoNotOptimize((*record)->write_line(*line));
  }
}
BENCHMARK(BM_RecordOneLine);

void BM_WriteTheSameBytes(benchmark::State& state) {
  const std::string bytes = *replay::record_line(sample_event()) + "\n";
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}
BENCHMARK(BM_WriteTheSameBytes);

}  // namespace
