// VelmoraEngine as velmora_ui runs it: headless, in a fresh support folder,
// following active.json and reporting on its standard streams.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "../../engine/tests/engine_process.hpp"
#include "sim_control.hpp"
#include "platform/image_decode.hpp"
#include "platform/media_writer.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/uuid.hpp"
#include "velmora/test_paths.hpp"

namespace engine_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::engine::testing::EngineProcess;

namespace {

const fs::path kEngine = fs::path(VELMORA_HELPERS_DIR) / "VelmoraEngine";
constexpr const char* kApply = "VELMORA_APPLY ";

class EngineE2E : public ::testing::Test {
 protected:
  void writeActive(const std::string& text) {
    ASSERT_TRUE(velmora::atomic_file::write_bytes(support_ / "active.json", text));
  }
  fs::path videoPackage(const std::string& id, bool playable = true) {
    const fs::path dir = support_ / "library" / id;
    fs::create_directories(dir);
    if (playable) {
      auto w = velmora::platform::writeSolidVideo(dir / "video.mp4", 32, 32, 5);
      EXPECT_TRUE(w) << w.error();
    } else {
      std::ofstream(dir / "video.mp4") << "no video here";
    }
    std::ofstream(dir / "wall.json") << R"({"spec":0.2,"id":")" << id
                                     << R"(","title":"Clip","type":"video","entry":"video.mp4"})";
    return dir;
  }
  // With its control socket in `controlDir` when one is given.
  EngineProcess start(std::vector<std::string> args = {"--headless"}, const fs::path& controlDir = {}) {
    std::vector<std::pair<std::string, std::string>> env = {{"TMPDIR", temp_.path().string()}};
    if (!controlDir.empty()) env.emplace_back("VELMORA_SIM_CONTROL", controlDir.string());
    auto p = EngineProcess::start(kEngine, support_.path(), std::move(args), std::move(env));
    EXPECT_TRUE(p) << p.error();
    return std::move(*p);
  }
  // On a simulated desktop of that scenario, with its control socket in `controlDir`.
  EngineProcess startOnDesktop(const std::string& scenario, const fs::path& controlDir) {
    const fs::path file = temp_ / "desk.json";
    std::ofstream(file, std::ios::trunc) << scenario;
    auto p = EngineProcess::start(kEngine, support_.path(), {"--headless"},
                                  {{"TMPDIR", temp_.path().string()},
                                   {"VELMORA_SIM_DESKTOP", file.string()},
                                   {"VELMORA_SIM_CONTROL", controlDir.string()}});
    EXPECT_TRUE(p) << p.error();
    return std::move(*p);
  }
  // Started on that desktop with `pkg` chosen, once it acknowledged it;
  // `socket` becomes the path of its control socket.
  EngineProcess showOnDesktop(const std::string& scenario, const fs::path& pkg, const fs::path& controlDir,
                              fs::path& socket) {
    EngineProcess engine = startOnDesktop(scenario, controlDir);
    writeActive(R"({"spec":0.2,"active":")" + pkg.string() + R"("})");
    auto line = engine.waitForPrefix(true, kApply, 10s);
    EXPECT_TRUE(line) << "no report";
    if (line) {
      EXPECT_EQ(*report(*line).find("event"), velmora::json::Value("ack")) << *line;
    }
    socket = controlDir / ("VelmoraEngine." + std::to_string(engine.child().pid()) + ".sock");
    return engine;
  }
  static velmora::json::Value report(const std::string& line) {
    auto v = velmora::json::parse(std::string_view(line).substr(std::string_view(kApply).size()));
    EXPECT_TRUE(v) << line;
    return v ? *v : velmora::json::Value();
  }

  velmora::testing::TempDir support_, temp_;
};

fs::path controlSocket(const fs::path& controlDir, EngineProcess& engine) {
  return controlDir / ("VelmoraEngine." + std::to_string(engine.child().pid()) + ".sock");
}


TEST_F(EngineE2E, VideoPackageIsAcknowledgedAndSigtermEndsInOrder) {
  const fs::path pkg = videoPackage("clip");
  EngineProcess engine = start();
  writeActive(R"({"spec":0.2,"active":")" + pkg.string() + R"("})");
  auto line = engine.waitForPrefix(true, kApply, 10s);
  ASSERT_TRUE(line) << "no report";
  const auto r = report(*line);
  EXPECT_EQ(*r.find("event"), velmora::json::Value("ack")) << *line;
  EXPECT_EQ(*r.find("id"), velmora::json::Value(pkg.string()));
  EXPECT_TRUE(r.find("monotonicSeconds")->is_number());
  EXPECT_EQ(r.find("reason"), nullptr);
  EXPECT_NE(line->find(R"(\/library\/clip)"), std::string::npos) << "slashes are escaped: " << *line;
  EXPECT_TRUE(engine.terminate().success());
  // Nothing on standard error but the playback log.
  for (const std::string& l : engine.errLines) EXPECT_EQ(l.rfind("PLAYBACK shouldPlay=", 0), 0u) << l;
}

