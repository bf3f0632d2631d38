// Command subscriptions' processes: what they are started with, recorded by
// a small program of the test build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ipc/cli_exec.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace ipc_cli_exec_test {
namespace {

namespace qp = quarn_protocol;
using quarn_wm::ipc::CliSubscription;
using quarn_wm::ipc::DefaultCliExecutor;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using namespace std::chrono_literals;

struct Recorded {
  std::vector<std::string> args;
  std::map<std::string, std::vector<std::string>> env;  // every value a name was given
  std::vector<std::string> other;                       // stdin, pgid and fd lines
};

Recorded read_record(const std::filesystem::path& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(10ms);
  Recorded r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("arg=", 0) == 0) {
      r.args.push_back(line.substr(4));
    } else if (line.rfind("env=", 0) == 0) {
      std::string entry = line.substr(4);
      auto eq = entry.find('=');
      r.env[entry.substr(0, eq)].push_back(entry.substr(eq + 1));
    } else {
      r.other.push_back(line);
    }
  }
  return r;
}

// Whether a child of this process is a recorder writing to `out`, found by
// its environment. posix_spawn returns once the child has run exec, so a
// command started in error is running here, or it has ended and its record
// is there.
bool recorder_running_for(const std::filesystem::path& out) {
  const std::string wanted = "IPC_RECORDER_OUT=" + out.string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(line.substr(name_end + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent) || parent != ::getpid()) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(environ, var, '\0');)
      if (var == wanted) return true;
  }
  return false;
}

qp::QuarnEvent windows_changed() {
  return qp::QuarnEvent::WindowsChanged{qp::WorkspaceId{3, 1}, "Mail", {"a", "b"}, qp::SpaceId{7}, "UUID-1"};
}

class CliExec : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path out = dir.path() / "record.txt";
  ScopedEnv out_env{"IPC_RECORDER_OUT", out.c_str()};
  DefaultCliExecutor exec;
};

