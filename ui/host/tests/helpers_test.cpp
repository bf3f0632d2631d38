// Supervision of VelmoraEngine and VelmoraBar with a fake helper program that
// records its argv, environment and streams and exits, waits or ignores
// SIGTERM as a test asks. Restart waits run on a fake clock.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "helpers/bar_settings.hpp"
#include "desktop/desktop_settings.hpp"
#include "helpers/helpers.hpp"
#include "desktop/neighbours.hpp"
#include "test_support.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/zombies.hpp"
#include "velmora/test_paths.hpp"

namespace helpers_test {
namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;
using namespace velmora_ui::desktop;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora_ui::test_support::CaptureLog;
using velmora_ui::test_support::eventually;
using velmora_ui::test_support::write_file;

namespace {

// Every helper a test starts is reaped again.
auto* const kNoZombies = velmora::testing::add_no_zombies_check();

// This process's children that still run `program` (reaped ones are gone).
int children_running(const fs::path& program) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = velmora::testing::process_stat(std::stoi(name));
    if (!stat || stat->ppid != ::getpid()) continue;
    std::ifstream cmd(e.path() / "cmdline");
    std::string arg0;
    std::getline(cmd, arg0, '\0');
    if (arg0 == program.string()) ++n;
  }
  return n;
}

class HelperTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path bundle = tmp / "Velmora.app";
  fs::path resources = bundle / "Contents/Resources";
  fs::path support = tmp / "support";
  fs::path engine = resources / kEngineRelativePath;
  fs::path bar = resources / kBarRelativePath;
  ScopedEnv support_env{"VELMORA_SUPPORT_DIR", support.c_str()};
  ScopedEnv inherited{"FAKE_HELPER_INHERITED", "yes"};
  velmora::FakeClock clock;

  void SetUp() override {
    fs::create_directories(support);
    for (const auto& p : {engine, bar}) {
      fs::create_directories(p.parent_path());
      fs::create_symlink(::velmora::test_paths::program("velmora_ui_fake_helper"), p);
    }
  }

  void mode(const fs::path& helper, const std::string& m) { write_file(helper.string() + ".mode", m); }

  // The start records of one helper, in order.
  std::vector<json::Value> starts(const fs::path& helper) {
    std::vector<json::Value> out;
    std::ifstream f(helper.string() + ".log");
    for (std::string line; std::getline(f, line);)
      if (auto v = json::parse(line); v && v->find("argv")) out.push_back(*v);
    return out;
  }
  bool got_signal(const fs::path& helper) {
    std::ifstream f(helper.string() + ".log");
    for (std::string line; std::getline(f, line);)
      if (line.find("\"signal\":\"TERM\"") != std::string::npos) return true;
    return false;
  }
  size_t wait_starts(const fs::path& helper, size_t n) {
    eventually([&] { return starts(helper).size() >= n; });
    return starts(helper).size();
  }

  HelperContext context() {
    HelperContext c;
    c.support_dir = support;
    c.own_executable = bundle / "Contents/MacOS/velmora_ui";
    c.clock = &clock;
    c.stop_timing = {20, 10ms};
    return c;
  }

  std::shared_ptr<DesktopHelpers> supervise(std::vector<ManagedHelper> started) {
    auto table = helper_table(resources, ::getpid());
    HelperSpec bar_spec = table->at(1);
    return std::make_shared<DesktopHelpers>(bar_spec, context(), std::move(started));
  }

  std::unique_ptr<velmora::shell::App> app() {
    velmora::shell::ShellContext ctx;
    ctx.product_name = "Velmora";
    ctx.identifier = "dev.brackmoor.velmora";
    return std::move(*velmora::shell::Builder().build(ctx));
  }
  HelperStartOptions options() {
    HelperStartOptions o;
    o.resource_dir = resources;
    o.own_executable = std::optional<fs::path>(bundle / "Contents/MacOS/velmora_ui");
    o.clock = &clock;
    o.stop_timing = {20, 10ms};
    o.sleep = std::nullopt;
    return o;
  }
};

