// The capture's tap while listening (position, display lookup, edge test)
// against a tap that passes every event unchanged, both at the HID point of
// the same event system in the same run. Each iteration is a batch of
// hardware pointer moves through the whole chain, so the two differ only by the tap;
// the goal is the capture at most twice the pass-through. The callbacks
// alone are measured too, to show what the capture adds to one event.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "bridge/serial_queue.hpp"
#include "input_capture/input_capture.hpp"

using namespace velmora;
using namespace velmora::share;
namespace pi = velmora::platform::input;

namespace {

struct Desk {
  platform::SimDesktop desk;
  pi::EventSystem es{desk};
  Desk() {
    platform::Scenario sc;
    sc.displays = {{.id = 1, .bounds = {0, 0, 1440, 900}}, {.id = 2, .bounds = {1440, 0, 1920, 1080}}};
    desk.load(sc);
  }
};

std::shared_ptr<InputCapture> listeningCapture(pi::EventSystem& es) {
  InputCapture::Options o;
  o.externalControlClassifier = {static_cast<int32_t>(::getpid()), ExternalControlEventClassifier::defaultSources()};
  o.events = &es;
  o.sourceDiagnostics = false;
  auto capture = InputCapture::create(std::move(o));
  capture->setAndroidEdge(ScreenEdge::left, 1);
  capture->onScreenEdge = [](ScreenEdge) {};
  return capture;
}

constexpr int kMovesPerBatch = 64;

platform::Point pointFor(uint64_t i);

// A batch of moves through the chain, waited for to the last; per-move time
// comes from the items processed.
void movesThroughChain(pi::EventSystem& es, uint64_t& i) {
  std::atomic<bool> done{false};
  for (int n = 1; n < kMovesPerBatch; ++n) es.hardwareMoveTo(pointFor(i++));
  es.hardwareMoveTo(pointFor(i++), [&](const pi::Delivery&) {
    done.store(true);
    done.notify_one();
  });
  done.wait(false);
}

platform::Point pointFor(uint64_t i) { return {400.0 + static_cast<double>(i % 300), 300.0 + static_cast<double>(i % 200)}; }

// Batches before the timed loop, their moves not counted: the event system's
// thread starts on the first event, and the first moves grow its delivery log
// to its full size; neither is a move's cost.
uint64_t warmUp(pi::EventSystem& es) {
  uint64_t i = 0;
  for (size_t n = 0; n < pi::kDeliveryLogSize / kMovesPerBatch; ++n) movesThroughChain(es, i);
  return i;
}

}  // namespace

static void BM_ChainWithPassThroughTap(benchmark::State& state) {
  Desk d;
  SerialQueue tapThread("bench.passthrough");
  pi::Tap tap = d.es.createTap(pi::TapLocation::hid, pi::TapPlacement::headInsert, pi::TapOptions::defaultTap,
                               kCaptureEventMask, [](uint32_t, pi::Event e) -> std::optional<pi::Event> { return e; });
  tapThread.sync([&] { tap->addToRunLoop(RunLoop::current()); });
  const uint64_t warm = warmUp(d.es);
  uint64_t i = warm;
  for (auto _ : state) movesThroughChain(d.es, i);
  state.SetItemsProcessed(static_cast<int64_t>(i - warm));
  tapThread.sync([&] {
    tap->invalidate();
    tap->removeFromRunLoop();
    tap.reset();
  });
}
BENCHMARK(BM_ChainWithPassThroughTap)->UseRealTime();

static void BM_ChainWithListeningCapture(benchmark::State& state) {
  Desk d;
  auto capture = listeningCapture(d.es);
  if (!capture->startTrusted()) {
    state.SkipWithError("capture did not start");
    return;
  }
  const uint64_t warm = warmUp(d.es);
  uint64_t i = warm;
  for (auto _ : state) movesThroughChain(d.es, i);
  state.SetItemsProcessed(static_cast<int64_t>(i - warm));
  capture->stop();
}
BENCHMARK(BM_ChainWithListeningCapture)->UseRealTime();

static void BM_PassThroughCallback(benchmark::State& state) {
  pi::TapCallback passThrough = [](uint32_t, pi::Event e) -> std::optional<pi::Event> { return e; };
  pi::Event e = pi::Event::ofType(pi::type::mouseMoved, {500, 400});
  for (auto _ : state) benchmark::DoNotOptimize(passThrough(pi::type::mouseMoved, e));
}
BENCHMARK(BM_PassThroughCallback);

static void BM_CaptureCallbackListening(benchmark::State& state) {
  Desk d;
  auto capture = listeningCapture(d.es);
  pi::Event e = pi::Event::ofType(pi::type::mouseMoved, {500, 400});
  uint64_t i = 0;
  for (auto _ : state) {
    e.setLocation(pointFor(i++));
    benchmark::DoNotOptimize(capture->handleTapEvent(pi::type::mouseMoved, e));
  }
}
BENCHMARK(BM_CaptureCallbackListening);
