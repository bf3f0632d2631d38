// The stack line handling the reactor's groups after a layout: 20 groups
// that did not change (only the visibility pass runs) against 20 that moved
// (every indicator reshaped and redrawn). Goal: the unchanged pass costs at
// most a tenth of the changed one.
#include <benchmark/benchmark.h>

#include "actor/stack_line/stack_line.hpp"
#include "platform/desktop.hpp"

namespace {

namespace sl = quarn_wm::ui::stack_line;
using quarn_wm::actor::stack_line::StackLine;

constexpr int kGroups = 20;

struct Bench {
  std::optional<velmora::Receiver<quarn_wm::actor::reactor::Event>> reactor_rx;
  std::optional<StackLine> line;

  Bench() {
    velmora::platform::SimDesktop::shared().reset();
    auto [tx, rx] = velmora::channel<quarn_wm::actor::reactor::Event>();
    reactor_rx.emplace(std::move(rx));
    quarn_wm::config::Config config;
    config.settings.ui.stack_line = quarn_wm::config::StackLineSettings{};
    config.settings.ui.stack_line.enabled = true;
    line.emplace(config, tx, sl::new_shared_hit_rects());
  }

  // The groups of space 1, shifted right by `dx` points.
  static sl::GroupsUpdated groups(double dx) {
    sl::GroupsUpdated u;
    u.active_space_ids = {{1}};
    u.space_id = {1};
    for (int i = 0; i < kGroups; ++i) {
      quarn_wm::layout::GroupContainerInfo g;
      g.node = {static_cast<uint32_t>(i + 1), 1};
      g.container_kind = quarn_protocol::LayoutKind::horizontal_stack;
      g.frame = {dx + 60.0 * i, 100, 300, 400};
      g.total_count = 3;
      g.selected_index = 1;
      for (uint32_t w = 0; w < 3; ++w) g.windows.push_back({812, static_cast<uint32_t>(i * 3 + w)});
      u.groups.push_back({std::move(g), {1}});
    }
    return u;
  }
};

void BM_GroupsUnchanged(benchmark::State& state) {
  Bench b;
  const sl::GroupsUpdated same = Bench::groups(0);
  b.line->handle_event(same);
  for (auto _ : state) b.line->handle_event(same);
}
BENCHMARK(BM_GroupsUnchanged);

void BM_GroupsChanged(benchmark::State& state) {
  Bench b;
  const sl::GroupsUpdated at[2] = {Bench::groups(0), Bench::groups(5)};
  b.line->handle_event(at[0]);
  int i = 0;
  for (auto _ : state) b.line->handle_event(at[++i % 2]);
}
BENCHMARK(BM_GroupsChanged);

}  // namespace

