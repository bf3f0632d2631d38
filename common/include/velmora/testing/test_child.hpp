#pragma once
// A test's second process, started as a new program rather than forked: this
// test binary runs again (posix_spawn of its own executable) with only the
// running test selected, and there the child's body runs before any test
// does and its result is the exit status. A forked copy of this process would
// carry the locks that other threads held at the fork and could wait on them
// for ever (and ThreadSanitizer stops a forked copy of a threaded process
// that starts a thread); a new program starts with none. The child inherits
// the environment, which is how a test hands it paths and names (a test's
// bootstrap namespace among them); its standard output goes nowhere, its
// standard error stays, unless the parent captures both (ChildOutput::captured):
// then they are pipes the parent reads from the moment the body starts, so
// what the test runner prints before it is not among them.
//
//   const TestChild kClient("MachServer.client", [] { return ask_the_server() ? 0 : 1; });  // namespace scope
//   TEST_F(MachServer, Answers) {
//     RunningChild child = kClient.start();
//     child.signal();                          // the child's wait_for_parent() returns 'x'
//     EXPECT_EQ(child.wait(), 'x');            // the child's signal_parent()
//     EXPECT_EQ(child.wait_exit(), 0);
//   }
//
// Every wait has a time limit, so a child that is stuck fails its test
// rather than holding it to the test runner's limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace velmora::testing {

// How long a wait for the other side lasts unless the caller says otherwise.
inline constexpr std::chrono::milliseconds kChildWait{30'000};

namespace test_child_detail {

inline constexpr const char* kChildVariable = "VELMORA_TEST_CHILD";
// Set when the parent captures the child's output.
inline constexpr const char* kOutputVariable = "VELMORA_TEST_CHILD_OUTPUT";
// Where the child finds its two channels, and its captured output and error
// until the body starts.
inline constexpr int kFromParentFd = 3;
inline constexpr int kToParentFd = 4;
inline constexpr int kOutputFd = 5;
inline constexpr int kErrorFd = 6;

inline std::map<std::string, std::function<int()>>& bodies() {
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
    if (std::getenv(kOutputVariable)) {
      ::unsetenv(kOutputVariable);
      std::fflush(nullptr);
      ::dup2(kOutputFd, STDOUT_FILENO);
      ::dup2(kErrorFd, STDERR_FILENO);
      ::close(kOutputFd);
      ::close(kErrorFd);
    }
    auto it = bodies().find(wanted);
    const int status = it == bodies().end() ? 127 : it->second();
    std::fflush(nullptr);
    ::_exit(status);
  }
};

[[maybe_unused]] inline ::testing::Environment* const kRunner =
    ::testing::AddGlobalTestEnvironment(new ChildRunner);

// The next byte on `fd`: 0 once the other side has gone, or when none came
// within `limit`.
inline char read_byte(int fd, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready == -1 && errno == EINTR) continue;
    if (ready != 1) return 0;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == -1 && errno == EINTR) continue;
    return n == 1 ? c : 0;
  }
}

// A pipe whose ends are closed on exec and lie at 10 or above, so moving
// one onto 3 to 6 never lands on another.
inline bool high_pipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int& fd : ends) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    fd = copy;
  }
  return ends[0] >= 0 && ends[1] >= 0;
}

inline void close_pipe(int (&ends)[2]) {
  for (int& fd : ends)
    if (fd >= 0) ::close(std::exchange(fd, -1));
}

