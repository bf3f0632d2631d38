// Supervision of the window manager with the fake VelmoraWM and quarn-cli on
// a fake clock: the states a run goes through, what blocks it, a child that
// exits, the deadman's restarts and budget, the stop sequence, how a child is
// started, and the user's switch in settings.json.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/mach.hpp"
#include "test_support.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/zombies.hpp"
#include "wm_fixture.hpp"

namespace window_manager_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace wm = velmora_ui::window_manager;
using namespace std::chrono_literals;
using velmora::testing::ScopedEnv;
using velmora_ui::test_support::CaptureLog;
using velmora_ui::test_support::eventually;
using velmora_ui::testing::read_file;
using velmora_ui::testing::write_file;
using velmora_ui::wm_testing::state_of;
using velmora_ui::wm_testing::text_at;
using velmora_ui::wm_testing::WmFixture;

auto* const kNoZombies = velmora::testing::add_no_zombies_check();

using velmora::testing::process_ended;

class WindowManagerTest : public WmFixture {
 protected:
  std::unique_ptr<wm::WindowManagerModule> module_;

  wm::WindowManagerModule& make(bool enabled = true, std::optional<std::string> error = std::nullopt) {
    module_ = std::make_unique<wm::WindowManagerModule>(wm::ModulePaths{status_dir, program, cli}, std::move(error),
                                                        enabled, timing(), probe());
    return *module_;
  }
  void TearDown() override {
    if (!module_) return;
    module_->shutting_down.store(true);
    auto g = module_->runtime.lock();
    module_->stop_owned(*g);
  }
  pid_t child_pid() {
    auto g = module_->runtime.lock();
    return g->child ? g->child->pid() : 0;
  }
  // status.json as the child `pid` would write it now.
  void report(pid_t pid, bool ready) {
    write_file(status_dir / wm::kStatusFileName,
               "{\"permissions\":{\"accessibility\":true,\"input_monitoring\":false},\"pid\":" + std::to_string(pid) +
                   ",\"ready\":" + (ready ? "true" : "false") + ",\"updated_at_ms\":" + std::to_string(now()) + "}");
  }
  void touch_config(const std::string& text) {
    auto before = fs::last_write_time(config);
    write_file(config, text);
    fs::last_write_time(config, before + 1s);
  }
  wm::TickOutcome tick() { return module_->supervise_tick(); }
};

// A member of the status a tick handed back; empty without one.
std::string field_of(const wm::TickOutcome& out, const char* key) {
  const json::Value* s = out.status ? out.status->find(key) : nullptr;
  return s && s->is_string() ? s->as_string() : std::string();
}
std::string status_state(const wm::TickOutcome& out) { return field_of(out, "state"); }

TEST_F(WindowManagerTest, ARunGoesFromPausedToRunningToSteadyAndAnEditTakesTheDiagnosisPath) {
  make();
  auto first = tick();
  EXPECT_EQ(status_state(first), "paused") << "a child just started has reported nothing yet";
  EXPECT_FALSE(first.restart_bar);
  ASSERT_EQ(wait_runs(program, "", 1), 1u);
  report(child_pid(), true);

  auto second = tick();
  EXPECT_EQ(status_state(second), "running");
  EXPECT_TRUE(second.restart_bar) << "the bar learns of a window manager that became ready";
  ASSERT_TRUE(second.status);
  EXPECT_EQ(json::write(*second.status->find("permissions")), R"({"accessibility":true,"input_monitoring":false})")
      << "permissions come from the child's own status";
  const size_t diagnoses = runs(program, "--velmora-diagnose");

  auto third = tick();
  EXPECT_FALSE(third.status) << "no change, no event";
  EXPECT_FALSE(third.restart_bar) << "the bar is restarted once per transition";
  EXPECT_EQ(runs(program, "--velmora-diagnose"), diagnoses) << "the steady state runs no diagnosis";

  touch_config("# edited\n");
  report(child_pid(), true);
  auto fourth = tick();
  EXPECT_EQ(runs(program, "--velmora-diagnose"), diagnoses + 1) << "an edit is diagnosed";
  EXPECT_FALSE(fourth.status);
  EXPECT_EQ(runs(program, ""), 1u);

  // An invalid edit stops the child and blocks it with the engine's message.
  const pid_t pid = child_pid();
  touch_config("invalid = 1\n");
  auto fifth = tick();
  EXPECT_EQ(status_state(fifth), "blocked");
  EXPECT_EQ(field_of(fifth, "blocked_reason"), "fake: invalid");
  EXPECT_EQ(child_pid(), 0);
  EXPECT_TRUE(process_ended(pid));
  EXPECT_FALSE(fs::exists(status_dir / wm::kStatusFileName));
  EXPECT_EQ(runs(cli, "execute"), 1u);

  // Mended, the next tick starts a new child.
  touch_config("# mended\n");
  EXPECT_EQ(status_state(tick()), "paused");
  EXPECT_EQ(wait_runs(program, "", 2), 2u);
}

