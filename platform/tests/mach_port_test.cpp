// Ports, rights, messages and the bootstrap namespace, across two processes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "../src/mach_space.hpp"
#include "platform/testing/mach_testing.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/test_child.hpp"

namespace {

using namespace velmora::platform::mach::testing;
using namespace std::chrono_literals;
using velmora::testing::RunningChild;
using velmora::testing::signal_parent;
using velmora::testing::TestChild;
using velmora::testing::wait_for_parent;

constexpr const char* kService = "dev.test.service";

// In a child: the namespace of the test that started it, which it finds
// through the inherited XDG_RUNTIME_DIR.
m::BootstrapPort parents_namespace() { return *m::task_get_bootstrap_port(); }

TEST(MachFraming, PayloadIsPaddedWithZerosToFourBytes) {
  struct Case {
    std::size_t len;
    std::uint32_t size;
  } cases[] = {{0, 24}, {5, 32}, {8, 32}, {9, 36}, {m::kMaxPayload, 24 + 262144}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> buf(m::kHeaderSize + m::round_up4(c.len) + 8, 0xAA);
    std::string payload(c.len, 'j');
    EXPECT_EQ(m::msg_build(buf.data(), m::msgh_bits(19, 20), 7, 9, 42, payload.data(), c.len), c.size);
    m::mach_msg_header_t h;
    std::memcpy(&h, buf.data(), sizeof h);
    EXPECT_EQ(h.msgh_bits, 0x1413u);
    EXPECT_EQ(h.msgh_size, c.size);
    EXPECT_EQ(h.msgh_remote_port, 7u);
    EXPECT_EQ(h.msgh_local_port, 9u);
    EXPECT_EQ(h.msgh_voucher_port, 0u);
    EXPECT_EQ(h.msgh_id, 42);
    for (std::size_t i = m::kHeaderSize + c.len; i < c.size; ++i) EXPECT_EQ(buf[i], 0) << c.len;
    EXPECT_EQ(buf[c.size], 0xAA) << "wrote past the padding for " << c.len;
  }
}

TEST(MachBootstrap, NamespaceFolderFollowsRuntimeDir) {
  {
    velmora::testing::ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(m::bootstrap_namespace_dir(), "/run/user/4242/velmora-mach");
  }
  {
    velmora::testing::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(m::bootstrap_namespace_dir(), "/tmp/velmora-mach-" + std::to_string(geteuid()));
  }
}

TEST(MachBootstrap, FolderIsMadePrivateAndServicesOwnerOnly) {
  Namespace ns;
  auto dir = ns.dir / "velmora-mach";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  auto bs = m::task_get_bootstrap_port();
  ASSERT_TRUE(bs) << bs.error();
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  m::port_t p = new_port();
  ASSERT_EQ(m::bootstrap_register(*bs, kService, p), m::KERN_SUCCESS);
  ASSERT_EQ(::stat((dir / (std::string(kService) + ".sock")).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  m::port_mod_refs(p, m::PortRight::Receive, -1);
  m::port_deallocate(p);
  EXPECT_NE(::stat((dir / (std::string(kService) + ".sock")).c_str(), &st), 0)
      << "a destroyed port leaves its service behind";
}

TEST(MachBootstrap, UnknownAndUnusableNamesAreNotFound) {
  Namespace ns;
  auto bs = ns.bs();
  m::port_t p = 1;
  for (std::string name : {std::string("dev.nobody.here"), std::string(), std::string(200, 'x')}) {
    EXPECT_EQ(m::bootstrap_look_up(bs, name, &p), m::BOOTSTRAP_UNKNOWN_SERVICE) << name;
    EXPECT_EQ(p, 0u);
  }
  m::port_t svc = new_port();
  EXPECT_EQ(m::bootstrap_register(bs, "", svc), m::KERN_INVALID_ARGUMENT);
  // Names are file names only after escaping: no way out of the folder.
  EXPECT_EQ(m::bootstrap_register(bs, "../escape", svc), m::KERN_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(ns.dir / "velmora-mach" / "%2E.%2Fescape.sock"));
  m::port_mod_refs(svc, m::PortRight::Receive, -1);
  m::port_deallocate(svc);
}

// The whole request path of the window manager's IPC: a server registers,
// a client in another process looks it up, sends a request with a fresh
// reply port and gets the reply with the request's id.
const TestChild kRequestingClient("MachCrossProcess.requesting-client", [] {
  m::port_t service = 0;
  if (m::bootstrap_look_up(parents_namespace(), kService, &service) != m::KERN_SUCCESS) return 10;
  for (int round = 0; round < 3; ++round) {
    m::port_t reply = new_port(1, false);
    Message req;
    std::string text = "{\"get_workspaces\":" + std::to_string(round) + "}";
    req.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, m::MACH_MSG_TYPE_MAKE_SEND), service, reply,
              static_cast<std::int32_t>(reply), text);
    if (m::msg_send(req.header()) != m::KERN_SUCCESS) return 11;
    Message rep;
    if (m::msg_receive(reply, rep.bytes.data(), rep.bytes.size()) != m::KERN_SUCCESS) return 12;
    if (rep.header()->msgh_id != static_cast<std::int32_t>(reply)) return 13;
    if (rep.header()->msgh_remote_port != 0) return 14;
    std::string got = rep.payload();
    if (got.size() % 4 != 0) return 15;
    got.erase(got.find_last_not_of('\0') + 1);
    if (got != "ok " + text) return 16;
    m::port_mod_refs(reply, m::PortRight::Receive, -1);
  }
  return 0;
});

TEST(MachCrossProcess, RegisterLookUpRequestAndReply) {
  Namespace ns;
  auto bs = ns.bs();
  m::port_t svc = new_port(1024);
  ASSERT_EQ(m::bootstrap_register(bs, kService, svc), m::KERN_SUCCESS);

  RunningChild child = kRequestingClient.start();
  for (int round = 0; round < 3; ++round) {
    Message req;
    ASSERT_EQ(m::msg_receive(svc, req.bytes.data(), req.bytes.size(), 10s), m::KERN_SUCCESS);
    auto* h = req.header();
    ASSERT_NE(h->msgh_remote_port, 0u) << "the reply right did not come along";
    EXPECT_EQ(h->msgh_local_port, svc);
    EXPECT_EQ(m::msgh_bits_remote(h->msgh_bits), m::MACH_MSG_TYPE_PORT_SEND);
    std::uint32_t type = 0;
    ASSERT_EQ(m::port_type(h->msgh_remote_port, &type), m::KERN_SUCCESS);
    EXPECT_EQ(type, m::MACH_PORT_TYPE_SEND);
    std::string text = req.payload();
    text.erase(text.find_last_not_of('\0') + 1);
    Message rep;
    rep.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), h->msgh_remote_port, 0, h->msgh_id, "ok " + text);
    EXPECT_EQ(m::msg_send(rep.header(), 0ms), m::KERN_SUCCESS);
    m::port_t reply_name = h->msgh_remote_port;
    m::msg_destroy(h);
    EXPECT_EQ(m::port_type(reply_name, &type), m::KERN_INVALID_NAME) << "destroy kept the reply right";
  }
  EXPECT_EQ(child.wait_exit(), 0);
}

