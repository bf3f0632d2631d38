#include "velmora/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/zombies.hpp"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

SpawnOptions shell(std::string script, std::vector<std::string> args = {}) {
  SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", std::move(script), "sh"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  return o;
}

// cat reading a pipe: a child that lives until its standard input closes.
SpawnOptions cat() {
  SpawnOptions o;
  o.program = "cat";
  o.stdin_mode = Stdio::Pipe;
  return o;
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool is_zombie(pid_t pid) {
  for (pid_t z : velmora::testing::zombie_children())
    if (z == pid) return true;
  return false;
}

}  // namespace

TEST(Process, PassesArgumentsAndEnvironmentAndCapturesStreams) {
  auto o = shell("printf '%s|%s|%s' \"$1\" \"$2\" \"$VT_X\"; echo oops >&2", {"a b", "c"});
  o.env_set = {{"VT_X", "42"}};
  auto out = run_and_capture(o);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_text, "a b|c|42");
  EXPECT_EQ(out->stderr_text, "oops\n");
  EXPECT_TRUE(out->status.success());
}

TEST(Process, ClearedEnvironmentAndWorkingFolder) {
  velmora::testing::TempDir dir;
  auto o = shell("pwd; /usr/bin/env");
  o.env_clear = true;
  o.env_set = {{"ONLY", "this"}};
  o.cwd = dir.path();
  auto out = run_and_capture(o);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_text, dir.path().string() + "\n" + "ONLY=this\nPWD=" + dir.path().string() + "\n");
}

TEST(Process, ReportsStartFailuresAndExitStatuses) {
  SpawnOptions missing;
  missing.program = "velmora-no-such-program";
  auto c = spawn(missing);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "No such file or directory (os error 2)");

  velmora::testing::TempDir dir;
  { std::ofstream(dir / "data") << "not a program"; }
  std::filesystem::permissions(dir / "data", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  SpawnOptions not_exec;
  not_exec.program = (dir / "data").string();
  auto ne = spawn(not_exec);
  ASSERT_FALSE(ne);
  EXPECT_EQ(ne.error(), "Permission denied (os error 13)");

  struct Case {
    std::string script;
    std::string text;
    bool success;
  } cases[] = {
      {"exit 0", "exit status: 0", true},
      {"exit 3", "exit status: 3", false},
      {"kill -9 $$", "signal: 9 (SIGKILL)", false},
      {"kill -TERM $$", "signal: 15 (SIGTERM)", false},
  };
  for (const auto& k : cases) {
    auto out = run_and_capture(shell(k.script));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->status.describe(), k.text) << k.script;
    EXPECT_EQ(out->status.success(), k.success) << k.script;
  }
}

TEST(Process, TryWaitDoesNotBlock) {
  auto c = spawn(cat());
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->try_wait());
  EXPECT_FALSE(c->wait_for(0ms));
  c->close_stdin();  // cat ends at end of input
  auto s = c->wait();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->success());
  EXPECT_EQ(c->try_wait(), *s);
}

TEST(Process, ChildIgnoringSigtermIsKilledAndReaped) {
  auto o = shell("trap '' TERM; echo ready; read line");
  o.stdin_mode = Stdio::Pipe;  // kept open: `read` waits for ever
  o.stdout_mode = Stdio::Pipe;
  auto c = spawn(o);
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(read_line(c->stdout_fd()), "ready");
  pid_t pid = c->pid();
  ExitStatus s = c->stop(100ms);
  EXPECT_EQ(s.signal, SIGKILL);
  EXPECT_TRUE(c->reaped());
  EXPECT_FALSE(is_zombie(pid));
  EXPECT_NE(kill(pid, 0), 0);  // gone entirely
}

TEST(Process, CooperativeChildStopsOnSigterm) {
  auto o = shell("echo ready; exec cat");
  o.stdin_mode = Stdio::Pipe;
  o.stdout_mode = Stdio::Pipe;
  auto c = spawn(o);
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(read_line(c->stdout_fd()), "ready");
  EXPECT_EQ(c->stop(10s).signal, SIGTERM);
  // Stopping an ended child only reports its status.
  EXPECT_EQ(c->stop(10s).signal, SIGTERM);
}

