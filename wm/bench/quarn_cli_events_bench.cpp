// A layout_changed event whose container tree holds 500 nodes, as quarn-cli
// follows it: decoded into its records and printed compact again, against a
// plain parse and write of the same text by the JSON kit (goal: at least half
// its speed).
#include <benchmark/benchmark.h>

#include <string>

#include "codec/exchange.hpp"
#include "velmora/json.hpp"

namespace {

using namespace quarn_protocol;

// Columns of ten windows each under one root: 1 + 49 * (1 + 9) + ... = 500 nodes.
ContainerTreeNode tree_of(int nodes) {
  ContainerTreeNode root;
  root.node_id = 1;
  root.layout_kind = LayoutKind::horizontal;
  root.frame = {{0, 25}, {2560, 1415}};
  std::uint64_t next = 2;
  while (next <= std::uint64_t(nodes)) {
    ContainerTreeNode column;
    column.node_id = next++;
    column.layout_kind = LayoutKind::vertical;
    column.weight = 1.0 / 3;
    column.frame = {{double(next) * 51.2, 25}, {51.2, 1415}};
    for (int w = 0; w < 9 && next <= std::uint64_t(nodes); ++w) {
      ContainerTreeNode window;
      window.node_id = next;
      window.node_type = NodeType::window;
      window.window_id = WindowId{500 + w, std::uint32_t(next)};
      window.weight = 0.25;
      window.role = std::string(kRoleStack);
      window.frame = {{double(next) * 51.2, 25.5 + w * 157.0}, {51.2, 157.25}};
      column.children.push_back(std::move(window));
      ++next;
    }
    root.children.push_back(std::move(column));
  }
  return root;
}

std::string event_payload() {
  QuarnEvent::LayoutChanged e;
  e.workspace_id = {1, 4};
  e.workspace_index = 0;
  e.workspace_name = "main";
  e.space_id = SpaceId{3};
  e.display_uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
  e.layout.space_id = SpaceId{3};
  e.layout.mode = "traditional";
  e.layout.container_tree = tree_of(500);
  return *write_event(QuarnEvent{std::move(e)}) + '\0';
}

void BM_EventDecodeAndPrint(benchmark::State& state) {
  const std::string payload = event_payload();
  for (auto _ : state) {
    auto event = quarn_cli::decode_event_payload(payload);
    benchmark::DoNotOptimize(quarn_cli::event_text(*event, false));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload.size()));
}
BENCHMARK(BM_EventDecodeAndPrint)->Unit(benchmark::kMicrosecond);

void BM_PlainJsonParseAndWrite(benchmark::State& state) {
  const std::string payload = event_payload();
  const std::string_view text(payload.data(), payload.size() - 1);
  for (auto _ : state) {
    auto value = velmora::json::parse(text);
    benchmark::DoNotOptimize(velmora::json::write(*value));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload.size()));
}
BENCHMARK(BM_PlainJsonParseAndWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
