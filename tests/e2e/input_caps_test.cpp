// VelmoraInput's Caps Lock layer driven through its control socket as a
// person types: a chord with Caps Lock, then lone taps, each of which must
// fire the tap action, and nothing left held afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace input_caps_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Backend {
  velmora::testing::TempDir tmp;
  velmora::Child child;
  fs::path socket;
  int next = 1;

  velmora::json::Value ask(const std::string& command) {
    const std::string line = R"({"id":)" + std::to_string(next++) + R"(,"command":")" + command + "\"}\n";
    (void)!::write(child.stdin_fd(), line.data(), line.size());
    auto v = velmora::json::parse(read_line(child.stdout_fd(), 10000ms));
    return v ? *v : velmora::json::Value();
  }
  velmora::json::Value status() {
    auto answer = ask("status");
    const velmora::json::Value* s = answer.find("status");
    return s ? *s : velmora::json::Value();
  }
  void key(int code, bool down) {
    control(socket, R"({"cmd":"key","keyCode":)" + std::to_string(code) + R"(,"down":)" + (down ? "true" : "false") +
                        "}");
  }
};

constexpr int kCaps = 57, kH = 4;

TEST(InputCapsE2E, ALoneCapsTapAfterAChordFiresTheTapAction) {
  Backend b;
  const fs::path keymap = b.tmp / "keymap.toml";
  std::ofstream(keymap) << "version = 1\n[caps]\ntap = \"key:escape\"\n[keymap]\n\"caps+h\" = \"key:left\"\n";
  fs::create_directories(b.tmp / "control");
  velmora::SpawnOptions o;
  o.program = (fs::path(VELMORA_HELPERS_DIR) / "VelmoraInput").string();
  o.args = {"--backend", "--config", keymap.string()};
  o.env_set = {{"HOME", b.tmp.path().string()},
               {"VELMORA_KEYBOARD_STATUS_DIR", (b.tmp / "status").string()},
               {"VELMORA_SIM_CONTROL", (b.tmp / "control").string()}};
  o.env_remove = {"VELMORA_SIM_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY"};
  o.stdin_mode = o.stdout_mode = velmora::Stdio::Pipe;
  auto started = velmora::spawn(o);
  ASSERT_TRUE(started) << started.error();
  b.child = std::move(*started);
  b.socket = b.tmp / "control" / ("VelmoraInput." + std::to_string(b.child.pid()) + ".sock");
  ASSERT_TRUE(eventually([&] { return fs::exists(b.socket); }, 10000ms));
  auto enabled = b.ask("enable");
  ASSERT_EQ(velmora::json::write(*enabled.find("ok")), "true") << velmora::json::write(enabled);

  auto number = [](const velmora::json::Value& s, const char* name) {
    const velmora::json::Value* v = s.find(name);
    return v && v->is_number() ? int64_t(v->as_double()) : int64_t(-1);
  };
  // Every Caps Lock press and release so far has reached the tap (two
  // events each), with `taps` taps among them and Caps Lock up.
  auto settled = [&](int64_t presses, int64_t taps) {
    return eventually(
        [&] {
          auto s = b.status();
          const velmora::json::Value* down = s.find("logical_caps_down");
          return number(s, "flags_changed_events") == 2 * presses && number(s, "caps_taps") == taps && down &&
                 down->is_bool() && !down->as_bool();
        },
        5000ms);
  };

  // The chord: Caps Lock held, h pressed and released, Caps Lock up.
  b.key(kCaps, true);
  b.key(kH, true);
  b.key(kH, false);
  b.key(kCaps, false);
  ASSERT_TRUE(settled(1, 0)) << velmora::json::write(b.status());
  EXPECT_EQ(number(b.status(), "mapped_presses"), 1);

  // Each lone tap after it is a tap, and leaves Caps Lock up.
  for (int64_t tap = 1; tap <= 2; ++tap) {
    b.key(kCaps, true);
    b.key(kCaps, false);
    EXPECT_TRUE(settled(1 + tap, tap)) << "tap " << tap << ": " << velmora::json::write(b.status());
  }
  auto quit = b.ask("quit");
  EXPECT_EQ(velmora::json::write(*quit.find("ok")), "true");
  auto end = b.child.wait_for(10s);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->success()) << end->describe();
  EXPECT_FALSE(fs::exists(b.socket));
}

}  // namespace

}  // namespace input_caps_test