// A server that registers and dies, leaving its socket file behind.
const TestChild kServerThatDies("MachCrossProcess.server-that-dies", [] {
  m::port_t other = new_port();
  return m::bootstrap_register(parents_namespace(), "dev.test.stale", other) == m::KERN_SUCCESS ? 0 : 1;
});
const TestChild kSecondServer("MachCrossProcess.second-server", [] {
  m::port_t other = new_port();
  return m::bootstrap_register(parents_namespace(), kService, other) == m::BOOTSTRAP_NAME_IN_USE ? 0 : 1;
});

TEST(MachCrossProcess, SecondServerIsRefusedAndStaleSocketIsTakenOver) {
  Namespace ns;
  auto bs = ns.bs();
  ASSERT_EQ(kServerThatDies.start().wait_exit(), 0);

  m::port_t svc = new_port();
  ASSERT_EQ(m::bootstrap_register(bs, kService, svc), m::KERN_SUCCESS);
  EXPECT_EQ(m::bootstrap_register(bs, kService, svc), m::BOOTSTRAP_NAME_IN_USE);
  EXPECT_EQ(kSecondServer.start().wait_exit(), 0);

  // The next server takes the dead one's socket over.
  ASSERT_TRUE(std::filesystem::exists(ns.dir / "velmora-mach" / "dev.test.stale.sock"));
  m::port_t found = 0;
  EXPECT_EQ(m::bootstrap_look_up(bs, "dev.test.stale", &found), m::BOOTSTRAP_UNKNOWN_SERVICE);
  EXPECT_EQ(m::bootstrap_register(bs, "dev.test.stale", svc), m::KERN_SUCCESS);
  ASSERT_EQ(m::bootstrap_look_up(bs, "dev.test.stale", &found), m::KERN_SUCCESS);
  EXPECT_EQ(found, svc) << "a right to one's own port comes back under the same name";
  m::port_deallocate(found);
}