TEST_F(HelperTest, StartsEngineThenBarWithTheirArgumentsEnvironmentAndNullStreams) {
  auto specs = helper_table(resources, ::getpid());
  ASSERT_TRUE(specs) << specs.error();
  auto started = start_children(*specs, context());
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(started->size(), 2u);
  EXPECT_EQ((*started)[0].spec.kind, HelperKind::Engine);
  EXPECT_EQ((*started)[1].spec.kind, HelperKind::Bar);
  ASSERT_EQ(wait_starts(engine, 1), 1u);
  ASSERT_EQ(wait_starts(bar, 1), 1u);

  const std::string pid = std::to_string(::getpid());
  struct Expect {
    fs::path helper;
    json::Array argv;
  } expected[] = {{engine, {engine.string(), "--headless"}}, {bar, {bar.string(), "--parent-pid", pid}}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.helper.string());
    json::Value s = starts(e.helper)[0];
    EXPECT_EQ(*s.find("argv"), json::Value(e.argv));
    EXPECT_EQ(*s.find("env"), json::Value(json::Object{
                                  {"VELMORA_SUPPORT_DIR", support.string()},
                                  {"QUARN_BS_NAME", "dev.brackmoor.velmora.quarn"},
                                  {"VELMORA_BAR_GUARD_SOCK", (support / ("bar-guard-" + pid + ".sock")).string()},
                                  {"VELMORA_BAR_SOCK", (support / ("bar-core-" + pid + ".sock")).string()},
                                  {"VELMORA_HOST_APP", bundle.string()},
                                  {"FAKE_HELPER_INHERITED", "yes"}}));
    EXPECT_EQ(*s.find("streams"), json::Value(json::Array{"/dev/null", "/dev/null", "/dev/null"}));
  }
  for (auto& h : *started) stop_child(h.child, context().stop_timing);
}

TEST_F(HelperTest, TheHostAppIsTheNearestAppFolderAndOnlySetWhenThereIsOne) {
  struct Case {
    const char* exe;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/Applications/Velmora.app/Contents/MacOS/velmora_ui", "/Applications/Velmora.app"},
      {"/a/Outer.app/b/Inner.app/Contents/MacOS/x", "/a/Outer.app/b/Inner.app"},
      {"/opt/velmora/velmora_ui.app", "/opt/velmora/velmora_ui.app"},
      {"/opt/Velmora.App/Contents/MacOS/x", std::nullopt},
      {"/opt/.app/x", std::nullopt},
      {"/usr/bin/velmora_ui", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    auto b = enclosing_bundle(c.exe);
    EXPECT_EQ(b ? std::optional<std::string>(b->string()) : std::nullopt, c.bundle);
  }
  // Outside a bundle the supervisor leaves what velmora_ui inherited.
  ScopedEnv outer("VELMORA_HOST_APP", "/from/outside.app");
  mode(engine, "exit 0");
  HelperContext ctx = context();
  ctx.own_executable = fs::path("/usr/bin/velmora_ui");
  auto child = spawn_helper({engine, {}, HelperKind::Engine}, ctx);
  ASSERT_TRUE(child);
  ASSERT_EQ(wait_starts(engine, 1), 1u);
  EXPECT_EQ(*starts(engine)[0].find("env")->find("VELMORA_HOST_APP"), json::Value("/from/outside.app"));
  (void)child->wait();
}

TEST_F(HelperTest, MissingOrUnstartableHelpersFailStartUpAndStopWhatStarted) {
  fs::remove(bar);
  auto missing = helper_table(resources, ::getpid());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "VelmoraBar을 찾을 수 없습니다: " + bar.string());

  write_file(bar, "not a program");  // a regular file without execute permission
  auto specs = helper_table(resources, ::getpid());
  ASSERT_TRUE(specs);
  auto started = start_children(*specs, context());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), bar.string() + " 시작 실패: Permission denied (os error 13)");
  EXPECT_EQ(children_running(engine), 0) << "the engine was left running";
}

