// The CPU time a web wallpaper costs in each power state: one animated page
// in the browser, 10 s uncapped (rate 0), 10 s capped at 12 frames a second
// and 10 s detached (the still-image state: one frame a second, media held,
// page frozen), with the browser's processes' CPU time read from /proc in
// the same run. Goals: capped at most 0.4 and detached at most 0.1 of the
// uncapped time (counters capped_ratio and detached_ratio). The states are
// measured once the browser's own start-up work is over: a fresh Chromium
// spends a few tenths of a second 20-35 s after its launch (its preloaded
// helper pages among it) whatever page it shows, which is not the
// wallpaper's cost and fell into the detached state's ten seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "chromium_browser.hpp"
#include "content_rule_list.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "web_page_api.hpp"

namespace {

using namespace velmora;
using namespace velmora::engine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPhase = 10s;
constexpr auto kBrowserStartUp = 40s;

// A canvas redrawn at every animation frame.
constexpr const char* kAnimatedPage = R"(<!DOCTYPE html><html><body style="margin:0">
<canvas id="c" width="640" height="400"></canvas><script>
var c = document.getElementById('c').getContext('2d'), t = 0;
function frame() {
  t++;
  for (var i = 0; i < 400; i++) {
    c.fillStyle = 'hsl(' + ((t * 3 + i) % 360) + ',80%,50%)';
    c.fillRect((i * 37 + t * 5) % 640, (i * 53 + t * 3) % 400, 40, 40);
  }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)";

// CPU seconds (user and system) of every process in the browser's group.
double groupCpuSeconds(pid_t group) {
  const double tick = double(::sysconf(_SC_CLK_TCK));
  long ticks = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes of the whole machine come and go while they are read.
    if (auto stat = testing::process_stat(pid_t(std::stol(name))); stat && stat->pgrp == group)
      ticks += stat->cpu_ticks;
  }
  return double(ticks) / tick;
}

void BM_WebPowerStatesCpu(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path root = dir / "staging";
  fs::create_directories(root);
  std::ofstream(root / "index.html") << kAnimatedPage;
  RunLoop loop;
  const auto launched = std::chrono::steady_clock::now();
  auto browser = ChromiumBrowser::create(loop, {});
  WebViewConfiguration c;
  c.contentRuleList = *ContentRuleList::compile(kContentRuleListIdentifier, contentRuleListJSON({root}));
  c.userScript = makeWebBridgeUserScript("auto", 0);
  c.width = 640;
  c.height = 400;
  auto view = browser->makeWebView(c);
  bool loaded = false;
  view->delegate.decidePolicy = [root](WebView&, const NavigationAction& a) { return allowsNavigation(a, true, root); };
  view->delegate.didFinish = [&](WebView&) { loaded = true; };
  view->load(root / "index.html", root);
  auto runFor = [&](std::chrono::milliseconds d, const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end && !(done && done())) loop.run_once(10ms);
  };
  runFor(30s, [&] { return loaded; });
  if (!loaded) {
    browser->shutDown();
    return state.SkipWithError("the page did not load (no browser?)");
  }
  runFor(std::chrono::duration_cast<std::chrono::milliseconds>(launched + kBrowserStartUp -
                                                               std::chrono::steady_clock::now()));
  const pid_t group = browser->pid();
  // Each state is measured after a moment to settle in.
  auto measure = [&] {
    runFor(1s);
    const double before = groupCpuSeconds(group);
    runFor(kPhase);
    return groupCpuSeconds(group) - before;
  };

  for (auto _ : state) {
    view->evaluateJavaScript(page_expression::frameRate(0));
    const double uncapped = measure();
    view->evaluateJavaScript(page_expression::frameRate(12));
    const double capped = measure();
    // What the engine does to a page it pictures.
    view->evaluateJavaScript(page_expression::frameRate(1));
    view->setAllMediaPlaybackSuspended(true);
    view->evaluateJavaScript(page_expression::hook("pause"));
    view->setInWindow(false);
    const double detached = measure();
    view->setInWindow(true);
    state.SetIterationTime(3 * std::chrono::duration<double>(kPhase).count());
    state.counters["uncapped_cpu_s"] = uncapped;
    state.counters["capped_cpu_s"] = capped;
    state.counters["detached_cpu_s"] = detached;
    state.counters["capped_ratio"] = uncapped > 0 ? capped / uncapped : 0;
    state.counters["detached_ratio"] = uncapped > 0 ? detached / uncapped : 0;
  }
  view->close();
  browser->shutDown();
}

BENCHMARK(BM_WebPowerStatesCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
