#pragma once
// A test's second process, started as a new program rather than forked: this
// test binary runs again (posix_spawn of its own executable) with only the
// running test selected, and there the child's body runs before any test
// does and its result is the exit status. A forked copy of this process would
// carry the locks that other threads held at the fork and could wait on them
// for ever; a new program starts with none. The child inherits the
// environment (a test's bootstrap namespace and service name among it); its
// standard output goes nowhere, its standard error stays.
//
//   const TestChild kClient("MachServer.client", [] { return ask_the_server() ? 0 : 1; });  // namespace scope
//   TEST_F(MachServer, Answers) {
//     RunningChild child = kClient.start();
//     child.signal();                          // the child's wait_for_parent() returns 'x'
//     EXPECT_EQ(child.wait_exit(10s), 0);
//   }
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quarn_wm::testing {

// A child started by TestChild::start: a byte channel each way, and its end.
// The destructor kills a child that has not been reaped and reaps it.
class RunningChild {
 public:
  RunningChild(pid_t pid, int to_child, int from_child) : pid_(pid), to_child_(to_child), from_child_(from_child) {}
  RunningChild(RunningChild&& o) noexcept;
  RunningChild& operator=(RunningChild&&) = delete;
  ~RunningChild();

  // -1 when the child could not be started.
  pid_t pid() const { return pid_; }
  void signal(char c = 'x');
  // The child's next byte, or 0 once it has gone.
  char wait();
  // Its exit status (128 + the signal when one ended it) once it has ended, without waiting.
  std::optional<int> try_exit();
  // The same, waiting up to `limit`; -1 when it has not ended by then.
  int wait_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_;
  int to_child_, from_child_;
  std::optional<int> status_;
};

class TestChild {
 public:
  // Registers `body` under `name`, which is unique in the binary; made at
  // namespace scope, so the child finds it before any test runs.
  TestChild(std::string name, std::function<int()> body);
  RunningChild start() const;

 private:
  std::string name_;
};

// In a child's body: the parent's next byte (0 once the parent has gone), and a byte to the parent.
char wait_for_parent();
void signal_parent(char c = 'x');

}  // namespace quarn_wm::testing