TEST(MachCrossProcess, AStaleNameIsRemovedBeforeRegisteringAndALiveOneKept) {
  Namespace ns;
  auto bs = ns.bs();
  ASSERT_EQ(kServerThatDies.start().wait_exit(), 0);
  const auto stale = ns.dir / "velmora-mach" / "dev.test.stale.sock";
  ASSERT_TRUE(std::filesystem::exists(stale));
  m::bootstrap_remove_stale(bs, "dev.test.stale");
  EXPECT_FALSE(std::filesystem::exists(stale));

  m::port_t svc = new_port();
  ASSERT_EQ(m::bootstrap_register(bs, kService, svc), m::KERN_SUCCESS);
  m::bootstrap_remove_stale(bs, kService);
  m::port_t found = 0;
  ASSERT_EQ(m::bootstrap_look_up(bs, kService, &found), m::KERN_SUCCESS) << "a live server's name was removed";
  m::port_deallocate(found);
  m::bootstrap_remove_stale(bs, "dev.test.none");  // nothing there: nothing happens
}

// A server ended by a signal while it serves one name and another thread
// keeps registering and withdrawing a second: neither name is left behind.
const TestChild kServerEndedBySignal("MachCrossProcess.server-ended-by-signal", [] {
  velmora::end_signals::take_on_thread();
  const m::BootstrapPort bs = parents_namespace();
  if (m::bootstrap_register(bs, kService, new_port()) != m::KERN_SUCCESS) return 1;
  std::thread([bs] {
    for (;;) {
      m::port_t churn = new_port();
      (void)m::bootstrap_register(bs, "dev.test.churn", churn);
      m::port_mod_refs(churn, m::PortRight::Receive, -1);
      m::port_deallocate(churn);
    }
  }).detach();
  signal_parent('r');
  (void)wait_for_parent();
  return 1;
});

TEST(MachCrossProcess, AServerEndedBySignalLeavesNoName) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    Namespace ns;
    RunningChild child = kServerEndedBySignal.start();
    ASSERT_EQ(child.wait(), 'r');
    ASSERT_EQ(::kill(child.pid(), sig), 0);
    EXPECT_EQ(child.wait_exit(), 128 + sig);
    for (const auto& e : std::filesystem::directory_iterator(ns.dir / "velmora-mach"))
      EXPECT_NE(e.path().extension(), ".sock") << "left: " << e.path();
  }
}

// A server that registers and then waits; the parent stops and resumes it.
const TestChild kIdleServer("MachCrossProcess.idle-server", [] {
  if (m::bootstrap_register(parents_namespace(), kService, new_port()) != m::KERN_SUCCESS) return 1;
  signal_parent('r');
  (void)wait_for_parent();
  return 0;
});

