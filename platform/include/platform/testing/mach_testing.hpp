#pragma once
// Two real processes for the Mach stand-in's tests: a forked child runs a
// function and exits with its result; pipes let the two sides take turns.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/mach.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform::mach::testing {

namespace m = velmora::platform::mach;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

// Each test gets its own bootstrap namespace.
struct Namespace {
  TempDir dir;
  ScopedEnv env{"XDG_RUNTIME_DIR", dir.path().c_str()};
  m::BootstrapPort bs() const { return *m::task_get_bootstrap_port(); }
};

class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void signal(char c = 'x') { (void)!::write(fds_[1], &c, 1); }
  // The next byte, or 0 when the other side went away.
  char wait() {
    char c = 0;
    return ::read(fds_[0], &c, 1) == 1 ? c : 0;
  }

 private:
  int fds_[2];
};

// Runs fn in a child process; its return value is the exit status.
inline pid_t fork_child(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  return pid;
}

inline int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A simple message in a buffer large enough for the biggest payload.
struct Message {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(m::kReceiveBufferSize);
  m::mach_msg_header_t* header() { return reinterpret_cast<m::mach_msg_header_t*>(bytes.data()); }
  std::string payload() {
    return std::string(reinterpret_cast<const char*>(bytes.data() + m::kHeaderSize),
                       header()->msgh_size - m::kHeaderSize);
  }
  void build(std::uint32_t bits, m::port_t remote, m::port_t local, std::int32_t id,
             std::string_view payload) {
    m::msg_build(bytes.data(), bits, remote, local, id, payload.data(), payload.size());
  }
};

inline m::port_t new_port(std::uint32_t limit = m::MACH_PORT_QLIMIT_DEFAULT, bool with_send = true) {
  m::port_t p = 0;
  if (m::port_allocate(&p) != m::KERN_SUCCESS) return 0;
  if (with_send) m::port_insert_send_right(p);
  m::port_set_queue_limit(p, limit);
  return p;
}

}  // namespace velmora::platform::mach::testing
