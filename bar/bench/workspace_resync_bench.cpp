// One workspace resync against the fake window manager (10 workspaces of 10
// windows: the request, the decoding and the strip's rebuild, as the
// workspace module makes them), beside a bare
// request and reply of the Mach stand-in in the same run. Goal: the resync
// costs at most three bare round trips. And what 10,000 rebuilds of the strip
// leave behind. Goal: the heap after them within 10 % of the heap after the
// first 100.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/testing/mach_testing.hpp"
#include "platform/ui/application.hpp"
#include "quarn_wm/fake_quarn_wm.hpp"
#include "velmora/run_loop.hpp"
#include "workspace/quarn_ipc.hpp"
#include "workspace/workspace_records.hpp"
#include "workspace/workspace_strip_view.hpp"

namespace velmora::bar {
namespace {

namespace m = platform::mach;

struct World {
  m::testing::Namespace ns;
  fakes::FakeWorkspaceService service{fakes::grid_world(10, 10)};
  std::unique_ptr<fakes::FakeQuarnWm> wm;
  World() {
    auto started = fakes::FakeQuarnWm::start(QuarnIPC::serviceName());
    if (started) {
      wm = std::move(*started);
      wm->answer_all_with(service.responder());
    }
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

// The workspace module hands the strip a list only when it changed, and a
// user's switch moves the active workspace: each update here makes the
// `n`th workspace the active one (the strip then remakes the chips whose
// workspace changed, as after a switch).
void activate(QuarnWorkspaceList& list, size_t n) {
  for (size_t k = 0; k < list.size(); ++k) list[k].isActive = k == n % list.size();
}

void BM_WorkspaceResync(benchmark::State& state) {
  if (!world().wm) return state.SkipWithError("no fake window manager");
  auto strip = ui::make<WorkspaceStripView>();
  size_t n = 0;
  for (auto _ : state) {
    auto service = QuarnIPC::lookupService();
    auto data = service ? QuarnIPC::queryWorkspaceData(service->port(), std::nullopt) : std::nullopt;
    Result<QuarnWorkspaceList> list = data ? workspaceListFrom(*data) : Result<QuarnWorkspaceList>(fail("no answer"));
    if (!list || list->size() != 10) return state.SkipWithError("the resync failed");
    activate(*list, ++n);
    strip->update(*list);
    benchmark::DoNotOptimize(strip->chipViews().data());
  }
}

// The parts of one resync on their own: the exchange with its decoding, and
// the strip's rebuild.
void BM_WorkspaceQueryAndDecode(benchmark::State& state) {
  if (!world().wm) return state.SkipWithError("no fake window manager");
  for (auto _ : state) {
    auto service = QuarnIPC::lookupService();
    auto data = service ? QuarnIPC::queryWorkspaceData(service->port(), std::nullopt) : std::nullopt;
    auto list = data ? workspaceListFrom(*data) : Result<QuarnWorkspaceList>(fail("no answer"));
    if (!list || list->size() != 10) return state.SkipWithError("the query failed");
    benchmark::DoNotOptimize(list->data());
  }
}

void BM_StripRebuild(benchmark::State& state) {
  auto list = decodeWorkspaceList(fakes::grid_world(10, 10).data_json());
  if (!list) return state.SkipWithError("no list");
  auto strip = ui::make<WorkspaceStripView>();
  size_t n = 0;
  for (auto _ : state) {
    activate(*list, ++n);
    strip->update(*list);
    benchmark::DoNotOptimize(strip->chipViews().data());
  }
}

// Bytes the process holds on its heap: a sanitizer's allocator keeps its own
// count (and none of malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
double heapInUse() {
  if (__sanitizer_get_current_allocated_bytes) return static_cast<double>(__sanitizer_get_current_allocated_bytes());
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// 10,000 rebuilds of one strip, the loop turning after each as in the bar
// (argument 1) or never (0). Counters: the heap's growth from the 100th
// rebuild to the last, in per cent and in bytes a rebuild, and the time of a
// rebuild among the first and the last hundred.
void BM_StripRebuildMemory(benchmark::State& state) {
  constexpr int kRebuilds = 10000, kFirst = 100;
  const bool turns = state.range(0) != 0;
  auto list = decodeWorkspaceList(fakes::grid_world(10, 10).data_json());
  if (!list) return state.SkipWithError("no list");
  RunLoop& loop = ui::Application::shared().mainLoop();
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto strip = ui::make<WorkspaceStripView>();
    double after = 0, grown = 0, firstMs = 0, lastMs = 0;
    Clock::time_point mark = Clock::now();
    for (int i = 1; i <= kRebuilds; ++i) {
      activate(*list, size_t(i));
      strip->update(*list);
      if (turns)
        while (loop.run_once(Nanos(0))) {
        }
      if (i == kFirst) {
        firstMs = std::chrono::duration<double, std::milli>(Clock::now() - mark).count() / kFirst;
        after = heapInUse();
      }
      if (i == kRebuilds - kFirst) mark = Clock::now();
    }
    lastMs = std::chrono::duration<double, std::milli>(Clock::now() - mark).count() / kFirst;
    grown = heapInUse() - after;
    state.counters["growth_pct"] = 100 * grown / after;
    state.counters["bytes_per_rebuild"] = grown / (kRebuilds - kFirst);
    state.counters["first_ms"] = firstMs;
    state.counters["last_ms"] = lastMs;
  }
}

void BM_BareMachRoundTrip(benchmark::State& state) {
  if (!world().wm) return state.SkipWithError("no fake window manager");
  auto service = QuarnIPC::lookupService();
  if (!service) return state.SkipWithError("no service");
  const std::string payload = R"({"subscribe":{"event":"*"}})";
  for (auto _ : state) {
    auto reply = QuarnReplyPort::make(1);
    if (!reply || QuarnIPC::send(payload, service->port(), reply->name(), false) != m::KERN_SUCCESS)
      return state.SkipWithError("send failed");
    auto answer = QuarnIPC::receive(reply->name(), 3000);
    if (!answer) return state.SkipWithError("no reply");
    benchmark::DoNotOptimize(answer->data());
  }
}

BENCHMARK(BM_WorkspaceResync)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WorkspaceQueryAndDecode)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StripRebuild)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareMachRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StripRebuildMemory)->ArgName("turns")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::bar