TEST_F(CliExec, StartsTheCommandWithTheEventInArgumentsAndVariables) {
  ScopedEnv stale("QUARN_EVENT_TYPE", "stale");
  ScopedEnv kept("IPC_RECORDER_KEPT", "yes");
  // A descriptor of ours that would otherwise be inherited.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  auto pid = exec.execute(windows_changed(), CliSubscription{::velmora::test_paths::program("ipc_event_recorder"), {"x", "y"}});
  ::close(stray);
  ASSERT_TRUE(pid) << pid.error();
  Recorded r = read_record(out);

  const std::string json = *qp::write_event(windows_changed());
  EXPECT_EQ(r.args, (std::vector<std::string>{::velmora::test_paths::program("ipc_event_recorder"), "x", "y", json}));
  const std::map<std::string, std::string> expected = {
      {"QUARN_EVENT_TYPE", "windows_changed"},
      {"QUARN_WORKSPACE_ID", "31      "},
      {"QUARN_WORKSPACE_NAME", "Mail"},
      {"QUARN_WINDOW_COUNT", "2"},
      {"QUARN_WINDOWS", "a,b"},
      {"QUARN_SPACE_ID", "7"},
      {"QUARN_DISPLAY_UUID", "UUID-1"},
      {"QUARN_EVENT_JSON", json},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(r.env[name], std::vector<std::string>{value}) << name;
  EXPECT_EQ(r.env["IPC_RECORDER_KEPT"], std::vector<std::string>{"yes"});
  EXPECT_FALSE(r.env.contains("QUARN_WORKSPACE_INDEX"));
  // Standard input at its end, a group of its own, nothing open beyond 0-2.
  EXPECT_EQ(r.other, (std::vector<std::string>{"stdin=0", "pgid_is_pid=1", "fd=0", "fd=1", "fd=2"}));
}

TEST_F(CliExec, VariablesFollowTheEventKind) {
  struct Case {
    const char* what;
    qp::QuarnEvent event;
    std::map<std::string, std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"focus without index or display",
       qp::QuarnEvent::FocusedWindowChanged{qp::WindowId{-5, 12}, qp::WorkspaceId{123, 45678}, std::nullopt, "W",
                                            qp::SpaceId{2}, std::nullopt},
       {{"QUARN_WINDOW_ID", "WindowId { pid: -5, idx: 12 }"}, {"QUARN_WORKSPACE_ID", "12345678"}},
       {"QUARN_WORKSPACE_INDEX", "QUARN_DISPLAY_UUID", "QUARN_WINDOW_COUNT"}},
      {"title with index",
       qp::QuarnEvent::WindowTitleChanged{qp::WindowId{1, 2}, qp::WorkspaceId{0, 1}, 4, "W", "old", "new",
                                          qp::SpaceId{3}, "D"},
       {{"QUARN_WORKSPACE_INDEX", "4"}, {"QUARN_PREVIOUS_WINDOW_TITLE", "old"}, {"QUARN_WINDOW_TITLE", "new"},
        {"QUARN_DISPLAY_UUID", "D"}},
       {}},
      {"binding mode", qp::QuarnEvent::BindingModeChanged{"default", "resize"},
       {{"QUARN_PREVIOUS_BINDING_MODE", "default"}, {"QUARN_BINDING_MODE", "resize"}},
       {"QUARN_WORKSPACE_ID", "QUARN_SPACE_ID", "QUARN_WORKSPACE_NAME"}},
      {"no windows", qp::QuarnEvent::WindowsChanged{qp::WorkspaceId{1, 1}, "W", {}, qp::SpaceId{1}, std::nullopt},
       {{"QUARN_WINDOW_COUNT", "0"}, {"QUARN_WINDOWS", ""}},
       {}},
      {"stacks",
       qp::QuarnEvent::StacksChanged{qp::WorkspaceId{1, 1}, 0, "W", {qp::StackInfo{}}, true, qp::SpaceId{1},
                                     std::nullopt},
       {{"QUARN_STACK_COUNT", "1"}, {"QUARN_ACTIVE_WORKSPACE_HAS_FULLSCREEN", "true"}, {"QUARN_WORKSPACE_INDEX", "0"}},
       {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(out);
    auto pid = exec.execute(c.event, CliSubscription{::velmora::test_paths::program("ipc_event_recorder"), {}});
    ASSERT_TRUE(pid) << c.what << ": " << pid.error();
    Recorded r = read_record(out);
    for (const auto& [name, value] : c.present)
      EXPECT_EQ(r.env[name], std::vector<std::string>{value}) << c.what << " " << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(r.env.contains(name)) << c.what << " " << name;
    EXPECT_EQ(r.env["QUARN_EVENT_TYPE"], std::vector<std::string>{std::string(c.event.name())}) << c.what;
  }
}

TEST_F(CliExec, RefusesWhatCannotBeStartedAndStartsNothing) {
  const std::string nul("a\0b", 3);
  qp::QuarnEvent titled =
      qp::QuarnEvent::WindowTitleChanged{qp::WindowId{1, 2}, qp::WorkspaceId{0, 1}, 0, "W", "old", nul,
                                         qp::SpaceId{3}, std::nullopt};
  struct Case {
    const char* what;
    qp::QuarnEvent event;
    CliSubscription sub;
    std::string error;  // empty: any system error
  } cases[] = {
      {"command with NUL", windows_changed(), {std::string(::velmora::test_paths::program("ipc_event_recorder")) + nul, {}}, "command contains NUL"},
      {"argument with NUL", windows_changed(), {::velmora::test_paths::program("ipc_event_recorder"), {"ok", nul}}, "arg contains NUL"},
      {"title with NUL", titled, {::velmora::test_paths::program("ipc_event_recorder"), {}}, "environment entry contains NUL: QUARN_WINDOW_TITLE"},
      {"missing program", windows_changed(), {(dir.path() / "no-such-program").string(), {}}, ""},
      {"not on PATH", windows_changed(), {"velmora-no-such-program-anywhere", {}}, ""},
  };
  for (const auto& c : cases) {
    auto pid = exec.execute(c.event, c.sub);
    ASSERT_FALSE(pid) << c.what;
    if (!c.error.empty()) EXPECT_EQ(pid.error(), c.error) << c.what;
    else EXPECT_NE(pid.error().find("os error"), std::string::npos) << c.what << ": " << pid.error();
  }
  // Children first: one that ends in between has written its record by then.
  EXPECT_FALSE(recorder_running_for(out));
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace ipc_cli_exec_test