TEST_F(WindowManagerTest, SomethingInTheWayBlocksTheStartUntilItIsGone) {
  namespace mach = velmora::platform::mach;
  mach::port_t service = 0;
  struct Case {
    const char* name;
    std::function<void()> block, unblock;
    std::string reason;
  };
  const Case cases[] = {
      {"a process named quarn",
       [&] {
         fs::create_directories(proc / "4242");
         fs::create_symlink("/usr/local/bin/quarn", proc / "4242" / "exe");
       },
       [&] { fs::remove_all(proc / "4242"); }, wm::kOtherWindowManagerText},
      {"a registered default service",
       [&] {
         auto bs = mach::task_get_bootstrap_port();
         ASSERT_EQ(mach::port_allocate(&service), mach::KERN_SUCCESS);
         ASSERT_EQ(mach::bootstrap_register(*bs, wm::kDefaultServiceName, service), mach::KERN_SUCCESS);
       },
       [&] { mach::port_mod_refs(service, mach::PortRight::Receive, -1); }, wm::kOtherWindowManagerText},
      {"no Accessibility consent",
       [&] { script(program, ".diagnose", R"({"config_valid":true,"permissions":{"accessibility":false}})"); },
       [&] { fs::remove(program.string() + ".diagnose"); }, wm::kAccessibilityText},
      {"an invalid configuration", [&] { touch_config("invalid = 2\n"); }, [&] { touch_config("# fine\n"); },
       "fake: invalid"},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.block();
    auto blocked = tick();
    EXPECT_EQ(status_state(blocked), "blocked");
    EXPECT_EQ(field_of(blocked, "blocked_reason"), c.reason);
    EXPECT_EQ(child_pid(), 0);
    c.unblock();
    EXPECT_EQ(status_state(tick()), "paused");
    EXPECT_GT(child_pid(), 0);
    // A running child is stopped when the same thing appears.
    c.block();
    EXPECT_EQ(status_state(tick()), "blocked");
    EXPECT_EQ(child_pid(), 0);
    c.unblock();
    EXPECT_EQ(status_state(tick()), "paused");
  }
}

TEST_F(WindowManagerTest, AChildThatExitsFailsTheRunAndIsNeverStartedAgain) {
  script(program, ".mode", "exit 3");
  make();
  EXPECT_EQ(status_state(tick()), "paused");
  const pid_t pid = child_pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return process_ended(pid); }));
  auto failed = tick();
  EXPECT_EQ(status_state(failed), "failed");
  EXPECT_EQ(field_of(failed, "error"), wm::kChildExitedText);
  for (int i = 0; i < 3; ++i) {
    clock.advance(wm::kTickInterval);
    EXPECT_FALSE(tick().status);
  }
  EXPECT_EQ(runs(program, ""), 1u);
}

