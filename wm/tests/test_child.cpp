#include "test_child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

extern char** environ;

namespace quarn_wm::testing {

namespace {

constexpr const char* kChildVariable = "VELMORA_TEST_CHILD";
// Where the child finds its two channels.
constexpr int kFromParentFd = 3;
constexpr int kToParentFd = 4;

std::map<std::string, std::function<int()>>& bodies() {
  static std::map<std::string, std::function<int()>> registered;
  return registered;
}

// In a child, runs its body before the first test and ends the process with
// its result; in any other run, does nothing.
class ChildRunner : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv(kChildVariable);
    if (!name) return;
    const std::string wanted = name;
    ::unsetenv(kChildVariable);  // not for what the body starts in turn
    auto it = bodies().find(wanted);
    const int status = it == bodies().end() ? 127 : it->second();
    std::fflush(nullptr);
    ::_exit(status);
  }
};

[[maybe_unused]] ::testing::Environment* const kRunner = ::testing::AddGlobalTestEnvironment(new ChildRunner);

// A copy of `fd` at 10 or above, closed on exec, so moving it to 3 or 4 in
// the child never lands on the other one.
int high_copy(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return copy;
}

int status_of(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

RunningChild::RunningChild(RunningChild&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      to_child_(std::exchange(o.to_child_, -1)),
      from_child_(std::exchange(o.from_child_, -1)),
      status_(o.status_) {}

RunningChild::~RunningChild() {
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) == -1 && errno == EINTR) {
    }
  }
}

void RunningChild::signal(char c) { (void)!::write(to_child_, &c, 1); }

char RunningChild::wait() {
  char c = 0;
  return ::read(from_child_, &c, 1) == 1 ? c : 0;
}

std::optional<int> RunningChild::try_exit() {
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = status_of(raw);
  return status_;
}

int RunningChild::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (!status_) {
    // Woken by the child's end: its process descriptor becomes readable.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      while (::poll(&p, 1, static_cast<int>(limit.count())) == -1 && errno == EINTR) {
      }
      ::close(pidfd);
    }
    (void)try_exit();
  }
  return status_.value_or(-1);
}

TestChild::TestChild(std::string name, std::function<int()> body) : name_(std::move(name)) {
  bodies().emplace(name_, std::move(body));
}

RunningChild TestChild::start() const {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return RunningChild(-1, -1, -1);
  int down[2], up[2];
  if (::pipe(down) != 0) return RunningChild(-1, -1, -1);
  if (::pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return RunningChild(-1, -1, -1);
  }
  const int child_reads = high_copy(down[0]), parent_writes = high_copy(down[1]);
  const int parent_reads = high_copy(up[0]), child_writes = high_copy(up[1]);

  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string self = "/proc/self/exe";
  std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
  std::string mark = std::string(kChildVariable) + "=" + name_;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kChildVariable, std::strlen(kChildVariable)) != 0) envp.push_back(*e);
  envp.push_back(mark.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_reads, kFromParentFd);
  posix_spawn_file_actions_adddup2(&actions, child_writes, kToParentFd);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(child_reads);
  ::close(child_writes);
  return RunningChild(pid, parent_writes, parent_reads);
}

char wait_for_parent() {
  char c = 0;
  return ::read(kFromParentFd, &c, 1) == 1 ? c : 0;
}

void signal_parent(char c) { (void)!::write(kToParentFd, &c, 1); }

}  // namespace quarn_wm::testing
