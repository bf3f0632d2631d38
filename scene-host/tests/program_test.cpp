// The built program as the engine runs it: its arguments, standard input and
// error, exit codes, the parent watch, and its window on the simulated
// desktop observed and driven through its control socket.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../tests/e2e/sim_control.hpp"
#include "platform/image_decode.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace fs = std::filesystem;
using velmora::testing::TempDir;
namespace json = velmora::json;

namespace {

const std::string kProgram = std::string(VELMORA_HELPERS_DIR) + "/VelmoraSceneHost";
const std::string kUsage = "SCENEHOST usage: velmora-scene-host <wallpkg 루트> [--runtime stub|unity]\n";
// Only a guard against a hung program; no test measures time.
constexpr auto kPatience = std::chrono::seconds(30);

velmora::SpawnOptions hostOptions(std::vector<std::string> args) {
  velmora::SpawnOptions o;
  o.program = kProgram;
  o.args = std::move(args);
  o.stdin_mode = velmora::Stdio::Pipe;
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  o.env_remove = {"VELMORA_SIM_CONTROL", "VELMORA_SIM_DESKTOP"};
  return o;
}

struct Ran {
  int code = -1;
  std::string out, err;
};

// Runs the program to its end with `input` as its whole standard input.
Ran run(std::vector<std::string> args, const std::string& input = {}, std::optional<fs::path> cwd = {}) {
  auto o = hostOptions(std::move(args));
  o.cwd = cwd;
  auto child = velmora::spawn(o);
  if (!child) {
    ADD_FAILURE() << child.error();
    return {};
  }
  // A program that refuses its start can end before it reads: a write to its
  // closed pipe is then an error of this thread, never a SIGPIPE that ends the
  // test (the signal a blocked thread leaves pending goes with it).
  std::thread writer([fd = child->stdin_fd(), input] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (size_t at = 0; at < input.size();) {
      const ssize_t n = ::write(fd, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  });
  writer.join();
  child->close_stdin();
  auto output = child->wait_with_output();
  if (!output) {
    ADD_FAILURE() << output.error();
    return {};
  }
  return {output->status.code, output->stdout_text, output->stderr_text};
}

// Reads a running program's standard error line by line.
class ErrorLines {
 public:
  explicit ErrorLines(int fd) : fd_(fd) {}
  // Lines up to and including the first that `match` accepts; none if the stream ends first.
  std::optional<std::vector<std::string>> until(const std::function<bool(const std::string&)>& match) {
    std::vector<std::string> seen;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        seen.push_back(buffer_.substr(0, nl));
        buffer_.erase(0, nl + 1);
        all_.push_back(seen.back());
        if (match(seen.back())) return seen;
      }
      if (std::chrono::steady_clock::now() > giveUp) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  std::optional<std::vector<std::string>> untilLine(const std::string& line) {
    return until([&](const std::string& l) { return l == line; });
  }
  // Everything up to the end of the stream.
  std::vector<std::string> rest() {
    until([](const std::string&) { return false; });
    if (!buffer_.empty()) all_.push_back(std::exchange(buffer_, {}));
    return all_;
  }

 private:
  int fd_;
  std::string buffer_;
  std::vector<std::string> all_;
};

std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\n";
  return out;
}

TEST(SceneHostProgramTest, AnUnusableCommandLineGivesOnlyTheUsageLine) {
  const std::vector<std::vector<std::string>> cases = {{}, {"--runtime", "stub"}, {"", "pkg"}};
  for (const auto& args : cases) {
    Ran r = run(args);
    EXPECT_EQ(r.code, 2) << args.size();
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST(SceneHostProgramTest, TheStubPlaysUntilTheEndOfInput) {
  TempDir dir;
  Ran r = run({"pkg", "--runtime", "stub"},
              "{\"paused\":true,\"interactive\":false}\n{\"paused\":true,\"interactive\":false}\n"
              "{\"paused\":true}\n\n",
              dir.path());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, lines({"SCENEHOST stub start color=play", "SCENEHOST start runtime=stub root=pkg",
                          "SCENEHOST stub paused=true color=paused", "SCENEHOST paused=true interactive=false",
                          R"(SCENEHOST command 무시 line={"paused":true})", "SCENEHOST command 무시 line=<빈 줄>",
                          "SCENEHOST 종료 reason=stdin-eof"}));
}

TEST(SceneHostProgramTest, AnInteractiveLaunchStartsWithTheMonitorAndTheState) {
  Ran r = run({"--runtime=stub", "/nowhere", "--interactive"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, lines({"SCENEHOST 커서 모니터 시작 interactive=true", "SCENEHOST paused=false interactive=true",
                          "SCENEHOST stub start color=play", "SCENEHOST start runtime=stub root=/nowhere",
                          "SCENEHOST 커서 모니터 정지 interactive=true", "SCENEHOST 종료 reason=stdin-eof"}));
}

TEST(SceneHostProgramTest, UnityBuildsAreCheckedThenRefused) {
  TempDir dir;
  const fs::path root = dir / "pkg";
  const fs::path build = root / "mac/Scene.app";
  fs::create_directories(build / "Contents/Resources/Data");
  const std::string prefix = "SCENEHOST 시작 실패 error=unity 런타임 구성 누락 또는 무효: ";
  const std::string manifest = R"({"spec":0.3,"scene":{"runtime":"unity","builds":{"macos":"mac/Scene.app"}}})";
  struct Step {
    std::function<void()> setUp;
    std::string want;
  };
  const Step steps[] = {
      {[] {}, "wall.json 읽기(" + (root / "wall.json").string() + ")"},
      {[&] { std::ofstream(root / "wall.json") << R"({"spec":0.2})"; }, "spec 0.3 게이트(0.2)"},
      {[&] { std::ofstream(root / "wall.json") << R"({"spec":0.3,"scene":{"runtime":"web"}})"; },
       "scene.runtime unity 게이트"},
      {[&] {
         std::ofstream(root / "wall.json")
             << R"({"spec":0.3,"scene":{"runtime":"unity","builds":{"macos":"../Scene.app"}}})";
       },
       "builds.macos 경로 안전성(../Scene.app)"},
      {[&] { std::ofstream(root / "wall.json") << manifest; }, "UnityFramework.framework(" + build.string() + ")"},
      {[&] { fs::create_directories(build / "Contents/Frameworks/UnityFramework.framework"); },
       "framework load(" + (build / "Contents/Frameworks/UnityFramework.framework").string() + ")"},
  };
  for (const auto& step : steps) {
    step.setUp();
    for (const auto& args : {std::vector<std::string>{root.string()}, {"pkg", "--runtime", "unity"}}) {
      Ran r = run(args, "{\"paused\":true,\"interactive\":false}\n", dir.path());
      EXPECT_EQ(r.code, 1) << step.want;
      EXPECT_EQ(r.err, prefix + step.want + "\n");
    }
  }
}

TEST(SceneHostProgramTest, AParentThatEndsEndsTheHost) {
  // The host's parent is a shell that leaves when told; this test then adopts
  // the host, so the host sees its parent change and the test can reap it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The host's input stays open (the test keeps its writing end) throughout.
  int release[2], input[2];
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  velmora::SpawnOptions o = hostOptions({"-c", "\"$0\" /pkg --runtime stub <&4 4<&- & read x <&3", kProgram});
  o.program = "/bin/sh";
  o.extra_fds = {{3, release[0]}, {4, input[0]}};
  auto shell = velmora::spawn(o);
  ASSERT_TRUE(shell) << shell.error();
  ::close(release[0]);
  ::close(input[0]);
  ErrorLines err(shell->stderr_fd());
  ASSERT_TRUE(err.untilLine("SCENEHOST start runtime=stub root=/pkg"));
  ASSERT_EQ(::write(release[1], "go\n", 3), 3);
  ::close(release[1]);
  ASSERT_TRUE(shell->wait());
  EXPECT_EQ(err.rest(), (std::vector<std::string>{"SCENEHOST stub start color=play",
                                                   "SCENEHOST start runtime=stub root=/pkg",
                                                   "SCENEHOST 종료 reason=parent-lost"}));
  // The adopted host: reap it and read its exit code.
  int status = 0;
  pid_t pid = ::waitpid(-1, &status, 0);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(input[1]);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// ---- on the simulated desktop, through the control socket ----

class ControlledHost {
 public:
  explicit ControlledHost(std::vector<std::string> args) {
    auto o = hostOptions(std::move(args));
    o.env_remove = {"VELMORA_SIM_DESKTOP"};
    o.env_set = {{"VELMORA_SIM_CONTROL", dir_.path().string()}};
    auto c = velmora::spawn(o);
    if (!c) throw std::runtime_error(c.error());
    child_ = std::move(*c);
    err_.emplace(child_.stderr_fd());
  }
  ~ControlledHost() {
    child_.close_stdin();
    child_.wait_for(kPatience);
    child_.stop();
  }
  ErrorLines& err() { return *err_; }
  void writeInput(const std::string& line) {
    const std::string out = line + "\n";
    ASSERT_EQ(::write(child_.stdin_fd(), out.data(), out.size()), static_cast<ssize_t>(out.size()));
  }
  const fs::path& dir() const { return dir_.path(); }

  // One command line to the host's socket; its answer.
  json::Object send(const std::string& command) {
    const std::string path = (dir_ / ("VelmoraSceneHost." + std::to_string(child_.pid()) + ".sock")).string();
    json::Object answer;
    auto v = json::parse(control(path, command));
    if (v && v->is_object()) answer = v->as_object();
    if (const auto* ok = answer.find("ok"); !ok || !ok->is_bool() || !ok->as_bool())
      ADD_FAILURE() << command << " -> " << json::write(json::Value(answer));
    return answer;
  }

 private:
  TempDir dir_;
  velmora::Child child_;
  std::optional<ErrorLines> err_;
};

std::vector<double> numbers(const json::Value* v) {
  std::vector<double> out;
  if (v && v->is_array())
    for (const auto& n : v->as_array()) out.push_back(n.as_double());
  return out;
}

// The colour at the centre of a snapshot of the window.
std::vector<int> centreColour(ControlledHost& host, uint64_t window, const std::string& name) {
  const fs::path png = host.dir() / name;
  host.send(R"({"cmd":"snapshot","window":)" + std::to_string(window) + R"(,"path":")" + png.string() + "\"}");
  std::ifstream in(png, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = velmora::platform::decodeImage(bytes);
  if (!image) return {};
  const size_t at = (static_cast<size_t>(image->height / 2) * image->width + image->width / 2) * 4;
  return {image->rgba[at], image->rgba[at + 1], image->rgba[at + 2], image->rgba[at + 3]};
}

// Components from 0 to 1 as 8-bit values, give or take the renderer's rounding.
void expectColour(const std::vector<int>& got, std::vector<double> want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i] * 255, 1) << "component " << i;
}

TEST(SceneHostDesktopTest, TheWindowCoversThePrimaryDisplayBehindEverything) {
  ControlledHost host({"pkg", "--runtime", "stub"});
  ASSERT_TRUE(host.err().untilLine("SCENEHOST start runtime=stub root=pkg"));
  auto displays = host.send(R"({"cmd":"displays"})");
  const json::Value* list = displays.find("displays");
  ASSERT_TRUE(list && list->is_array() && !list->as_array().empty());
  const json::Value& primary = list->as_array().front();
  auto windows = host.send(R"({"cmd":"windows"})");
  const json::Value* all = windows.find("windows");
  ASSERT_TRUE(all && all->is_array());
  ASSERT_EQ(all->as_array().size(), 1u);
  const json::Value& w = all->as_array().front();
  EXPECT_EQ(numbers(w.find("frame")), numbers(primary.find("bounds")));
  EXPECT_EQ(w.find("level")->as_double(), -2147483610.0);
  EXPECT_TRUE(w.find("ignoresMouseEvents")->as_bool());
  EXPECT_TRUE(w.find("onScreen")->as_bool());
  // A background application that never becomes active.
  auto apps = host.send(R"({"cmd":"apps"})");
  const json::Value* owner = nullptr;
  for (const auto& a : apps.find("apps")->as_array())
    if (a.find("pid")->as_double() == w.find("pid")->as_double()) owner = &a;
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->find("activationPolicy")->as_string(), "prohibited");
  EXPECT_FALSE(owner->find("active")->as_bool());
  // Joining every space: the window is on each of the display's spaces.
  EXPECT_EQ(numbers(w.find("spaces")).size(), numbers(primary.find("spaces")).size());
}

TEST(SceneHostDesktopTest, PointerMovesReachAnInteractiveStubAndSnapshotsShowItsColour) {
  ControlledHost host({"pkg", "--runtime", "stub", "--interactive"});
  ASSERT_TRUE(host.err().untilLine("SCENEHOST start runtime=stub root=pkg"));
  auto windows = host.send(R"({"cmd":"windows"})");
  const json::Value& w = windows.find("windows")->as_array().front();
  const auto frame = numbers(w.find("frame"));
  ASSERT_EQ(frame.size(), 4u);
  const uint64_t number = static_cast<uint64_t>(w.find("id")->as_double());
  // A second display to the right lets the pointer leave the window.
  host.send(R"({"cmd":"add_display","bounds":[)" + std::to_string(frame[2]) + R"(,0,1920,1200]})");

  struct Move {
    double x, y;
    std::string line;
  };
  const Move moves[] = {
      {frame[2] / 2, frame[3] / 2, "SCENEHOST cursor x=0.5 y=0.5"},
      {frame[2] / 4, frame[3] / 4, "SCENEHOST cursor x=0.25 y=0.75"},
      {frame[2] + 400, frame[3] + 100, "SCENEHOST cursor x=1.0 y=0.0"},
      {0, 0, "SCENEHOST cursor x=0.0 y=1.0"},
  };
  for (const auto& m : moves) {
    host.send(R"({"cmd":"mouse","action":"move","x":)" + std::to_string(m.x) + R"(,"y":)" + std::to_string(m.y) +
              "}");
    auto seen = host.err().until([](const std::string& l) { return l.starts_with("SCENEHOST cursor"); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->back(), m.line);
  }

  expectColour(centreColour(host, number, "play.png"), {0.05, 0.45, 0.45, 1});
  host.writeInput(R"({"paused":true,"interactive":false})");
  auto seen = host.err().untilLine("SCENEHOST paused=true interactive=false");
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, (std::vector<std::string>{"SCENEHOST stub paused=true color=paused",
                                              "SCENEHOST 커서 모니터 정지 interactive=false",
                                              "SCENEHOST paused=true interactive=false"}));
  expectColour(centreColour(host, number, "paused.png"), {0.45, 0.05, 0.4, 1});
}

}  // namespace
