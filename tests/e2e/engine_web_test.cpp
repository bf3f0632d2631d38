// VelmoraEngine showing web wallpapers in the real headless Chromium: pages
// on two displays acknowledged once, a page's own failed navigation, no
// browser left after SIGTERM, and a browser that cannot start.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../engine/tests/engine_process.hpp"
#include "platform/media_writer.hpp"
#include "sim_control.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace engine_web_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::engine::testing::EngineProcess;

namespace {

const fs::path kEngine = fs::path(VELMORA_HELPERS_DIR) / "VelmoraEngine";
constexpr const char* kApply = "VELMORA_APPLY ";
constexpr const char* kChromium = "/usr/bin/chromium";

// The page goes to a page that does not exist unless the page API was there
// before its own script.
constexpr const char* kChecksTheAPI =
    "<script>var ok = window.velmora && typeof window.velmora.setFrameRate === 'function' &&"
    " typeof window.wallpaperRegisterAudioListener === 'function' &&"
    " window.webkit.messageHandlers.velmoraBridge;"
    " if (!ok) location.href = 'no-page-api.html';</script>";
constexpr uint32_t kGreen = 0x00FF00;
// Red, and green once its own document has loaded with the page API there.
constexpr const char* kPaintsItsLoad =
    "<style>body { margin: 0; background: rgb(255,0,0); }</style>"
    "<script>addEventListener('load', function () {"
    " if (ok) document.body.style.background = 'rgb(0,255,0)'; });</script>";

// Processes whose command line mentions `text`.
std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes of the whole machine end while they are read.
    if (velmora::testing::read_file(entry.path() / "cmdline").find(text) != std::string::npos)
      found.push_back(std::stoi(name));
  }
  return found;
}

class EngineWebE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario_ = temp_ / "desk.json";
    std::ofstream(scenario_) << R"({"displays":[{"id":1,"bounds":[0,0,640,400]},{"id":2,"bounds":[640,0,800,600]}]})";
  }
  fs::path webPackage(const std::string& id, const std::string& page) {
    const fs::path dir = support_ / "library" / id;
    fs::create_directories(dir);
    std::ofstream(dir / "index.html") << "<!DOCTYPE html><html><body>" << page << "</body></html>";
    std::ofstream(dir / "wall.json") << R"({"spec":0.2,"id":")" << id << R"(","title":"Page","type":"web","entry":"index.html"})";
    return dir;
  }
  void showOnBoth(const fs::path& pkg) {
    ASSERT_TRUE(velmora::atomic_file::write_bytes(
        support_ / "active.json", R"({"spec":0.2,"active":")" + pkg.string() +
                                      R"(","displayMode":"perDisplay","displays":{"2":{"active":")" + pkg.string() + R"("}}})"));
  }
  EngineProcess start(std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("TMPDIR", temp_.path().string());
    env.emplace_back("VELMORA_SIM_DESKTOP", scenario_.string());
    env.emplace_back("VELMORA_SIM_CONTROL", controls_.path().string());
    auto p = EngineProcess::start(kEngine, support_.path(), {"--headless"}, std::move(env));
    EXPECT_TRUE(p) << p.error();
    return std::move(*p);
  }
  static velmora::json::Value report(const std::string& line) {
    auto v = velmora::json::parse(std::string_view(line).substr(std::string_view(kApply).size()));
    EXPECT_TRUE(v) << line;
    return v ? *v : velmora::json::Value();
  }
  static std::string text(const velmora::json::Value& v, const char* key) {
    const velmora::json::Value* f = v.find(key);
    return f && f->is_string() ? f->as_string() : std::string();
  }
  // The numbers of the engine's wallpaper windows.
  std::vector<int64_t> wallpapers(const fs::path& socket) {
    std::vector<int64_t> found;
    auto answer = velmora::json::parse(control(socket, R"({"cmd":"windows"})"));
    const velmora::json::Value* list = answer ? answer->find("windows") : nullptr;
    if (!list || !list->is_array()) return found;
    for (const velmora::json::Value& w : list->as_array()) {
      int64_t id = 0;
      if (text(w, "title").starts_with("Velmora Wallpaper") && w.find("id") && w.find("id")->get_i64(&id))
        found.push_back(id);
    }
    return found;
  }

  velmora::testing::TempDir support_, temp_, controls_;
  fs::path scenario_;
};

