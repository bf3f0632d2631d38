// A page-API round trip (an expression whose page posts a bridge message,
// to the message's arrival at the view's delegate) against a plain
// Runtime.evaluate round trip, on the same page of the same browser run.
// Goal: the median of the first at most 1.5 times that of the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "chromium_browser.hpp"
#include "content_rule_list.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "web_page_api.hpp"

namespace {

using namespace velmora;
using namespace velmora::engine;
namespace fs = std::filesystem;

// One browser and one loaded page for both measurements.
struct Page {
  testing::TempDir dir;
  RunLoop loop;
  std::shared_ptr<ChromiumBrowser> browser;
  std::shared_ptr<WebView> view;
  std::string session;
  int messages = 0;
  bool loaded = false;

  Page() {
    const fs::path root = dir / "staging";
    fs::create_directories(root);
    std::ofstream(root / "index.html")
        << "<script>function ping(){ window.webkit.messageHandlers.velmoraBridge.postMessage({type:'pong'}); }</script>";
    browser = ChromiumBrowser::create(loop, {});
    WebViewConfiguration c;
    c.contentRuleList = *ContentRuleList::compile(kContentRuleListIdentifier, contentRuleListJSON({root}));
    c.userScript = makeWebBridgeUserScript("auto", 0);
    c.width = 320;
    c.height = 200;
    view = browser->makeWebView(c);
    view->delegate.decidePolicy = [root](WebView&, const NavigationAction& a) { return allowsNavigation(a, true, root); };
    view->delegate.didFinish = [this](WebView&) { loaded = true; };
    view->delegate.didReceiveScriptMessage = [this](WebView&, const std::string&, const json::Value&) { ++messages; };
    view->load(root / "index.html", root);
    until([&] { return loaded; });
    session = browser->sessionOf(*view);
  }
  ~Page() {
    view->close();
    browser->shutDown();
  }
  bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end) loop.run_once(std::chrono::milliseconds(10));
    return done();
  }
  // Made by the first benchmark that runs; main closes it (and the browser
  // with every helper process it started) once all have run.
  static std::unique_ptr<Page>& instance() {
    static std::unique_ptr<Page> page;
    return page;
  }
  static Page& shared() {
    auto& page = instance();
    if (!page) page = std::make_unique<Page>();
    return *page;
  }
};

void BM_PageAPIRoundTrip(benchmark::State& state) {
  Page& p = Page::shared();
  if (!p.loaded) return state.SkipWithError("the page did not load");
  for (auto _ : state) {
    const int before = p.messages;
    p.view->evaluateJavaScript("ping()");
    if (!p.until([&] { return p.messages > before; })) return state.SkipWithError("no message");
  }
}

void BM_PlainEvaluateRoundTrip(benchmark::State& state) {
  Page& p = Page::shared();
  if (!p.loaded) return state.SkipWithError("the page did not load");
  for (auto _ : state) {
    bool replied = false;
    p.browser->client()->send("Runtime.evaluate", json::Object{{"expression", "1"}}, p.session,
                              [&](DevToolsReply) { replied = true; });
    if (!p.until([&] { return replied; })) return state.SkipWithError("no reply");
  }
}

BENCHMARK(BM_PageAPIRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainEvaluateRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Page::instance().reset();
  benchmark::Shutdown();
  return 0;
}
