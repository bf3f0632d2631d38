// Scene packages: the scene host's supervisor on a fake spawn, the live
// scene host over a real child, and the controller's two scene paths with
// shell scripts for programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <deque>
#include <thread>

#include "controller_fixture.hpp"
#include "package_checks.hpp"
#include "scene_host.hpp"
#include "velmora/testing/processes.hpp"

namespace velmora::engine::testing {
namespace scene_host_test {
namespace {

struct FakeSceneHost : SceneHostProcess {
  bool running = true;
  bool accepts = true;
  std::vector<std::string> lines;
  bool terminated = false;
  bool isRunning() override { return running; }
  bool feed(const std::string& line) override {
    if (!accepts) return false;
    lines.push_back(line);
    return true;
  }
  void terminate() override { terminated = true; }
};

class SupervisorTest : public ::testing::Test {
 protected:
  SceneHostSupervisor supervisor{[this](const fs::path& root, const std::string& runtime) {
                                   spawns.push_back(root.string() + " " + runtime);
                                   if (failSpawn) return std::shared_ptr<SceneHostProcess>();
                                   auto p = std::make_shared<FakeSceneHost>();
                                   children.push_back(p);
                                   return std::shared_ptr<SceneHostProcess>(p);
                                 },
                                 [this](std::string_view l) { log.emplace_back(l); }};
  std::vector<std::string> spawns, log;
  std::vector<std::shared_ptr<FakeSceneHost>> children;
  bool failSpawn = false;
  std::vector<std::string> logged(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }
};

TEST_F(SupervisorTest, KeepsExitingHostGetsThreeRestartsThenGivesUpUntilStopped) {
  supervisor.ensureRunning("/p/scene", "unity");
  for (int i = 0; i < 4; ++i) supervisor.childDidExit(supervisor.child().get(), 1);
  EXPECT_EQ(spawns.size(), 4u);
  EXPECT_EQ(logged("SCENEHOST 스폰 root="),
            (std::vector<std::string>{"SCENEHOST 스폰 root=/p/scene runtime=unity restarts=0\n",
                                      "SCENEHOST 스폰 root=/p/scene runtime=unity restarts=1\n",
                                      "SCENEHOST 스폰 root=/p/scene runtime=unity restarts=2\n",
                                      "SCENEHOST 스폰 root=/p/scene runtime=unity restarts=3\n"}));
  EXPECT_EQ(logged("SCENEHOST 재시작"),
            (std::vector<std::string>{"SCENEHOST 재시작 code=1 restarts=1/3 root=/p/scene\n",
                                      "SCENEHOST 재시작 code=1 restarts=2/3 root=/p/scene\n",
                                      "SCENEHOST 재시작 code=1 restarts=3/3 root=/p/scene\n"}));
  EXPECT_EQ(logged("SCENEHOST 폴백"),
            std::vector<std::string>{"SCENEHOST 폴백 code=1 restarts=3/3 root=/p/scene — 스텁/preview 폴백 전환\n"});
  EXPECT_TRUE(supervisor.fallback());
  EXPECT_FALSE(supervisor.isRunning());

  supervisor.ensureRunning("/p/other", "unity");
  supervisor.ensureRunning("/p/other", "unity");
  EXPECT_EQ(spawns.size(), 4u);
  EXPECT_EQ(logged("SCENEHOST 재스폰 중단"),
            std::vector<std::string>{"SCENEHOST 재스폰 중단 fallback=true restarts=3 root=/p/other\n"});

  supervisor.stop();
  EXPECT_TRUE(logged("SCENEHOST stop").empty()) << "no child to stop";
  supervisor.ensureRunning("/p/other", "unity");
  ASSERT_TRUE(supervisor.isRunning());
  EXPECT_EQ(log.back(), "SCENEHOST 스폰 root=/p/other runtime=unity restarts=0\n");
  supervisor.stop();
  EXPECT_TRUE(children.back()->terminated);
  EXPECT_EQ(log.back(), "SCENEHOST stop root=/p/other\n");
  EXPECT_EQ(supervisor.restarts(), 0);
  EXPECT_FALSE(supervisor.packageRoot());
}

TEST_F(SupervisorTest, FeedsOnlyChangesFromWhatAFreshHostHas) {
  supervisor.ensureRunning("/p/s", "unity");
  EXPECT_TRUE(children[0]->lines.empty()) << "a fresh host is not paused and not interactive";
  supervisor.feed(false, false);
  EXPECT_TRUE(children[0]->lines.empty());
  supervisor.feed(true, false);
  supervisor.feed(true, false);
  supervisor.syncPlayback();
  EXPECT_EQ(children[0]->lines, std::vector<std::string>{R"({"interactive":false,"paused":true})"});
  EXPECT_EQ(log.back(), "SCENEHOST feed paused=true interactive=false\n");

  // A restarted host is fed the desired state at once.
  supervisor.childDidExit(children[0].get(), 0);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1]->lines, std::vector<std::string>{R"({"interactive":false,"paused":true})"});

