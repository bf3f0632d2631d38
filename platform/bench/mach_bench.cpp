// Request/reply round trips between two processes over the Mach stand-in,
// with a plain Unix-socket echo in the same run as the physical reference.
// The stand-in is expected to reach at least half the echo's rate. Beside
// them, the making and closing of one socket pair, which every fresh reply
// port costs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mach.hpp"

namespace {

namespace m = velmora::platform::mach;

constexpr const char* kService = "dev.bench.echo";
// About the size of a small window-manager request.
const std::string kRequest = R"({"get_workspaces":{"space_id":null}})";

struct Namespace {
  std::string dir;
  Namespace() {
    char tmpl[] = "/tmp/vb-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~Namespace() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void BM_UnixSocketEcho(benchmark::State& state) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    char buf[4096];
    for (;;) {
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0 || write(sv[1], buf, n) != n) _exit(0);
    }
  }
  close(sv[1]);
  char buf[4096];
  for (auto _ : state) {
    if (write(sv[0], kRequest.data(), kRequest.size()) != static_cast<ssize_t>(kRequest.size())) break;
    std::size_t got = 0;
    while (got < kRequest.size()) {
      ssize_t n = read(sv[0], buf + got, sizeof buf - got);
      if (n <= 0) break;
      got += n;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(sv[0]);
  stop(pid);
}

// What every fresh port costs the kernel before a byte moves: a port is a
// socket pair, made when it is allocated and closed when it goes.
void BM_SocketPairMadeAndClosed(benchmark::State& state) {
  for (auto _ : state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
      state.SkipWithError("socketpair");
      break;
    }
    close(sv[0]);
    close(sv[1]);
  }
  state.SetItemsProcessed(state.iterations());
}

// The window manager's side: answer every request on its reply port.
[[noreturn]] void serve(m::port_t svc) {
  std::vector<std::uint8_t> in(m::kReceiveBufferSize), out(m::kMaxMessageSize);
  for (;;) {
    if (m::msg_receive(svc, in.data(), in.size()) != m::KERN_SUCCESS) continue;
    auto* h = reinterpret_cast<m::mach_msg_header_t*>(in.data());
    std::size_t len = h->msgh_size - m::kHeaderSize;
    m::msg_build(out.data(), m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), h->msgh_remote_port, 0,
                 h->msgh_id, in.data() + m::kHeaderSize, len);
    m::msg_send(reinterpret_cast<m::mach_msg_header_t*>(out.data()), std::chrono::milliseconds(0));
    m::msg_destroy(h);
  }
}

// Starts the server in a child and waits until it has registered; `ready`
// is a pipe the child writes one byte to.
pid_t start_server(const int (&ready)[2]) {
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    auto bs = m::task_get_bootstrap_port();
    m::port_t svc = 0;
    m::port_allocate(&svc);
    m::port_insert_send_right(svc);
    m::port_set_queue_limit(svc, 1024);
    if (!bs || m::bootstrap_register(*bs, kService, svc) != m::KERN_SUCCESS) _exit(1);
    char c = 'x';
    (void)!write(ready[1], &c, 1);
    serve(svc);
  }
  char c;
  (void)!read(ready[0], &c, 1);
  return pid;
}

// As quarn-cli sends: a fresh reply port (queue limit 1) for every request.
void BM_MachRequestReply(benchmark::State& state) {
  Namespace ns;
  int p[2];
  if (pipe(p) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  pid_t pid = start_server(p);
  auto bs = m::task_get_bootstrap_port();
  m::port_t service = 0;
  if (!bs || m::bootstrap_look_up(*bs, kService, &service) != m::KERN_SUCCESS) {
    state.SkipWithError("look-up failed");
    stop(pid);
    return;
  }
  bool fresh = state.range(0) == 1;
  m::port_t keep = 0;
  if (!fresh) {
    m::port_allocate(&keep);
    m::port_insert_send_right(keep);
    m::port_set_queue_limit(keep, 1024);
  }
  std::vector<std::uint8_t> out(m::kHeaderSize + 256), in(m::kReceiveBufferSize);
  for (auto _ : state) {
    m::port_t reply = keep;
    if (fresh) {
      m::port_allocate(&reply);
      m::port_insert_send_right(reply);
      m::port_set_queue_limit(reply, 1);
    }
    std::uint32_t bits = fresh ? m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, m::MACH_MSG_TYPE_MAKE_SEND)
                               : m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, m::MACH_MSG_TYPE_COPY_SEND);
    m::msg_build(out.data(), bits, service, reply, static_cast<std::int32_t>(reply), kRequest.data(),
                 kRequest.size());
    if (m::msg_send(reinterpret_cast<m::mach_msg_header_t*>(out.data())) != m::KERN_SUCCESS ||
        m::msg_receive(reply, in.data(), in.size()) != m::KERN_SUCCESS) {
      state.SkipWithError("round trip failed");
      break;
    }
    if (fresh) {
      m::port_mod_refs(reply, m::PortRight::Receive, -1);
      m::port_deallocate(reply);
    }
  }
  state.SetItemsProcessed(state.iterations());
  stop(pid);
  close(p[0]);
  close(p[1]);
}

}  // namespace

BENCHMARK(BM_UnixSocketEcho)->UseRealTime();
BENCHMARK(BM_SocketPairMadeAndClosed)->UseRealTime();
BENCHMARK(BM_MachRequestReply)->Arg(1)->ArgName("fresh_reply_port")->UseRealTime();
BENCHMARK(BM_MachRequestReply)->Arg(0)->ArgName("fresh_reply_port")->UseRealTime();
