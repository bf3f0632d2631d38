// Frames of one workspace's traditional layout with 10, 100 and 1,000
// windows: windows added next to the selection (so the tree nests as it
// grows), a few of them with size limits, inner and outer gaps.
#include <benchmark/benchmark.h>

#include "layout_engine/systems/traditional.hpp"

namespace {

using namespace quarn_wm::layout;

struct Workspace {
  TraditionalLayoutSystem sys;
  LayoutId layout = sys.create_layout();
  quarn_wm::layout::ConstraintMap constraints;
  FrameInputs in;

  explicit Workspace(int windows) {
    for (int i = 1; i <= windows; ++i) {
      const WindowId w{500 + i % 7, std::uint32_t(i)};
      if (i % 5 == 0) sys.select_window(layout, WindowId{500 + (i / 2) % 7, std::uint32_t(i / 2)});
      sys.add_window_after_selection(layout, w);
      if (i % 9 == 0) constraints[w] = {{400, 300}, {120, 80}, {0, 0}, true};
      if (i % 13 == 0) constraints[w] = {{300, 200}, {0, 0}, {0, 0}, false};
    }
    in.screen = {0, 25, 2560, 1415};
    in.constraints = &constraints;
    in.gaps.outer = {8, 8, 8, 8};
    in.gaps.inner = {6, 6};
  }
};

void BM_TraditionalFrames(benchmark::State& state) {
  Workspace ws(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ws.sys.calculate_layout(ws.layout, ws.in));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TraditionalFrames)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_StackGroups(benchmark::State& state) {
  Workspace ws(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ws.sys.compute_frames(ws.layout, ws.in));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StackGroups)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace
