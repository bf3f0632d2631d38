#pragma once
// Shared by the round-trip benchmarks: a request's round trip through
// quarn_client, the bare stand-in round trip of its bytes (look-up, a fresh
// reply port, send, receive; no JSON) to a named service that the client's
// figure is set beside, and the end of the server process a benchmark
// started.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mach.hpp"
#include "quarn_client/client.hpp"

namespace stand_in_round_trip {

// Kills and reaps the server, if one was started.
inline void stop_server(pid_t server) {
  if (server > 0) {
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
  }
}

// The request through quarn_client (encode, look-up, send, receive, decode).
inline void client(benchmark::State& state, const quarn_protocol::QuarnRequest& request) {
  for (auto _ : state) {
    auto reply = quarn_client::request(request);
    if (!reply) return state.SkipWithError(reply.error().text().c_str());
    benchmark::DoNotOptimize(reply);
  }
}

// The same request's bytes, bare.
inline void run(benchmark::State& state, const char* service_name, const std::string& request) {
  namespace m = velmora::platform::mach;
  std::vector<std::uint8_t> out(m::kMaxMessageSize), in(m::kReceiveBufferSize);
  for (auto _ : state) {
    auto bs = m::task_get_bootstrap_port();
    m::port_t service = 0, reply = 0;
    if (!bs || m::bootstrap_look_up(*bs, service_name, &service) != m::KERN_SUCCESS)
      return state.SkipWithError("look-up failed");
    m::port_allocate(&reply);
    m::port_set_queue_limit(reply, 1);
    m::port_insert_send_right(reply);
    m::msg_build(out.data(), 0x1413, service, reply, static_cast<std::int32_t>(reply), request.data(), request.size());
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

}  // namespace stand_in_round_trip
