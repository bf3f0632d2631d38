// How fast the engine notices active.json: from an atomic replace with a
// document it rejects to its "ignoring" line on standard error, one replace
// per iteration, against the built program.
#include <benchmark/benchmark.h>

#include <chrono>

#include "../tests/engine_process.hpp"
#include "platform/media_writer.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace {

using velmora::engine::testing::EngineProcess;
constexpr const char* kIgnoring = "Velmora: ignoring active.json: invalid";

void BM_WatchLatency(benchmark::State& state) {
  velmora::testing::TempDir support;
  auto engine = EngineProcess::start(std::filesystem::path(VELMORA_HELPERS_DIR) / "VelmoraEngine", support.path());
  if (!engine) return state.SkipWithError(engine.error().c_str());
  engine->collect(std::chrono::milliseconds(300));  // up and watching
  int n = 0;
  for (auto _ : state) {
    // A new text each time, so the engine cannot skip it as already seen;
    // the fallback poll stays quiet for 2 s after each watcher event.
    const std::string doc = R"({"spec":0.2,"active":"relative-)" + std::to_string(n++) + R"("})";
    if (!velmora::atomic_file::write_bytes(support / "active.json", doc)) return state.SkipWithError("write failed");
    if (!engine->waitForPrefix(false, kIgnoring, std::chrono::seconds(5)))
      return state.SkipWithError("no ignoring line");
    state.PauseTiming();
    engine->collect(std::chrono::milliseconds(5));  // a second event of the same replace
    state.ResumeTiming();
  }
  engine->terminate();
}
// One change per repetition, so the median is over 50 changes.
BENCHMARK(BM_WatchLatency)->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time from an active.json naming a video package to the engine's ack,
// less the 0.3 s that every player must stay ready before it.
void BM_VideoAckAfterSettle(benchmark::State& state) {
  velmora::testing::TempDir support;
  const auto pkg = support / "library/clip";
  std::filesystem::create_directories(pkg);
  if (!velmora::platform::writeSolidVideo(pkg / "video.mp4", 64, 64, 10)) return state.SkipWithError("no video");
  (void)velmora::atomic_file::write_bytes(
      pkg / "wall.json", R"({"spec":0.2,"id":"clip","title":"Clip","type":"video","entry":"video.mp4"})");
  auto engine = EngineProcess::start(std::filesystem::path(VELMORA_HELPERS_DIR) / "VelmoraEngine", support.path());
  if (!engine) return state.SkipWithError(engine.error().c_str());
  engine->collect(std::chrono::milliseconds(300));
  for (auto _ : state) {
    // Nothing shown first, so the package is a full build every time (a
    // changed setting alone would be an in-place update without a report).
    const std::string doc = R"({"spec":0.2,"active":")" + pkg.string() + R"("})";
    (void)velmora::atomic_file::write_bytes(support / "active.json", R"({"spec":0.2,"active":"none"})");
    engine->collect(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    (void)velmora::atomic_file::write_bytes(support / "active.json", doc);
    if (!engine->waitForPrefix(true, "VELMORA_APPLY ", std::chrono::seconds(10)))
      return state.SkipWithError("no ack");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - 0.3;
    state.SetIterationTime(s);
  }
  engine->terminate();
}
BENCHMARK(BM_VideoAckAfterSettle)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
