// The helper as velmora_ui runs it: the built program, its output lines and
// exit codes, and the watchdog.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "fixtures.hpp"
#include "selftest.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/test_child.hpp"
#include "velmora/test_paths.hpp"

extern char** environ;
namespace fs = std::filesystem;
using namespace velmora::preview;
using namespace velmora::preview::testing;
using velmora::testing::ChildOutput;
using velmora::testing::RunningChild;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::TestChild;

namespace {

const std::string kUsageLine = std::string(kFailurePrefix) + "usage\n";

struct Ran {
  int exitCode = -1;
  std::string out, err;
};

// Reads both pipes to their end; they stay open.
Ran collect(int outFd, int errFd) {
  Ran r;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return r;
}

// Runs the built helper in `cwd` with the given arguments.
Ran runHelper(const std::vector<std::string>& args, const fs::path& cwd) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const std::string program = std::string(VELMORA_HELPERS_DIR) + "/VelmoraPreview";
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return {};
  }
  Ran r = collect(out[0], err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

// The arguments (one a line) and the watchdog's time of a run in a child.
constexpr const char* kArgsVariable = "VELMORA_TEST_PREVIEW_ARGS";
constexpr const char* kTimeoutVariable = "VELMORA_TEST_PREVIEW_TIMEOUT_MS";

const TestChild kWatchedRun("Watchdog.run", []() -> int {
  std::vector<std::string> args;
  std::istringstream lines(std::getenv(kArgsVariable));
  for (std::string arg; std::getline(lines, arg);) args.push_back(arg);
  runProcess(args, std::chrono::milliseconds(std::atoll(std::getenv(kTimeoutVariable))));
});

// Runs runProcess in a child, this test program started again, with a
// watchdog of `timeout`.
Ran runInChild(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  std::string joined;
  for (const auto& a : args) joined += a + "\n";
  ScopedEnv argsEnv(kArgsVariable, joined.c_str());
  ScopedEnv timeoutEnv(kTimeoutVariable, std::to_string(timeout.count()).c_str());
  RunningChild child = kWatchedRun.start(ChildOutput::captured);
  if (child.pid() < 0) return {};
  Ran r = collect(child.output(), child.error());
  r.exitCode = child.wait_exit();
  return r;
}

bool anySelftestFolder(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("velmora-preview-")) return true;
  return false;
}

}  // namespace

TEST(Program, CommandLinesExitCodesAndLines) {
  TempDir dir;
  writeVideo(dir / "clip.mov", h264(1280, 720), 3, redGreenSplit);
  writeFile(dir / "text.mp4", "invalid video");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
    const char* writes;  // the PNG that must exist afterwards, or null
  } cases[] = {
      {{}, 1, "", kUsageLine, nullptr},
      {{"clip.mov"}, 1, "", kUsageLine, nullptr},
      {{"a", "b", "c"}, 1, "", kUsageLine, nullptr},
      {{"--help"}, 1, "", kUsageLine, nullptr},
      // Two arguments are always the preview mode, whatever the first says.
      {{"--selftest", "p.png"}, 1, "",
       std::string(kFailurePrefix) + "No such file or directory\n", nullptr},
      {{"text.mp4", "t.png"}, 1, "",
       std::string(kFailurePrefix) + "Invalid data found when processing input\n", nullptr},
      {{"clip.mov", "sub/clip.png"}, 1, "",
       std::string(kFailurePrefix) + "No such file or directory (os error 2)\n", nullptr},
      {{"clip.mov", "clip.png"}, 0, "", "", "clip.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran r = runHelper(c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  auto image = decodePng(readFile(dir / "clip.png"));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 640);
  EXPECT_EQ(image->height, 360);
  EXPECT_FALSE(fs::exists(dir / "t.png"));
  EXPECT_FALSE(fs::exists(dir / "p.png"));
}

TEST(Program, SelftestPassesAndLeavesNoFolderBehind) {
  TempDir tmp;
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  const Ran r = runHelper({"--selftest"}, tmp.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kSelftestPassText) + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(anySelftestFolder(tmp.path()));
}

TEST(Watchdog, EndsAHungRunWithCodeTwoAndLetsAQuickOneEnd) {
  TempDir dir;
  // Opening a FIFO with no writer blocks for good: a decode that hangs.
  const fs::path fifo = dir / "stuck.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::chrono::milliseconds timeout;
    int exitCode;
    std::string err;
  } cases[] = {
      {{fifo.string(), (dir / "stuck.png").string()}, std::chrono::milliseconds(200), 2,
       std::string(kTimedOutText) + "\n"},
      {{"a", "b", "c"}, std::chrono::milliseconds(60000), 1, kUsageLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran r = runInChild(c.args, c.timeout);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir / "stuck.png"));
}
