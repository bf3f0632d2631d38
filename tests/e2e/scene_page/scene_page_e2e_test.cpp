// A workshop scene item converted by velmora_ui's conversion and shown by
// VelmoraEngine in the real headless Chromium with the page API injected:
// the scene page covers the view with its texture, a property pushed through
// active.json tints it, a pause freezes its particles, and the pointer moves
// a layer with parallax depth.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../../engine/tests/engine_process.hpp"
#include "../sim_control.hpp"
#include "platform/image_decode.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "workshop/scene_conversion.hpp"
#include "workshop_scene_fixture.hpp"
#include "velmora/test_paths.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::engine::testing::EngineProcess;
namespace json = velmora::json;

namespace {

const fs::path kEngine = fs::path(VELMORA_HELPERS_DIR) / "VelmoraEngine";
constexpr int kWidth = 640, kHeight = 400;
constexpr uint32_t kTexture = 0xE69628;  // the layer's solid colour

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(uint32_t c, int slack = 6) const {
    return std::abs(r - int(c >> 16)) <= slack && std::abs(g - int(c >> 8 & 0xFF)) <= slack &&
           std::abs(b - int(c & 0xFF)) <= slack;
  }
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

struct Picture {
  velmora::platform::DecodedImage image;
  Rgb at(int x, int y) const {
    const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

// The item's scene: a full-view image layer whose tint is the property
// "tint" and which follows the pointer, a small fast particle system in the
// middle, and a text line at the top.
std::vector<uint8_t> sceneArchive() {
  using namespace workshop_test;
  Bytes pixels;
  for (int i = 0; i < 8 * 8; ++i)
    pixels.insert(pixels.end(), {uint8_t(kTexture >> 16), uint8_t(kTexture >> 8 & 0xFF), uint8_t(kTexture & 0xFF), 0xFF});
  const std::string scene = R"({"general":{"clearcolor":"0 0 0","orthogonalprojection":{"width":640,"height":400},
      "cameraparallax":true,"cameraparallaxamount":0.5},
    "objects":[
      {"name":"bg","image":"models/bg.json","origin":"320 200 0","size":"640 400","parallaxDepth":"1 1",
       "color":{"value":"1 1 1","user":"tint"}},
      {"name":"sparks","particle":"particles/sparks.json","origin":"320 200 0","color":"0 1 0"},
      {"name":"label","text":"Velmora","origin":"320 370 0","pointsize":18}]})";
  return archive_of({
      {"scene.json", scene},
      {"models/bg.json", R"({"material":"materials/bg.json"})"},
      {"materials/bg.json", R"({"passes":[{"blending":"normal","textures":["bg"]}]})"},
      {"materials/bg.tex", text_of(TexBuilder::single(0, 8, 8, pixels).build())},
      {"particles/sparks.json", R"({"maxcount":60,"starttime":1,"emitter":[{"name":"sphererandom","rate":40,
          "distancemax":[30,30,0]}],"initializer":[{"name":"sizerandom","min":16,"max":16},
          {"name":"lifetimerandom","min":0.6,"max":0.9},{"name":"velocityrandom","min":"-60 -60 0","max":"60 60 0"}],
          "operator":[{"name":"movement"}]})"},
  });
}

