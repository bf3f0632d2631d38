#pragma once
// What /proc says of a process, for tests that watch the ones they start.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace velmora::testing {

// The id of a process that has ended and been reaped: no running process
// has it (until the system hands it out again).
inline pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return child;
}

struct ProcessStat {
  char state;  // R, S, T, Z, ...
  pid_t ppid;
  pid_t pgrp = 0;
  long cpu_ticks = 0;  // user and system time, in clock ticks
};

// The state, parent, group and CPU time in /proc/<pid>/stat; none when it
// cannot be read. The
// line is read with getline: a process reaped between the open and the read
// fails the read, which the stream takes as a failure (its iterators throw).
inline std::optional<ProcessStat> process_stat(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return std::nullopt;
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state;
  long ppid, pgrp, utime, stime;
  std::string skipped;  // session, tty, its group, flags and four fault counts
  rest >> state >> ppid >> pgrp;
  for (int i = 0; i < 8; ++i) rest >> skipped;
  if (!(rest >> utime >> stime)) return std::nullopt;
  return ProcessStat{state, static_cast<pid_t>(ppid), static_cast<pid_t>(pgrp), utime + stime};
}

// Ended: a zombie waiting to be reaped, or no such process any more; once
// true, it stays true.
inline bool process_ended(pid_t pid) {
  if (auto s = process_stat(pid); s && s->state == 'Z') return true;
  return ::kill(pid, 0) < 0 && errno == ESRCH;
}

// Stops the process with SIGSTOP and returns once every one of its threads
// is stopped; false if that takes over ten seconds or the process is gone.
// kill() returns before the stop lands: the kernel stops one thread, which
// then stops the others, so another thread woken meanwhile (by a peer's
// connection, say) still runs and answers.
inline bool stop_process(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all_stopped = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      const auto s = process_stat(static_cast<pid_t>(std::stol(task.path().filename().string())));
      if (s && s->state != 'T' && s->state != 't') all_stopped = false;
    }
    if (ec) return false;
    if (all_stopped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace velmora::testing