TEST_F(WindowManagerTest, ADiagnosisThatTimesOutFailsTheRunButLeavesTheChildRunning) {
  make();
  (void)tick();
  const pid_t pid = child_pid();
  ASSERT_GT(pid, 0);
  script(program, ".diagnose", "sleep");
  fakes_idle = true;
  auto failed = tick();
  fakes_idle = false;
  EXPECT_EQ(status_state(failed), "failed");
  EXPECT_EQ(field_of(failed, "error"), wm::kDiagnosisTimedOutText);
  EXPECT_EQ(child_pid(), pid);
  EXPECT_FALSE(process_ended(pid));
  fs::remove(program.string() + ".diagnose");
  clock.advance(wm::kTickInterval);
  EXPECT_FALSE(tick().status) << "failed until a control operation clears it";
  EXPECT_EQ(child_pid(), pid);
}

// Ticks every 2 s of fake time until `done` holds or `limit` of fake time
// has passed; the time of each deadman restart is noted.
struct DeadmanRun {
  std::vector<velmora::Nanos> restarts;
  std::vector<std::string> lines;
};

class DeadmanTest : public WindowManagerTest {
 protected:
  CaptureLog log;
  DeadmanRun run;
  size_t seen = 0;

  void drive(const std::function<bool()>& done, std::chrono::seconds limit,
             const std::function<void()>& each = [] {}) {
    const velmora::Nanos end = clock.monotonic() + limit;
    while (clock.monotonic() < end && !done()) {
      each();
      (void)tick();
      auto lines = log.lines();
      for (; seen < lines.size(); ++seen) {
        if (lines[seen].rfind("wm_deadman", 0) != 0) continue;
        run.lines.push_back(lines[seen]);
        // The module's own time of the restart: the stop that follows it
        // sleeps on the fake clock for as long as the real child takes to end.
        if (lines[seen].find("재시작 pid=") != std::string::npos)
          run.restarts.push_back(module_->runtime.lock()->restart_times.back());
      }
      clock.advance(wm::kTickInterval);
    }
  }
  std::vector<std::string> backoffs() {
    std::vector<std::string> out;
    for (const auto& l : run.lines)
      if (auto at = l.find("backoff_ms="); at != std::string::npos)
        out.push_back(l.substr(at + 11, l.find(' ', at) - at - 11));
    return out;
  }
};

TEST_F(DeadmanTest, AHungChildIsRestartedWithGrowingBackOffsUntilTheBudgetIsSpent) {
  make();
  const velmora::Nanos started = clock.monotonic();
  drive([&] { return module_->runtime.lock()->error.has_value(); }, 900s);
  EXPECT_EQ(backoffs(), (std::vector<std::string>{"10000", "20000", "40000", "80000", "160000"}));
  ASSERT_EQ(run.restarts.size(), 5u);
  // 30 s of grace after each start, then 10 s of sustained trouble; the
  // fifth restart also waits out the 80-second back-off of the fourth.
  EXPECT_GE(run.restarts[0] - started, 40s);
  EXPECT_LT(run.restarts[0] - started, 48s);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_GE(run.restarts[i] - run.restarts[i - 1], 40s) << i;
    EXPECT_LT(run.restarts[i] - run.restarts[i - 1], 48s) << i;
  }
  EXPECT_GE(run.restarts[4] - run.restarts[3], 80s);
  EXPECT_LT(run.restarts[4] - run.restarts[3], 86s);
  ASSERT_EQ(run.lines.size(), 6u);
  EXPECT_EQ(run.lines.back().rfind("wm_deadman: 재시작 예산 소진 pid=", 0), 0u) << run.lines.back();
  EXPECT_NE(run.lines.back().find("recent_restarts=5 had_ready=false"), std::string::npos) << run.lines.back();
  EXPECT_NE(run.lines[1].find("attempt=2 backoff_ms=20000 had_ready=false sustain_ms="), std::string::npos);

  auto g = module_->runtime.lock();
  EXPECT_EQ(*g->error, wm::kBudgetSpentText);
  EXPECT_FALSE(g->child);
  EXPECT_EQ(wait_runs(program, "", 6), 6u);
}

