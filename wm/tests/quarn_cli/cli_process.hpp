#pragma once
// Runs the built quarn-cli as a child process with its output in files, or
// its entry in this process for the tables of command lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/test_paths.hpp"

extern char** environ;

namespace quarn_cli::testing {

struct CliRun {
  int status = -1;   // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

using velmora::testing::read_file;

inline std::filesystem::path cli_path() { return std::filesystem::path(VELMORA_HELPERS_DIR) / "quarn-cli"; }

// `env` entries replace the inherited ones; a nullopt value removes one.
// With close_stdout the child's standard output is a pipe nobody reads; a
// non-empty cwd is the child's working directory.
inline CliRun run_cli(const std::vector<std::string>& args, const std::filesystem::path& dir,
                      const std::map<std::string, std::optional<std::string>>& env = {},
                      bool close_stdout = false, const std::filesystem::path& cwd = {}) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    if (!env.contains(key)) entries.push_back(entry);
  }
  for (const auto& [k, v] : env)
    if (v) entries.push_back(k + "=" + *v);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = {cli_path().string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto out_path = dir / "stdout", err_path = dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipe_fds[2] = {-1, -1};
  if (close_stdout && ::pipe(pipe_fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  CliRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[0] >= 0) {
    ::close(pipe_fds[0]);  // the reader is gone before anything is written
    ::close(pipe_fds[1]);
  }
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!close_stdout) run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

namespace detail {

inline std::string read_back(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

}  // namespace detail

// The program's own run from its command line to its exit status, in this
// process: what the tables of command lines check (the request sent, the
// status and both outputs) without a sanitized process start per line. The
// process itself (its environment, SIGPIPE, exit status) is what run_cli
// checks. Its pauses (the service look-up's) go to `sleep`.
inline CliRun run_cli_here(const std::vector<std::string>& args,
                           quarn_client::Sleeper sleep = quarn_client::sleep_resuming) {
  std::vector<std::string> argv = {cli_path().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  CliRun run;
  const int out_fd = ::memfd_create("quarn-cli-stdout", MFD_CLOEXEC);
  const int err_fd = ::memfd_create("quarn-cli-stderr", MFD_CLOEXEC);
  if (out_fd >= 0 && err_fd >= 0)
    run.status = quarn_cli::run(argv, {.out_fd = out_fd, .err_fd = err_fd, .sleep = std::move(sleep)});
  if (out_fd >= 0) run.out = detail::read_back(out_fd);
  if (err_fd >= 0) run.err = detail::read_back(err_fd);
  return run;
}

}  // namespace quarn_cli::testing