TEST_F(EngineWebE2E, TwoDisplaysAreAcknowledgedOnceAndSigtermLeavesNoBrowser) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "no Chromium";
  const fs::path pkg = webPackage("page", std::string(kChecksTheAPI) + kPaintsItsLoad);
  EngineProcess engine = start();
  showOnBoth(pkg);
  auto line = engine.waitForPrefix(true, kApply, 60s);
  ASSERT_TRUE(line) << "no report";
  const auto r = report(*line);
  EXPECT_EQ(text(r, "event"), "ack") << *line;
  EXPECT_EQ(text(r, "id"), pkg.string());
  // A second report would come from a load the engine sees after the one it
  // acknowledged: the other display's page, the entry after a blank
  // document, the missing page a page without the page API leaves for.
  // Each page turns green in its entry's load handler, and only with the
  // page API; its load reaches the engine before a picture of what the
  // handler painted, and the engine writes its reports before it answers a
  // picture asked for later. Past that, only a new navigation could load
  // again, and nothing here starts one.
  const fs::path socket = controls_ / ("VelmoraEngine." + std::to_string(engine.child().pid()) + ".sock");
  const std::vector<int64_t> windows = wallpapers(socket);
  ASSERT_EQ(windows.size(), 2u);
  for (const int64_t window : windows) {
    std::optional<uint32_t> colour;
    EXPECT_TRUE(eventually([&] { return (colour = snapshot_middle(socket, window, temp_ / "shot.png")) == kGreen; },
                           30s))
        << "window " << window << ": " << std::hex << colour.value_or(0);
  }
  engine.drain();
  EXPECT_FALSE(engine.waitForPrefix(true, kApply, 0ms)) << "a second report";
  EXPECT_FALSE(processesMentioning(temp_.path().string() + "/velmora-chromium-").empty()) << "the browser runs";

  engine.terminate();
  for (int i = 0; i < 50 && !processesMentioning(temp_.path().string() + "/velmora-chromium-").empty(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(processesMentioning(temp_.path().string() + "/velmora-chromium-").empty()) << "a browser was left";
  for (const auto& entry : fs::directory_iterator(temp_.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("velmora-chromium-", 0), std::string::npos) << entry.path();
}

TEST_F(EngineWebE2E, APageSendingItselfToAMissingPageFailsWithTheBrowsersText) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "no Chromium";
  const fs::path pkg = webPackage("leaves", std::string(kChecksTheAPI) + "<script>location.href = 'missing.html';</script>");
  EngineProcess engine = start();
  showOnBoth(pkg);
  auto line = engine.waitForPrefix(true, kApply, 60s);
  ASSERT_TRUE(line) << "no report";
  const auto r = report(*line);
  EXPECT_EQ(text(r, "event"), "failure") << *line;
  EXPECT_EQ(text(r, "reason"), "net::ERR_FILE_NOT_FOUND") << *line;
  engine.terminate();
}

TEST_F(EngineWebE2E, WithoutABrowserWebFailsAndVideoStillPlays) {
  const fs::path pkg = webPackage("page", "<p>x</p>");
  EngineProcess engine = start({{"VELMORA_CHROMIUM", (temp_ / "no-browser-here").string()}});
  showOnBoth(pkg);
  auto line = engine.waitForPrefix(true, kApply, 30s);
  ASSERT_TRUE(line) << "no report";
  const auto r = report(*line);
  EXPECT_EQ(text(r, "event"), "failure") << *line;
  EXPECT_EQ(text(r, "reason").rfind("web-view-unavailable: ", 0), 0u) << *line;
  EXPECT_TRUE(engine.waitForPrefix(false, "Velmora: web views unavailable: ", 5s));

  const fs::path video = support_ / "library" / "clip";
  fs::create_directories(video);
  auto w = velmora::platform::writeSolidVideo(video / "video.mp4", 32, 32, 5);
  ASSERT_TRUE(w) << w.error();
  std::ofstream(video / "wall.json") << R"({"spec":0.2,"id":"clip","title":"Clip","type":"video","entry":"video.mp4"})";
  ASSERT_TRUE(velmora::atomic_file::write_bytes(support_ / "active.json",
                                                R"({"spec":0.2,"active":")" + video.string() + R"("})"));
  line = engine.waitForPrefix(true, kApply, 15s);
  ASSERT_TRUE(line) << "no report for the video";
  EXPECT_EQ(text(report(*line), "event"), "ack") << *line;
  engine.terminate();
}

}  // namespace

}  // namespace engine_web_test
