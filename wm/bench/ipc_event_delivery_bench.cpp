// One event to 100 port subscribers that another process reads: publish
// (serialise once, queue, the delivery thread's sends) until that process
// has read all 100 and said so, beside 100 raw mach_try_send_message of the
// same payload to the same ports in the same run, and beside the transport
// alone: the same 100 messages as bare sends on 100 socket pairs that
// another process reads, with no port, queue count or look-up around them.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ipc/subscriptions.hpp"
#include "platform/mach.hpp"
#include "sys/mach.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

namespace m = velmora::platform::mach;
namespace qp = quarn_protocol;

constexpr const char* kRegistry = "bench.velmora.quarn.subscribers";
constexpr int kSubscribers = 100;
constexpr std::int32_t kAckId = 1;

struct World {
  pid_t child = -1;
  m::port_t acks = 0;     // registrations, then one message per event read
  m::port_t notices = 0;  // dead-name notices of the subscribers
  std::vector<m::port_t> subscribers;
  std::shared_ptr<quarn_wm::ipc::ServerState> state;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(m::kReceiveBufferSize);
};

World* g_world = nullptr;
pid_t g_bare_child = -1;

void stop_child(pid_t& child) {
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
  }
}

void stop_children() {
  if (g_world) stop_child(g_world->child);
  stop_child(g_bare_child);
}

// The subscribers' process: 100 ports handed over, then for every round one
// message read from each port and one acknowledgement.
[[noreturn]] void read_events() {
  auto bs = m::task_get_bootstrap_port();
  m::port_t registry = 0;
  if (!bs || m::bootstrap_look_up(*bs, kRegistry, &registry) != m::KERN_SUCCESS) ::_exit(1);
  std::vector<m::port_t> ports(kSubscribers);
  std::vector<std::uint8_t> msg(m::kReceiveBufferSize);
  for (m::port_t& p : ports) {
    m::port_allocate(&p);
    m::port_set_queue_limit(p, m::MACH_PORT_QLIMIT_MAX);
    m::msg_build(msg.data(), quarn_wm::sys::mach::kRequestBits, registry, p, 0, "s", 1);
    if (m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(msg.data())) != m::KERN_SUCCESS) ::_exit(2);
  }
  for (;;) {
    for (m::port_t p : ports)
      if (m::msg_receive(p, msg.data(), msg.size()) != m::KERN_SUCCESS) ::_exit(3);
    m::msg_build(msg.data(), quarn_wm::sys::mach::kReplyBits, registry, 0, kAckId, "a", 1);
    if (m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(msg.data())) != m::KERN_SUCCESS) ::_exit(4);
  }
}

World* world() {
  static World* w = [] {
    auto* w = new World();
    // Removed with the run's end, after the child (stopped at exit).
    static const velmora::testing::TempDir folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    m::port_allocate(&w->acks);
    m::port_set_queue_limit(w->acks, m::MACH_PORT_QLIMIT_MAX);
    m::port_allocate(&w->notices);
    m::port_set_queue_limit(w->notices, m::MACH_PORT_QLIMIT_MAX);
    auto bs = m::task_get_bootstrap_port();
    if (!bs || m::bootstrap_register(*bs, kRegistry, w->acks) != m::KERN_SUCCESS) return static_cast<World*>(nullptr);
    w->child = ::fork();
    if (w->child == 0) read_events();
    g_world = w;
    std::atexit(stop_children);
    // Each registration carries a send right to one of the child's ports.
    for (int i = 0; i < kSubscribers; ++i) {
      if (m::msg_receive(w->acks, w->buffer.data(), w->buffer.size()) != m::KERN_SUCCESS) return static_cast<World*>(nullptr);
      w->subscribers.push_back(reinterpret_cast<m::mach_msg_header_t*>(w->buffer.data())->msgh_remote_port);
    }
    quarn_wm::ipc::ServerState::Options options;
    options.notify_port = [n = w->notices] { return n; };
    auto state = quarn_wm::ipc::ServerState::create(options);
    if (!state) return static_cast<World*>(nullptr);
    w->state = *state;
    for (m::port_t p : w->subscribers)
      if (!w->state->subscribe_client(p, "*")) return static_cast<World*>(nullptr);
    return w;
  }();
  return w;
}

