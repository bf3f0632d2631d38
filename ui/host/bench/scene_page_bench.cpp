// The scene page's script time per frame in the headless browser, at
// 1920 x 1080: a scene of three particle systems of 400 particles and ten
// image layers against the same page with no objects, in the same run. The
// time is performance.now() around each animation-frame callback of the
// page, averaged over 300 frames after 30 to settle in. Goal: the busy
// scene within 8 times the empty one (counter ratio; both reported in ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "chromium_browser.hpp"
#include "content_rule_list.hpp"
#include "velmora/json.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "web_package.hpp"
#include "web_page_api.hpp"
#include "workshop/png_encode.hpp"
#include "workshop/scene_document.hpp"
#include "workshop/scene_page.hpp"

namespace {

using namespace velmora;
using namespace velmora::engine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFrames = 300;
constexpr int kWarmFrames = 30;

// Times every frame callback of the page and posts the mean once enough
// frames were seen. It runs after the page API, before the page.
const std::string kFrameTimer = R"(;(function () {
  var request = window.requestAnimationFrame;
  var times = [];
  window.requestAnimationFrame = function (cb) {
    return request.call(window, function (t) {
      var start = performance.now();
      cb(t);
      times.push(performance.now() - start);
      if (times.length === )" + std::to_string(kWarmFrames + kFrames) + R"() {
        var sum = 0;
        for (var i = )" + std::to_string(kWarmFrames) + R"(; i < times.length; i++) sum += times[i];
        window.webkit.messageHandlers.velmoraBridge.postMessage(
          {type: 'frames', meanMs: sum / )" + std::to_string(kFrames) + R"(});
      }
    });
  };
})();)";

std::string imageLayer(int i) {
  return R"({"kind":"image","name":"layer","visible":true,"visibleBind":null,"origin":[)" + std::to_string(200 + i * 160) +
         R"(,540,0],"size":[480,480,0],"scale":[1,1,1],"angles":[0,0,)" + std::to_string(i * 9) +
         R"(],"parallaxDepth":[0.5,0.5,0],"alpha":0.9,"alphaBind":null,"color":[255,255,255],"colorBind":null,)"
         R"("blendMode":"normal","texture":{"src":"assets/layer.png","isVideo":false,"width":256,"height":256},)"
         R"("textureBind":null,"effects":[]})";
}

std::string particleSystem(int i) {
  return R"({"kind":"particle","name":"particle","visible":true,"visibleBind":null,"origin":[)" +
         std::to_string(480 + i * 480) +
         R"(,540,0],"scale":[1,1,1],"angles":[0,0,0],"parallaxDepth":[0,0,0],"alpha":1,"alphaBind":null,)"
         R"("color":[255,255,255],"colorBind":null,"blendMode":"additive",)"
         R"("texture":{"src":"assets/spark.png","isVideo":false,"width":32,"height":32},)"
         R"("particleConfig":{"maxCount":400,"startTime":4,"emitters":[{"name":"sphererandom","rate":100,)"
         R"("distancemax":[300,300,0]}],"initializers":[{"name":"lifetimerandom","min":4,"max":4},)"
         R"({"name":"sizerandom","min":8,"max":24},{"name":"velocityrandom"},{"name":"alpharandom"}],)"
         R"("operators":[{"name":"movement"},{"name":"alphafade"},{"name":"oscillateposition"}],)"
         R"("defaultSize":18,"defaultColor":[255,255,255],"audioReactive":false}})";
}

// A package of the page with `objects`.
bool writePackage(const fs::path& dir, const std::string& objects) {
  fs::create_directories(dir / "assets");
  std::ofstream(dir / "index.html", std::ios::binary) << velmora_ui::scene_page_html();
  std::ofstream(dir / velmora_ui::kSceneScriptName, std::ios::binary)
      << velmora_ui::kSceneScriptPrefix
      << R"({"clearColor":[0,0,0],"ortho":{"width":1920,"height":1080},"parallaxAmount":0.08,"audioReactive":false,)"
         R"("mediaReactive":false,"properties":{},"objects":[)"
      << objects << R"(],"sounds":[]};)" << "\n";
  for (auto [name, side] : {std::pair{"layer.png", 256u}, {"spark.png", 32u}}) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i % 4 == 3 ? 255 : (i * 7) % 256);
    auto png = velmora_ui::encode_rgba_png(side, side, rgba);
    if (!png) return false;
    std::ofstream(dir / "assets" / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  }
  return true;
}

// The page's mean script time per frame, in ms, or nothing.
std::optional<double> meanFrameMs(RunLoop& loop, ChromiumBrowser& browser, const fs::path& package) {
  auto staged = WebPackage::stage(package, package / "index.html", "auto", false);
  if (!staged) return std::nullopt;
  const fs::path root = (*staged)->root();
  WebViewConfiguration c;
  c.contentRuleList = *ContentRuleList::compile(kContentRuleListIdentifier, contentRuleListJSON({root}));
  c.userScript = makeWebBridgeUserScript("auto", 0) + kFrameTimer;
  c.width = 1920;
  c.height = 1080;
  auto view = browser.makeWebView(c);
  std::optional<double> mean;
  view->delegate.decidePolicy = [root](WebView&, const NavigationAction& a) { return allowsNavigation(a, true, root); };
  view->delegate.didReceiveScriptMessage = [&](WebView&, const std::string&, const json::Value& body) {
    const json::Value* type = body.find("type");
    const json::Value* ms = body.find("meanMs");
    if (type && type->is_string() && type->as_string() == "frames" && ms && ms->is_number()) mean = ms->as_double();
  };
  view->load((*staged)->entry(), root);
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (!mean && std::chrono::steady_clock::now() < end) loop.run_once(10ms);
  view->close();
  return mean;
}

void BM_ScenePageFrameScript(benchmark::State& state) {
  testing::TempDir dir;
  std::string busy;
  for (int i = 0; i < 10; ++i) busy += (busy.empty() ? "" : ",") + imageLayer(i);
  for (int i = 0; i < 3; ++i) busy += "," + particleSystem(i);
  if (!writePackage(dir / "busy", busy) || !writePackage(dir / "empty", ""))
    return state.SkipWithError("the packages could not be written");
  RunLoop loop;
  auto browser = ChromiumBrowser::create(loop, {.err = [](std::string_view line) {
                                                  std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
                                                }});
  for (auto _ : state) {
    const auto empty = meanFrameMs(loop, *browser, dir / "empty");
    const auto full = meanFrameMs(loop, *browser, dir / "busy");
    if (!empty || !full) {
      browser->shutDown();
      return state.SkipWithError("no frame times (no browser?)");
    }
    state.SetIterationTime(*full / 1000);
    state.counters["empty_ms"] = *empty;
    state.counters["scene_ms"] = *full;
    state.counters["ratio"] = *empty > 0 ? *full / *empty : 0;
  }
  browser->shutDown();
}

BENCHMARK(BM_ScenePageFrameScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