// A program's end takes every child it has, those that ignore SIGTERM too,
// and those started from another thread; a child that ended already is
// only left to its handle.
TEST(Process, EndChildrenTakesEveryChildWhateverStartedIt) {
  auto ready = [](SpawnOptions o) {
    o.stdin_mode = Stdio::Pipe;
    o.stdout_mode = Stdio::Pipe;
    auto c = spawn(o);
    EXPECT_TRUE(c) << c.error();
    EXPECT_EQ(read_line(c->stdout_fd()), "ready");
    return std::move(*c);
  };
  Child stubborn = ready(shell("trap '' TERM; echo ready; read line"));
  Child cooperative = ready(shell("echo ready; exec cat"));
  Child from_thread;
  std::thread([&] { from_thread = ready(shell("trap '' TERM; echo ready; read line")); }).join();
  auto ended = spawn(shell("exit 3"));
  ASSERT_TRUE(ended) << ended.error();
  for (int i = 0; i < 500 && !velmora::testing::process_ended(ended->pid()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(velmora::testing::process_ended(ended->pid()));

  end_children(300ms);
  for (Child* c : {&stubborn, &from_thread}) {
    auto s = c->try_wait();
    ASSERT_TRUE(s) << "still running";
    EXPECT_EQ(s->signal, SIGKILL);
  }
  auto s = cooperative.try_wait();
  ASSERT_TRUE(s) << "still running";
  EXPECT_EQ(s->signal, SIGTERM);
  auto code = ended->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, 3);
}

TEST(Process, SignalsFromAnotherThreadWhileOneWaits) {
  // A cancel from another thread meets a thread blocked in wait(): the
  // signal ends the child, and signals after the reaping are refused.
  for (int round = 0; round < 20; ++round) {
    auto c = spawn(cat());
    ASSERT_TRUE(c) << c.error();
    std::optional<Result<ExitStatus>> waited;
    std::thread waiter([&] { waited = c->wait(); });
    EXPECT_TRUE(c->send_signal(SIGTERM));
    while (c->send_signal(0)) std::this_thread::yield();
    waiter.join();
    ASSERT_TRUE(waited && *waited);
    EXPECT_EQ((*waited)->signal, SIGTERM);
    EXPECT_TRUE(c->reaped());
  }
}

// fork() runs the process's fork handlers (the allocator's, the sanitizers')
// in a copy of a many-threaded process, where a lock another thread held is
// never let go: a child must run none of them before its exec.
std::atomic<int> g_fork_report_fd{-1};
void report_fork_in_child() {
  int fd = g_fork_report_fd.load();
  if (fd >= 0) (void)!write(fd, "f", 1);
}

TEST(Process, ChildrenRunNoneOfTheProcesssCodeBeforeTheirExec) {
  static const bool installed = pthread_atfork(nullptr, nullptr, report_fork_in_child) == 0;
  ASSERT_TRUE(installed);
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC | O_NONBLOCK), 0);
  g_fork_report_fd = report[1];
  SpawnOptions o = shell("exit 3");
  o.parent_death_signal = SIGTERM;
  o.new_process_group = true;
  auto out = run_and_capture(o);
  g_fork_report_fd = -1;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->status.code, 3);
  char c;
  EXPECT_EQ(read(report[0], &c, 1), -1) << "a fork handler ran in the child";
  close(report[0]);
  close(report[1]);
}

TEST(Process, ThreadsSpawnTogetherWhileOthersAllocate) {
  std::atomic<bool> done{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 2; ++t)
    busy.emplace_back([&] {
      while (!done) std::make_unique<std::string>(100, 'x').reset();
    });
  std::atomic<int> ended{0};
  std::vector<std::thread> spawners;
  for (int t = 0; t < 4; ++t)
    spawners.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto c = spawn(shell("exit 0"));
        if (c && c->wait() && c->reaped()) ++ended;
      }
    });
  for (auto& t : spawners) t.join();
  done = true;
  for (auto& t : busy) t.join();
  EXPECT_EQ(ended.load(), 100);
}

TEST(Process, UnwaitedChildrenAreReapedInTheBackground) {
  // The reaper is the process's: children an earlier test left to it are
  // waited out before it is counted.
  ASSERT_TRUE(wait_background_reaper_idle(10s));
  auto c = spawn(cat());
  ASSERT_TRUE(c) << c.error();
  pid_t pid = c->pid();
  reap_in_background(pid);
  reap_in_background(pid);  // one watch per pid
  EXPECT_EQ(background_reaper_pending(), 1u);
  c->close_stdin();
  *c = Child();  // dropped unwaited: registers the same pid again
  EXPECT_TRUE(wait_background_reaper_idle(10s));
  EXPECT_FALSE(is_zombie(pid));
  reap_in_background(0);
  reap_in_background(-5);
  EXPECT_EQ(background_reaper_pending(), 0u);
}

TEST(Process, ProcessWatchReportsTheEndOnTheLoop) {
  RunLoop loop;
  auto c = spawn(cat());
  ASSERT_TRUE(c) << c.error();
  int calls = 0;
  auto w = ProcessWatch::start(loop, c->pid(), [&] {
    ++calls;
    loop.stop();
  });
  ASSERT_TRUE(w) << w.error();
  c->close_stdin();
  loop.run();
  loop.run_once(0ns);  // a pidfd stays readable: still only one call
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(c->wait());
  EXPECT_FALSE(ProcessWatch::start(loop, 0, [] {}));
}

// A watch its own handler keeps alive (so it lasts until the end is told)
// may still be there when the loop goes: its removal from the loop, as the
// loop destroys the handler, must find nothing to free twice.
TEST(Process, AWatchItsHandlerOwnsGoesWithTheLoop) {
  auto c = spawn(cat());
  ASSERT_TRUE(c) << c.error();
  {
    RunLoop loop;
    auto holder = std::make_shared<std::optional<ProcessWatch>>();
    auto w = ProcessWatch::start(loop, c->pid(), [holder] { holder->reset(); });
    ASSERT_TRUE(w) << w.error();
    *holder = std::move(*w);
    loop.run_once(0ns);
  }
  c->close_stdin();
  EXPECT_TRUE(c->wait());
}