TEST_F(EngineE2E, BadDocumentIsIgnoredWithoutAReport) {
  velmora::testing::TempDir controlDir;
  EngineProcess engine = start({"--headless"}, controlDir.path());
  writeActive(R"({"spec":0.2,"active":"relative/path"})");
  EXPECT_TRUE(engine.waitFor(false, [](const std::string& l) { return l == "Velmora: ignoring active.json: invalid"; },
                             10s));
  // Printed again while the bytes stay bad; never a report.
  EXPECT_TRUE(engine.waitForPrefix(false, "Velmora: ignoring active.json: invalid", 5s));
  ASSERT_TRUE(engine_loop_passed(controlSocket(controlDir.path(), engine)));
  engine.drain();
  EXPECT_TRUE(engine.outLines.empty()) << engine.outLines.front();
  EXPECT_TRUE(engine.terminate().success());
}

TEST_F(EngineE2E, UnplayableVideoIsAFailureLine) {
  const fs::path pkg = videoPackage("broken", false);
  EngineProcess engine = start();
  writeActive(R"({"spec":0.2,"active":")" + pkg.string() + R"("})");
  auto line = engine.waitForPrefix(true, kApply, 10s);
  ASSERT_TRUE(line);
  const auto r = report(*line);
  EXPECT_EQ(*r.find("event"), velmora::json::Value("failure"));
  ASSERT_NE(r.find("reason"), nullptr);
  EXPECT_TRUE(r.find("reason")->is_string());
  engine.terminate();
}

TEST_F(EngineE2E, VideoOnTheCommandLineIsAdoptedAndShown) {
  const fs::path video = temp_ / "holiday.mp4";
  ASSERT_TRUE(velmora::platform::writeSolidVideo(video, 32, 32, 5));
  // What an adoption of a killed run left, taken at the start.
  const fs::path staged = support_ / "library" / "user-video-1" / (".wall.json." + velmora::uuid_v4());
  fs::create_directories(staged.parent_path());
  std::ofstream(staged) << "{";
  EngineProcess engine = start({"--headless", "--other-option", video.string()});
  auto adopted = engine.waitForPrefix(false, "Velmora: 영상 입항 user-video-", 10s);
  ASSERT_TRUE(adopted);
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(adopted->ends_with(" ← holiday.mp4")) << *adopted;
  const std::string id = adopted->substr(std::string("Velmora: 영상 입항 ").size(),
                                         adopted->find(" ← ") - std::string("Velmora: 영상 입항 ").size());
  const fs::path pkg = support_ / "library" / id;
  auto line = engine.waitForPrefix(true, kApply, 10s);
  ASSERT_TRUE(line);
  const auto r = report(*line);
  EXPECT_EQ(*r.find("event"), velmora::json::Value("ack"));
  EXPECT_EQ(*r.find("id"), velmora::json::Value(pkg.string()));
  auto active = velmora::atomic_file::read_text(support_ / "active.json");
  ASSERT_TRUE(active);
  auto doc = velmora::json::parse(*active);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->find("active"), velmora::json::Value(pkg.string()));
  EXPECT_TRUE(fs::is_regular_file(pkg / "video.mp4"));
  engine.collect(1s);
  EXPECT_EQ(engine.outLines.size(), 1u) << "its own active.json is not applied again";
  engine.terminate();
}

// An engine killed while it copied a video into the library left the
// package's folder without its manifest: the next engine takes it away at
// its start, and a complete adopted package stays.
TEST_F(EngineE2E, FolderOfAKilledAdoptionIsGoneAtTheNextStart) {
  const fs::path partial = support_ / "library" / "user-video-5";
  fs::create_directories(partial);
  std::ofstream(partial / "video.mp4") << "the first part of a video";
  const fs::path complete = videoPackage("user-video-6");
  EngineProcess engine = start();
  EXPECT_TRUE(eventually([&] { return !fs::exists(partial); }, 10s));
  EXPECT_TRUE(fs::exists(complete / "wall.json"));
  EXPECT_TRUE(fs::exists(complete / "video.mp4"));
  EXPECT_TRUE(engine.terminate().success());
}

