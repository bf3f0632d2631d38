// VelmoraEngine with scene packages and interactive web wallpapers: a Unity
// scene run through a scene host that keeps exiting (a recording stand-in
// beside a link to the engine, then the bundle's own VelmoraSceneHost), and a
// page in the real headless Chromium that takes a click posted through the
// engine's control socket until Escape ends the mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../engine/tests/engine_process.hpp"
#include "sim_control.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace engine_scene_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::engine::testing::EngineProcess;
namespace json = velmora::json;

namespace {

const fs::path kHelpers = fs::path(VELMORA_HELPERS_DIR);
constexpr const char* kApply = "VELMORA_APPLY ";

using velmora::testing::read_file;

size_t countOf(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

class EngineSceneE2E : public ::testing::Test {
 protected:
  fs::path unityPackage() {
    const fs::path dir = support_ / "library" / "unity";
    fs::create_directories(dir / "Build");
    std::ofstream(dir / "wall.json") << R"({"spec":0.3,"id":"unity","title":"U","type":"scene",)"
                                     << R"("scene":{"runtime":"unity","interactive":false,"builds":{"macos":"Build"}}})";
    return dir;
  }
  EngineProcess start(const fs::path& program) {
    auto p = EngineProcess::start(program, support_.path(), {"--headless"}, {{"TMPDIR", temp_.path().string()}});
    EXPECT_TRUE(p) << p.error();
    return std::move(*p);
  }
  void select(const fs::path& pkg, const std::string& extra = "") {
    ASSERT_TRUE(velmora::atomic_file::write_bytes(support_ / "active.json",
                                                  R"({"spec":0.2,"active":")" + pkg.string() + "\"" + extra + "}"));
  }
  // Waits for the give-up line, then a little for anything after it.
  void waitForGivingUp(EngineProcess& engine) {
    ASSERT_TRUE(engine.waitForPrefix(false, "SCENEHOST 폴백 code=", 30s)) << "no give-up line";
    engine.collect(500ms);
  }
  velmora::testing::TempDir support_, temp_;
};

TEST_F(EngineSceneE2E, AHostThatKeepsExitingIsStartedFourTimesAndFedItsState) {
  const fs::path bin = temp_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink(kHelpers / "VelmoraEngine", bin / "VelmoraEngine");
  const fs::path log = temp_ / "host.log";
  std::ofstream(bin / "VelmoraSceneHost") << "#!/bin/sh\necho \"args $*\" >> '" << log.string()
                                          << "'\nread l\necho \"line $l\" >> '" << log.string() << "'\nexit 1\n";
  ::chmod((bin / "VelmoraSceneHost").c_str(), 0755);
  const fs::path pkg = unityPackage();

  EngineProcess engine = start(bin / "VelmoraEngine");
  select(pkg, R"(,"paused":true)");
  waitForGivingUp(engine);
  const std::string text = read_file(log);
  std::string expected;
  for (int i = 0; i < 4; ++i)
    expected += "args " + pkg.string() + " --runtime unity\n" + R"(line {"interactive":false,"paused":true})" + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(countOf(engine.errLines, "SCENEHOST 스폰 root=" + pkg.string() + " runtime=unity restarts="), 4u);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(countOf(engine.errLines, "SCENEHOST 재시작 code=1 restarts=" + std::to_string(i) + "/3 root=" + pkg.string()),
              1u)
        << i;
  EXPECT_EQ(countOf(engine.errLines, "SCENEHOST 폴백 code=1 restarts=3/3 root=" + pkg.string() + " — 스텁/preview 폴백 전환"),
            1u);
  EXPECT_EQ(countOf(engine.outLines, kApply), 1u);
  EXPECT_NE(engine.outLines.front().find(R"("event":"ack")"), std::string::npos) << engine.outLines.front();
  EXPECT_TRUE(engine.terminate().success());
}

TEST_F(EngineSceneE2E, TheBundlesSceneHostRefusesAUnityBuildHereAndTheEngineGivesUp) {
  if (!fs::exists(kHelpers / "VelmoraSceneHost")) GTEST_SKIP() << "no VelmoraSceneHost built";
  EngineProcess engine = start(kHelpers / "VelmoraEngine");
  select(unityPackage());
  waitForGivingUp(engine);
  EXPECT_EQ(countOf(engine.errLines, "SCENEHOST 스폰 root="), 4u);
  EXPECT_EQ(countOf(engine.errLines, "SCENEHOST 재시작 code="), 3u);
  EXPECT_EQ(countOf(engine.outLines, kApply), 1u);
  EXPECT_TRUE(engine.terminate().success());
}

TEST_F(EngineSceneE2E, AnEngineStartedByABareNameNeverRunsASceneHostFromItsWorkingFolder) {
  // Started by a bare name, the engine has no folder for the scene host: a
  // file of that name in its working folder must never run.
  const fs::path work = temp_ / "work";
  fs::create_directories(work);
  const fs::path planted = temp_ / "planted-ran";
  std::ofstream(work / "VelmoraSceneHost") << "#!/bin/sh\ntouch '" << planted.string() << "'\n";
  ::chmod((work / "VelmoraSceneHost").c_str(), 0755);
  velmora::SpawnOptions o;
  o.program = (kHelpers / "VelmoraEngine").string();
  o.arg0 = "VelmoraEngine";
  o.args = {"--headless"};
  o.cwd = work;
  o.env_set = {{"VELMORA_SUPPORT_DIR", support_.path().string()}, {"TMPDIR", temp_.path().string()}};
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  auto child = velmora::spawn(o);
  ASSERT_TRUE(child) << child.error();
  ::fcntl(child->stdout_fd(), F_SETFL, O_NONBLOCK);
  select(unityPackage());
  std::string out;
  ASSERT_TRUE(eventually(
      [&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(child->stdout_fd(), buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        return out.find("scenehost-spawn-failed") != std::string::npos;
      },
      20s))
      << out;
  EXPECT_FALSE(fs::exists(planted));
  child->stop();
}

// A page that turns green when clicked, shown interactive on one display.
class EngineInteractiveE2E : public EngineOnDesktop {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
    ASSERT_NO_FATAL_FAILURE(start_engine(R"({"displays":[{"id":1,"bounds":[0,0,640,400]}],)"
                                         R"("apps":[{"pid":4242,"bundleId":"com.example.other","name":"Other"}]})"));
    page_ = web_package("click",
                        "<!DOCTYPE html><html><body style='margin:0;height:100vh;background:rgb(255,0,0)'><script>"
                        "addEventListener('click', () => { document.body.style.background = 'rgb(0,255,0)'; });"
                        "</script></body></html>");
  }
  uint32_t middleColour() { return wallpaper_middle().value_or(0xFFFFFFFFu); }
  bool fileInteractive() {
    auto v = json::parse(read_file(support_ / "active.json"));
    const json::Value* i = v && v->is_object() ? v->find("interactive") : nullptr;
    return i && i->is_bool() && i->as_bool();
  }

  fs::path page_;
};

TEST_F(EngineInteractiveE2E, AClickReachesThePageAndEscapeEndsTheMode) {
  ASSERT_NO_FATAL_FAILURE(show(R"({"spec":0.2,"active":")" + page_.string() + R"(","interactive":true,"fpsLimit":30})"));
  ASSERT_TRUE(eventually(
      [&] {
        const Wallpaper w = wallpaper();
        return w.id != 0 && w.level == 0;
      },
      10s))
      << "not lifted";
  ASSERT_TRUE(eventually([&] { return middleColour() == 0xFF0000u; }, 30s));

  ask(R"({"cmd":"mouse","action":"down","x":320,"y":200})");
  ask(R"({"cmd":"mouse","action":"up","x":320,"y":200})");
  EXPECT_TRUE(eventually([&] { return middleColour() == 0x00FF00u; }, 20s)) << std::hex << middleColour();

  ask(R"({"cmd":"key","keyCode":53,"down":true})");
  ask(R"({"cmd":"key","keyCode":53,"down":false})");
  EXPECT_TRUE(eventually([&] { return !fileInteractive(); }, 10s)) << read_file(support_ / "active.json");
  EXPECT_TRUE(eventually([&] { return wallpaper().level == -2147483610; }, 10s));
  EXPECT_NE(read_file(support_ / "active.json").find(R"("fpsLimit":30,)"), std::string::npos);
}

}  // namespace

}  // namespace engine_scene_test