TEST_F(DeadmanTest, AReadyReportResetsTheBackOffButNotTheBudget) {
  make();
  drive([&] { return run.restarts.size() == 4; }, 400s);
  ASSERT_EQ(run.restarts.size(), 4u);
  // The fifth child reports ready for a while, then hangs: it is restarted
  // after the sustain alone, well before the fourth back-off of 80 s.
  const velmora::Nanos fourth = run.restarts.back();
  drive([&] { return run.restarts.size() == 5; }, 200s, [&] {
    if (clock.monotonic() - fourth < 34s) report(child_pid(), true);
  });
  ASSERT_EQ(run.restarts.size(), 5u);
  EXPECT_LT(run.restarts.back() - fourth, 56s);
  EXPECT_NE(run.lines.back().find("attempt=5 backoff_ms=160000 had_ready=true"), std::string::npos)
      << run.lines.back();
}

TEST_F(WindowManagerTest, StoppingAsksQuarnCliFirstThenSignalsAndCleansUp) {
  script(program, ".mode", "ignore-term status 1 " + std::to_string(wm::now_ms(clock)));
  script(cli, ".mode", "hang");
  auto& m = make();
  (void)tick();
  const pid_t pid = child_pid();
  ASSERT_TRUE(eventually([&] { return fs::exists(status_dir / wm::kStatusFileName); }));
  const velmora::Nanos before = clock.monotonic();
  // The fake clock waits for the fakes: quarn-cli records its start within
  // its grace, and the window manager its SIGTERM within the last one.
  hold = [&] {
    const velmora::Nanos at = clock.monotonic() - before;
    if (at < wm::kCliGrace) return starts(cli).empty();
    if (at >= wm::kCliGrace + wm::kExitGrace) return !got_term(program);
    return false;
  };
  {
    auto g = m.runtime.lock();
    m.stop_owned(*g);
    EXPECT_FALSE(g->child);
    EXPECT_FALSE(g->ready);
  }
  hold = nullptr;
  EXPECT_GE(clock.monotonic() - before, 1800ms) << "800 ms for quarn-cli, 500 ms, then 500 ms after SIGTERM";
  EXPECT_TRUE(process_ended(pid));
  EXPECT_TRUE(got_term(program)) << "SIGTERM before SIGKILL";
  EXPECT_FALSE(fs::exists(status_dir / wm::kStatusFileName));
  auto asked = starts(cli);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(json::write(*asked[0].find("argv")),
            json::write(json::Array{cli.string(), "execute", "save-and-exit"}));
  EXPECT_EQ(asked[0].find("env")->find("QUARN_BS_NAME")->as_string(), "dev.brackmoor.velmora.quarn");
  EXPECT_EQ(asked[0].find("env")->find("VELMORA_QUARN_DATA_DIR")->as_string(), (status_dir / "state").string());
  EXPECT_EQ(json::write(*asked[0].find("streams")), R"(["/dev/null","/dev/null","/dev/null"])");
}