TEST_F(EngineE2E, WallpaperWindowsSitAtDesktopLevelOnEveryDisplay) {
  const fs::path pkg = videoPackage("clip");
  velmora::testing::TempDir controlDir;
  fs::path socket;
  EngineProcess engine = showOnDesktop(
      R"({"displays":[{"id":1,"bounds":[0,0,1440,900]},{"id":2,"bounds":[1440,0,1920,1080]}]})", pkg,
      controlDir.path(), socket);
  auto answer = velmora::json::parse(control(socket, R"({"id":1,"cmd":"windows"})"));
  ASSERT_TRUE(answer);
  const velmora::json::Value* windows = answer->find("windows");
  ASSERT_TRUE(windows && windows->is_array()) << velmora::json::write(*answer);
  ASSERT_EQ(windows->as_array().size(), 2u);
  std::vector<std::string> frames;
  for (const auto& w : windows->as_array()) {
    EXPECT_EQ(*w.find("level"), velmora::json::Value(-2147483610));
    frames.push_back(velmora::json::write(*w.find("frame")));
  }
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(frames, (std::vector<std::string>{"[0.0,0.0,1440.0,900.0]", "[1440.0,0.0,1920.0,1080.0]"}));
  engine.terminate();
}

// A desktop without a screen shows nothing: a chosen package is kept without
// a report, a video on the command line is refused with "no-screens"; the
// display that then appears gets the wallpaper either way.
TEST_F(EngineE2E, WithoutScreensNothingOpensUntilADisplayAppears) {
  const fs::path pkg = videoPackage("clip");
  const fs::path video = temp_ / "holiday.mp4";
  ASSERT_TRUE(velmora::platform::writeSolidVideo(video, 32, 32, 5));
  for (const bool onCommandLine : {false, true}) {
    SCOPED_TRACE(onCommandLine ? "a video on the command line" : "a package in active.json");
    velmora::testing::TempDir controlDir;
    const std::string scenario = R"({"displays":[]})";
    std::optional<EngineProcess> started;
    if (onCommandLine) {
      fs::remove(support_ / "active.json");
      const fs::path file = temp_ / "desk.json";
      std::ofstream(file, std::ios::trunc) << scenario;
      auto p = EngineProcess::start(kEngine, support_.path(), {"--headless", video.string()},
                                    {{"TMPDIR", temp_.path().string()},
                                     {"VELMORA_SIM_DESKTOP", file.string()},
                                     {"VELMORA_SIM_CONTROL", controlDir.path().string()}});
      ASSERT_TRUE(p) << p.error();
      started.emplace(std::move(*p));
    } else {
      started.emplace(startOnDesktop(scenario, controlDir.path()));
      // Written once the folder is watched, so the watch sees it at once.
      ASSERT_TRUE(eventually([&] { return engine_loop_passed(controlSocket(controlDir.path(), *started)); }, 20s));
      writeActive(R"({"spec":0.2,"active":")" + pkg.string() + R"("})");
    }
    EngineProcess& engine = *started;
    const fs::path socket = controlSocket(controlDir.path(), engine);
    if (onCommandLine) {
      auto line = engine.waitForPrefix(true, kApply, 10s);
      ASSERT_TRUE(line);
      const auto refused = report(*line);
      EXPECT_EQ(*refused.find("event"), velmora::json::Value("failure")) << *line;
      ASSERT_NE(refused.find("reason"), nullptr) << *line;
      EXPECT_EQ(*refused.find("reason"), velmora::json::Value("no-screens"));
    } else {
      ASSERT_TRUE(engine_loop_passed(socket));
      engine.drain();
      EXPECT_TRUE(engine.outLines.empty()) << engine.outLines.front();
    }
    const auto windows = [&] {
      auto answer = velmora::json::parse(control(socket, R"({"id":1,"cmd":"windows"})"));
      const velmora::json::Value* list = answer ? answer->find("windows") : nullptr;
      return list && list->is_array() ? list->as_array() : velmora::json::Array{};
    };
    EXPECT_TRUE(windows().empty());

    auto added = velmora::json::parse(control(socket, R"({"id":2,"cmd":"add_display","bounds":[0,0,1280,800]})"));
    ASSERT_TRUE(added && added->find("display")) << (added ? velmora::json::write(*added) : "no answer");
    auto line = engine.waitForPrefix(true, kApply, 10s);
    ASSERT_TRUE(line) << "nothing applied on the new display";
    EXPECT_EQ(*report(*line).find("event"), velmora::json::Value("ack")) << *line;
    const auto shown = windows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(velmora::json::write(*shown[0].find("frame")), "[0.0,0.0,1280.0,800.0]");
    EXPECT_EQ(*shown[0].find("level"), velmora::json::Value(-2147483610));
    EXPECT_TRUE(engine.terminate().success());
  }
}

