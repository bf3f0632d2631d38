#pragma once
// Child processes without a shell: spawn with arguments, environment, working
// folder and null, inherited or piped standard streams; non-blocking status;
// a graceful stop (SIGTERM, wait, SIGKILL, reap); background reaping so no
// zombie is left; and watching for a parent's death.
//
//   velmora::SpawnOptions o;
//   o.program = "ffmpeg";                 // looked up on PATH unless it has a '/'
//   o.args = {"-i", input, output};
//   o.env_set = {{"LC_ALL", "C"}};        // on top of the inherited environment
//   o.stdout_mode = velmora::Stdio::Pipe;
//   auto child = velmora::spawn(o);       // Result<Child>
//   if (!child) log(child.error());       // e.g. "No such file or directory (os error 2)"
//   child->try_wait();                    // std::optional<ExitStatus>, never blocks
//   child->stop(std::chrono::seconds(2)); // SIGTERM, up to 2 s, then SIGKILL; reaped
//   auto out = child->wait_with_output(); // reads the pipes to their end, then reaps
//
// A child runs none of this process's code between its start and its exec
// (only system calls, as posix_spawn does), so spawning is safe from a
// process with many threads, sanitized or not.
//
// A Child destroyed while its process still runs leaves it running and hands
// it to the background reaper (reap_in_background), so it never turns into a
// zombie.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/clock.hpp"
#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora {

enum class Stdio { Inherit, Null, Pipe };

struct SpawnOptions {
  std::string program;            // a path, or a name found on PATH
  std::vector<std::string> args;  // arguments after the program name
  std::optional<std::string> arg0;  // argv[0]; the program text when absent
  // The environment: the inherited one (or, when `env_clear`, an empty one)
  // with `env_set` applied and `env_remove` taken out.
  bool env_clear = false;
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_remove;
  std::optional<std::filesystem::path> cwd;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // The child gets this signal when this process ends, whichever thread
  // started it (0: none).
  int parent_death_signal = 0;
  bool new_process_group = false;
  // More descriptors for the child: each (number in the child, descriptor of
  // ours). Ours stay open and owned by the caller, who closes them after the
  // spawn. A number may be one of ours or another entry's.
  std::vector<std::pair<int, int>> extra_fds;
};

// How a process ended.
struct ExitStatus {
  int code = 0;    // valid when signal == 0
  int signal = 0;  // the terminating signal, or 0
  bool success() const { return signal == 0 && code == 0; }
  // The usual wording: "exit status: 1", "signal: 9 (SIGKILL)".
  std::string describe() const;
  static ExitStatus from_wait_status(int status);
  bool operator==(const ExitStatus&) const = default;
};

struct Output {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
};

class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Pipe ends owned by the Child (-1 when that stream is not piped).
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  void close_stdin();

  // The status if the process has ended (reaping it), without blocking.
  std::optional<ExitStatus> try_wait();
  Result<ExitStatus> wait();
  // Waits at most `timeout` for the end (the process stays unreaped otherwise).
  std::optional<ExitStatus> wait_for(Nanos timeout);
  // Closes stdin, reads stdout and stderr to their end, then reaps.
  Result<Output> wait_with_output();
  // SIGTERM, then up to `grace` for the process to end, then SIGKILL; always
  // reaped on return. A process that has already ended is only reaped.
  ExitStatus stop(Nanos grace = std::chrono::seconds(2));
  // Any thread, also while another one waits in wait(), wait_for() or stop():
  // false once the process has been reaped.
  bool send_signal(int sig) const;
  bool reaped() const { return reaped_.load(std::memory_order_acquire); }

 private:
  friend Result<Child> spawn(const SpawnOptions&);
  void close_fds();
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::optional<ExitStatus> status_;
  // status_ is the waiting thread's; this says to the others that it is set.
  std::atomic<bool> reaped_{false};
  void set_status(int wait_status);
};

Result<Child> spawn(const SpawnOptions& options);

// Runs the program with stdin empty and stdout/stderr captured, and waits.
Result<Output> run_and_capture(SpawnOptions options);

// Finds `program` on the search path `path_var` (an empty entry means the
// current folder); a name with a '/' is returned as it is.
std::optional<std::string> find_on_path(const std::string& program, const std::string& path_var);

// A regular file this process may run.
bool is_executable_file(const std::string& path);

// What /proc/<pid>/<name> holds ("stat", "environ"...); empty when the
// process is gone or the file cannot be read. A process that ends while its
// file is read fails the read (ESRCH), which a C++ stream's iterators throw
// for: a scan of other processes reads through this instead.
std::string read_proc_file(pid_t pid, const char* name);

// For a program that quits: ends every child it still has, whoever started
// it and however (a Child handle, an outside program's runner, a handle
// dropped long ago). Each is sent SIGTERM and given `grace` to end; those
// still running then get SIGKILL and are waited for (again up to `grace`).
// Children are found in the kernel's lists and signalled through a pidfd,
// so a pid recycled meanwhile is never hit. Nothing is reaped here: their
// handles, or the system once this process has gone, do that.
void end_children(Nanos grace);

// Reaps the child `pid` when it ends, on a background thread; registering a
// pid twice keeps one watch. Pids below 1 are ignored.
void reap_in_background(pid_t pid);
// Number of pids the background reaper is still waiting for, and a wait
// (up to `timeout`) until it waits for none.
size_t background_reaper_pending();
bool wait_background_reaper_idle(Nanos timeout);

// The background thread's loop (a lazily started utility thread named
// "velmora-utility"), for small jobs that must not block the caller.
RunLoop& utility_loop();

// Calls `on_exit` on `loop` when process `pid` ends (any process, not only
// children; nothing is reaped). Fails when the process does not exist.
// The returned watch stops when destroyed.
class ProcessWatch {
 public:
  ProcessWatch() = default;
  ProcessWatch(ProcessWatch&& o) noexcept;
  ProcessWatch& operator=(ProcessWatch&& o) noexcept;
  ~ProcessWatch();
  static Result<ProcessWatch> start(RunLoop& loop, pid_t pid, std::function<void()> on_exit);

 private:
  void reset();
  RunLoop* loop_ = nullptr;
  RunLoop::FdId id_ = 0;
  int pidfd_ = -1;
};

// Parent-death watch for the calling process: calls `on_death` on `loop`
// when the parent (as it is now) exits. Also true when it already has (the
// process has been re-parented).
Result<ProcessWatch> watch_parent_death(RunLoop& loop, std::function<void()> on_death);
// Asks the kernel to send `sig` to this process when its parent thread
// ends; false when the parent had already gone.
bool set_parent_death_signal(int sig);

}  // namespace velmora