inline int status_of(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace test_child_detail

// What becomes of a child's standard output and error.
enum class ChildOutput {
  usual,     // output to /dev/null, error shared with the parent
  captured,  // both to pipes the parent reads (RunningChild::output, error)
};

// A child started by TestChild::start: a byte channel each way, and its end.
// The destructor kills a child that has not been reaped and reaps it.
class RunningChild {
 public:
  RunningChild(pid_t pid, int to_child, int from_child, int output = -1, int error = -1)
      : pid_(pid), to_child_(to_child), from_child_(from_child), output_(output), error_(error) {}
  RunningChild(RunningChild&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)),
        to_child_(std::exchange(o.to_child_, -1)),
        from_child_(std::exchange(o.from_child_, -1)),
        output_(std::exchange(o.output_, -1)),
        error_(std::exchange(o.error_, -1)),
        status_(o.status_) {}
  RunningChild& operator=(RunningChild&&) = delete;
  ~RunningChild() {
    for (int fd : {to_child_, from_child_, output_, error_})
      if (fd >= 0) ::close(fd);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      while (::waitpid(pid_, &raw, 0) == -1 && errno == EINTR) {
      }
    }
  }

  // -1 when the child could not be started.
  pid_t pid() const { return pid_; }
  // The read ends of a captured child's standard output and error; -1 when
  // not captured. They stay the child's to close.
  int output() const { return output_; }
  int error() const { return error_; }
  void signal(char c = 'x') { (void)!::write(to_child_, &c, 1); }
  // The child's next byte; 0 once it has gone or when none came within `limit`.
  char wait(std::chrono::milliseconds limit = kChildWait) {
    return from_child_ < 0 ? 0 : test_child_detail::read_byte(from_child_, limit);
  }
  // Its exit status (128 + the signal when one ended it) once it has ended, without waiting.
  std::optional<int> try_exit() {
    if (status_ || pid_ <= 0) return status_;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = test_child_detail::status_of(raw);
    return status_;
  }
  // The same, waiting up to `limit`; -1 when it has not ended by then.
  int wait_exit(std::chrono::milliseconds limit = kChildWait) {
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

 private:
  pid_t pid_;
  int to_child_, from_child_, output_, error_;
  std::optional<int> status_;
};

class TestChild {
 public:
  // Registers `body` under `name`, which is unique in the binary; made at
  // namespace scope, so the child finds it before any test runs.
  TestChild(std::string name, std::function<int()> body) : name_(std::move(name)) {
    test_child_detail::bodies().emplace(name_, std::move(body));
  }

  RunningChild start(ChildOutput output = ChildOutput::usual) const {
    namespace d = test_child_detail;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return RunningChild(-1, -1, -1);
    // Closed on exec, so no other child started meanwhile holds an end; the
    // child's ends are copied to 3 to 6 by the spawn.
    const bool capture = output == ChildOutput::captured;
    int down[2] = {-1, -1}, up[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (!d::high_pipe(down) || !d::high_pipe(up) || (capture && (!d::high_pipe(out) || !d::high_pipe(err)))) {
      for (auto* ends : {&down, &up, &out, &err}) d::close_pipe(*ends);
      return RunningChild(-1, -1, -1);
    }
    const int child_reads = down[0], parent_writes = down[1];
    const int parent_reads = up[0], child_writes = up[1];

    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), nullptr};
    const std::string key = std::string(d::kChildVariable) + "=";
    const std::string output_key = std::string(d::kOutputVariable) + "=";
    std::string mark = key + name_;
    std::string output_mark = output_key + "1";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, key.c_str(), key.size()) != 0 && std::strncmp(*e, output_key.c_str(), output_key.size()) != 0)
        envp.push_back(*e);
    envp.push_back(mark.data());
    if (capture) envp.push_back(output_mark.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_reads, d::kFromParentFd);
    posix_spawn_file_actions_adddup2(&actions, child_writes, d::kToParentFd);
    if (capture) {
      posix_spawn_file_actions_adddup2(&actions, out[1], d::kOutputFd);
      posix_spawn_file_actions_adddup2(&actions, err[1], d::kErrorFd);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {child_reads, child_writes, out[1], err[1]})
      if (fd >= 0) ::close(fd);
    return RunningChild(pid, parent_writes, parent_reads, out[0], err[0]);
  }

 private:
  std::string name_;
};

// In a child's body: the parent's next byte (0 once the parent has gone or
// when none came within `limit`), and a byte to the parent.
inline char wait_for_parent(std::chrono::milliseconds limit = kChildWait) {
  return test_child_detail::read_byte(test_child_detail::kFromParentFd, limit);
}
inline void signal_parent(char c = 'x') { (void)!::write(test_child_detail::kToParentFd, &c, 1); }

}  // namespace velmora::testing