TEST(MachCrossProcess, AStoppedServerIsToldApartFromAMissingOne) {
  Namespace ns;
  auto bs = ns.bs();
  RunningChild child = kIdleServer.start();
  ASSERT_EQ(child.wait(), 'r');
  ASSERT_TRUE(velmora::testing::stop_process(child.pid()));
  m::port_t found = 1;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(m::bootstrap_look_up(bs, kService, &found), m::KERN_OPERATION_TIMED_OUT);
  EXPECT_EQ(found, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
  EXPECT_EQ(m::bootstrap_look_up(bs, "dev.test.none", &found), m::BOOTSTRAP_UNKNOWN_SERVICE);
  ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
  ASSERT_EQ(m::bootstrap_look_up(bs, kService, &found), m::KERN_SUCCESS);
  m::port_deallocate(found);
  child.signal();
  EXPECT_EQ(child.wait_exit(), 0);
}

// A receiver with a queue of three that takes one message each time the
// parent sends 'd', and says so.
const TestChild kSlowReceiver("MachCrossProcess.slow-receiver", [] {
  m::port_t p = new_port(3);
  if (m::bootstrap_register(parents_namespace(), kService, p) != m::KERN_SUCCESS) return 1;
  signal_parent();
  Message msg;
  while (wait_for_parent() == 'd') {
    if (m::msg_receive(p, msg.bytes.data(), msg.bytes.size(), 10s) != m::KERN_SUCCESS) return 2;
    signal_parent();
  }
  return 0;
});

TEST(MachCrossProcess, FullQueueFailsAtOnceWithZeroTimeoutAndWaitsWithout) {
  Namespace ns;
  auto bs = ns.bs();
  RunningChild child = kSlowReceiver.start();
  ASSERT_EQ(child.wait(), 'x');
  m::port_t dst = 0;
  ASSERT_EQ(m::bootstrap_look_up(bs, kService, &dst), m::KERN_SUCCESS);
  Message ev;
  ev.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), dst, 0, 0, "{\"type\":\"windows_changed\"}");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m::msg_send(ev.header(), 0ms), m::KERN_SUCCESS) << i;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(m::msg_send(ev.header(), 0ms), m::MACH_SEND_TIMED_OUT);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "a zero time-out must not wait";

  // One message read makes room again.
  child.signal('d');
  ASSERT_EQ(child.wait(), 'x');
  EXPECT_EQ(m::msg_send(ev.header(), 0ms), m::KERN_SUCCESS);
  // A send without a time-out waits until the receiver takes one.
  std::thread sender([&] { EXPECT_EQ(m::msg_send(ev.header()), m::KERN_SUCCESS); });
  child.signal('d');
  sender.join();
  ASSERT_EQ(child.wait(), 'x');
  child.signal('q');
  EXPECT_EQ(child.wait_exit(), 0);
  m::port_deallocate(dst);
}

TEST(MachPorts, ServiceQueueHoldsExactly1024Messages) {
  m::port_t p = new_port(1024);
  Message ev;
  ev.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), p, 0, 0, "{}");
  for (int i = 0; i < 1024; ++i) {
    if (m::msg_send(ev.header(), 0ms) == m::KERN_SUCCESS) continue;
    int fd;
    {
      auto& s = velmora::platform::mach::detail::space();
      std::lock_guard lock(s.mu);
      fd = s.names[p].send->fd;
    }
    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &len);
    if (sndbuf < 1024 * 900) GTEST_SKIP() << "net.core.wmem_max keeps socket buffers below 1024 small messages";
    FAIL() << "queue full after " << i << " messages";
  }
  EXPECT_EQ(m::msg_send(ev.header(), 0ms), m::MACH_SEND_TIMED_OUT);
  EXPECT_EQ(m::port_set_queue_limit(p, 1025), m::KERN_INVALID_VALUE);
  m::port_mod_refs(p, m::PortRight::Receive, -1);
  m::port_deallocate(p);
}

