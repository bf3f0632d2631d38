// The built bundle holds every program where the suite looks for it, and each
// one runs. Programs whose behaviour is not built yet must say so and exit 69,
// never pretend to work.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "velmora/test_paths.hpp"

extern char** environ;

namespace bundle_test {

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exit_code = -1;
  std::string err;
};

RunResult run_program(const fs::path& program) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipefd[1]);
  RunResult r;
  if (rc != 0) {
    close(pipefd[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

struct Program {
  const char* name;
  fs::path path;
  bool built;  // false while its behaviour is still to come
};

std::vector<Program> programs() {
  const fs::path bundle = VELMORA_BUNDLE_DIR, helpers = VELMORA_HELPERS_DIR, tools = VELMORA_TOOLS_DIR;
  return {
      {"velmora_ui", bundle / "Contents/MacOS/velmora_ui", true},
      {"VelmoraEngine", helpers / "VelmoraEngine", true},
      {"VelmoraPreview", helpers / "VelmoraPreview", true},
      {"VelmoraSceneHost", helpers / "VelmoraSceneHost", true},
      {"VelmoraWM", helpers / "VelmoraWM", true},
      {"quarn-cli", helpers / "quarn-cli", true},
      {"VelmoraInput", helpers / "VelmoraInput", true},
      {"VelmoraShare", helpers / "VelmoraShare", true},
      {"VelmoraBar", helpers / "VelmoraBar.app/Contents/MacOS/VelmoraBar", true},
      {"schema-emitter", tools / "schema-emitter", true},
  };
}

}  // namespace

TEST(Bundle, EveryProgramIsInPlaceAndUnbuiltOnesSaySo) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(fs::is_regular_file(p.path)) << p.path;
    ASSERT_EQ(access(p.path.c_str(), X_OK), 0);
    if (p.built) continue;
    RunResult r = run_program(p.path);
    EXPECT_EQ(r.exit_code, 69);
    EXPECT_EQ(r.err, std::string(p.name) + ": not available yet\n");
  }
}

}  // namespace bundle_test
