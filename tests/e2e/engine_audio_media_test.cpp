// VelmoraEngine with a web wallpaper that listens for audio and media, the
// visualizer switched on, in the real headless Chromium on the simulated
// desktop: a tone on the system output (audio_signal) and a song playing
// (set_now_playing) reach the page through the tap and the simulated adapter,
// the page paints itself green once it has both, and the engine's snapshot
// command shows it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "velmora/json.hpp"

namespace engine_audio_media_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace json = velmora::json;

namespace {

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

class EngineAudioMediaE2E : public EngineOnDesktop {};

TEST_F(EngineAudioMediaE2E, ATonesSpectrumAndTheSongsTitleReachTheListeningPage) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
  ASSERT_NO_FATAL_FAILURE(start_engine(R"({"displays":[{"id":1,"bounds":[0,0,640,400]}]})"));
  const fs::path pkg = web_package("bars", kPage);
  ASSERT_NO_FATAL_FAILURE(show(R"({"spec":0.2,"active":")" + pkg.string() + R"(","audioVisualizer":true})"));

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

  uint32_t colour = 0;
  EXPECT_TRUE(eventually([&] { return (colour = wallpaper_middle().value_or(0)) == 0x00FF00u; }, 30s))
      << std::hex << colour;
}

}  // namespace

}  // namespace engine_audio_media_test
