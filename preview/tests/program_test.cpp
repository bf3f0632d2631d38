// The helper as velmora_ui runs it: the built program, its output lines and
// exit codes, and the watchdog.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "fixtures.hpp"
#include "selftest.hpp"
#include "velmora/testing/temp_dir.hpp"

extern char** environ;
namespace fs = std::filesystem;
using namespace velmora::preview;
using namespace velmora::preview::testing;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

namespace {

const std::string kUsageLine = std::string(kFailurePrefix) + "usage\n";

struct Ran {
  int exitCode = -1;
  std::string out, err;
};

// Reads both pipes to their end, then reaps the child.
Ran collect(pid_t pid, int outFd, int errFd) {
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
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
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
  return collect(pid, out[0], err[0]);
}

// Runs runProcess in a forked child with a short watchdog.
Ran runForked(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    runProcess(args, timeout);
  }
  ::close(out[1]);
  ::close(err[1]);
  return collect(pid, out[0], err[0]);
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
    const Ran r = runForked(c.args, c.timeout);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir / "stuck.png"));
}
