// One workspace resync against the fake window manager (10 workspaces of 10
// windows: the request, the decoding and the strip's rebuild), beside a bare
// request and reply of the Mach stand-in in the same run. Goal: the resync
// costs at most three bare round trips.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/testing/mach_testing.hpp"
#include "quarn_wm/fake_quarn_wm.hpp"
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

void BM_WorkspaceResync(benchmark::State& state) {
  if (!world().wm) return state.SkipWithError("no fake window manager");
  auto strip = ui::make<WorkspaceStripView>();
  for (auto _ : state) {
    auto service = QuarnIPC::lookupService();
    auto text = service ? QuarnIPC::queryWorkspaces(service->port(), std::nullopt) : std::nullopt;
    Result<QuarnWorkspaceList> list = text ? decodeWorkspaceList(*text) : Result<QuarnWorkspaceList>(fail("no answer"));
    if (!list || list->size() != 10) return state.SkipWithError("the resync failed");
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
    auto text = service ? QuarnIPC::queryWorkspaces(service->port(), std::nullopt) : std::nullopt;
    auto list = text ? decodeWorkspaceList(*text) : Result<QuarnWorkspaceList>(fail("no answer"));
    if (!list || list->size() != 10) return state.SkipWithError("the query failed");
    benchmark::DoNotOptimize(list->data());
  }
}

void BM_StripRebuild(benchmark::State& state) {
  auto list = decodeWorkspaceList(fakes::grid_world(10, 10).data_json());
  if (!list) return state.SkipWithError("no list");
  auto strip = ui::make<WorkspaceStripView>();
  for (auto _ : state) {
    strip->update(*list);
    benchmark::DoNotOptimize(strip->chipViews().data());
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

}  // namespace
}  // namespace velmora::bar


