// A request's round trip through quarn_client (encode, look-up, send,
// receive, decode) against a server in another process, beside the bare
// stand-in round trip of the same bytes (look-up, fresh reply port, send,
// receive; no JSON) in the same run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mach.hpp"
#include "quarn_client/client.hpp"

namespace {

namespace m = velmora::platform::mach;

constexpr const char* kService = "bench.velmora.quarn";
const std::string kReply = std::string(R"({"data":"default"})") + '\0';
const std::string kRequest = R"("get_displays")";

pid_t g_server = -1;

void stop_server() {
  if (g_server > 0) {
    ::kill(g_server, SIGKILL);
    ::waitpid(g_server, nullptr, 0);
  }
}

// Answers every request with the fixed reply, until killed.
[[noreturn]] void serve(int ready_fd) {
  m::port_t port = 0;
  m::port_allocate(&port);
  m::port_set_queue_limit(port, m::MACH_PORT_QLIMIT_MAX);
  auto bs = m::task_get_bootstrap_port();
  if (!bs || m::bootstrap_register(*bs, kService, port) != m::KERN_SUCCESS) ::_exit(1);
  (void)!::write(ready_fd, "x", 1);
  std::vector<std::uint8_t> in(m::kReceiveBufferSize), out(m::kHeaderSize + m::round_up4(kReply.size()));
  for (;;) {
    if (m::msg_receive(port, in.data(), in.size()) != m::KERN_SUCCESS) continue;
    const auto* h = reinterpret_cast<const m::mach_msg_header_t*>(in.data());
    if (!h->msgh_remote_port) continue;
    m::msg_build(out.data(), m::msgh_bits(m::MACH_MSG_TYPE_MOVE_SEND, 0), h->msgh_remote_port, 0, 0, kReply.data(),
                 kReply.size());
    if (m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(out.data())) != m::KERN_SUCCESS)
      m::port_deallocate(h->msgh_remote_port);
  }
}

bool ensure_server() {
  static const bool started = [] {
    char dir_template[] = "/tmp/velmora-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return false;
    ::setenv("XDG_RUNTIME_DIR", dir_template, 1);
    ::setenv("QUARN_BS_NAME", kService, 1);
    int fds[2];
    if (::pipe(fds) != 0) return false;
    g_server = ::fork();
    if (g_server == 0) serve(fds[1]);
    char c = 0;
    const bool ok = ::read(fds[0], &c, 1) == 1;
    ::close(fds[0]);
    ::close(fds[1]);
    std::atexit(stop_server);
    return ok;
  }();
  return started;
}

void BM_QuarnClientRequest(benchmark::State& state) {
  if (!ensure_server()) return state.SkipWithError("server did not start");
  const quarn_protocol::QuarnRequest request{quarn_protocol::QuarnRequest::GetDisplays{}};
  for (auto _ : state) {
    auto reply = quarn_client::request(request);
    if (!reply) return state.SkipWithError(reply.error().text().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_QuarnClientRequest);

void BM_RawStandInRoundTrip(benchmark::State& state) {
  if (!ensure_server()) return state.SkipWithError("server did not start");
  std::vector<std::uint8_t> out(m::kMaxMessageSize), in(m::kReceiveBufferSize);
  for (auto _ : state) {
    auto bs = m::task_get_bootstrap_port();
    m::port_t service = 0, reply = 0;
    if (!bs || m::bootstrap_look_up(*bs, kService, &service) != m::KERN_SUCCESS)
      return state.SkipWithError("look-up failed");
    m::port_allocate(&reply);
    m::port_set_queue_limit(reply, 1);
    m::port_insert_send_right(reply);
    m::msg_build(out.data(), 0x1413, service, reply, static_cast<std::int32_t>(reply), kRequest.data(), kRequest.size());
    if (m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(out.data())) != m::KERN_SUCCESS ||
        m::msg_receive(reply, in.data(), in.size()) != m::KERN_SUCCESS)
      return state.SkipWithError("round trip failed");
    const auto* h = reinterpret_cast<const m::mach_msg_header_t*>(in.data());
    std::string bytes(reinterpret_cast<const char*>(in.data() + m::kHeaderSize), h->msgh_size - m::kHeaderSize);
    benchmark::DoNotOptimize(bytes);
    m::msg_destroy(h);
    m::port_mod_refs(reply, m::PortRight::Receive, -1);
    m::port_deallocate(reply);
    m::port_deallocate(service);
  }
}
BENCHMARK(BM_RawStandInRoundTrip);

}  // namespace