bool await_ack(World& w) {
  return m::msg_receive(w.acks, w.buffer.data(), w.buffer.size()) == m::KERN_SUCCESS;
}

qp::QuarnEvent event() {
  return qp::QuarnEvent::WorkspaceChanged{qp::SpaceId{3}, qp::WorkspaceId{2, 1}, "Mail", "37D8832A-2D66-02CA-B9F7"};
}

void BM_PublishToSubscribers(benchmark::State& state) {
  World* w = world();
  if (!w) return state.SkipWithError("subscribers did not start");
  const qp::QuarnEvent e = event();
  for (auto _ : state) {
    w->state->publish(e);
    if (!await_ack(*w)) return state.SkipWithError("acknowledgement lost");
  }
  state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(BM_PublishToSubscribers)->UseRealTime();

void BM_RawSendToSubscribers(benchmark::State& state) {
  World* w = world();
  if (!w) return state.SkipWithError("subscribers did not start");
  std::string payload = *qp::write_event(event());
  payload.push_back('\0');
  for (auto _ : state) {
    for (m::port_t p : w->subscribers)
      if (!quarn_wm::sys::mach::mach_try_send_message(p, payload.data(), payload.size()))
        return state.SkipWithError("send failed");
    if (!await_ack(*w)) return state.SkipWithError("acknowledgement lost");
  }
  state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(BM_RawSendToSubscribers)->UseRealTime();

// The bare transport: 100 socket pairs, as ports are, whose reading ends a
// child process reads in turn before it answers on one more pair.
struct BareWorld {
  std::vector<int> senders;
  int acks = -1;
};

BareWorld* bare_world() {
  static BareWorld* w = []() -> BareWorld* {
    auto* w = new BareWorld();
    std::vector<int> readers;
    int ack[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ack) != 0) return nullptr;
    for (int i = 0; i < kSubscribers; ++i) {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
      readers.push_back(sv[0]);
      w->senders.push_back(sv[1]);
    }
    std::vector<std::uint8_t> msg(m::kReceiveBufferSize);
    // Each world registers the stop (a second stop does nothing): whichever
    // registration follows the subscribers' temporary folder stops them
    // before the folder is removed.
    std::atexit(stop_children);
    g_bare_child = ::fork();
    if (g_bare_child < 0) return nullptr;
    if (g_bare_child == 0) {
      for (;;) {
        for (int fd : readers)
          if (::recv(fd, msg.data(), msg.size(), 0) <= 0) ::_exit(1);
        if (::send(ack[1], "a", 1, MSG_NOSIGNAL) != 1) ::_exit(2);
      }
    }
    for (int fd : readers) ::close(fd);
    ::close(ack[1]);
    w->acks = ack[0];
    return w;
  }();
  return w;
}

void BM_BareSocketSendToReader(benchmark::State& state) {
  BareWorld* w = bare_world();
  if (!w) return state.SkipWithError("reader did not start");
  // The bytes a port message of the event carries: header, padded payload, trailer.
  std::string payload = *qp::write_event(event());
  payload.push_back('\0');
  std::vector<std::uint8_t> wire(m::kHeaderSize + m::round_up4(payload.size()) + 4);
  m::msg_build(wire.data(), 0, 0, 0, 0, payload.data(), payload.size());
  char ack = 0;
  for (auto _ : state) {
    for (int fd : w->senders)
      if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
        return state.SkipWithError("send failed");
    if (::recv(w->acks, &ack, 1, 0) != 1) return state.SkipWithError("acknowledgement lost");
  }
  state.SetItemsProcessed(state.iterations() * kSubscribers);
}
BENCHMARK(BM_BareSocketSendToReader)->UseRealTime();

}  // namespace
