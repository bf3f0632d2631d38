#pragma once
// A keyboard engine on a private simulated desktop and a fake clock: one
// front application (pid 812) that receives the keys, one keyboard, both
// permissions granted.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "keyboard_engine.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::keyboard::testing {

namespace in = platform::input;
using namespace std::chrono_literals;

// One event as the front application received it.
struct Received {
  uint32_t type = 0;
  uint16_t code = 0;
  uint64_t flags = 0;
  bool marked = false;
  bool operator==(const Received&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Received& r) {
  return os << "{type " << r.type << " code " << r.code << " flags 0x" << std::hex << r.flags << std::dec
            << (r.marked ? " marked}" : "}");
}

inline constexpr int kAppPid = 812;
inline constexpr uint64_t kNumericPad = 0x200000;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    platform::AppSpec app;
    app.pid = kAppPid;
    app.bundleId = "com.example.editor";
    desk.activateApp(desk.launchApp(app));
    es.setPermissions(true, true);
    hid.load({platform::KeyboardSpec{}});
  }
  ~EngineTest() override { engine.reset(); }

  std::string configFile(const std::string& body, const std::string& name = "chordmap.toml") {
    const std::string path = (dir / name).string();
    std::ofstream(path) << "version = 3\n" << body;
    return path;
  }
  // An engine on the configuration body (with [caps] tap native unless the
  // body has its own [caps]).
  KeyboardEngine& make(std::string body) {
    if (body.find("[caps]") == std::string::npos) body = "[caps]\ntap = \"native\"\n" + body;
    engine = std::make_unique<KeyboardEngine>(EnginePlatform{desk, es, hid, tis, ws, loop}, configFile(body));
    return *engine;
  }
  KeyboardEngine& started(std::string body) {
    auto& e = make(std::move(body));
    e.start();
    EXPECT_TRUE(e.enabled()) << e.status();
    settle();
    return e;
  }
  // Until the event system and the main loop have nothing left to do.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(es.waitUntilIdle(5s));
      bool ran = false;
      while (loop.run_once(Nanos(0))) ran = true;
      if (!ran) return;
    }
  }
  void advance(Nanos d) {
    clock.advance(d);
    settle();
  }
  void press(uint16_t code, bool down, uint64_t flags = 0, uint64_t keyboard = 0) {
    in::HardwareKey options;
    options.flags = flags;
    ASSERT_TRUE(hid.press(keyboard, code, down, options));
    settle();
  }
  void stroke(uint16_t code, uint64_t flags = 0) {
    press(code, true, flags);
    press(code, false, flags);
  }
  // Key events the front application received since the last call.
  std::vector<Received> received() {
    settle();
    std::vector<Received> out;
    for (const auto& d : es.recentDeliveries()) {
      if (d.serial <= seen_) continue;
      seen_ = d.serial;
      if (d.fate != in::Fate::delivered || d.to != kAppPid || !d.event) continue;
      const auto& e = *d.event;
      out.push_back({e.type(), uint16_t(e.integerField(in::field::keyboardKeycode)),
                     e.flags() & ~uint64_t(0xFFFF),  // without the device bits
                     e.integerField(in::field::sourceUserData) == KeyboardEngine::kMarker});
    }
    return out;
  }
  int64_t stat(const std::string& key) {
    auto s = engine->diagnosticStatus();
    const json::Value* v = s.find(key);
    int64_t out = -99;
    if (v && v->is_bool()) return v->as_bool();
    if (v) v->get_i64(&out);
    return out;
  }
  std::string text(const std::string& key) {
    auto s = engine->diagnosticStatus();
    const json::Value* v = s.find(key);
    return v && v->is_string() ? v->as_string() : std::string("?");
  }

  // Public: table cases arrange the desktop through them.
 public:
  FakeClock clock;
  RunLoop loop{clock};
  platform::SimDesktop desk;
  in::EventSystem es{desk, clock};
  in::HidSystem hid{desk, es, clock};
  in::InputSources tis{desk, clock};
  platform::WorkspaceOpener ws;
  velmora::testing::TempDir dir;
  std::unique_ptr<KeyboardEngine> engine;

 protected:
  uint64_t seen_ = 0;
};

inline Received down(uint16_t code, uint64_t flags = 0, bool marked = true) { return {10, code, flags, marked}; }
inline Received up(uint16_t code, uint64_t flags = 0, bool marked = true) { return {11, code, flags, marked}; }

}  // namespace velmora::keyboard::testing
