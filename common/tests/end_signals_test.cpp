// The end signals taken on a loop, the files removed however the process
// ends, the status (or the signal) it ends with, and the sockets that ended
// processes left behind.
#include "velmora/end_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "velmora/atomic_file.hpp"
#include "velmora/process.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/test_child.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunningChild;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestChild;

constexpr const char* kFolderVariable = "VELMORA_TEST_END_FOLDER";

// A program's end: the signals taken on its loop, a file named for removal,
// then, told 'g', the signal it is sent ends it as the program's rules say.
const TestChild kProgram("EndSignals.program", []() -> int {
  const fs::path folder = std::getenv(kFolderVariable);
  end_signals::block();
  RunLoop loop;
  int ending = 0;
  end_signals::Watch watch(loop, [&](int sig) {
    ending = sig;
    loop.stop();
  });
  std::ofstream(folder / "left.sock") << "x";
  end_signals::remove_at_end((folder / "left.sock").string());
  std::ofstream(folder / "kept") << "x";
  end_signals::remove_at_end((folder / "kept").string());
  end_signals::keep_at_end((folder / "kept").string());
  testing::signal_parent('r');
  loop.run();
  end_signals::finish(ending, end_signals::zero_on_term(ending));
});

TEST(EndSignals, EachEndSignalRemovesTheNamedFilesAndEndsAsItsRulesSay) {
  struct Case {
    int sig;
    int status;  // 128 + the signal: ended by it
  };
  for (const Case& c : {Case{SIGTERM, 0}, Case{SIGINT, 128 + SIGINT}, Case{SIGHUP, 128 + SIGHUP}}) {
    SCOPED_TRACE(sigabbrev_np(c.sig));
    TempDir dir;
    ScopedEnv folder(kFolderVariable, dir.path().c_str());
    RunningChild child = kProgram.start();
    ASSERT_EQ(child.wait(), 'r');
    ASSERT_EQ(::kill(child.pid(), c.sig), 0);
    EXPECT_EQ(child.wait_exit(), c.status);
    EXPECT_FALSE(fs::exists(dir / "left.sock"));
    EXPECT_TRUE(fs::exists(dir / "kept")) << "taken back, it stays";
  }
}

// An atomic write cut short by the end leaves no temporary file: the child
// writes for ever, the parent ends it.
const TestChild kWriter("EndSignals.writer", []() -> int {
  const fs::path folder = std::getenv(kFolderVariable);
  end_signals::take_on_thread();
  const std::string big(4 << 20, 'x');
  testing::signal_parent('r');
  for (;;) (void)atomic_file::write_bytes(folder / "state.json", big);
});

TEST(EndSignals, AWriteCutShortLeavesNoTemporaryFile) {
  TempDir dir;
  ScopedEnv folder(kFolderVariable, dir.path().c_str());
  RunningChild child = kWriter.start();
  ASSERT_EQ(child.wait(), 'r');
  ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
  EXPECT_EQ(child.wait_exit(), 128 + SIGINT);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "state.json") << "left: " << e.path();
}

// An end that does not go through finish() (exit() on another thread): the
// sweep removes what is named, and a file made and named after it (a status
// file a thread replaces every second) is not made at all.
const TestChild kSwept("EndSignals.swept", []() -> int {
  const fs::path folder = std::getenv(kFolderVariable);
  const std::string status = (folder / "status.json").string();
  for (int i = 0; i < 2; ++i)
    if (!end_signals::make_removed_at_end(status, [&] { return bool(std::ofstream(status) << "x"); })) return 1;
  end_signals::remove_named();
  if (fs::exists(status)) return 2;
  if (end_signals::make_removed_at_end(status, [&] { return bool(std::ofstream(status) << "x"); })) return 3;
  return errno == ECANCELED && !fs::exists(status) ? 0 : 4;
});

TEST(EndSignals, NothingIsMadeAfterTheSweepOfAnEnd) {
  TempDir dir;
  ScopedEnv folder(kFolderVariable, dir.path().c_str());
  RunningChild child = kSwept.start();
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A listening socket at `path`; the descriptor (closed: the socket is left).
int listenAt(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

TEST(EndSignals, SocketsOfEndedProcessesAreTakenOver) {
  TempDir dir;
  // A process that has ended: a child, reaped.
  SpawnOptions quick;
  quick.program = "/bin/true";
  auto child = spawn(quick);
  ASSERT_TRUE(child) << child.error();
  const pid_t gone = child->pid();
  ASSERT_TRUE(child->wait());
  const std::string own = std::to_string(::getpid()), ended = std::to_string(gone);

  ::close(listenAt(dir / ("P." + ended + ".sock")));             // left by an ended process
  const int live = listenAt(dir / ("P." + own + ".sock"));        // ours, answering
  const int handedOn = listenAt(dir / ("P.1" + ended + ".sock"));  // another pid, still listening
  ::close(listenAt(dir / ("Q." + ended + ".sock")));             // another program's
  std::ofstream(dir / ("P." + ended + ".txt")) << "x";           // not a socket name
  std::ofstream(dir / ("P.x" + ended + ".sock")) << "x";         // not a pid

  EXPECT_TRUE(end_signals::process_ended(gone));
  EXPECT_FALSE(end_signals::process_ended(::getpid()));
  end_signals::remove_left_sockets(dir.path().string(), "P.");
  EXPECT_FALSE(fs::exists(dir / ("P." + ended + ".sock")));
  EXPECT_TRUE(fs::exists(dir / ("P." + own + ".sock")));
  EXPECT_TRUE(fs::exists(dir / ("P.1" + ended + ".sock")));
  EXPECT_TRUE(fs::exists(dir / ("Q." + ended + ".sock")));
  EXPECT_TRUE(fs::exists(dir / ("P." + ended + ".txt")));
  EXPECT_TRUE(fs::exists(dir / ("P.x" + ended + ".sock")));
  ::close(live);
  ::close(handedOn);
}

}  // namespace
}  // namespace velmora
