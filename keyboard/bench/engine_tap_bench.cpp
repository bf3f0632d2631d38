// Key events through the event system's tap chain with the engine's session
// tap in it (200 bindings: layer chords, plain remaps, application rules and
// modifier remaps), against a pass-through tap on the same chain in the same
// run. The goal: a passed key costs at most twice the pass-through time. The
// remapped path (the decision and the marked synthetic key that then runs
// the chain again) is reported apart.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "keyboard_engine.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

namespace in = velmora::platform::input;
using velmora::RunLoop;
using namespace velmora::keyboard;

constexpr int kBatch = 500;

std::string twoHundredBindings() {
  static const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                  "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  static const char* mods[] = {"", "ctrl+", "alt+", "shift+", "cmd+", "ctrl+alt+", "alt+shift+"};
  std::string keymap = "[keymap]\n", apps;
  int n = 0;
  for (const char* m : mods)
    for (const char* l : letters) {
      if (n == 150) break;
      // Layer chords, and plain remaps on modified letters (never a bare letter).
      if (n % 2 == 0)
        keymap += std::string("\"caps+") + m + l + "\" = \"key:left\"\n";
      else if (*m)
        keymap += std::string("\"") + m + l + "\" = \"key:right\"\n";
      else
        keymap += std::string("\"caps+") + l + "\" = \"key:down\"\n";
      ++n;
    }
  for (int a = 0; a < 5; ++a) {
    apps += "[macos.apps.\"com.example.app" + std::to_string(a) + "\"]\nkeymap = {";
    for (int i = 0; i < 10; ++i) apps += std::string(i ? ", " : "") + "\"cmd+" + letters[i] + "\" = \"key:up\"";
    apps += "}\n";
  }
  return "version = 3\n[caps]\ntap = \"native\"\n" + keymap +
         "\"f5\" = \"key:f6\"\n[macos.mods]\nright_command = \"mod:ctrl\"\nleft_option = \"mod:cmd\"\n" + apps;
}

// A desktop with the engine (or a pass-through tap) on its own loop thread.
struct Chain {
  velmora::platform::SimDesktop desktop;
  in::EventSystem es{desktop};
  in::HidSystem hid{desktop, es};
  in::InputSources sources{desktop};
  velmora::platform::WorkspaceOpener workspace;
  velmora::testing::TempDir dir;
  std::thread thread;
  std::atomic<RunLoop*> loop{nullptr};
  std::atomic<bool> ready{false};

  explicit Chain(bool engine) {
    es.setPermissions(true, true);
    hid.load({velmora::platform::KeyboardSpec{}});
    const std::string path = (dir / "chordmap.toml").string();
    std::ofstream(path) << twoHundredBindings();
    thread = std::thread([this, engine, path] {
      RunLoop own;
      std::unique_ptr<KeyboardEngine> e;
      in::Tap tap;
      if (engine) {
        e = std::make_unique<KeyboardEngine>(EnginePlatform{desktop, es, hid, sources, workspace, own}, path);
        e->start();
        if (!e->enabled()) std::fprintf(stderr, "engine: %s / %s\n", e->status().c_str(), e->configStatus().c_str());
      } else {
        tap = es.createTap(in::TapLocation::session, in::TapPlacement::headInsert, in::TapOptions::defaultTap, 0x1C00,
                           [](uint32_t, in::Event ev) -> std::optional<in::Event> { return ev; });
        tap->addToRunLoop(own);
      }
      loop = &own;
      ready = true;
      own.run();
      e.reset();
    });
    while (!ready) std::this_thread::yield();
  }
  ~Chain() {
    loop.load()->stop();
    thread.join();
  }
  void keys(benchmark::State& state, uint16_t code) {
    in::Event down = in::Event::keyboard(code, true), up = in::Event::keyboard(code, false);
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) {
        es.post(in::TapLocation::session, down);
        es.post(in::TapLocation::session, up);
      }
      es.waitUntilIdle(std::chrono::seconds(30));
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
  }
};

void BM_PassThroughTap(benchmark::State& state) {
  Chain chain(false);
  chain.keys(state, 4);  // h
}
BENCHMARK(BM_PassThroughTap)->UseRealTime();

void BM_EngineTapPassedKey(benchmark::State& state) {
  Chain chain(true);
  chain.keys(state, 4);  // h: looked up, no binding, passed
}
BENCHMARK(BM_EngineTapPassedKey)->UseRealTime();

void BM_EngineTapRemappedKey(benchmark::State& state) {
  Chain chain(true);
  chain.keys(state, 96);  // f5 → f6: swallowed, a marked f6 posted at the HID point
}
BENCHMARK(BM_EngineTapRemappedKey)->UseRealTime();

}  // namespace