TEST_F(WindowManagerTest, AChildStartsWithTheManagedArgumentsEnvironmentAndLog) {
  write_file(status_dir / wm::kLogFileName, "the child before\n");
  write_file(status_dir / "wm.log.previous", "the one before that\n");
  struct Case {
    const char* own_log;
    const char* filter;
  };
  const Case cases[] = {{"debug,velmora=trace", "debug,velmora=trace"}, {nullptr, "info"}};
  ScopedEnv path_env("PATH", "/usr/bin:/bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    ScopedEnv own("VELMORA_WM_LOG", c.own_log);
    auto& m = make();
    (void)tick();
    ASSERT_GT(child_pid(), 0);
    ASSERT_TRUE(eventually([&] { return read_file(status_dir / wm::kLogFileName).find("fake window manager") == 0; }));
    const json::Value s = starts(program).back();
    EXPECT_EQ(json::write(*s.find("argv")), json::write(json::Array{program.string(), "--velmora-parent-pid",
                                                                    std::to_string(::getpid()), "--config",
                                                                    config.string()}));
    const json::Value& env = *s.find("env");
    EXPECT_EQ(env.find("QUARN_BS_NAME")->as_string(), "dev.brackmoor.velmora.quarn");
    EXPECT_EQ(env.find("VELMORA_QUARN_DATA_DIR")->as_string(), (status_dir / "state").string());
    EXPECT_EQ(env.find("VELMORA_QUARN_STATUS_DIR")->as_string(), status_dir.string());
    EXPECT_EQ(env.find("VELMORA_QUARN_MANAGED")->as_string(), "1");
    EXPECT_EQ(env.find("QUARN_LOG")->as_string(), c.filter);
    EXPECT_EQ(env.find("PATH")->as_string(), cli.parent_path().string() + ":/usr/bin:/bin");
    const auto& streams = s.find("streams")->as_array();
    EXPECT_EQ(streams[0].as_string(), "/dev/null");
    EXPECT_EQ(streams[1].as_string(), (status_dir / wm::kLogFileName).string());
    EXPECT_EQ(streams[2].as_string(), (status_dir / wm::kLogFileName).string());
    auto g = m.runtime.lock();
    m.stop_owned(*g);
  }
  EXPECT_EQ(read_file(status_dir / "wm.log.previous").rfind("fake window manager", 0), 0u)
      << "each start moves the log before aside; the one before that is gone";

  // A program that cannot start fails the run with the system's text.
  CaptureLog log;
  module_ = std::make_unique<wm::WindowManagerModule>(wm::ModulePaths{status_dir, tmp / "missing", cli},
                                                      std::nullopt, true, timing(), probe());
  {
    auto g = module_->runtime.lock();
    auto out = module_->apply_tick(*g, *json::parse(R"({"config_valid":true,"permissions":{"accessibility":true}})"),
                                   std::nullopt, true);
    EXPECT_EQ(state_of(out.record), "failed");
    EXPECT_NE(text_at(out.record, "error").find("No such file"), std::string::npos) << text_at(out.record, "error");
    EXPECT_FALSE(g->child);
  }
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("wm_restart: 자식 기동 실패 pid 없음 err=", 0), 0u) << lines.back();
}

TEST_F(WindowManagerTest, TheSwitchIsCompactJsonAndADamagedFileIsKept) {
  const fs::path file = status_dir / wm::kSettingsFileName;
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool enabled, damaged;
  };
  const Case cases[] = {
      {"missing", std::nullopt, true, false},
      {"off", R"({"enabled":false})", false, false},
      {"on, other keys ignored", R"({"x":1,"enabled":true})", true, false},
      {"no enabled key", R"({})", true, false},
      {"enabled as text", R"({"enabled":"no"})", true, true},
      {"not an object", R"([false])", true, true},
      {"not JSON", R"({"enabled":fa)", true, true},
      {"a key twice", R"({"enabled":false,"enabled":false})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.text) write_file(file, *c.text);
    auto loaded = wm::read_settings(status_dir);
    EXPECT_EQ(loaded.settings.enabled, c.enabled);
    EXPECT_EQ(loaded.damaged, c.damaged);
  }
  auto& m = make();
  write_file(file, "{\"enabled\":fa");
  ASSERT_TRUE(m.persist_settings(false));
  EXPECT_EQ(read_file(file), R"({"enabled":false})");
  EXPECT_EQ(read_file(status_dir / "settings.json.damaged"), "{\"enabled\":fa");
  ASSERT_TRUE(m.persist_settings(true));
  EXPECT_EQ(read_file(file), R"({"enabled":true})");
  EXPECT_EQ(read_file(status_dir / "settings.json.damaged"), "{\"enabled\":fa") << "kept once";
}

}  // namespace window_manager_test
