// A list of 10,000 library records through the complex codec (typed direct
// path and JSON-value path) and through the JSON text form of the same data.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "../tests/test_records.hpp"
#include "plexa_bridge/complex_codec/compiled.hpp"
#include "plexa_bridge/schema.hpp"

namespace {

using plexa_bridge::complex_codec::CompiledComplex;
using plexa_bridge::complex_codec::ComplexLimits;
using plexa_bridge::testing::WallPackage;
using List = std::vector<WallPackage>;

constexpr int kRecords = 10'000;

// The command layer's limits, with room for the whole list in one payload.
ComplexLimits limits() {
  ComplexLimits l = ComplexLimits::command();
  l.max_payload_bytes = 64u << 20;
  return l;
}

const List& records() {
  static const List list = [] {
    List out;
    out.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) out.push_back(plexa_bridge::testing::sample_package(i));
    return out;
  }();
  return list;
}

const CompiledComplex& codec() {
  static const CompiledComplex c = [] {
    auto [root, definitions] = plexa_bridge::schema::schema_value<List>();
    return CompiledComplex::make(root, definitions);
  }();
  return c;
}

const std::vector<std::uint8_t>& binary() {
  static const auto bytes = *codec().encode_direct_prefixed(records(), {}, limits());
  return bytes;
}

const std::string& text() {
  static const std::string t = *velmora::serde::to_json_text(records());
  return t;
}

void set_counters(benchmark::State& state, std::size_t bytes) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["payload_bytes"] = static_cast<double>(bytes);
}

void BM_EncodeComplexDirect(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = codec().encode_direct_prefixed(records(), {}, limits());
    if (!bytes) std::abort();
    benchmark::DoNotOptimize(bytes->data());
  }
  set_counters(state, binary().size());
}

void BM_EncodeComplexFromJsonValue(benchmark::State& state) {
  const auto value = *velmora::serde::to_json_value(records());
  for (auto _ : state) {
    auto bytes = codec().encode_prefixed(value, {}, limits());
    if (!bytes) std::abort();
    benchmark::DoNotOptimize(bytes->data());
  }
  set_counters(state, binary().size());
}

void BM_EncodeJsonText(benchmark::State& state) {
  for (auto _ : state) {
    auto t = velmora::serde::to_json_text(records());
    if (!t) std::abort();
    benchmark::DoNotOptimize(t->data());
  }
  set_counters(state, text().size());
}

void BM_DecodeComplexDirect(benchmark::State& state) {
  for (auto _ : state) {
    auto list = codec().decode_direct<List>(binary(), limits());
    if (!list || list->size() != kRecords) std::abort();
    benchmark::DoNotOptimize(list->data());
  }
  set_counters(state, binary().size());
}

void BM_DecodeComplexToJsonValue(benchmark::State& state) {
  for (auto _ : state) {
    auto value = codec().decode(binary(), limits());
    if (!value) std::abort();
    benchmark::DoNotOptimize(&*value);
  }
  set_counters(state, binary().size());
}

void BM_DecodeJsonText(benchmark::State& state) {
  for (auto _ : state) {
    auto list = velmora::serde::from_json_text<List>(text());
    if (!list || list->size() != kRecords) std::abort();
    benchmark::DoNotOptimize(list->data());
  }
  set_counters(state, text().size());
}

BENCHMARK(BM_EncodeComplexDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeComplexFromJsonValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJsonText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeComplexDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeComplexToJsonValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJsonText)->Unit(benchmark::kMillisecond);

}  // namespace
