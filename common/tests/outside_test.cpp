#include "velmora/outside.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>

#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace outside = velmora::outside;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

namespace {

fs::path script(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
  return p;
}

struct Warnings : velmora::log::Sink {
  std::mutex m;
  std::vector<std::string> lines;
  void on_record(const velmora::log::Record& r) override {
    std::lock_guard lk(m);
    lines.emplace_back(r.message);
  }
};

}  // namespace

TEST(OutsideProgram, LookupOrder) {
  TempDir t;
  script(t / "bin/tool", "exit 0");
  script(t / "fixed/tool", "exit 0");
  script(t / "fixed2/tool", "exit 0");
  script(t / "p2/tool", "exit 0");
  fs::create_directories(t / "p1/tool");  // a folder does not count
  const std::string search = (t / "p1").native() + ":" + (t / "p2").native();
  struct Case {
    const char* bin;  // VELMORA_OUTSIDE_BIN
    outside::Program program;
    std::optional<fs::path> found;
  };
  const Case cases[] = {
      {nullptr, {"tool", {t / "none/tool", t / "fixed/tool", t / "fixed2/tool"}, search}, t / "fixed/tool"},
      {nullptr, {"tool", {t / "none/tool"}, search}, t / "p2/tool"},
      {nullptr, {"tool", {}, std::nullopt}, std::nullopt},
      {nullptr, {"/some/where/tool", {}, std::nullopt}, fs::path("/some/where/tool")},
      {nullptr, {"/some/where/tool", {t / "fixed/tool"}, std::nullopt}, t / "fixed/tool"},
      // The fake wins over everything, found by the base name of a path too.
      {"bin", {"tool", {t / "fixed/tool"}, search}, t / "bin/tool"},
      {"bin", {"/usr/bin/tool", {}, std::nullopt}, t / "bin/tool"},
      {"bin", {"other", {}, std::nullopt}, std::nullopt},
      {"", {"tool", {t / "fixed/tool"}, std::nullopt}, t / "fixed/tool"},
  };
  for (const auto& c : cases) {
    const std::string bin = c.bin && *c.bin ? (t / c.bin).native() : std::string();
    ScopedEnv env(outside::kBinFolderVariable, c.bin ? bin.c_str() : nullptr);
    EXPECT_EQ(outside::locate(c.program), c.found) << c.program.name << " bin=" << (c.bin ? c.bin : "unset");
  }
}

TEST(OutsideProgram, FakeInTheOutsideFolderWins) {
  TempDir t;
  const fs::path real = script(t / "usr/bin/tool", "echo real");
  script(t / "fakes/tool", "echo \"fake $1 $TOOL_MODE\"");
  ScopedEnv env(outside::kBinFolderVariable, (t / "fakes").c_str());
  outside::Options o;
  o.program = {real.native(), {}, std::nullopt};
  o.args = {"first"};
  o.env_set = {{"TOOL_MODE", "quiet"}};
  auto ran = outside::run(o);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->path, t / "fakes/tool");
  EXPECT_EQ(ran->out, "fake first quiet\n");
  EXPECT_TRUE(ran->status.success());
}

TEST(OutsideProgram, ExitStatusAndStartFailures) {
  TempDir t;
  ScopedEnv env(outside::kBinFolderVariable, nullptr);
  outside::Options o;
  o.program = {script(t / "fails", "echo why >&2; exit 3").native(), {}, std::nullopt};
  auto ran = outside::run(o);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, (velmora::ExitStatus{3, 0}));
  EXPECT_EQ(ran->err, "why\n");
  EXPECT_FALSE(ran->timed_out);

  o.program = {"tool", {t / "missing/tool"}, std::nullopt};
  auto missing = outside::run(o);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), velmora::os_error_text(ENOENT));
}

TEST(OutsideProgram, OutputOverTheCapIsCutAndSaid) {
  TempDir t;
  ScopedEnv env(outside::kBinFolderVariable, nullptr);
  // 300 000 bytes on stdout ("0123456789" repeated, then "END"), a short stderr.
  const fs::path loud = script(t / "loud",
                               "i=0; while [ $i -lt 30000 ]; do printf 0123456789; i=$((i+1)); done; "
                               "printf END; echo small >&2");
  struct Case {
    bool keep_last;
    std::string expected;
  };
  const Case cases[] = {{false, "0123456789012"}, {true, "890123456789END"}};
  for (const auto& c : cases) {
    auto warnings = std::make_shared<Warnings>();
    velmora::log::set_filter(velmora::log::Filter::parse("warn"));
    velmora::log::add_sink(warnings);
    outside::Options o;
    o.program = {loud.native(), {}, std::nullopt};
    o.cap = c.expected.size();
    o.keep_last = c.keep_last;
    auto ran = outside::run(o);
    velmora::log::remove_sink(warnings);
    velmora::log::set_filter(velmora::log::Filter());
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->out, c.expected);
    EXPECT_TRUE(ran->out_cut);
    EXPECT_EQ(ran->err, "small\n");
    EXPECT_FALSE(ran->err_cut);
    EXPECT_TRUE(ran->status.success());
    ASSERT_EQ(warnings->lines.size(), 1u);
    EXPECT_EQ(warnings->lines[0], "Output of " + loud.native() + " cut: " + std::to_string(c.expected.size()) +
                                      " kept of 300003 bytes");
  }
}