TEST_F(HelperTest, BarJsonDecidesWhetherTheBarStarts) {
  struct Case {
    const char* bar_json;  // null: no file
    bool bar_runs;
    bool warned;
  } cases[] = {
      {nullptr, true, false},
      {R"({"enabled":false,"other":1})", false, false},
      {R"({"enabled":true})", true, false},
      {R"({"enabled":"no"})", true, true},
      {"{", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar_json ? c.bar_json : "(none)");
    fs::remove(support / "bar.json");
    if (c.bar_json) write_file(support / "bar.json", c.bar_json);
    CaptureLog log;
    auto started = start_children(*helper_table(resources, ::getpid()), context());
    ASSERT_TRUE(started);
    ASSERT_EQ(started->size(), c.bar_runs ? 2u : 1u);
    EXPECT_EQ(log.lines().size(), c.warned ? 1u : 0u);
    for (auto& h : *started) stop_child(h.child, context().stop_timing);
  }
}

TEST_F(HelperTest, ExitedHelpersRestartAfterADoublingWaitCountedFromTheLastStart) {
  mode(engine, "exit 1");
  write_file(support / "bar.json", R"({"enabled":false})");
  auto started = start_children(*helper_table(resources, ::getpid()), context());
  ASSERT_TRUE(started);
  auto helpers = supervise(std::move(*started));
  CaptureLog log;

  std::vector<int64_t> gaps;
  auto last_start = clock.monotonic();
  size_t seen = 1;
  while (gaps.size() < 9) {
    ASSERT_EQ(wait_starts(engine, seen), seen);
    const pid_t pid = pid_t(starts(engine).back().find("pid")->as_double());
    ASSERT_TRUE(eventually([&] { return velmora::testing::process_ended(pid); }));
    clock.advance(kMaintenanceInterval);
    helpers->maintain_helpers();
    auto g = helpers->children.lock();
    if ((*g)[0].started_at != last_start) {
      gaps.push_back(std::chrono::duration_cast<std::chrono::seconds>((*g)[0].started_at - last_start).count());
      last_start = (*g)[0].started_at;
      ++seen;
    }
  }
  // 1, 2, 4, ... seconds rounded up to the 2-second passes; at most 64.
  EXPECT_EQ(gaps, (std::vector<int64_t>{2, 2, 4, 8, 16, 32, 64, 64, 64}));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 9u);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], "helper " + engine.string() + " 종료 감지, 연속 " + std::to_string(i + 1) + "회째 — 재시작");
  helpers->exiting = true;
  stop_child((*helpers->children.lock())[0].child, context().stop_timing);
}

TEST_F(HelperTest, TheCountResetsAfterAStableRunAndTheWaitHoldsOtherwise) {
  struct Case {
    uint32_t restarts;
    int seconds_alive;
    bool restarted;
    uint32_t count_after;
  } cases[] = {
      {0, 30, true, 1},    // exits after 30 s: started again on the next pass
      {5, 600, true, 1},   // ran ten minutes: the count starts over
      {5, 120, true, 1},   // 120 whole seconds count as stable
      {5, 119, true, 6},   // 119 do not, but the 32-second wait is over
      {5, 30, false, 5},   // still within its 32-second wait
      {7, 63, false, 7},   // the wait stays at 64 seconds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.restarts) + " restarts, alive " + std::to_string(c.seconds_alive) + " s");
    fs::remove(engine.string() + ".log");
    auto child = spawn_helper({engine, {}, HelperKind::Engine}, context());
    ASSERT_TRUE(child);
    ASSERT_EQ(wait_starts(engine, 1), 1u);
    std::vector<ManagedHelper> list;
    list.push_back({{engine, {}, HelperKind::Engine}, std::move(*child), clock.monotonic(), c.restarts});
    auto helpers = supervise(std::move(list));
    clock.advance(std::chrono::seconds(c.seconds_alive));
    pid_t pid = (*helpers->children.lock())[0].child.pid();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return velmora::testing::process_ended(pid); }));
    CaptureLog log;
    helpers->maintain_helpers();
    auto g = helpers->children.lock();
    EXPECT_EQ((*g)[0].restarts, c.count_after);
    EXPECT_EQ(log.lines().size(), c.restarted ? 1u : 0u);
    if (c.restarted) {
      EXPECT_EQ(log.lines()[0],
                "helper " + engine.string() + " 종료 감지, 연속 " + std::to_string(c.count_after) + "회째 — 재시작");
      EXPECT_EQ((*g)[0].started_at, clock.monotonic());
    }
    stop_child((*g)[0].child, context().stop_timing);
  }
}

