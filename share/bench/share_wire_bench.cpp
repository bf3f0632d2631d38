// Input events to the helper as binary frames against the same events as
// compact JSON lines through the common JSON kit. Items processed are events,
// so the rates compare directly; the frames should carry at least three times
// the events per second of the lines at 4,096-byte chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/frames.hpp"
#include "protocol/messages.hpp"
#include "velmora/json.hpp"

using namespace velmora::share::protocol;
namespace json = velmora::json;

namespace {

constexpr int kEvents = 4096;

// A mix like a typing and pointing session: moves, keys, buttons, scrolls.
std::vector<QzmFrame> mixedFrames() {
  std::vector<QzmFrame> frames;
  for (int i = 0; i < kEvents; ++i) {
    const uint32_t id = static_cast<uint32_t>(i + 1);
    switch (i % 4) {
      case 0: frames.push_back({MessageType::pointerMoveRel, id, Messages::pointerMoveRel(i % 7 - 3, i % 5 - 2)}); break;
      case 1: frames.push_back({MessageType::keyEvent, 1, Messages::keyEvent(29 + i % 26, 1, i % 2, 0)}); break;
      case 2: frames.push_back({MessageType::pointerButton, id, Messages::pointerButton(i % 3, i % 2 == 0)}); break;
      default: frames.push_back({MessageType::pointerScroll, id, Messages::pointerScroll(0.0f, 1.5f)}); break;
    }
  }
  return frames;
}

json::Value eventJson(int i) {
  switch (i % 4) {
    case 0: return json::Object{{"type", "pointerMoveRel"}, {"id", i + 1}, {"dx", i % 7 - 3}, {"dy", i % 5 - 2}};
    case 1: return json::Object{{"type", "keyEvent"}, {"keyCode", 29 + i % 26}, {"metaState", 1}, {"action", i % 2}, {"repeatCount", 0}};
    case 2: return json::Object{{"type", "pointerButton"}, {"id", i + 1}, {"button", i % 3}, {"down", i % 2 == 0}};
    default: return json::Object{{"type", "pointerScroll"}, {"id", i + 1}, {"horizontal", 0.0}, {"vertical", 1.5}};
  }
}

void framesRoundTrip(benchmark::State& state) {
  const auto frames = mixedFrames();
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    Bytes stream;
    for (const auto& f : frames) encodeTo(f, stream);
    FrameParser parser;
    size_t parsed = 0;
    for (size_t off = 0; off < stream.size(); off += chunk)
      parsed += parser.append(std::span<const uint8_t>(stream).subspan(off, std::min(chunk, stream.size() - off))).size();
    if (parsed != frames.size()) state.SkipWithError("lost frames");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(framesRoundTrip)->Arg(4096)->Arg(1);

void jsonLinesRoundTrip(benchmark::State& state) {
  std::vector<json::Value> events;
  for (int i = 0; i < kEvents; ++i) events.push_back(eventJson(i));
  for (auto _ : state) {
    std::string stream;
    for (const auto& e : events) {
      json::write_to(stream, e);
      stream += '\n';
    }
    size_t parsed = 0, start = 0;
    for (size_t nl; (nl = stream.find('\n', start)) != std::string::npos; start = nl + 1)
      parsed += json::parse(std::string_view(stream).substr(start, nl - start)).has_value();
    if (parsed != events.size()) state.SkipWithError("lost lines");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(jsonLinesRoundTrip);

}  // namespace
