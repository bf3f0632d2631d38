// The single-instance guard between real processes: the hand-off, the
// stale-socket takeover, what the listener accepts as a request, and the
// start-up warning about earlier bars.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "guard/singleton_guard.hpp"
#include "platform/desktop.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/fd.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/test_child.hpp"

namespace velmora::bar {
namespace singleton_guard_test {
namespace {

namespace G = SingletonGuard;
using velmora::testing::ChildOutput;
using velmora::testing::RunningChild;
using velmora::testing::TestChild;
using namespace std::chrono_literals;

// Reads up to a line feed, waiting no longer than `limit`; empty on time-out.
std::string readLine(int fd, std::chrono::milliseconds limit = 5000ms) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char c;
    if (::read(fd, &c, 1) != 1) return line;
    if (c == '\n') return line;
    line += c;
  }
}

// A bar process reduced to its guard: it takes the guard, says so on its
// standard output, and reports every activation that reaches its main loop
// there. It is this test program started again: a fork of the test process,
// which earlier tests may have left with threads, would run the guard's
// listener in a copy of their locks.
const TestChild kGuardChild("GuardTest.bar", [] {
  RunLoop loop;
  const auto mainThread = std::this_thread::get_id();
  int activations = 0;
  const bool goOn = G::acquire(
      [&] {
        std::printf("activate %d %s\n", ++activations, std::this_thread::get_id() == mainThread ? "main" : "other");
        std::fflush(stdout);
      },
      loop);
  std::printf("acquired %d\n", goOn ? 1 : 0);
  std::fflush(stdout);
  if (!goOn) return 0;
  for (;;) loop.run_once(100ms);
});

// A bar started with its status lines on output() and its standard error on
// error().
RunningChild startBar() { return kGuardChild.start(ChildOutput::captured); }

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VELMORA_BAR_GUARD_SOCK", path.c_str(), 1); }
  void TearDown() override { unsetenv("VELMORA_BAR_GUARD_SOCK"); }

  // Connects to the guard socket and sends `bytes` (none: stays silent).
  int client(const std::string& bytes, bool close = true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = G::makeAddress(path);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (close) ::close(fd);
    return fd;
  }

  velmora::testing::TempDir dir;
  std::string path = (dir / "guard.sock").string();
};

TEST_F(GuardTest, ASecondInstanceHandsOffAndTheFirstActivatesOnItsMainLoop) {
  RunningChild first = startBar();
  ASSERT_EQ(readLine(first.output()), "acquired 1");
  EXPECT_TRUE(std::filesystem::exists(path));

  RunningChild second = startBar();
  EXPECT_EQ(readLine(second.output()), "acquired 0");
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(velmora::testing::read_all(second.error()), G::kHandOffText);
  EXPECT_EQ(readLine(first.output()), "activate 1 main");
  EXPECT_EQ(readLine(first.output(), 300ms), "") << "one hand-off, one activation";
}

TEST_F(GuardTest, OnlyTextHoldingTheWordActivates) {
  RunningChild owner = startBar();
  ASSERT_EQ(readLine(owner.output()), "acquired 1");
  client("act");
  client("");
  client("\xff\xfe activate");                          // not UTF-8
  std::string late(32, 'x');
  late += "activate";
  client(late);                                         // past the 32 bytes looked at
  client("__activate__");                               // anywhere in the text
  EXPECT_EQ(readLine(owner.output()), "activate 1 main");
  using namespace std::string_literals;
  client("activ\0ateactivate"s);                        // only the bytes before a zero count
  client("activate");
  EXPECT_EQ(readLine(owner.output()), "activate 2 main");
  EXPECT_EQ(readLine(owner.output(), 300ms), "");
}

TEST_F(GuardTest, ASilentClientDoesNotHoldUpTheNextHandOff) {
  RunningChild owner = startBar();
  ASSERT_EQ(readLine(owner.output()), "acquired 1");
  const int silent = client("", false);
  RunningChild second = startBar();
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(readLine(owner.output(), 3000ms), "activate 1 main");
  ::close(silent);
}

