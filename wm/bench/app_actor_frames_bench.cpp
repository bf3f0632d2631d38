// One SetBatchWindowFrame for 10, 100 and 1,000 windows of one application,
// from the send to the last WindowFrameChanged, beside the same accessibility
// writes (size, position, size) and read-backs made straight on the
// simulated desktop. Goal: the actor within 1.5x of the direct calls at each
// size, and its cost per window at 1,000 within 1.5x of that at 10.
// `actor_cpu_ns_per_window` is the application thread's own processor time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "actor/app/app_thread.hpp"
#include "platform/desktop.hpp"

namespace {

using namespace quarn_wm::actor;
namespace plat = velmora::platform;

constexpr int kPid = 812;

plat::SimDesktop& desk() { return plat::SimDesktop::shared(); }

void load(int windows) {
  plat::Scenario sc;
  plat::AppSpec app;
  app.pid = kPid;
  app.bundleId = "com.example.editor";
  sc.apps.push_back(app);
  for (int i = 0; i < windows; ++i) {
    plat::WindowSpec w;
    w.id = uint32_t(1000 + i);
    w.pid = kPid;
    w.frame = {double(i % 50), 100, 400, 300};
    sc.windows.push_back(w);
  }
  desk().load(sc);
}

// The processor time so far of this process's thread named `name`, in
// nanoseconds (0 when there is none).
double thread_cpu_ns(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    double on_cpu = 0;
    std::ifstream(task.path() / "schedstat") >> on_cpu;
    return on_cpu;
  }
  return 0;
}

std::vector<std::pair<quarn_wm::model::WindowId, plat::Rect>> frames(int windows, int round) {
  std::vector<std::pair<quarn_wm::model::WindowId, plat::Rect>> out;
  for (int i = 0; i < windows; ++i)
    out.push_back({{kPid, uint32_t(1000 + i)}, {double(round % 7), double(i % 40), 500.0 + round % 3, 300}});
  return out;
}

void BM_BatchThroughTheActor(benchmark::State& state) {
  const int n = int(state.range(0));
  load(n);
  auto [events_tx, events_rx] = velmora::channel<reactor::Event>();
  auto [wm_tx, wm_rx] = velmora::channel<wm_controller::WmEvent>();
  auto [handle, requests_rx] = app::AppThreadHandle::channel();
  app::spawn_app_thread(kPid, {}, events_tx, nullptr, wm_tx, handle, std::move(requests_rx));
  while (auto env = events_rx.recv())
    if (env->message.is<reactor::Event::ApplicationLaunched>()) break;
  const std::string actor_thread = app::app_thread_name({}, kPid);
  const double actor_cpu_before = thread_cpu_ns(actor_thread);
  int round = 0;
  for (auto _ : state) {
    const uint32_t txid = uint32_t(++round);
    handle.send(app::Request::SetBatchWindowFrame{frames(n, round), txid, false});
    int seen = 0;
    while (seen < n) {
      auto env = events_rx.recv();
      if (!env) break;
      if (auto* f = env->message.get<reactor::Event::WindowFrameChanged>(); f && f->requested.value && f->txid == txid)
        ++seen;
    }
  }
  state.counters["actor_cpu_ns_per_window"] =
      (thread_cpu_ns(actor_thread) - actor_cpu_before) / double(state.iterations() * n);
  state.SetItemsProcessed(state.iterations() * n);
  handle.send(app::Request::Terminate{});
  while (auto env = wm_rx.recv())
    if (std::holds_alternative<wm_controller::AppExited>(env->message)) break;
}

void BM_BatchDirectOnTheModel(benchmark::State& state) {
  const int n = int(state.range(0));
  load(n);
  std::vector<plat::AxElement> elements;
  for (int i = 0; i < n; ++i) elements.push_back(desk().axWindowElement(uint32_t(1000 + i)));
  int round = 0;
  for (auto _ : state) {
    auto batch = frames(n, ++round);
    for (int i = 0; i < n; ++i) {
      const plat::Rect& f = batch[size_t(i)].second;
      desk().axSetAttributeValue(elements[size_t(i)], "AXSize", plat::AxValue(f.size()));
      desk().axSetAttributeValue(elements[size_t(i)], "AXPosition", plat::AxValue(f.origin()));
      desk().axSetAttributeValue(elements[size_t(i)], "AXSize", plat::AxValue(f.size()));
      plat::AxValue read;
      desk().axCopyAttributeValue(elements[size_t(i)], "AXFrame", &read);
      benchmark::DoNotOptimize(read);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_BatchThroughTheActor)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_BatchDirectOnTheModel)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