// The snapshot command pictures a video window as the player shows it: a
// green video twice as wide as high, fitted into a 640 × 400 screen, fills
// the 320 middle rows and leaves 40 black rows above and below.
TEST_F(EngineE2E, TheSnapshotOfAVideoWindowShowsItsFrameAsTheGravitySays) {
  const fs::path pkg = support_ / "library" / "green";
  fs::create_directories(pkg);
  const std::vector<uint32_t> green(5, 0x00C000);
  ASSERT_TRUE(velmora::platform::writeColourVideo(pkg / "video.mp4", 64, 32, green));
  std::ofstream(pkg / "wall.json")
      << R"({"spec":0.2,"id":"green","title":"Green","type":"video","entry":"video.mp4","gravity":"contain"})";
  velmora::testing::TempDir controlDir;
  fs::path socket;
  EngineProcess engine =
      showOnDesktop(R"({"displays":[{"id":1,"bounds":[0,0,640,400]}]})", pkg, controlDir.path(), socket);
  auto listed = velmora::json::parse(control(socket, R"({"id":1,"cmd":"windows"})"));
  const velmora::json::Value* windows = listed ? listed->find("windows") : nullptr;
  ASSERT_TRUE(windows && windows->is_array() && windows->as_array().size() == 1u)
      << (listed ? velmora::json::write(*listed) : "no answer");
  int64_t window = 0;
  ASSERT_TRUE(windows->as_array()[0].find("id")->get_i64(&window));

  const fs::path picture = temp_ / "video.png";
  auto answer = velmora::json::parse(control(
      socket, R"({"id":2,"cmd":"snapshot","window":)" + std::to_string(window) + R"(,"path":")" + picture.string() +
                  R"("})"));
  ASSERT_TRUE(answer);
  ASSERT_EQ(velmora::json::write(*answer), R"({"id":2,"ok":true,"width":640,"height":400})");
  std::ifstream in(picture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto image = velmora::platform::decodeImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(image) << "no PNG at " << picture;
  ASSERT_EQ(image->width, 640);
  ASSERT_EQ(image->height, 400);
  // "r,g,b" of a pixel, each within 16 of the colour asked for, or what it is.
  auto colour = [&](int x, int y, const std::string& expected) {
    const uint8_t* p = &image->rgba[(size_t(y) * image->width + x) * 4];
    unsigned r = 0, g = 0, b = 0;
    std::sscanf(expected.c_str(), "%u,%u,%u", &r, &g, &b);
    const bool near = std::abs(p[0] - int(r)) <= 16 && std::abs(p[1] - int(g)) <= 16 && std::abs(p[2] - int(b)) <= 16;
    return near ? expected : std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  };
  EXPECT_EQ(colour(320, 200, "0,192,0"), "0,192,0") << "the frame's green";
  EXPECT_EQ(colour(5, 45, "0,192,0"), "0,192,0");
  EXPECT_EQ(colour(320, 20, "0,0,0"), "0,0,0") << "the bar above the fitted frame";
  EXPECT_EQ(colour(320, 380, "0,0,0"), "0,0,0") << "the bar below it";
  EXPECT_TRUE(engine.terminate().success());
}

TEST_F(EngineE2E, EndsWhenItsParentIsGone) {
  // A shell starts the engine and leaves, as a dying velmora_ui would.
  velmora::SpawnOptions o;
  o.program = "/bin/sh";
  // It leaves once the engine has read active.json (a bad one, so it says
  // so), that is once the engine has taken note of its parent.
  writeActive(R"({"spec":0.2,"active":"relative"})");
  o.args = {"-c", "\"$0\" --headless >/dev/null 2>\"$1/err\" & echo $!; while ! [ -s \"$1/err\" ]; do sleep 0.05; done",
            kEngine.string(), temp_.path().string()};
  o.env_set = {{"VELMORA_SUPPORT_DIR", support_.path().string()}, {"TMPDIR", temp_.path().string()}};
  auto out = velmora::run_and_capture(o);
  ASSERT_TRUE(out) << out.error();
  const pid_t pid = std::stoi(out->stdout_text);
  bool gone = false;
  for (int i = 0; i < 80 && !gone; ++i) {
    std::this_thread::sleep_for(100ms);
    gone = velmora::testing::process_ended(pid);
  }
  EXPECT_TRUE(gone) << "the engine outlived its parent";
  if (!gone) ::kill(pid, SIGKILL);
}

}  // namespace

