// A matching hotkey key down through the input actor's keyboard branch,
// with 10 and 10,000 bindings per mode (generic modifiers expanded), beside
// a bare look-up of the same hotkey in the same table: the goal is within 3×
// of the bare look-up, and the large table within 1.5× of the small one
// (one probe, no scan). Beside them, a pointer move that the throttle stops.
#include <benchmark/benchmark.h>

#include "actor/input/input.hpp"
#include "platform/desktop.hpp"

namespace {

using namespace quarn_wm::actor::input;
namespace in = velmora::platform::input;
using quarn_protocol::WmCmd;
using quarn_protocol::WmCommand;

constexpr uint64_t kLeftAlt = in::flags::alternate | in::flags::leftAlternate;

struct Bench {
  std::unique_ptr<Input> input;
  std::optional<Peers> peers;
  std::optional<velmora::Receiver<quarn_wm::actor::wm_controller::WmEvent>> wm_rx;

  explicit Bench(int bindings) {
    auto [rtx, rrx] = velmora::channel<quarn_wm::actor::reactor::Event>();
    auto [wtx, wrx] = velmora::channel<quarn_wm::actor::wm_controller::WmEvent>();
    auto [stx, srx] = velmora::channel<quarn_wm::ui::stack_line::Event>();
    auto [mtx, mrx] = velmora::channel<quarn_wm::ui::mission_control::Event>();
    wm_rx.emplace(std::move(wrx));
    peers.emplace(Peers{rtx, wtx, stx, mtx});
    quarn_wm::config::Config cfg;
    cfg.settings.drag_drop.enabled = false;
    cfg.settings.focus_follows_mouse = true;
    std::vector<quarn_wm::config::KeySpec> keys{{"Alt + H", WmCommand{WmCmd{WmCmd::NextWorkspace{}}}}};
    // Other hotkeys: every modifier set with the letters and digits but H.
    const std::vector<KeyCode> others = {KeyCode::KeyA, KeyCode::KeyS, KeyCode::KeyD, KeyCode::KeyF, KeyCode::KeyG,
                                         KeyCode::KeyZ, KeyCode::KeyX, KeyCode::KeyC, KeyCode::KeyV, KeyCode::KeyB,
                                         KeyCode::KeyQ, KeyCode::KeyW, KeyCode::KeyE, KeyCode::KeyR, KeyCode::KeyY,
                                         KeyCode::KeyT, KeyCode::KeyO, KeyCode::KeyU, KeyCode::KeyI, KeyCode::KeyP,
                                         KeyCode::KeyL, KeyCode::KeyJ, KeyCode::KeyK, KeyCode::KeyN, KeyCode::KeyM,
                                         KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3, KeyCode::Digit4,
                                         KeyCode::Digit5, KeyCode::Digit6, KeyCode::Digit7, KeyCode::Digit8,
                                         KeyCode::Digit9, KeyCode::Digit0, KeyCode::F1, KeyCode::F2, KeyCode::F3,
                                         KeyCode::F4, KeyCode::F5};
    for (int i = 1; static_cast<int>(keys.size()) < bindings; ++i) {
      Hotkey hk{Modifiers{static_cast<uint8_t>(i % 256)}, others[(i / 256) % others.size()]};
      keys.push_back({hk.display(), WmCommand{WmCmd{WmCmd::CreateWorkspace{}}}});
    }
    cfg.binding_mode_specs = {{"default", keys}};
    input = Input::create(cfg, *peers);
    input->on_request(Request::EnableHotkeys{});
    input->on_request(Request::SetMouseHandling{true});
  }
};

in::Event key_down() {
  in::Event e = in::Event::ofType(in::type::keyDown);
  e.setIntegerField(in::field::keyboardKeycode, 0x04);
  e.setFlags(kLeftAlt);
  return e;
}

void BM_MatchingKeyDown(benchmark::State& state) {
  Bench b(static_cast<int>(state.range(0)));
  const in::Event e = key_down();
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.input->handle_event(in::type::keyDown, e));
    if (++n == 4096) {
      state.PauseTiming();
      while (b.wm_rx->try_recv()) {
      }
      n = 0;
      state.ResumeTiming();
    }
  }
  state.counters["entries"] = static_cast<double>(b.input->hotkey_maps()[0].size());
}
BENCHMARK(BM_MatchingKeyDown)->Arg(10)->Arg(10'000);

void BM_BareLookup(benchmark::State& state) {
  Bench b(static_cast<int>(state.range(0)));
  const HotkeyMap& map = b.input->hotkey_maps()[0];
  const std::vector<KeyCode> none;
  for (auto _ : state) {
    auto it = map.find(Hotkey{Modifiers::from_event_flags(kLeftAlt, none), KeyCode::KeyH});
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_BareLookup)->Arg(10)->Arg(10'000);

void BM_ThrottledPointerMove(benchmark::State& state) {
  Bench b(10);
  in::Event first = in::Event::ofType(in::type::mouseMoved, {10, 10});
  first.setTimestamp(1'000'000'000);
  b.input->handle_event(in::type::mouseMoved, first);
  in::Event again = in::Event::ofType(in::type::mouseMoved, {11, 10});
  again.setTimestamp(1'000'000'001);
  for (auto _ : state) benchmark::DoNotOptimize(b.input->handle_event(in::type::mouseMoved, again));
}
BENCHMARK(BM_ThrottledPointerMove);

}  // namespace
