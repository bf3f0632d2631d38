// What VelmoraBar finds at its two socket paths in the temporary folder,
// which every local user may write to: another user's socket at the core
// path is not connected to (until it is ours), and a link planted at the
// guard path neither sends the bar away nor leaves it unguarded.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bar_e2e.hpp"
#include "sim_control.hpp"

namespace bar_sockets_test {

namespace {

using namespace std::chrono_literals;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr const char* kEnvelope = R"({"v":1,"module":"battery","data":{"percent":7,"charging":false},"ts_ms":1})"
                                  "\n";

// A listening socket at `path`; -1 when it cannot be made.
int listenAt(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

class BarSocketsE2E : public BarE2E {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a socket to another user needs root";
    BarE2E::SetUp();
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    // The user's private folder, this test's own.
    extraEnv = {{"XDG_RUNTIME_DIR", (dir / "run").string()}};
  }
  void TearDown() override {
    BarE2E::TearDown();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // Another user's listening socket, and a link of theirs to it at `at`:
  // the listener, or -1 when they cannot be made.
  int plantLinkToTheirs(const fs::path& at) {
    const fs::path theirs = dir / "theirs.sock";
    const int listener = listenAt(theirs);
    if (listener < 0) return -1;
    fds.push_back(listener);
    std::error_code ec;
    fs::create_symlink(theirs, at, ec);
    if (ec || ::chown(theirs.c_str(), kOtherUser, kOtherUser) != 0 || ::lchown(at.c_str(), kOtherUser, kOtherUser) != 0)
      return -1;
    return listener;
  }
  std::vector<int> fds;
};

TEST_F(BarSocketsE2E, AnotherUsersSocketAtTheCorePathIsTreatedAsAbsent) {
  const fs::path core = dir / "tmp/velmora-bar.sock";
  const int server = listenAt(core);
  ASSERT_GE(server, 0);
  fds.push_back(server);
  ASSERT_EQ(::chown(core.c_str(), kOtherUser, kOtherUser), 0);

  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  const std::string absent = "코어 부재(" + core.string() + ")";
  ASSERT_TRUE(eventually([&] { return err().find(absent) != std::string::npos; }, 10s)) << err();
  EXPECT_LT(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC), 0) << "the bar connected to another user's socket";
  EXPECT_EQ(err().find("연결(connected)"), std::string::npos) << err();

  // Made ours, the same socket is taken at the next attempt (2 s later),
  // and its data reaches the battery item.
  ASSERT_EQ(::chown(core.c_str(), 0, 0), 0);
  int conn = -1;
  ASSERT_TRUE(eventually([&] { return (conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }, 10s))
      << err();
  fds.push_back(conn);
  ASSERT_EQ(::write(conn, kEnvelope, std::strlen(kEnvelope)), ssize_t(std::strlen(kEnvelope)));
  EXPECT_TRUE(eventually(
      [&] {
        for (const auto& win : windows(bar.pid())) {
          auto t = ask(bar.pid(), R"({"cmd":"views","window":)" + std::to_string(int64_t(win.find("id")->as_double())) +
                                      "}");
          if (auto* v = t.find("view"); v && viewWithTip(*v, "ModuleItemView", "배터리 잔량 7% ")) return true;
        }
        return false;
      },
      10s))
      << err();
}

// A link at the guard path, to another user's socket that answers: the bar
// neither hands off to it nor runs unguarded, and a second bar still finds
// the first.
TEST_F(BarSocketsE2E, ALinkPlantedAtTheGuardPathLeavesTheBarGuarded) {
  const fs::path guard = dir / "tmp/velmora-bar-guard.sock";
  const int listener = plantLinkToTheirs(guard);
  ASSERT_GE(listener, 0);

  auto& first = start();
  ASSERT_TRUE(eventually([&] { return ready(first.pid()); }, 15s)) << err();
  EXPECT_EQ(err().find(kHandOff), std::string::npos) << err();
  EXPECT_EQ(err().find("가드 없이 기동"), std::string::npos) << err();
  EXPECT_NE(err().find("WARN SINGLE_INSTANCE 가드 경로에 이 사용자의 소켓이 아닌 것이 있음 path=" + guard.string()),
            std::string::npos)
      << err();
  EXPECT_LT(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), 0) << "the bar wrote to the planted socket";
  EXPECT_TRUE(fs::is_symlink(guard)) << "another user's link is not ours to remove";

  auto& second = start({}, "second");
  auto status = second.wait_for(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(err("second").find(kHandOff), std::string::npos) << err("second");
  EXPECT_EQ(::kill(first.pid(), 0), 0) << "the first bar runs on";
}

// The same link with no private folder to go to (the runtime folder's place
// for it is taken by a file): the bar runs unguarded, as for a guard it
// cannot take, and still never reaches through the link.
TEST_F(BarSocketsE2E, ALinkPlantedAtTheGuardPathWithoutAPrivateFolderIsNeverFollowed) {
  const fs::path guard = dir / "tmp/velmora-bar-guard.sock";
  const int listener = plantLinkToTheirs(guard);
  ASSERT_GE(listener, 0);
  std::ofstream(dir / "run/velmora-mach") << "not a folder";

  auto& first = start();
  ASSERT_TRUE(eventually([&] { return ready(first.pid()); }, 15s)) << err();
  EXPECT_EQ(err().find(kHandOff), std::string::npos) << err();
  EXPECT_NE(err().find("WARN SINGLE_INSTANCE 가드 소켓 선점 실패 errno=" + std::to_string(EADDRINUSE) + " — 가드 없이 기동"),
            std::string::npos)
      << err();
  EXPECT_LT(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), 0) << "the bar wrote to the planted socket";
  EXPECT_TRUE(fs::is_symlink(guard));
}

}  // namespace

}  // namespace bar_sockets_test
