// Parse and write speed of a 1 MiB JSON document and a 1 MiB RON document,
// with nlohmann-json's parse of the same JSON as the reference: the kit's JSON
// reader must be at least as fast.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/ron.hpp"
#include "velmora/serde.hpp"

namespace bench_doc {

struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
};
constexpr auto describe(velmora::serde::of<Frame>) {
  using namespace velmora::serde;
  return record<Frame>("CGRectDef", field("x", &Frame::x), field("y", &Frame::y), field("w", &Frame::w),
                       field("h", &Frame::h));
}

struct Window {
  int32_t pid = 0;
  uint32_t idx = 0;
  std::string title;
  std::string app;
  Frame frame;
  bool floating = false;
  std::optional<uint64_t> space;
  std::vector<std::string> tags;
};
constexpr auto describe(velmora::serde::of<Window>) {
  using namespace velmora::serde;
  return record<Window>("Window", field("pid", &Window::pid), field("idx", &Window::idx),
                        field("title", &Window::title), field("app", &Window::app), field("frame", &Window::frame),
                        field("floating", &Window::floating), field("space", &Window::space),
                        field("tags", &Window::tags));
}

}  // namespace bench_doc

namespace {

constexpr size_t kTarget = 1 << 20;

std::vector<bench_doc::Window> make_windows() {
  std::vector<bench_doc::Window> ws;
  size_t approx = 0;
  for (uint32_t i = 0; approx < kTarget; ++i) {
    bench_doc::Window w;
    w.pid = static_cast<int32_t>(400 + i % 97);
    w.idx = 40000 + i;
    w.title = "Document " + std::to_string(i) + " — 편집 \"draft\" / notes";
    w.app = i % 3 ? "com.apple.Safari" : "org.mozilla.firefox";
    w.frame = {i * 1.5, i * 0.25 + 0.1, 800.0 + i % 13, 600.5};
    w.floating = i % 5 == 0;
    if (i % 2) w.space = 1000 + i % 7;
    w.tags = {"work", "tag" + std::to_string(i % 11)};
    ws.push_back(w);
    approx += 200;
  }
  return ws;
}

// Both documents are about 1 MiB; the window count is chosen so.
const std::vector<bench_doc::Window>& windows() {
  static const auto ws = [] {
    auto all = make_windows();
    while (velmora::serde::to_json_text(all)->size() > kTarget) all.pop_back();
    return all;
  }();
  return ws;
}

const std::string& json_text() {
  static const std::string text = *velmora::serde::to_json_text(windows());
  return text;
}

const std::string& ron_text() {
  static const std::string text = *velmora::serde::to_ron_text(windows());
  return text;
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = json_text();
  for (auto _ : state) {
    auto v = velmora::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonParseNlohmannReference(benchmark::State& state) {
  const std::string& text = json_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseNlohmannReference)->Unit(benchmark::kMillisecond);

void BM_JsonDecodeRecords(benchmark::State& state) {
  const std::string& text = json_text();
  for (auto _ : state) {
    auto v = velmora::serde::from_json_text<std::vector<bench_doc::Window>>(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonDecodeRecords)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
  const auto v = *velmora::json::parse(json_text());
  const bool pretty = state.range(0) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = velmora::json::write(v, {.pretty = pretty});
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JsonWriteRecords(benchmark::State& state) {
  for (auto _ : state) {
    auto out = velmora::serde::to_json_text(windows());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json_text().size()));
}
BENCHMARK(BM_JsonWriteRecords)->Unit(benchmark::kMillisecond);

void BM_RonParseUntyped(benchmark::State& state) {
  const std::string& text = ron_text();
  for (auto _ : state) {
    velmora::ron::Reader r(text);
    velmora::ron::Value v;
    bool ok = r.read_value(v) && r.finish();
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RonParseUntyped)->Unit(benchmark::kMillisecond);

void BM_RonParseRecords(benchmark::State& state) {
  const std::string& text = ron_text();
  for (auto _ : state) {
    auto v = velmora::serde::from_ron_text<std::vector<bench_doc::Window>>(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RonParseRecords)->Unit(benchmark::kMillisecond);

void BM_RonWriteRecords(benchmark::State& state) {
  for (auto _ : state) {
    auto out = velmora::serde::to_ron_text(windows());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ron_text().size()));
}
BENCHMARK(BM_RonWriteRecords)->Unit(benchmark::kMillisecond);

}  // namespace
