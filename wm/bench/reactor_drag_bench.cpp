// A pointer motion during a window drag over layouts of 10, 100 and 1,000
// windows, against the layout engine's own computation of the same layout.
// A motion onto a new intent simulates the drop on a copy of the layout and
// should stay within 3× of that computation; a motion that keeps its intent
// computes nothing and should stay flat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "reactor_bench_support.hpp"

namespace {

using namespace quarn_wm::actor::reactor;
namespace drag = quarn_wm::actor::drag;

using reactor_bench::TiledWorld;

// The tiled world laid out, with a modifier drag of its first window.
struct World : TiledWorld {
  static World make(int count) {
    World w{TiledWorld::make(count)};
    Reactor& r = *w.reactor;
    r.update_layout(false, false, std::nullopt);
    r.workspace_switch.workspace_switch_pending.reset();
    w.drain();
    const WindowId dragged = w.windows.front().first;
    const CGRect frame = r.window_store.windows.at(dragged).info->frame;
    const std::uint64_t seq = r.drag_actor.await_modifier(MouseButton::Left, true, frame.centre());
    r.drag_actor.resolve_start(seq, drag::DragCandidate{kSpace, kSpace, dragged, frame, frame, true},
                               r.build_drop_scene(dragged, kSpace));
    r.sync_drag_state();
    return w;
  }

  // The window of the intent a motion to p gives.
  std::optional<WindowId> intent_window_at(Point at) {
    (void)reactor->handle_drag_motion(DragMotion{at});
    const drag::ActiveDrag* a = reactor->drag_actor.active();
    if (!a) return std::nullopt;
    if (auto* v = std::get_if<drag::PreviewValidated>(&a->preview)) return v->target.intent.window;
    if (auto* p = std::get_if<drag::PreviewPending>(&a->preview)) return p->intent.window;
    return std::nullopt;
  }

  // The two widest windows other than the dragged one (the first).
  std::pair<std::size_t, std::size_t> two_widest() const {
    std::vector<std::size_t> order;
    for (std::size_t i = 1; i < windows.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return width(x) > width(y); });
    return {order.at(0), order.at(1)};
  }
  double width(std::size_t i) const { return reactor->window_store.windows.at(windows[i].first).info->frame.width; }

  // A point in the west band of a window's frame: an insert beside it.
  Point west_of(std::size_t i) const {
    const CGRect f = reactor->window_store.windows.at(windows[i].first).info->frame;
    return {f.x + f.width * 0.05, f.y + f.height / 2};
  }
};

void BM_EngineComputation(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(w.engine_frames());
  state.SetComplexityN(state.range(0));
}

// Each motion lands on another window's edge: a new intent, one simulated
// drop. The two widest windows besides the dragged one: the layout halves the
// room at each insertion, so most windows of a large layout are a few points
// wide and a pointer on one stays within the previous zone's margin.
void BM_DragMotionNewIntent(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  const auto [first, second] = w.two_widest();
  const Point a = w.west_of(first), b = w.west_of(second);
  if (w.intent_window_at(a) == w.intent_window_at(b)) state.SkipWithError("the two points give one intent");
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(w.reactor->handle_drag_motion(DragMotion{flip ? a : b}));
  }
  if (!w.reactor->drag_actor.active()) state.SkipWithError("the drag ended");
  state.SetComplexityN(state.range(0));
}

// Motions inside the same zone keep the intent: nothing is computed.
void BM_DragMotionSameIntent(benchmark::State& state) {
  World w = World::make(static_cast<int>(state.range(0)));
  const Point a = w.west_of(w.windows.size() - 1);
  (void)w.reactor->handle_drag_motion(DragMotion{a});
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(w.reactor->handle_drag_motion(DragMotion{{a.x, a.y + (flip ? 1.0 : 0.0)}}));
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_EngineComputation)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);
BENCHMARK(BM_DragMotionNewIntent)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);
BENCHMARK(BM_DragMotionSameIntent)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::o1);

}  // namespace

BENCHMARK_MAIN();