// The kernel ties the parent-death signal to the thread that started the
// child: a child started from a thread that ends (a pool thread idling out)
// must not get it while its parent process lives. Its end with the process
// is seen end to end (velmora_ui killed while it starts its helpers).
TEST(Process, ParentDeathSignalWaitsForTheProcessNotTheStartingThread) {
  velmora::testing::TempDir dir;
  auto marker = dir / "got-term";
  SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", "trap 'echo term > " + marker.string() + "; exit 0' TERM; echo ready; while read x; do echo \"$x\"; done"};
  o.stdin_mode = Stdio::Pipe;
  o.stdout_mode = Stdio::Pipe;
  o.parent_death_signal = SIGTERM;
  Child c;
  std::string first_line;
  std::thread t([&] {
    auto r = spawn(o);
    ASSERT_TRUE(r) << r.error();
    first_line = read_line(r->stdout_fd());
    c = std::move(*r);
  });
  t.join();
  ASSERT_EQ(first_line, "ready");
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(write(c.stdin_fd(), "still\n", 6), 6);
  EXPECT_EQ(read_line(c.stdout_fd()), "still");
  EXPECT_FALSE(std::filesystem::exists(marker));
  c.close_stdin();
  auto s = c.wait_for(10s);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->success());
}

TEST(Process, FindsProgramsOnTheSearchPath) {
  velmora::testing::TempDir dir;
  auto tool = dir / "vt-tool";
  { std::ofstream(tool) << "#!/bin/sh\n"; }
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  auto plain = dir / "vt-plain";
  { std::ofstream(plain) << "data"; }
  std::string d = dir.path().string();
  EXPECT_EQ(find_on_path("vt-tool", "/nonexistent:" + d), d + "/vt-tool");
  EXPECT_EQ(find_on_path("vt-plain", d), std::nullopt);  // not executable
  EXPECT_EQ(find_on_path("vt-tool", "/usr/bin"), std::nullopt);
  EXPECT_EQ(find_on_path("./anything", ""), "./anything");
  EXPECT_EQ(find_on_path("", d), std::nullopt);
}

// A process's /proc files read whole; one of a process that is gone, or a
// file it does not have, reads as nothing rather than throwing.
TEST(Process, ReadsAProcessFileOrNothing) {
  const std::string own = read_proc_file(::getpid(), "stat");
  EXPECT_EQ(own.rfind(std::to_string(::getpid()) + " (", 0), 0u) << own;
  EXPECT_EQ(read_proc_file(::getpid(), "cmdline").find('\0') != std::string::npos, true);
  EXPECT_EQ(read_proc_file(velmora::testing::ended_pid(), "stat"), "");
  EXPECT_EQ(read_proc_file(::getpid(), "no-such-file"), "");
}

// A child that reads descriptor 3 and writes descriptor 4, as a browser's
// debugging pipe does; the sources sit on each other's target numbers, and
// on their own, in the cases below.
TEST(Process, PassesExtraDescriptorsUnderTheirNumbers) {
  struct Case {
    const char* name;
    int request_at;  // where our read end of the request pipe is moved (-1: where pipe2 put it)
    int reply_at;
  };
  const Case cases[] = {{"anywhere", -1, -1}, {"swapped", 4, 3}, {"already in place", 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Free the low numbers so the moves below land where asked.
    int request[2], reply[2];
    ASSERT_EQ(pipe2(request, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(reply, O_CLOEXEC), 0);
    auto move_to = [](int& fd, int target) {
      if (target < 0 || fd == target) return;
      int high = fcntl(fd, F_DUPFD_CLOEXEC, 50);
      close(fd);
      ASSERT_EQ(dup3(high, target, O_CLOEXEC), target);
      close(high);
      fd = target;
    };
    int saved3 = fcntl(3, F_DUPFD_CLOEXEC, 60), saved4 = fcntl(4, F_DUPFD_CLOEXEC, 60);
    int high_request_write = fcntl(request[1], F_DUPFD_CLOEXEC, 70), high_reply_read = fcntl(reply[0], F_DUPFD_CLOEXEC, 70);
    close(request[1]), close(reply[0]);
    request[1] = high_request_write, reply[0] = high_reply_read;
    move_to(request[0], c.request_at);
    move_to(reply[1], c.reply_at);

    auto o = shell("read line <&3; echo \"got $line\" >&4");
    o.extra_fds = {{3, request[0]}, {4, reply[1]}};
    auto child = spawn(o);
    ASSERT_TRUE(child) << child.error();
    close(request[0]), close(reply[1]);
    ASSERT_EQ(write(request[1], "ping\n", 5), 5);
    close(request[1]);
    EXPECT_EQ(read_line(reply[0]), "got ping");
    close(reply[0]);
    EXPECT_TRUE(child->wait()->success());
    if (saved3 >= 0) dup3(saved3, 3, O_CLOEXEC), close(saved3);
    if (saved4 >= 0) dup3(saved4, 4, O_CLOEXEC), close(saved4);
  }
}