// A subscriber gives its long-lived port; the server keeps a send right and
// asks to hear when the subscriber's port dies. The subscriber's death must
// give exactly one notification, naming that right.
const TestChild kSubscriberThatDies("MachCrossProcess.subscriber-that-dies", [] {
  m::port_t service = 0;
  if (m::bootstrap_look_up(parents_namespace(), kService, &service) != m::KERN_SUCCESS) return 1;
  m::port_t sub = new_port(1024);
  Message req;
  for (int i = 0; i < 2; ++i) {  // subscribing twice sends the same port twice
    req.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, m::MACH_MSG_TYPE_COPY_SEND), service, sub,
              static_cast<std::int32_t>(sub), "{\"subscribe\":{\"event\":\"*\"}}");
    if (m::msg_send(req.header()) != m::KERN_SUCCESS) return 2;
  }
  wait_for_parent();
  return 0;  // exiting destroys the subscription port
});

TEST(MachCrossProcess, DeadClientGivesExactlyOneDeadNameNotification) {
  Namespace ns;
  auto bs = ns.bs();
  m::port_t svc = new_port(1024);
  ASSERT_EQ(m::bootstrap_register(bs, kService, svc), m::KERN_SUCCESS);
  RunningChild child = kSubscriberThatDies.start();

  m::port_t names[2];
  for (auto& name : names) {
    Message req;
    ASSERT_EQ(m::msg_receive(svc, req.bytes.data(), req.bytes.size(), 10s), m::KERN_SUCCESS);
    name = req.header()->msgh_remote_port;
    ASSERT_EQ(m::port_mod_refs(name, m::PortRight::Send, +1), m::KERN_SUCCESS);
    m::port_t previous = 1;
    ASSERT_EQ(m::port_request_dead_name_notification(name, svc, &previous), m::KERN_SUCCESS);
    EXPECT_EQ(previous, 0u);
    m::msg_destroy(req.header());
  }
  EXPECT_EQ(names[0], names[1]) << "one port must keep one name";
  EXPECT_EQ(m::port_send_refs(names[0]), 2u);

  child.signal();
  ASSERT_EQ(child.wait_exit(), 0);
  Message note;
  ASSERT_EQ(m::msg_receive(svc, note.bytes.data(), note.bytes.size(), 10s), m::KERN_SUCCESS);
  EXPECT_EQ(note.header()->msgh_id, m::MACH_NOTIFY_DEAD_NAME);
  EXPECT_EQ(note.header()->msgh_size, 36u);
  EXPECT_EQ(note.header()->msgh_remote_port, 0u);
  std::uint32_t dead = 0;
  std::memcpy(&dead, note.bytes.data() + m::kDeadNameOffset, 4);
  EXPECT_EQ(dead, names[0]);
  EXPECT_EQ(m::msg_receive(svc, note.bytes.data(), note.bytes.size(), 200ms), m::MACH_RCV_TIMED_OUT)
      << "a second notification arrived";

  std::uint32_t type = 0;
  ASSERT_EQ(m::port_type(dead, &type), m::KERN_SUCCESS);
  EXPECT_EQ(type, m::MACH_PORT_TYPE_DEAD_NAME);
  Message ev;
  ev.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), dead, 0, 0, "{}");
  EXPECT_EQ(m::msg_send(ev.header(), 0ms), m::MACH_SEND_INVALID_DEST);
  EXPECT_EQ(m::port_deallocate(dead), m::KERN_SUCCESS);
  EXPECT_EQ(m::port_deallocate(dead), m::KERN_SUCCESS);
  EXPECT_EQ(m::port_type(dead, &type), m::KERN_INVALID_NAME);
}

