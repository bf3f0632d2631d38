// VelmoraEngine with an automatic web wallpaper in the real headless
// Chromium on the simulated desktop: a window that covers it whole, or Low
// Power Mode, turns it into a still image after the debounce (the windows
// query says so), the engine's snapshot command writes its picture, and the
// live page comes back when the cover closes or the mode ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "velmora/json.hpp"

namespace engine_snapshot_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace json = velmora::json;

namespace {

constexpr const char* kSnapshotNote = " [snapshot, scaled to fill]";

class EngineSnapshotE2E : public EngineOnDesktop {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
    ASSERT_NO_FATAL_FAILURE(start_engine(R"({"displays":[{"id":1,"bounds":[0,0,640,400]}],)"
                                         R"("apps":[{"pid":4242,"bundleId":"com.example.cover","name":"Cover"}]})"));
    // One colour, drawn at every animation frame.
    const fs::path pkg = web_package(
        "red",
        "<!DOCTYPE html><html><body style='margin:0;background:rgb(255,0,0)'><script>"
        "function f() { document.body.dataset.t = performance.now(); requestAnimationFrame(f); }"
        "requestAnimationFrame(f);</script></body></html>");
    ASSERT_NO_FATAL_FAILURE(show(R"({"spec":0.2,"active":")" + pkg.string() + R"("})"));
  }

  // The wallpaper window's title (empty when there is none).
  std::string wallpaperTitle() {
    const Wallpaper w = wallpaper();
    if (w.id != 0) wallpaper_ = w.id;
    return w.title;
  }
  bool isSnapshot() { return wallpaperTitle().ends_with(kSnapshotNote); }
  bool isLive() {
    const std::string t = wallpaperTitle();
    return !t.empty() && !t.ends_with(kSnapshotNote);
  }
  // The snapshot command's answer, and the picture's colour in the middle.
  json::Value snapshot(const fs::path& path, uint32_t* middle = nullptr) {
    json::Value answer = ask(R"({"cmd":"snapshot","window":)" + std::to_string(wallpaper_) + R"(,"path":")" +
                             path.string() + R"("})");
    if (middle) {
      const auto colour = png_middle(path);
      EXPECT_TRUE(colour) << "no PNG at " << path;
      if (colour) *middle = *colour;
    }
    return answer;
  }
  static std::string text(const json::Value& v) { return json::write(v); }
  // "<ok> <width>x<height>" of a snapshot answer.
  static std::string sized(const json::Value& answer) {
    const json::Value *ok = answer.find("ok"), *w = answer.find("width"), *h = answer.find("height");
    return (ok ? text(*ok) : "?") + " " + (w ? text(*w) : "?") + "x" + (h ? text(*h) : "?");
  }

  int64_t wallpaper_ = 0;
};

TEST_F(EngineSnapshotE2E, ACoverOrLowPowerModeMakesAStillImageThatTheSnapshotCommandWrites) {
  ASSERT_TRUE(eventually([&] { return isLive(); }, 30s)) << wallpaperTitle();
  uint32_t colour = 0;
  EXPECT_EQ(sized(snapshot(temp_ / "live.png", &colour)), "true 640x400");
  EXPECT_EQ(colour, 0xFF0000u);
  for (const std::string& bad : {std::string(R"({"cmd":"snapshot","window":)") + std::to_string(wallpaper_) +
                                     R"(,"path":"relative.png"})",
                                 std::string(R"({"cmd":"snapshot","window":999999,"path":"/tmp/x.png"})"),
                                 std::string(R"({"cmd":"snapshot","window":)") + std::to_string(wallpaper_) +
                                     R"(,"path":"/proc/no/such/x.png"})"}) {
    const json::Value answer = ask(bad);
    EXPECT_EQ(text(*answer.find("ok")), "false") << bad;
    EXPECT_TRUE(answer.find("error") && !answer.find("error")->as_string().empty()) << bad;
  }

  const json::Value opened = ask(R"({"cmd":"open","pid":4242,"frame":[0,0,640,400],"title":"Cover"})");
  int64_t cover = 0;
  ASSERT_TRUE(opened.find("window") && opened.find("window")->get_i64(&cover)) << text(opened);
  ASSERT_TRUE(eventually([&] { return isSnapshot(); }, 30s)) << wallpaperTitle();
  EXPECT_EQ(sized(snapshot(temp_ / "still.png", &colour)), "true 640x400");
  EXPECT_EQ(colour, 0xFF0000u);
  ask(R"({"cmd":"close","window":)" + std::to_string(cover) + "}");
  ASSERT_TRUE(eventually([&] { return isLive(); }, 30s)) << wallpaperTitle();

  ask(R"({"cmd":"set_power","lowPowerMode":true})");
  ASSERT_TRUE(eventually([&] { return isSnapshot(); }, 30s)) << wallpaperTitle();
  ask(R"({"cmd":"set_power","lowPowerMode":false})");
  ASSERT_TRUE(eventually([&] { return isLive(); }, 30s)) << wallpaperTitle();
  EXPECT_EQ(sized(snapshot(temp_ / "again.png", &colour)), "true 640x400");
  EXPECT_EQ(colour, 0xFF0000u);
}

}  // namespace

}  // namespace engine_snapshot_test
