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
#include "stand_in_round_trip.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

namespace m = velmora::platform::mach;

constexpr const char* kService = "bench.velmora.quarn";
const std::string kReply = std::string(R"({"data":"default"})") + '\0';
const std::string kRequest = R"("get_displays")";

pid_t g_server = -1;

void stop_server() { stand_in_round_trip::stop_server(g_server); }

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
    // Removed with the run's end, after the server (stopped at exit).
    static const velmora::testing::TempDir folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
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
  stand_in_round_trip::client(state, request);
}
BENCHMARK(BM_QuarnClientRequest);

void BM_RawStandInRoundTrip(benchmark::State& state) {
  if (!ensure_server()) return state.SkipWithError("server did not start");
  stand_in_round_trip::run(state, kService, kRequest);
}
BENCHMARK(BM_RawStandInRoundTrip);

}  // namespace
