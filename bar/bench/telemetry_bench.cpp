// CPU time of the telemetry readers per sample, against running `cat` on the
// same files (the child's CPU time from wait4), and the cost of one network
// tick and of an unchanged gauge. Times are reported as CPU time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "cards/gauge_bar_view.hpp"
#include "cards/sparkline_view.hpp"
#include "design/design_tokens.hpp"
#include "platform/telemetry.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/render.hpp"

extern char** environ;

namespace velmora::bar {
namespace {

double threadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <class F>
void cpuTimed(benchmark::State& state, F sample) {
  for (auto _ : state) {
    double t0 = threadCpuSeconds();
    sample();
    state.SetIterationTime(threadCpuSeconds() - t0);
  }
}

auto source = platform::telemetry::systemTelemetry();

void BM_ReadCpu(benchmark::State& s) { cpuTimed(s, [] { benchmark::DoNotOptimize(source->cpuTicks()); }); }
void BM_ReadMemory(benchmark::State& s) { cpuTimed(s, [] { benchmark::DoNotOptimize(source->memoryPages()); }); }
void BM_ReadLoad(benchmark::State& s) { cpuTimed(s, [] { benchmark::DoNotOptimize(source->loadAverages()); }); }
void BM_ReadInterfaces(benchmark::State& s) { cpuTimed(s, [] { benchmark::DoNotOptimize(source->interfaces()); }); }

// `cat <file>` into /dev/null; the time is the child's user + system time.
void BM_Cat(benchmark::State& state, const char* file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(file), nullptr};
    if (::posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cat did not start");
      break;
    }
    int status = 0;
    rusage use{};
    ::wait4(pid, &status, 0, &use);
    auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    state.SetIterationTime(secs(use.ru_utime) + secs(use.ru_stime));
  }
  posix_spawn_file_actions_destroy(&actions);
}

// The sampling load in a steady state: cpu every 2 s, memory every 30 s and
// the interfaces every 5 s, as a share of one core (percent).
void BM_SamplingLoadShare(benchmark::State& state) {
  double cpu = 0, mem = 0, net = 0;
  int n = 0;
  for (auto _ : state) {
    double t0 = threadCpuSeconds();
    benchmark::DoNotOptimize(source->cpuTicks());
    double t1 = threadCpuSeconds();
    benchmark::DoNotOptimize(source->memoryPages());
    double t2 = threadCpuSeconds();
    benchmark::DoNotOptimize(source->interfaces());
    double t3 = threadCpuSeconds();
    cpu += t1 - t0, mem += t2 - t1, net += t3 - t2, ++n;
    state.SetIterationTime(t3 - t0);
  }
  if (n) state.counters["core_percent"] = (cpu / n / 2 + mem / n / 30 + net / n / 5) * 100;
}

std::vector<double> thirtyPoints() {
  std::vector<double> p;
  for (int i = 0; i < 30; ++i) p.push_back((i % 7) / 7.0);
  return p;
}

// One network tick on an item with two replicas, then the replicas' layers
// rendered; against the same item, showing the same graph, with its text
// only; and against an item without a graph at all.
enum class Tick { pointsAndText, textOnly, textWithoutGraph };
void networkTick(benchmark::State& state, Tick tick) {
  auto item = ui::make<SparklineView>("", DesignTokens::text());
  auto a = item->makeReplica(), b = item->makeReplica();
  std::vector<double> points = thirtyPoints();
  bool withPoints = tick == Tick::pointsAndText;
  if (tick == Tick::textOnly) item->setPoints(points, DesignTokens::text());
  // The first text measured and drawn loads the fonts: keep that one-off out of the ticks.
  for (const auto& r : {a, b}) {
    r->setFrame({0, 0, 120, 22});
    r->layout();
    benchmark::DoNotOptimize(ui::renderLayerTree(r->layer(), {120, 22}));
  }
  int i = 0;
  for (auto _ : state) {
    double t0 = threadCpuSeconds();
    std::rotate(points.begin(), points.begin() + 1, points.end());
    if (withPoints) item->setPoints(points, DesignTokens::text());
    item->setText(i++ % 2 ? "300.0KB/s" : " 12.3MB/s");
    for (const auto& r : {a, b}) {
      r->setFrame({0, 0, 120, 22});
      r->layout();
      benchmark::DoNotOptimize(ui::renderLayerTree(r->layer(), {120, 22}));
    }
    state.SetIterationTime(threadCpuSeconds() - t0);
  }
}
void BM_NetworkTick(benchmark::State& s) { networkTick(s, Tick::pointsAndText); }
void BM_NetworkTickTextOnly(benchmark::State& s) { networkTick(s, Tick::textOnly); }
void BM_NetworkTickTextWithoutGraph(benchmark::State& s) { networkTick(s, Tick::textWithoutGraph); }

// A batch of 1000 sets per iteration, so the two thread-clock reads (system
// calls here) do not dominate the unchanged sets.
void gauge(benchmark::State& state, bool change) {
  GaugeBarView g;
  g.setFrame({0, 0, 3, 13});
  benchmark::DoNotOptimize(ui::renderLayerTree(g.layer(), {3, 13}));  // the renderer's one-off set-up
  int i = 0;
  for (auto _ : state) {
    double t0 = threadCpuSeconds();
    for (int k = 0; k < 1000; ++k) {
      g.setGauge(change ? (i++ % 100) / 100.0 : 0.5, DesignTokens::warning());
      if (g.needsDisplay()) {
        benchmark::DoNotOptimize(ui::renderLayerTree(g.layer(), {3, 13}));
        g.setNeedsDisplay(false);
      }
    }
    state.SetIterationTime(threadCpuSeconds() - t0);
  }
}
void BM_GaugeChanged(benchmark::State& s) { gauge(s, true); }
void BM_GaugeUnchanged(benchmark::State& s) { gauge(s, false); }

BENCHMARK(BM_ReadCpu)->UseManualTime();
BENCHMARK_CAPTURE(BM_Cat, stat, "/proc/stat")->UseManualTime()->Iterations(200);
BENCHMARK(BM_ReadMemory)->UseManualTime();
BENCHMARK_CAPTURE(BM_Cat, meminfo, "/proc/meminfo")->UseManualTime()->Iterations(200);
BENCHMARK(BM_ReadLoad)->UseManualTime();
BENCHMARK_CAPTURE(BM_Cat, loadavg, "/proc/loadavg")->UseManualTime()->Iterations(200);
BENCHMARK(BM_ReadInterfaces)->UseManualTime();
BENCHMARK_CAPTURE(BM_Cat, net_dev, "/proc/net/dev")->UseManualTime()->Iterations(200);
BENCHMARK(BM_SamplingLoadShare)->UseManualTime();
BENCHMARK(BM_NetworkTick)->UseManualTime();
BENCHMARK(BM_NetworkTickTextOnly)->UseManualTime();
BENCHMARK(BM_NetworkTickTextWithoutGraph)->UseManualTime();
BENCHMARK(BM_GaugeChanged)->UseManualTime();
BENCHMARK(BM_GaugeUnchanged)->UseManualTime();

}  // namespace
}  // namespace velmora::bar