TEST(MachPorts, CancelledRequestSendsNothingAndDeadPortNotifiesAtOnce) {
  m::port_t notify = new_port(16);
  m::port_t watched = new_port();
  m::port_t right = 0;
  // A second name for the port, as a peer would hold it.
  {
    Message msg;
    msg.build(m::msgh_bits(m::MACH_MSG_TYPE_MAKE_SEND, m::MACH_MSG_TYPE_MAKE_SEND), notify, watched, 1, "");
    ASSERT_EQ(m::msg_send(msg.header()), m::KERN_SUCCESS);
    ASSERT_EQ(m::msg_receive(notify, msg.bytes.data(), msg.bytes.size(), 1s), m::KERN_SUCCESS);
    right = msg.header()->msgh_remote_port;
    EXPECT_EQ(right, watched);
  }
  ASSERT_EQ(m::port_request_dead_name_notification(watched, notify, nullptr), m::KERN_SUCCESS);
  ASSERT_EQ(m::port_request_dead_name_notification(watched, 0, nullptr), m::KERN_SUCCESS);
  m::port_mod_refs(watched, m::PortRight::Receive, -1);  // send rights become a dead name
  Message note;
  EXPECT_EQ(m::msg_receive(notify, note.bytes.data(), note.bytes.size(), 100ms), m::MACH_RCV_TIMED_OUT);
  // Asking about a name that is already dead answers at once.
  ASSERT_EQ(m::port_request_dead_name_notification(watched, notify, nullptr), m::KERN_SUCCESS);
  ASSERT_EQ(m::msg_receive(notify, note.bytes.data(), note.bytes.size(), 1s), m::KERN_SUCCESS);
  EXPECT_EQ(note.header()->msgh_id, m::MACH_NOTIFY_DEAD_NAME);
}

const TestChild kLargeSender("MachCrossProcess.large-sender", [] {
  m::port_t service = 0;
  if (m::bootstrap_look_up(parents_namespace(), kService, &service) != m::KERN_SUCCESS) return 1;
  Message msg;
  std::string big(m::kMaxPayload, 'a');
  big.back() = 'z';
  msg.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), service, 0, 5, big);
  if (m::msg_send(msg.header()) != m::KERN_SUCCESS) return 2;
  std::vector<std::uint8_t> over(m::kHeaderSize + m::kMaxPayload + 4);
  m::msg_build(over.data(), m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), service, 0, 6,
               std::string(m::kMaxPayload + 1, 'b').data(), m::kMaxPayload + 1);
  if (m::msg_send(reinterpret_cast<m::mach_msg_header_t*>(over.data())) != m::MACH_SEND_TOO_LARGE) return 3;
  // A buffer too small for the message: the receiver is told, not handed half.
  msg.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), service, 0, 7, std::string(100, 'c'));
  if (m::msg_send(msg.header()) != m::KERN_SUCCESS) return 4;
  msg.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), service, 0, 8, "after");
  if (m::msg_send(msg.header()) != m::KERN_SUCCESS) return 5;
  return 0;
});

TEST(MachCrossProcess, LargestPayloadArrivesWholeAndOneMoreIsRefused) {
  Namespace ns;
  auto bs = ns.bs();
  m::port_t svc = new_port(16);
  ASSERT_EQ(m::bootstrap_register(bs, kService, svc), m::KERN_SUCCESS);
  RunningChild child = kLargeSender.start();
  Message msg;
  ASSERT_EQ(m::msg_receive(svc, msg.bytes.data(), msg.bytes.size(), 10s), m::KERN_SUCCESS);
  EXPECT_EQ(msg.header()->msgh_id, 5);
  EXPECT_EQ(msg.header()->msgh_size, m::kMaxMessageSize);
  std::string got = msg.payload();
  EXPECT_EQ(got.size(), m::kMaxPayload);
  EXPECT_EQ(got.back(), 'z');
  std::vector<std::uint8_t> small(64);
  EXPECT_EQ(m::msg_receive(svc, small.data(), small.size(), 10s), m::MACH_RCV_TOO_LARGE);
  ASSERT_EQ(m::msg_receive(svc, msg.bytes.data(), msg.bytes.size(), 10s), m::KERN_SUCCESS);
  EXPECT_EQ(msg.header()->msgh_id, 8);
  EXPECT_EQ(child.wait_exit(), 0);
}

