// VelmoraEngine with an automatic web wallpaper in the real headless
// Chromium on the simulated desktop: a window that covers it whole, or Low
// Power Mode, turns it into a still image after the debounce (the windows
// query says so), the engine's snapshot command writes its picture, and the
// live page comes back when the cover closes or the mode ends.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../engine/tests/engine_process.hpp"
#include "platform/image_decode.hpp"
#include "sim_control.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace engine_snapshot_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::engine::testing::EngineProcess;
namespace json = velmora::json;

namespace {

const fs::path kEngine = fs::path(VELMORA_HELPERS_DIR) / "VelmoraEngine";
constexpr const char* kSnapshotNote = " [snapshot, scaled to fill]";

class EngineSnapshotE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
    scenario_ = temp_ / "desk.json";
    std::ofstream(scenario_) << R"({"displays":[{"id":1,"bounds":[0,0,640,400]}],)"
                             << R"("apps":[{"pid":4242,"bundleId":"com.example.cover","name":"Cover"}]})";
    fs::create_directories(controls_);
    // One colour, drawn at every animation frame.
    const fs::path pkg = support_ / "library" / "red";
    fs::create_directories(pkg);
    std::ofstream(pkg / "index.html")
        << "<!DOCTYPE html><html><body style='margin:0;background:rgb(255,0,0)'><script>"
           "function f() { document.body.dataset.t = performance.now(); requestAnimationFrame(f); }"
           "requestAnimationFrame(f);</script></body></html>";
    std::ofstream(pkg / "wall.json") << R"({"spec":0.2,"id":"red","title":"Red","type":"web","entry":"index.html"})";

    auto p = EngineProcess::start(kEngine, support_.path(), {"--headless"},
                                  {{"TMPDIR", temp_.path().string()},
                                   {"VELMORA_SIM_DESKTOP", scenario_.string()},
                                   {"VELMORA_SIM_CONTROL", controls_.string()}});
    ASSERT_TRUE(p) << p.error();
    engine_ = std::make_unique<EngineProcess>(std::move(*p));
    ASSERT_TRUE(velmora::atomic_file::write_bytes(support_ / "active.json",
                                                  R"({"spec":0.2,"active":")" + pkg.string() + R"("})"));
    auto line = engine_->waitForPrefix(true, "VELMORA_APPLY ", 60s);
    ASSERT_TRUE(line) << "no report";
    ASSERT_NE(line->find("\"ack\""), std::string::npos) << *line;
    const pid_t pid = control_socket_pid(controls_, "VelmoraEngine");
    ASSERT_NE(pid, 0);
    socket_ = controls_ / ("VelmoraEngine." + std::to_string(pid) + ".sock");
  }
  void TearDown() override {
    if (engine_) engine_->terminate();
  }

  json::Value ask(const std::string& line) {
    auto v = json::parse(control(socket_, line));
    EXPECT_TRUE(v) << line;
    return v ? *v : json::Value();
  }
  // The wallpaper window's title (empty when there is none).
  std::string wallpaperTitle() {
    const json::Value answer = ask(R"({"cmd":"windows"})");
    const json::Value* windows = answer.find("windows");
    if (!windows || !windows->is_array()) return {};
    for (const json::Value& w : windows->as_array()) {
      const json::Value* title = w.find("title");
      if (title && title->is_string() && title->as_string().starts_with("Velmora Wallpaper")) {
        int64_t id = 0;
        if (w.find("id")) w.find("id")->get_i64(&id);
        wallpaper_ = id;
        return title->as_string();
      }
    }
    return {};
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
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      auto image = velmora::platform::decodeImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      EXPECT_TRUE(image) << "no PNG at " << path;
      if (image) {
        const uint8_t* px = &image->rgba[(size_t(image->height / 2) * image->width + image->width / 2) * 4];
        *middle = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
      }
    }
    return answer;
  }
  static std::string text(const json::Value& v) { return json::write(v); }
  // "<ok> <width>x<height>" of a snapshot answer.
  static std::string sized(const json::Value& answer) {
    const json::Value *ok = answer.find("ok"), *w = answer.find("width"), *h = answer.find("height");
    return (ok ? text(*ok) : "?") + " " + (w ? text(*w) : "?") + "x" + (h ? text(*h) : "?");
  }

  velmora::testing::TempDir support_, temp_;
  fs::path scenario_, controls_ = temp_ / "c", socket_;
  std::unique_ptr<EngineProcess> engine_;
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
