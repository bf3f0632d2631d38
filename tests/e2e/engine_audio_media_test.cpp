// VelmoraEngine with a web wallpaper that listens for audio and media, the
// visualizer switched on, in the real headless Chromium on the simulated
// desktop: a tone on the system output (audio_signal) and a song playing
// (set_now_playing) reach the page through the tap and the simulated adapter,
// the page paints itself green once it has both, and the engine's snapshot
// command shows it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../engine/tests/engine_process.hpp"
#include "sim_control.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace engine_audio_media_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::engine::testing::EngineProcess;
namespace json = velmora::json;

namespace {

const fs::path kEngine = fs::path(VELMORA_HELPERS_DIR) / "VelmoraEngine";

// Red until a non-zero spectrum arrives, blue with sound only, green with
// sound and the song's title.
constexpr const char* kPage =
    "<!DOCTYPE html><html><body style='margin:0;background:rgb(255,0,0)'><script>"
    "let sound = false, title = '';"
    "function paint() { document.body.style.background = !sound ? 'rgb(255,0,0)' :"
    "  title === 'Tone Song' ? 'rgb(0,255,0)' : 'rgb(0,0,255)'; }"
    "window.wallpaperRegisterAudioListener(function (bars) {"
    "  if (Array.isArray(bars) && bars.length === 128 && bars.some(function (v) { return v > 0; })) {"
    "    sound = true; paint(); } });"
    "window.wallpaperRegisterMediaPropertiesListener(function (p) { title = p.title; paint(); });"
    "</script></body></html>";

TEST(EngineAudioMediaE2E, ATonesSpectrumAndTheSongsTitleReachTheListeningPage) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
  velmora::testing::TempDir support, temp;
  const fs::path scenario = temp / "desk.json", controls = temp / "c";
  std::ofstream(scenario) << R"({"displays":[{"id":1,"bounds":[0,0,640,400]}]})";
  fs::create_directories(controls);
  const fs::path pkg = support / "library" / "bars";
  fs::create_directories(pkg);
  std::ofstream(pkg / "index.html") << kPage;
  std::ofstream(pkg / "wall.json") << R"({"spec":0.2,"id":"bars","title":"Bars","type":"web","entry":"index.html"})";

  auto p = EngineProcess::start(kEngine, support.path(), {"--headless"},
                                {{"TMPDIR", temp.path().string()},
                                 {"VELMORA_SIM_DESKTOP", scenario.string()},
                                 {"VELMORA_SIM_CONTROL", controls.string()}});
  ASSERT_TRUE(p) << p.error();
  EngineProcess engine = std::move(*p);
  ASSERT_TRUE(velmora::atomic_file::write_bytes(
      support / "active.json", R"({"spec":0.2,"active":")" + pkg.string() + R"(","audioVisualizer":true})"));
  auto line = engine.waitForPrefix(true, "VELMORA_APPLY ", 60s);
  ASSERT_TRUE(line) << "no report";
  ASSERT_NE(line->find("\"ack\""), std::string::npos) << *line;
  const pid_t pid = control_socket_pid(controls, "VelmoraEngine");
  ASSERT_NE(pid, 0);
  const fs::path socket = controls / ("VelmoraEngine." + std::to_string(pid) + ".sock");
  auto ask = [&](const std::string& request) {
    auto v = json::parse(control(socket, request));
    EXPECT_TRUE(v) << request;
    return v ? *v : json::Value();
  };

  // A bad signal changes nothing and names its field.
  const json::Value refused = ask(R"({"cmd":"audio_signal","tones":[{"frequency":"loud","amplitude":1}]})");
  EXPECT_NE(json::write(refused).find("tones[0].frequency"), std::string::npos) << json::write(refused);

  // The page has registered its listeners: the tap's device runs.
  const std::string tone =
      R"({"cmd":"audio_signal","tones":[{"frequency":1000,"amplitude":0.8},{"frequency":3000,"amplitude":0.8}]})";
  bool tapRuns = false;
  ASSERT_TRUE(eventually(
      [&] {
        const json::Value answer = ask(tone);
        const json::Value* devices = answer.find("devices");
        tapRuns = false;
        if (devices && devices->is_array())
          for (const json::Value& d : devices->as_array())
            tapRuns = tapRuns || (d.find("name") && d.find("name")->as_string() == "Velmora Audio Tap" &&
                                  d.find("running") && d.find("running")->as_bool());
        return tapRuns;
      },
      30s))
      << "no running tap";
  ask(R"({"cmd":"set_now_playing","state":{"title":"Tone Song","artist":"Velmora","playing":true}})");

  int64_t window = 0;
  auto middle = [&]() -> uint32_t {
    if (window == 0) {
      const json::Value answer = ask(R"({"cmd":"windows"})");
      if (const json::Value* ws = answer.find("windows"); ws && ws->is_array())
        for (const json::Value& w : ws->as_array())
          if (w.find("title") && w.find("title")->as_string().starts_with("Velmora Wallpaper") && w.find("id"))
            w.find("id")->get_i64(&window);
      if (window == 0) return 0;
    }
    return snapshot_middle(socket, window, temp / "shot.png").value_or(0);
  };
  uint32_t colour = 0;
  EXPECT_TRUE(eventually([&] { return (colour = middle()) == 0x00FF00u; }, 30s)) << std::hex << colour;
  engine.terminate();
}

}  // namespace

}  // namespace engine_audio_media_test