TEST_F(HelperTest, ARemovedExecutableIsRetriedEveryPassWithoutALogLine) {
  auto child = spawn_helper({engine, {}, HelperKind::Engine}, context());
  ASSERT_TRUE(child);
  std::vector<ManagedHelper> list;
  list.push_back({{engine, {}, HelperKind::Engine}, std::move(*child), clock.monotonic(), 2});
  auto helpers = supervise(std::move(list));
  const pid_t pid = (*helpers->children.lock())[0].child.pid();
  fs::rename(engine, tmp / "kept");
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually([&] { return velmora::testing::process_ended(pid); }));
  CaptureLog log;
  const auto started_at = (*helpers->children.lock())[0].started_at;
  for (int pass = 0; pass < 5; ++pass) {
    clock.advance(kMaintenanceInterval);
    helpers->maintain_helpers();
  }
  {
    auto g = helpers->children.lock();
    EXPECT_EQ((*g)[0].restarts, 2u);
    EXPECT_EQ((*g)[0].started_at, started_at);
    EXPECT_EQ((*g)[0].child.pid(), pid);
  }
  EXPECT_TRUE(log.lines().empty());
  fs::rename(tmp / "kept", engine);
  clock.advance(kMaintenanceInterval);
  helpers->maintain_helpers();
  EXPECT_EQ((*helpers->children.lock())[0].restarts, 3u);
  EXPECT_EQ(log.lines().size(), 1u);
  helpers->exiting = true;
  auto g = helpers->children.lock();
  stop_child((*g)[0].child, context().stop_timing);
}

TEST_F(HelperTest, AHelperThatIgnoresTermIsKilledAndStoppingTwiceFindsItGone) {
  mode(engine, "ignore-term");
  mode(bar, "wait");
  auto a = app();
  ASSERT_TRUE(start_helpers(*a, options()));
  ASSERT_EQ(wait_starts(engine, 1), 1u);
  ASSERT_EQ(wait_starts(bar, 1), 1u);
  auto helpers = a->try_state<DesktopHelpers>();
  ASSERT_TRUE(helpers);
  stop_helpers(*a);
  EXPECT_TRUE(helpers->exiting);
  {
    auto g = helpers->children.lock();
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[0].child.try_wait(), (velmora::ExitStatus{0, SIGKILL}));
    EXPECT_EQ((*g)[1].child.try_wait(), (velmora::ExitStatus{0, SIGTERM}));
  }
  EXPECT_TRUE(got_signal(engine));
  auto before = std::chrono::steady_clock::now();
  stop_helpers(*a);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
  // Once exiting, nothing starts a helper any more.
  EXPECT_EQ(restart_bar(*a).error(), "앱이 종료 중입니다");
}