TEST(MachPorts, HeaderThatDoesNotMatchTheBytesIsDropped) {
  m::port_t p = new_port(16);
  int fd;
  {
    auto& s = velmora::platform::mach::detail::space();
    std::lock_guard lock(s.mu);
    fd = s.names[p].send->fd;
  }
  auto raw = [&](std::uint32_t size_field, std::size_t bytes) {
    std::vector<std::uint8_t> wire(bytes + 4, 0);
    m::mach_msg_header_t h{0x13, size_field, 0, 0, 0, 99};
    std::memcpy(wire.data(), &h, sizeof h);
    std::uint32_t trailer = 0xffffffffu;
    std::memcpy(wire.data() + bytes, &trailer, 4);
    ASSERT_EQ(::send(fd, wire.data(), wire.size(), 0), static_cast<ssize_t>(wire.size()));
  };
  raw(4096, 28);  // claims more than arrived
  raw(26, 28);    // not a multiple of four
  raw(20, 24);    // shorter than a header
  ASSERT_EQ(::send(fd, "", 0, 0), 0);  // an empty record is not the port's end
  Message good;
  good.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), p, 0, 1, "fine");
  ASSERT_EQ(m::msg_send(good.header(), 0ms), m::KERN_SUCCESS);
  Message got;
  ASSERT_EQ(m::msg_receive(p, got.bytes.data(), got.bytes.size(), 1s), m::KERN_SUCCESS);
  EXPECT_EQ(got.header()->msgh_id, 1);
  EXPECT_EQ(got.payload(), "fine");
  EXPECT_EQ(m::msg_receive(p, got.bytes.data(), got.bytes.size(), 0ms), m::MACH_RCV_TIMED_OUT);
}

// A receiver that drains a port learns from each receive whether the queue
// counted more; a message that reached the socket without being counted
// (a peer that bypasses the count) never reads as the last one.
TEST(MachPorts, ReceiveTellsWhetherMoreIsQueued) {
  m::port_t p = new_port(16);
  Message msg;
  msg.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), p, 0, 1, "one");
  ASSERT_EQ(m::msg_send(msg.header(), 0ms), m::KERN_SUCCESS);
  ASSERT_EQ(m::msg_send(msg.header(), 0ms), m::KERN_SUCCESS);
  Message got;
  m::ReceiveInfo info;
  ASSERT_EQ(m::msg_receive(p, got.bytes.data(), got.bytes.size(), 0ms, &info), m::KERN_SUCCESS);
  EXPECT_TRUE(info.more_queued);
  ASSERT_EQ(m::msg_receive(p, got.bytes.data(), got.bytes.size(), 0ms, &info), m::KERN_SUCCESS);
  EXPECT_FALSE(info.more_queued);

  int fd;
  {
    auto& s = velmora::platform::mach::detail::space();
    std::lock_guard lock(s.mu);
    fd = s.names[p].send->fd;
  }
  std::vector<std::uint8_t> wire(m::kHeaderSize + 4 + 4, 0);
  m::mach_msg_header_t h{0x13, static_cast<std::uint32_t>(m::kHeaderSize + 4), 0, 0, 0, 2};
  std::memcpy(wire.data(), &h, sizeof h);
  std::memcpy(wire.data() + m::kHeaderSize, "raw!", 4);
  std::uint32_t trailer = 0xffffffffu;  // no right comes along
  std::memcpy(wire.data() + m::kHeaderSize + 4, &trailer, 4);
  ASSERT_EQ(::send(fd, wire.data(), wire.size(), 0), static_cast<ssize_t>(wire.size()));
  ASSERT_EQ(m::msg_receive(p, got.bytes.data(), got.bytes.size(), 0ms, &info), m::KERN_SUCCESS);
  EXPECT_EQ(got.header()->msgh_id, 2);
  EXPECT_TRUE(info.more_queued);
  EXPECT_EQ(m::msg_receive(p, got.bytes.data(), got.bytes.size(), 0ms, &info), m::MACH_RCV_TIMED_OUT);
  m::port_mod_refs(p, m::PortRight::Receive, -1);
  m::port_deallocate(p);
}