  // A line that could not be written is tried again at the next sync.
  children[1]->accepts = false;
  supervisor.feed(false, true);
  EXPECT_EQ(supervisor.lastFed(), (SceneHostPlayback{true, false}));
  children[1]->accepts = true;
  supervisor.syncPlayback();
  EXPECT_EQ(children[1]->lines.back(), R"({"interactive":true,"paused":false})");
}

TEST_F(SupervisorTest, LateExitOfAnOldHostAndAFailedSpawn) {
  supervisor.ensureRunning("/p/s", "unity");
  auto first = children[0];
  supervisor.childDidExit(first.get(), 2);
  supervisor.childDidExit(first.get(), 2);  // the old child again: ignored
  EXPECT_EQ(supervisor.restarts(), 1);
  EXPECT_EQ(supervisor.child().get(), children[1].get());

  supervisor.stop();
  failSpawn = true;
  supervisor.ensureRunning("/p/s", "unity");
  EXPECT_TRUE(supervisor.fallback());
  EXPECT_EQ(log.back(), "SCENEHOST 폴백 reason=spawn-failed root=/p/s\n");
}

TEST(SceneHostArguments, RootRuntimeAndTheInteractiveFlag) {
  EXPECT_EQ(sceneHostSpawnArguments("/p/s", "unity", false), (std::vector<std::string>{"/p/s", "--runtime", "unity"}));
  EXPECT_EQ(sceneHostSpawnArguments("/p/s", "unity", true),
            (std::vector<std::string>{"/p/s", "--runtime", "unity", "--interactive"}));
  EXPECT_EQ(sceneHostStateLine({true, false}), R"({"interactive":false,"paused":true})");
}

TEST(SceneHostProgram, BesideTheEngineAndNeverFromTheCurrentFolder) {
  EXPECT_EQ(*sceneHostProgramPath("/opt/v/./bin/../bin/VelmoraEngine"), fs::path("/opt/v/bin/VelmoraSceneHost"));
  EXPECT_EQ(*sceneHostProgramPath("./VelmoraEngine"), fs::current_path() / "VelmoraSceneHost");
  EXPECT_FALSE(sceneHostProgramPath("VelmoraEngine"));
}

TEST(SceneRuntimeManifest, OnlyANumberSpecWithUnityRuntimeIsAUnityBuild) {
  struct Case {
    const char* manifest;
    bool unity, interactive;
    std::optional<std::string> build;
  } cases[] = {
      {R"({"spec":0.3,"scene":{"runtime":"unity","interactive":true,"builds":{"macos":"B"}}})", true, true, "B"},
      {R"({"spec":"0.3","scene":{"runtime":"unity","builds":{"macos":"B"}}})", false, false, std::nullopt},
      {R"({"spec":0.3,"scene":{"runtime":"unity"}})", true, false, std::nullopt},
      {R"({"spec":0.3,"scene":{"runtime":"unity","builds":{"macos":""}}})", true, false, std::nullopt},
      {R"({"spec":0.2,"scene":{"runtime":"unity","interactive":true}})", false, true, std::nullopt},
      {R"({"spec":0.3,"scene":[1]})", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto doc = json::parse(c.manifest);
    ASSERT_TRUE(doc) << c.manifest;
    const SceneRuntime r = parseSceneRuntime(doc->as_object());
    EXPECT_EQ(r.unity, c.unity) << c.manifest;
    EXPECT_EQ(r.interactive, c.interactive) << c.manifest;
    EXPECT_EQ(r.macosBuild, c.build) << c.manifest;
  }
}

void makeExecutable(const fs::path& path, const std::string& script) {
  writeFile(path, script);
  ::chmod(path.c_str(), 0755);
}

TEST(LiveSceneHost, AClosedPipeIsLoggedWithEPIPE) {
  velmora::testing::TempDir dir;
  const fs::path helper = dir / "VelmoraSceneHost";
  // Closes its input and stays: the pipe has no reader while it runs.
  makeExecutable(helper, "#!/bin/sh\nexec 0<&-\nsleep 5\n");
  RunLoop loop;
  std::vector<std::string> log;
  auto p = LiveSceneHostProcess::start(loop, helper, {}, dir.path(), {}, [&](std::string_view l) { log.emplace_back(l); });
  ASSERT_TRUE(p) << p.error();
  bool fed = true;
  for (int i = 0; i < 200 && fed; ++i) {
    fed = (*p)->feed(R"({"interactive":false,"paused":true})");
    if (fed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fed);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "SCENEHOST feed 폐기 errno=" + std::to_string(EPIPE) + " wrote=0/36\n");
  (*p)->terminate();
}

// The controller with a scene host script beside its program path.
class SceneControllerTest : public ControllerTest {
 protected:
  SceneControllerTest() {
    ControllerOptions o = options();
    o.executablePath = (bin_ / "VelmoraEngine").string();
    recreate(std::move(o));
  }
  ~SceneControllerTest() override { controller_.reset(); }

  // Logs its arguments and every input line; stays until its input ends.
  void installHost(const std::string& tail = "") {
    makeExecutable(bin_ / "VelmoraSceneHost", "#!/bin/sh\necho \"args $*\" >> \"" + hostLog().string() +
                                                  "\"\necho \"dir $(pwd) $VELMORA_SUPPORT_DIR\" >> \"" +
                                                  hostLog().string() + "\"\nwhile read l; do echo \"line $l\" >> \"" +
                                                  hostLog().string() + "\"; " + tail + "done\n");
  }
  fs::path hostLog() const { return temp_ / "host.log"; }
  fs::path unityPackage(const std::string& id, const std::string& builds) {
    auto dir = support_ / "library" / id;
    writeFile(dir / "wall.json", R"({"spec":0.3,"id":")" + id +
                                     R"(","title":"T","type":"scene","scene":{"runtime":"unity","interactive":false)" +
                                     builds + "}}");
    return dir;
  }
  fs::path plainScene(const std::string& id, const std::string& script, bool interactive) {
    auto dir = support_ / "library" / id;
    writeFile(dir / "wall.json", R"({"spec":0.2,"id":")" + id + R"(","title":"T","type":"scene","entry":"run.sh",)" +
                                     R"("scene":{"interactive":)" + (interactive ? "true" : "false") + "}}");
    makeExecutable(dir / "run.sh", script);
    return dir;
  }
  void select(const fs::path& package, const std::string& extra = "") {
    writeActive(R"({"spec":0.2,"active":")" + package.string() + R"(","displayMode":"clone")" + extra + "}");
    controller_->pollActiveJSON();
  }
  bool hasApplyLine(const std::string& fragment) {
    for (const auto& l : applyLines())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
  // The one-letter state of a process in /proc (S, T, ...), '?' when it cannot be read.
  static char processState(pid_t pid) {
    const auto stat = velmora::testing::process_stat(pid);
    return stat ? stat->state : '?';
  }
  fs::path bin_ = temp_ / "bin";
};

TEST_F(SceneControllerTest, UnityBuildKeyOrFolderMissingStartsNothing) {
  installHost();
  struct Case {
    const char* builds;
    const char* reason;
    bool makeFile;
  } cases[] = {{"", "unity-macos-build-key-missing", false},
               {R"(,"builds":{"macos":"Build"})", "unity-macos-build-file-missing", true}};
  int n = 0;
  for (const Case& c : cases) {
    const fs::path pkg = unityPackage("u" + std::to_string(n++), c.builds);
    if (c.makeFile) writeFile(pkg / "Build", "not a folder");
    select(pkg);
    EXPECT_TRUE(hasApplyLine(std::string(R"("reason":")") + c.reason)) << c.reason << ::testing::PrintToString(err_);
  }
  EXPECT_FALSE(fs::exists(hostLog()));
  EXPECT_EQ(errLines("SCENEHOST 스폰 생략 reason=builds-macos-key-missing root=").size(), 1u);
  EXPECT_EQ(errLines("SCENEHOST 스폰 생략 reason=builds-macos-file-missing path=").size(), 1u);
}

TEST_F(SceneControllerTest, UnitySceneRunsTheHostBesideTheEngineAndFeedsIt) {
  installHost();
  const fs::path pkg = unityPackage("u", R"(,"builds":{"macos":"Build"})");
  fs::create_directories(pkg / "Build");
  select(pkg, R"(,"paused":true)");
  EXPECT_TRUE(hasApplyLine(R"("event":"ack")"));
  ASSERT_TRUE(pump([&] { return readFile(hostLog()).find("line ") != std::string::npos; }));
  const std::string log = readFile(hostLog());
  EXPECT_NE(log.find("args " + pkg.string() + " --runtime unity\n"), std::string::npos) << log;
  EXPECT_NE(log.find("dir " + bin_.string() + " " + support_.path().string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(line {"interactive":false,"paused":true})"), std::string::npos) << log;

  // A new wallpaper stops it (its input ends) with a fresh budget.
  select(videoPackage("v"));
  EXPECT_FALSE(controller_->activeUnityScene());
  EXPECT_FALSE(controller_->sceneSupervisor().isRunning());
  EXPECT_EQ(errLines("SCENEHOST stop root=").size(), 1u);
}

TEST_F(SceneControllerTest, MissingHostGivesUpAtOnce) {
  const fs::path pkg = unityPackage("u", R"(,"builds":{"macos":"Build"})");
  fs::create_directories(pkg / "Build");
  select(pkg);
  EXPECT_TRUE(hasApplyLine(R"("reason":"scenehost-spawn-failed")"));
  EXPECT_EQ(errLines("SCENEHOST 스폰 실패 reason=helper-missing path=" + (bin_ / "VelmoraSceneHost").string()).size(),
            1u);
  EXPECT_TRUE(controller_->sceneSupervisor().fallback());
}

TEST_F(SceneControllerTest, PlainSceneEndReportsItsStatusAndShowsTheVideoAgain) {
  const fs::path marker = temp_ / "go";
  const fs::path pkg = plainScene("p", "#!/bin/sh\nwhile [ ! -e \"" + marker.string() + "\" ]; do sleep 0.02; done\nexit 3\n",
                                  false);
  select(pkg);
  EXPECT_TRUE(hasApplyLine(R"("event":"ack")"));
  ASSERT_TRUE(controller_->sceneProcess());
  EXPECT_TRUE(controller_->windows().empty());
  writeFile(marker, "");
  ASSERT_TRUE(pump([&] { return hasApplyLine("scene-exited-3"); }));
  EXPECT_FALSE(controller_->sceneProcess());
  EXPECT_EQ(controller_->windows().size(), desktop_.screenList.size());
  EXPECT_EQ(controller_->packageGravity(), "cover");
}

TEST_F(SceneControllerTest, PlainSceneIsSuspendedWhilePausedAndItsTeardownReportsNothing) {
  const fs::path pkg = plainScene("p", "#!/bin/sh\nexec sleep 30\n", false);
  select(pkg);
  ASSERT_TRUE(controller_->sceneProcess());
  const pid_t pid = controller_->sceneProcess()->pid();
  ASSERT_TRUE(pump([&] { return processState(pid) == 'S'; }));
  controller_->togglePause();
  EXPECT_TRUE(controller_->sceneSuspended());
  EXPECT_TRUE(pump([&] { return processState(pid) == 'T'; }));
  controller_->togglePause();
  EXPECT_FALSE(controller_->sceneSuspended());
  EXPECT_TRUE(pump([&] { return processState(pid) == 'S'; }));

  controller_->togglePause();  // stopped while suspended: it still ends
  const size_t lines = applyLines().size();
  controller_->teardown();
  EXPECT_TRUE(pump([&] { return velmora::testing::process_ended(pid); }));
  for (int i = 0; i < 20; ++i) loop_.run_once(Nanos(10ms));
  EXPECT_EQ(applyLines().size(), lines);
}

TEST_F(SceneControllerTest, InteractiveArgumentAndItsToggle) {
  const fs::path args = temp_ / "args";
  const fs::path pkg =
      plainScene("p", "#!/bin/sh\necho \"[$*] $(pwd)\" >> \"" + args.string() + "\"\nexec sleep 30\n", true);
  select(pkg);
  ASSERT_TRUE(pump([&] { return readFile(args).find('\n') != std::string::npos; }));
  controller_->toggleSceneInteraction();
  EXPECT_FALSE(controller_->sceneInteractive());
  ASSERT_TRUE(pump([&] {
    const std::string t = readFile(args);
    return std::count(t.begin(), t.end(), '\n') == 2;
  }));
  const std::string text = readFile(args);
  EXPECT_EQ(text, "[--interactive] " + pkg.string() + "\n[] " + pkg.string() + "\n");
}

}  // namespace
}  // namespace scene_host_test
}  // namespace velmora::engine::testing