TEST_F(HelperTest, TheBarIsRestartedOnRequestUnlessSwitchedOff) {
  auto a = app();
  EXPECT_EQ(restart_bar(*a).error(), "상단 바 프로세스를 찾을 수 없습니다");
  ASSERT_TRUE(start_helpers(*a, options()));
  auto helpers = a->try_state<DesktopHelpers>();
  const pid_t first = (*helpers->children.lock())[1].child.pid();
  (*helpers->children.lock())[1].restarts = 4;
  ASSERT_TRUE(restart_bar(*a));
  {
    auto g = helpers->children.lock();
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[1].spec.kind, HelperKind::Bar);
    EXPECT_NE((*g)[1].child.pid(), first);
    EXPECT_EQ((*g)[1].restarts, 0u);
  }
  EXPECT_TRUE(velmora::testing::process_ended(first));
  write_file(support / "bar.json", R"({"enabled":false})");
  const pid_t second = (*helpers->children.lock())[1].child.pid();
  ASSERT_TRUE(restart_bar(*a));
  EXPECT_EQ((*helpers->children.lock())[1].child.pid(), second);  // left as it was
  stop_helpers(*a);
}

TEST_F(HelperTest, BarSettingsChangesStartAndStopTheBarUnderTheListLock) {
  auto a = app();
  auto saved = [](int& count, velmora::Status result) {
    return [&count, result](const fs::path&) {
      ++count;
      return result;
    };
  };
  int saves = 0;
  auto update = [&a](bool enabled, const std::function<velmora::Status(const fs::path&)>& save) {
    return update_bar_settings(*a, [enabled](const fs::path&) -> velmora::Result<bool> { return enabled; }, save);
  };
  EXPECT_EQ(update(true, saved(saves, {})).error(), "상단 바 프로세스를 찾을 수 없습니다");
  ASSERT_TRUE(start_helpers(*a, options()));
  auto helpers = a->try_state<DesktopHelpers>();
  auto bar_pid = [&]() -> pid_t {
    auto g = helpers->children.lock();
    for (auto& h : *g)
      if (h.spec.kind == HelperKind::Bar) return h.child.pid();
    return 0;
  };
  const pid_t first = bar_pid();
  ASSERT_GT(first, 0);

  ASSERT_TRUE(update(true, saved(saves, {})));  // running and on: unchanged
  EXPECT_EQ(bar_pid(), first);
  ASSERT_TRUE(update(false, saved(saves, {})));
  EXPECT_EQ(bar_pid(), 0);
  EXPECT_TRUE(velmora::testing::process_ended(first));
  EXPECT_EQ(helpers->children.lock()->size(), 1u);

  // A save that fails stops the bar it started for the change.
  auto failed = update(true, saved(saves, velmora::fail("disk full")));
  EXPECT_EQ(failed.error(), "disk full");
  EXPECT_EQ(bar_pid(), 0);
  EXPECT_EQ(helpers->children.lock()->size(), 1u);

  ASSERT_TRUE(update(true, saved(saves, {})));
  EXPECT_GT(bar_pid(), 0);
  EXPECT_EQ(helpers->children.lock()->back().restarts, 0u);
  EXPECT_EQ(saves, 4);

  // Settings that cannot be worked out end the change before anything else.
  auto refused = update_bar_settings(*a, [](const fs::path&) -> velmora::Result<bool> { return velmora::fail("bad"); },
                                     saved(saves, {}));
  EXPECT_EQ(refused.error(), "bad");
  EXPECT_EQ(saves, 4);

  stop_helpers(*a);
  EXPECT_EQ(update(false, saved(saves, {})).error(), "앱이 종료 중입니다");
  EXPECT_EQ(saves, 4);
}

TEST_F(HelperTest, TheMaintenanceLoopTicksPlaylistsOnEveryEighthPassUntilExiting) {
  auto helpers = supervise({});
  std::vector<int> ticked;
  int pass = 0;
  auto saved_hook = velmora_ui::neighbours().tick_playlists;
  velmora_ui::neighbours().tick_playlists = [&](const fs::path& dir) {
    EXPECT_EQ(dir, support);
    ticked.push_back(pass);
  };
  maintenance_loop(helpers, [&] {
    if (++pass == 20) helpers->exiting = true;
  });
  velmora_ui::neighbours().tick_playlists = saved_hook;
  EXPECT_EQ(pass, 20);
  EXPECT_EQ(ticked, (std::vector<int>{8, 16}));
}

}  // namespace
}  // namespace helpers_test