class ScenePageE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
    scenario_ = temp_ / "desk.json";
    std::ofstream(scenario_) << R"({"displays":[{"id":1,"bounds":[0,0,640,400]}]})";
    fs::create_directories(controls_);
    package_ = support_ / "library" / "ws-scene";
    fs::create_directories(package_);
    auto project = json::parse(R"({"title":"Scene","type":"scene","general":{"properties":{
        "tint":{"type":"color","value":"1 1 1"}}}})");
    ASSERT_TRUE(project);
    auto converted = velmora_ui::convert_workshop_scene_to_wallpkg(std::nullopt, sceneArchive(), "ws-scene", "Scene",
                                                                   *project, package_);
    ASSERT_TRUE(converted) << converted.error();

    auto p = EngineProcess::start(kEngine, support_.path(), {"--headless"},
                                  {{"TMPDIR", temp_.path().string()},
                                   {"VELMORA_SIM_DESKTOP", scenario_.string()},
                                   {"VELMORA_SIM_CONTROL", controls_.string()}});
    ASSERT_TRUE(p) << p.error();
    engine_ = std::make_unique<EngineProcess>(std::move(*p));
    show("");
    auto line = engine_->waitForPrefix(true, "VELMORA_APPLY ", 60s);
    ASSERT_TRUE(line) << "no report";
    ASSERT_NE(line->find("\"ack\""), std::string::npos) << *line;
    const pid_t pid = control_socket_pid(controls_, "VelmoraEngine");
    ASSERT_NE(pid, 0);
    socket_ = controls_ / ("VelmoraEngine." + std::to_string(pid) + ".sock");
    ASSERT_TRUE(eventually([&] { return wallpaperWindow() != 0; }, 30s));
  }
  void TearDown() override {
    if (engine_) engine_->terminate();
  }

  // active.json for the package with more top-level keys.
  void show(const std::string& more) {
    ASSERT_TRUE(velmora::atomic_file::write_bytes(support_ / "active.json",
                                                  R"({"spec":0.2,"active":")" + package_.string() + "\"" + more + "}"));
  }
  json::Value ask(const std::string& line) {
    auto v = json::parse(control(socket_, line));
    return v ? *v : json::Value();
  }
  int64_t wallpaperWindow() {
    const json::Value answer = ask(R"({"cmd":"windows"})");
    const json::Value* windows = answer.find("windows");
    if (!windows || !windows->is_array()) return 0;
    for (const json::Value& w : windows->as_array()) {
      const json::Value* title = w.find("title");
      if (title && title->is_string() && title->as_string().starts_with("Velmora Wallpaper") && w.find("id"))
        w.find("id")->get_i64(&window_);
    }
    return window_;
  }
  // The engine's picture of the wallpaper window.
  std::optional<Picture> picture() {
    const fs::path path = temp_ / ("shot" + std::to_string(++shots_) + ".png");
    const json::Value answer =
        ask(R"({"cmd":"snapshot","window":)" + std::to_string(window_) + R"(,"path":")" + path.string() + R"("})");
    const json::Value* ok = answer.find("ok");
    if (!ok || !ok->is_bool() || !ok->as_bool()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = velmora::platform::decodeImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (!image || image->width != kWidth || image->height != kHeight) return std::nullopt;
    return Picture{std::move(*image)};
  }
  // Waits until a picture shows what `holds` asks; the last one is kept.
  bool shows(const std::function<bool(const Picture&)>& holds, std::chrono::milliseconds limit = 20s) {
    return eventually(
        [&] {
          last_ = picture();
          return last_ && holds(*last_);
        },
        limit);
  }
  std::string lastCorners() const {
    if (!last_) return "no picture";
    std::ostringstream o;
    o << last_->at(4, 200) << " " << last_->at(kWidth - 5, 200) << " " << last_->at(20, 20) << " "
      << last_->at(kWidth - 20, kHeight - 20);
    return o.str();
  }
  // The pixels of the middle, where the particles fly.
  static std::vector<uint8_t> middle(const Picture& p) {
    std::vector<uint8_t> out;
    for (int y = 120; y < 280; ++y)
      for (int x = 240; x < 400; ++x) {
        const uint8_t* px = &p.image.rgba[(size_t(y) * p.image.width + x) * 4];
        out.insert(out.end(), px, px + 3);
      }
    return out;
  }
  // Whether the middle changes within `gap`.
  bool middleMoves(std::chrono::milliseconds gap = 400ms) {
    auto a = picture();
    std::this_thread::sleep_for(gap);
    auto b = picture();
    return a && b && middle(*a) != middle(*b);
  }

  velmora::testing::TempDir support_, temp_;
  fs::path scenario_, controls_ = temp_ / "c", socket_, package_;
  std::unique_ptr<EngineProcess> engine_;
  int64_t window_ = 0;
  int shots_ = 0;
  std::optional<Picture> last_;
};

TEST_F(ScenePageE2E, TheConvertedScenePlaysAndFollowsPropertiesPauseAndPointer) {
  // The texture covers the view, edges and corners alike; the text is drawn.
  const auto covered = [](const Picture& p) {
    for (auto [x, y] : {std::pair{4, 200}, {kWidth - 5, 200}, {20, 20}, {kWidth - 20, kHeight - 20}, {100, 300}})
      if (!p.at(x, y).near(kTexture)) return false;
    return true;
  };
  ASSERT_TRUE(shows(covered)) << lastCorners();
  bool text = false;
  for (int y = 20; y < 40 && !text; ++y)
    for (int x = 280; x < 360 && !text; ++x) text = !last_->at(x, y).near(kTexture, 40);
  EXPECT_TRUE(text) << "no text at the top";

  // The engine pushes the property; the page multiplies the texture by red.
  show(R"(,"properties":{"tint":"1 0 0"})");
  const uint32_t red = kTexture & 0xFF0000;
  EXPECT_TRUE(shows([&](const Picture& p) { return p.at(20, 20).near(red) && p.at(kWidth - 20, 300).near(red); }))
      << lastCorners();

  // Running, the particles move; paused, they stand still; resumed, again.
  // A paused page still draws a frame a second, so the still one is
  // watched for longer than that.
  EXPECT_TRUE(eventually([&] { return middleMoves(); }, 10s)) << "the particles do not move";
  show(R"(,"properties":{"tint":"1 0 0"},"paused":true)");
  EXPECT_TRUE(eventually([&] { return !middleMoves(2500ms); }, 20s)) << "the pause did not reach the page";
  show(R"(,"properties":{"tint":"1 0 0"},"paused":false)");
  EXPECT_TRUE(eventually([&] { return middleMoves(); }, 15s)) << "the page did not resume";

  // The pointer at the right edge moves the layer left by its parallax
  // reach (60 px): the right edge shows the black clear colour; at the left
  // edge, the other way round.
  ASSERT_TRUE(shows([&](const Picture& p) { return p.at(kWidth - 5, 200).near(red); })) << lastCorners();
  for (int i = 0; i < 3; ++i) ask(R"({"cmd":"post","type":"mouseMoved","x":639,"y":200})");
  EXPECT_TRUE(shows([&](const Picture& p) { return p.at(kWidth - 5, 200).near(0) && p.at(4, 200).near(red); }))
      << lastCorners();
  for (int i = 0; i < 3; ++i) ask(R"({"cmd":"post","type":"mouseMoved","x":0,"y":200})");
  EXPECT_TRUE(shows([&](const Picture& p) { return p.at(4, 200).near(0) && p.at(kWidth - 5, 200).near(red); }))
      << lastCorners();
}

}  // namespace