TEST_F(GuardTest, AStaleSocketIsTakenOver) {
  {  // a socket file whose listener is gone, as a killed bar leaves it
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = G::makeAddress(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  RunningChild owner = startBar();
  ASSERT_EQ(readLine(owner.output()), "acquired 1");
  EXPECT_EQ(readLine(owner.error()), std::string(G::kStaleTakenPrefix) + path);
  RunningChild second = startBar();
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(readLine(owner.output()), "activate 1 main");
}

// Something at the path that is not this user's socket (here a file; a link
// or another user's socket alike) stays where it is, and the guard goes to
// the user's private folder, where a second bar finds the first.
TEST_F(GuardTest, AnythingButOurOwnSocketAtThePathIsLeftInPlace) {
  std::filesystem::create_directories(dir / "run");
  velmora::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").c_str());
  std::ofstream(path) << "keep me";
  RunningChild bar = startBar();
  EXPECT_EQ(readLine(bar.output()), "acquired 1");
  const std::string line = readLine(bar.error());
  EXPECT_TRUE(line.starts_with(std::string(G::kForeignPrefix) + path + G::kForeignMiddle)) << line;
  EXPECT_TRUE(line.ends_with("/velmora-bar-guard.sock")) << line;
  RunningChild second = startBar();
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(readLine(bar.output()), "activate 1 main");
  std::ifstream in(path);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
  G::release();  // this process owns nothing to remove
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A link planted at the path, with no private folder to go to: the bar runs
// unguarded and never reaches through the link, neither to hand off to the
// listener behind it nor to bind there.
TEST_F(GuardTest, APlantedLinkWithoutAPrivateFolderIsNeverFollowed) {
  std::filesystem::create_directories(dir / "run");
  std::ofstream(dir / "run" / "velmora-mach") << "not a folder";
  velmora::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").c_str());
  const std::string planted = (dir / "planted.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un addr = G::makeAddress(planted);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const std::string dangling = (dir / "nothing-yet.sock").string();

  for (const std::string& target : {planted, dangling}) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
    RunningChild bar = startBar();
    EXPECT_EQ(readLine(bar.output()), "acquired 1") << target;
    EXPECT_EQ(readLine(bar.error()), std::string(G::kUnguardedPrefix) + std::to_string(EADDRINUSE) +
                                         std::string(G::kUnguardedSuffix).substr(0, std::strlen(G::kUnguardedSuffix) - 1))
        << target;
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << target;
  }
  EXPECT_FALSE(std::filesystem::exists(dangling));  // nothing was bound through the link
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // nobody connected through it
  EXPECT_EQ(errno, EAGAIN);
  ::close(listener);
}

TEST_F(GuardTest, ALongPathIsCutTheSameWayByBothSides) {
  path = (dir / std::string(120, 'g')).string();
  setenv("VELMORA_BAR_GUARD_SOCK", path.c_str(), 1);
  RunningChild owner = startBar();
  ASSERT_EQ(readLine(owner.output()), "acquired 1");
  struct stat st {};
  EXPECT_EQ(::lstat(path.substr(0, G::kMaxPathBytes).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  RunningChild second = startBar();
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(readLine(owner.output()), "activate 1 main");
}

TEST(GuardPath, SocketPathAndAddress) {
  struct Case {
    const char* own;
    const char* tmp;
    const char* want;
  };
  const Case cases[] = {{"/run/me/g.sock", "/var/t", "/run/me/g.sock"},
                        {"", "/var/t", "/var/t/velmora-bar-guard.sock"},
                        {nullptr, nullptr, "/tmp/velmora-bar-guard.sock"},
                        {nullptr, "", "velmora-bar-guard.sock"}};
  for (const Case& c : cases) {
    velmora::testing::ScopedEnv own("VELMORA_BAR_GUARD_SOCK", c.own), tmp("TMPDIR", c.tmp);
    EXPECT_EQ(G::socketPath(), c.want);
  }
  const sockaddr_un longOne = G::makeAddress(std::string(200, 'p'));
  EXPECT_EQ(longOne.sun_family, AF_UNIX);
  EXPECT_EQ(std::string(longOne.sun_path), std::string(103, 'p'));
  const sockaddr_un shortOne = G::makeAddress("/tmp/a");
  EXPECT_EQ(std::string(shortOne.sun_path), "/tmp/a");
  EXPECT_EQ(shortOne.sun_path[sizeof shortOne.sun_path - 1], 0);
}

TEST(GuardLegacyBars, OneEntryPerProcessAtThePanelLevel) {
  auto& desktop = platform::SimDesktop::shared();
  desktop.reset();
  auto app = [&](int pid, const char* name) {
    platform::AppSpec a;
    a.pid = pid;
    a.name = name;
    desktop.launchApp(a);
  };
  auto window = [&](int pid, int level) {
    platform::WindowSpec w;
    w.pid = pid;
    w.level = level;
    desktop.openWindow(w);
  };
  app(900, "TessalineBar");
  app(901, "Tessaline");
  app(902, "Finder");
  window(902, 3);
  window(901, 0);  // another level
  ::testing::internal::CaptureStderr();
  G::warnLegacyBars(3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  window(900, 3);
  window(900, 3);
  window(901, 3);
  ::testing::internal::CaptureStderr();
  G::warnLegacyBars(3);
  const std::string got = ::testing::internal::GetCapturedStderr();
  auto line = [](const char* entries) {
    std::string s = G::kLegacyPrefix;
    s.append(entries).append(" level=3 — ").append(G::kLegacySuffix);
    return s;
  };
  const bool eitherOrder = got == line("owner=TessalineBar pid=900, owner=Tessaline pid=901") ||
                           got == line("owner=Tessaline pid=901, owner=TessalineBar pid=900");
  EXPECT_TRUE(eitherOrder) << got;
  desktop.reset();
}

}  // namespace
}  // namespace singleton_guard_test
}  // namespace velmora::bar