// A send right to a port of this process that comes back in a message names
// that port again, however the ports made before and after it went.
TEST(MachPorts, OwnRightComesBackUnderTheSameName) {
  m::port_t inbox = new_port(16);
  auto comes_back = [&](m::port_t p, std::uint32_t disposition) {
    SCOPED_TRACE(p);
    std::uint32_t refs = m::port_send_refs(p);
    Message msg;
    msg.build(m::msgh_bits(m::MACH_MSG_TYPE_MAKE_SEND, disposition), inbox, p, 1, "");
    ASSERT_EQ(m::msg_send(msg.header()), m::KERN_SUCCESS);
    ASSERT_EQ(m::msg_receive(inbox, msg.bytes.data(), msg.bytes.size(), 1s), m::KERN_SUCCESS);
    EXPECT_EQ(msg.header()->msgh_remote_port, p);
    EXPECT_EQ(m::port_send_refs(p), refs + 1) << "the right that came along adds a reference";
  };
  m::port_t gone_whole = new_port();
  m::port_t gone_dead = new_port();
  m::port_t kept = new_port();
  m::port_t never_sent = new_port(1, false);
  ASSERT_EQ(m::port_mod_refs(gone_whole, m::PortRight::Receive, -1), m::KERN_SUCCESS);
  ASSERT_EQ(m::port_deallocate(gone_whole), m::KERN_SUCCESS);
  ASSERT_EQ(m::port_mod_refs(gone_dead, m::PortRight::Receive, -1), m::KERN_SUCCESS);  // a dead name stays
  m::port_t later = new_port();
  comes_back(kept, m::MACH_MSG_TYPE_MAKE_SEND);
  comes_back(later, m::MACH_MSG_TYPE_COPY_SEND);
  comes_back(never_sent, m::MACH_MSG_TYPE_MAKE_SEND);
  // Ports known by then going, and one made after them.
  m::port_t last = new_port();
  ASSERT_EQ(m::port_mod_refs(later, m::PortRight::Receive, -1), m::KERN_SUCCESS);
  ASSERT_EQ(m::port_mod_refs(never_sent, m::PortRight::Receive, -1), m::KERN_SUCCESS);
  comes_back(last, m::MACH_MSG_TYPE_MAKE_SEND);
  comes_back(kept, m::MACH_MSG_TYPE_COPY_SEND);
}

TEST(MachPorts, RightsAndReferences) {
  m::port_t p = 0;
  ASSERT_EQ(m::port_allocate(&p), m::KERN_SUCCESS);
  std::uint32_t type = 0;
  ASSERT_EQ(m::port_type(p, &type), m::KERN_SUCCESS);
  EXPECT_EQ(type, m::MACH_PORT_TYPE_RECEIVE);
  EXPECT_EQ(m::port_deallocate(p), m::KERN_INVALID_RIGHT);
  Message msg;
  msg.build(m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), p, 0, 0, "");
  EXPECT_EQ(m::msg_send(msg.header(), 0ms), m::MACH_SEND_INVALID_DEST) << "no send right yet";
  ASSERT_EQ(m::port_insert_send_right(p), m::KERN_SUCCESS);
  ASSERT_EQ(m::port_type(p, &type), m::KERN_SUCCESS);
  EXPECT_EQ(type, m::MACH_PORT_TYPE_RECEIVE | m::MACH_PORT_TYPE_SEND);
  // Moving the send right in a message gives it up.
  msg.build(m::msgh_bits(m::MACH_MSG_TYPE_MOVE_SEND, 0), p, 0, 0, "");
  EXPECT_EQ(m::msg_send(msg.header(), 0ms), m::KERN_SUCCESS);
  EXPECT_EQ(m::port_send_refs(p), 0u);
  EXPECT_EQ(m::port_mod_refs(p, m::PortRight::Receive, -1), m::KERN_SUCCESS);
  EXPECT_EQ(m::port_type(p, &type), m::KERN_INVALID_NAME);
  EXPECT_EQ(m::port_receive_fd(p), -1);
  EXPECT_EQ(m::port_mod_refs(12345, m::PortRight::Send, 1), m::KERN_INVALID_NAME);
}

}  // namespace