namespace {

// ThreadSanitizer's runtime pauses a second in a process that ends while
// other threads of it still run (VelmoraEngine ends with its control socket
// and its media loader still serving): that pause is the sanitizer's, not the
// engine's, and a limit on how fast the engine ends leaves it out.
std::pair<std::string, std::string> withoutTheSanitizersExitPause() {
  const char* inherited = std::getenv("TSAN_OPTIONS");
  return {"TSAN_OPTIONS", std::string(inherited ? inherited : "") + ":atexit_sleep_ms=0"};
}

size_t lineCount(const fs::path& file) {
  std::ifstream in(file);
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// The engine's standard error kept in the folder it watches, with a document
// it keeps refusing: its own complaints must not wake the watch again, and it
// still ends when told to or when its parent goes.
TEST_F(EngineE2E, StandardErrorInTheSupportFolderDoesNotFeedTheWatch) {
  writeActive(R"({"spec":0.2,"active":"relative"})");
  const fs::path err = support_ / "engine.err";
  // A handful of lines in a few seconds: the first read and the fallback polls.
  constexpr size_t kAFewLines = 30;
  for (const bool parentLeaves : {false, true}) {
    SCOPED_TRACE(parentLeaves ? "its parent leaves" : "SIGTERM");
    fs::remove(err);
    velmora::SpawnOptions o;
    o.program = "/bin/sh";
    o.env_set = {{"VELMORA_SUPPORT_DIR", support_.path().string()}, {"TMPDIR", temp_.path().string()}};
    if (!parentLeaves) {
      velmora::testing::TempDir controlDir;
      o.env_set.emplace_back("VELMORA_SIM_CONTROL", controlDir.path().string());
      o.env_set.push_back(withoutTheSanitizersExitPause());
      o.args = {"-c", "exec \"$0\" --headless >/dev/null 2>\"$1\"", kEngine.string(), err.string()};
      auto child = velmora::spawn(o);
      ASSERT_TRUE(child) << child.error();
      for (int i = 0; i < 200 && lineCount(err) == 0; ++i) std::this_thread::sleep_for(50ms);
      // A line that woke the watch would print the next at the loop's next
      // pass: this many passes would print more than a few.
      const fs::path socket = controlDir / ("VelmoraEngine." + std::to_string(child->pid()) + ".sock");
      ASSERT_TRUE(eventually([&] { return engine_loop_passed(socket); }, 20s));
      for (size_t pass = 1; pass < kAFewLines; ++pass) ASSERT_TRUE(engine_loop_passed(socket)) << pass;
      const size_t lines = lineCount(err);
      EXPECT_GE(lines, 1u);
      EXPECT_LE(lines, kAFewLines);
      const auto asked = std::chrono::steady_clock::now();
      child->send_signal(SIGTERM);
      auto status = child->wait_for(std::chrono::seconds(1));
      EXPECT_TRUE(status) << "SIGTERM did not end the engine";
      if (!status) child->stop(std::chrono::seconds(1));
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    } else {
      // The shell leaves a second after the engine's first complaint.
      o.args = {"-c", "\"$0\" --headless >/dev/null 2>\"$1\" & echo $!; while ! [ -s \"$1\" ]; do sleep 0.05; done; sleep 1",
                kEngine.string(), err.string()};
      auto out = velmora::run_and_capture(o);
      ASSERT_TRUE(out) << out.error();
      const pid_t pid = std::stoi(out->stdout_text);
      bool gone = false;
      // The parent check runs every 2 s.
      for (int i = 0; i < 50 && !gone; ++i) {
        std::this_thread::sleep_for(100ms);
        gone = velmora::testing::process_ended(pid);
      }
      EXPECT_TRUE(gone) << "the engine outlived its parent";
      if (!gone) ::kill(pid, SIGKILL);
      const size_t lines = lineCount(err);
      EXPECT_GE(lines, 1u);
      EXPECT_LE(lines, kAFewLines);
    }
  }
}

}  // namespace

}  // namespace engine_test
