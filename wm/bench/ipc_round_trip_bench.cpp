// A get_binding_mode round trip through the window manager's IPC server
// (decode, route, dispatch against a reactor stand-in, encode, reply), beside
// a raw echo server of the same bytes, each in a process of its own and
// asked from here through the same reply port. The request is written as
// quarn_client and quarn-cli write it. Goal: the server's rate at least 0.8
// of the echo's.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/ipc_test_support.hpp"
#include "ipc/mach_server.hpp"
#include "platform/mach.hpp"
#include "sys/mach.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

namespace m = velmora::platform::mach;

constexpr const char* kIpcService = "bench.velmora.quarn.ipc";
constexpr const char* kEchoService = "bench.velmora.quarn.echo";
const std::string kRequest = R"("get_binding_mode")";

std::vector<pid_t> g_children;

void stop_children() {
  for (pid_t pid : g_children) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

[[noreturn]] void serve_ipc(int ready_fd) {
  velmora::RunLoop loop;
  auto state = quarn_wm::ipc::ServerState::create();
  if (!state) ::_exit(1);
  auto [tx, rx] = velmora::bounded_channel<quarn_wm::ipc::QueuedConfigRequest>(8);
  auto* ctx = new quarn_wm::ipc::MachServerContext{
      std::move(tx), std::make_unique<ipc_test::StandInCell>(std::make_shared<ipc_test::ReactorStandIn>()), *state};
  ::setenv("QUARN_BS_NAME", kIpcService, 1);
  if (!quarn_wm::sys::mach::mach_server_install(ctx, quarn_wm::ipc::handle_mach_request,
                                                quarn_wm::ipc::handle_client_disconnect))
    ::_exit(2);
  (void)!::write(ready_fd, "x", 1);
  loop.run();
  ::_exit(0);
}

// Answers each request with its own bytes.
[[noreturn]] void serve_echo(int ready_fd) {
  m::port_t port = 0;
  m::port_allocate(&port);
  m::port_set_queue_limit(port, m::MACH_PORT_QLIMIT_MAX);
  auto bs = m::task_get_bootstrap_port();
  if (!bs || m::bootstrap_register(*bs, kEchoService, port) != m::KERN_SUCCESS) ::_exit(1);
  (void)!::write(ready_fd, "x", 1);
  std::vector<std::uint8_t> in(m::kReceiveBufferSize), out(m::kMaxMessageSize);
  for (;;) {
    if (m::msg_receive(port, in.data(), in.size()) != m::KERN_SUCCESS) continue;
    const auto* h = reinterpret_cast<const m::mach_msg_header_t*>(in.data());
    if (h->msgh_remote_port) {
      m::msg_build(out.data(), quarn_wm::sys::mach::kReplyBits, h->msgh_remote_port, 0, h->msgh_id,
                   in.data() + m::kHeaderSize, h->msgh_size - m::kHeaderSize);
      m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(out.data()), std::chrono::milliseconds(0));
    }
    m::msg_destroy(h);
  }
}

bool start(void (*serve)(int)) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) serve(fds[1]);
  g_children.push_back(pid);
  char c = 0;
  const bool ok = ::read(fds[0], &c, 1) == 1;
  ::close(fds[0]);
  ::close(fds[1]);
  return ok;
}

bool ensure_servers() {
  static const bool started = [] {
    // Removed with the run's end, after the servers (stopped at exit).
    static const velmora::testing::TempDir folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    std::atexit(stop_children);
    return start(serve_ipc) && start(serve_echo);
  }();
  return started;
}

void round_trips(benchmark::State& state, const char* service_name) {
  if (!ensure_servers()) return state.SkipWithError("servers did not start");
  auto bs = m::task_get_bootstrap_port();
  m::port_t service = 0, reply = 0;
  if (!bs || m::bootstrap_look_up(*bs, service_name, &service) != m::KERN_SUCCESS)
    return state.SkipWithError("look-up failed");
  m::port_allocate(&reply);
  m::port_set_queue_limit(reply, 1);
  m::port_insert_send_right(reply);
  std::vector<std::uint8_t> out(m::kMaxMessageSize), in(m::kReceiveBufferSize);
  for (auto _ : state) {
    m::msg_build(out.data(), quarn_wm::sys::mach::kRequestBits, service, reply, 7, kRequest.data(), kRequest.size());
    if (m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(out.data())) != m::KERN_SUCCESS ||
        m::msg_receive(reply, in.data(), in.size()) != m::KERN_SUCCESS)
      return state.SkipWithError("round trip failed");
    const auto* h = reinterpret_cast<const m::mach_msg_header_t*>(in.data());
    benchmark::DoNotOptimize(h->msgh_size);
    m::msg_destroy(h);
  }
  m::port_mod_refs(reply, m::PortRight::Receive, -1);
  m::port_deallocate(reply);
  m::port_deallocate(service);
}

void BM_IpcServerBindingModeRoundTrip(benchmark::State& state) { round_trips(state, kIpcService); }
BENCHMARK(BM_IpcServerBindingModeRoundTrip);

void BM_RawEchoRoundTrip(benchmark::State& state) { round_trips(state, kEchoService); }
BENCHMARK(BM_RawEchoRoundTrip);

}  // namespace