// Asked to, the run ends the program once its output passes the cap,
// instead of reading it to the time-out.
TEST(OutsideProgram, OutputPastTheCapCanEndTheProgram) {
  TempDir t;
  ScopedEnv env(outside::kBinFolderVariable, nullptr);
  outside::Options o;
  o.program = {script(t / "endless", "exec yes 0123456789").native(), {}, std::nullopt};
  o.cap = 1000;
  o.stop_past_cap = true;
  o.timeout = std::chrono::seconds(20);
  const auto began = std::chrono::steady_clock::now();
  auto ran = outside::run(o);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(ran->out.size(), 1000u);
  EXPECT_TRUE(ran->out_cut);
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->status.signal, SIGTERM);
}

TEST(OutsideProgram, ChildIgnoringSigtermIsKilledAtTheTimeOut) {
  TempDir t;
  ScopedEnv env(outside::kBinFolderVariable, nullptr);
  struct Case {
    const char* body;
    int signal;
  };
  const Case cases[] = {
      {"trap '' TERM; echo started; while :; do sleep 0.05; done", SIGKILL},
      {"echo started; exec sleep 30", SIGTERM},
  };
  for (const auto& c : cases) {
    outside::Options o;
    o.program = {script(t / "stubborn", c.body).native(), {}, std::nullopt};
    o.timeout = std::chrono::milliseconds(300);
    o.grace = std::chrono::milliseconds(300);
    const auto began = std::chrono::steady_clock::now();
    auto ran = outside::run(o);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran->timed_out) << c.body;
    EXPECT_EQ(ran->status.signal, c.signal) << c.body;
    EXPECT_EQ(ran->out, "started\n") << c.body;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.body;
  }
}

TEST(OutsideProgram, ProgramThatEndsLeavingItsStreamsOpenIsNotWaitedFor) {
  TempDir t;
  ScopedEnv env(outside::kBinFolderVariable, nullptr);
  outside::Options o;
  // The background sleep keeps stdout open after the program itself ends.
  o.program = {script(t / "forks", "echo done; sleep 5 & exit 4").native(), {}, std::nullopt};
  const auto began = std::chrono::steady_clock::now();
  auto ran = outside::run(o);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
  EXPECT_EQ(ran->out, "done\n");
  EXPECT_EQ(ran->status, (velmora::ExitStatus{4, 0}));
}

TEST(OutsideProgram, StopEndsARunningProgram) {
  TempDir t;
  ScopedEnv env(outside::kBinFolderVariable, nullptr);
  outside::Options o;
  o.program = {script(t / "waits", "exec sleep 30").native(), {}, std::nullopt};
  o.stdout_mode = o.stderr_mode = velmora::Stdio::Null;
  auto running = outside::Running::start(o);
  ASSERT_TRUE(running) << running.error();
  EXPECT_GT(running->pid(), 0);
  EXPECT_EQ(running->stop().signal, SIGTERM);
}

TEST(OutsideProgram, AStallLimitStopsOnlyAProgramThatMakesNoProgress) {
  TempDir t;
  ScopedEnv env(outside::kBinFolderVariable, nullptr);
  struct Case {
    const char* name;
    const char* body;
    bool only_ticks;  // progress is a "tick" on standard error, else any bytes
    std::optional<std::chrono::milliseconds> timeout;
    bool stalled, timed_out;
  };
  // The ticking one runs about 1.5 s in all, far longer than the 800 ms stall limit.
  const Case cases[] = {
      {"ticking", "for i in 1 2 3 4 5 6 7 8 9 10; do echo tick >&2; sleep 0.15; done", false, std::nullopt, false, false},
      {"silent", "exec sleep 30", false, std::nullopt, true, false},
      {"chatter", "while :; do echo noise >&2; sleep 0.1; done", true, std::nullopt, true, false},
      {"stdout-only", "while :; do echo out; sleep 0.1; done", false, std::nullopt, true, false},
      {"timeout-first", "exec sleep 30", false, std::chrono::milliseconds(150), false, true},
  };
  for (const auto& c : cases) {
    outside::Options o;
    o.program = {script(t / c.name, c.body).native(), {}, std::nullopt};
    o.stall = std::chrono::milliseconds(800);
    if (c.only_ticks) o.progress = [](std::string_view chunk) { return chunk.find("tick") != std::string_view::npos; };
    o.timeout = c.timeout;
    o.grace = std::chrono::milliseconds(300);
    auto ran = outside::run(o);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->stalled, c.stalled) << c.name;
    EXPECT_EQ(ran->timed_out, c.timed_out) << c.name;
    EXPECT_EQ(ran->status.success(), !c.stalled && !c.timed_out) << c.name;
  }
}
