// The window manager's Mach server, replies and event sends, with the
// client side in a second process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/mach_window_server.hpp"
#include "platform/testing/mach_testing.hpp"
#include "sys/mach.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/current_loop.hpp"
#include "velmora/testing/test_child.hpp"

namespace mach_server_test {
namespace {

namespace wm = quarn_wm::sys::mach;
namespace log = velmora::log;
using namespace velmora::platform::mach::testing;
using namespace std::chrono_literals;
using velmora::testing::RunningChild;
using velmora::testing::TestChild;

constexpr const char* kName = "dev.test.quarn";

class CaptureSink : public log::Sink {
 public:
  void on_record(const log::Record& r) override {
    std::lock_guard lock(mu);
    lines.push_back({r.level, std::string(r.message)});
  }
  bool has(log::Level level, const std::string& text) {
    std::lock_guard lock(mu);
    for (auto& [l, m] : lines)
      if (l == level && m == text) return true;
    return false;
  }
  std::mutex mu;
  std::vector<std::pair<log::Level, std::string>> lines;
};

struct Calls {
  int messages = 0;
  std::vector<wm::port_t> dead;
  std::vector<std::string> payloads;
  std::vector<wm::mach_msg_header_t> headers;
  std::optional<wm::OwnedMachReply> kept;
  bool keep = false;
  bool watch = false;
  // A request the handler sends to its own port while the first is handled.
  std::optional<std::string> follow_up;
};

void send_request(wm::port_t service, wm::port_t reply, std::int32_t id, std::string_view json) {
  Message req;
  req.build(wm::kRequestBits, service, reply, id, json);
  ASSERT_EQ(m::msg_send(req.header(), 0ms), m::KERN_SUCCESS);
}

void on_message(void* ctx, const std::uint8_t* payload, std::size_t len, const wm::mach_msg_header_t* h) {
  auto* c = static_cast<Calls*>(ctx);
  ++c->messages;
  std::string text(reinterpret_cast<const char*>(payload), len);
  c->payloads.push_back(text);
  c->headers.push_back(*h);
  if (c->watch) {
    // What the subscription registry does with a subscriber's port.
    m::port_mod_refs(h->msgh_remote_port, m::PortRight::Send, +1);
    m::port_request_dead_name_notification(h->msgh_remote_port, wm::mach_server_port(), nullptr);
  }
  if (c->keep) {
    // Only a request that has a reply port is kept to be answered later.
    if (h->msgh_remote_port != 0) c->kept = wm::OwnedMachReply::retain(h);
    return;
  }
  if (auto next = std::exchange(c->follow_up, std::nullopt))
    send_request(h->msgh_local_port, h->msgh_remote_port, h->msgh_id + 1, *next);
  std::string reply = "{\"data\":" + text.substr(0, text.find('\0')) + "}";
  reply.push_back('\0');
  wm::send_mach_reply(h, reply.data(), reply.size());
}

void on_dead_name(void* ctx, wm::port_t name) { static_cast<Calls*>(ctx)->dead.push_back(name); }

class MachServer : public ::testing::Test {
 protected:
  void SetUp() override {
    log::add_sink(sink);
    log::set_filter(log::Filter::parse("trace"));
  }
  void TearDown() override {
    wm::testing::reset();
    log::remove_sink(sink);
    log::set_filter(log::Filter());
  }
  bool install() { return wm::mach_server_install(&calls, on_message, on_dead_name); }
  // Runs the server's loop until the child has exited, at most 30 s; its
  // exit status, -1 when it is still running then.
  int serve_until_exit(RunningChild& child) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      loop.run_once(velmora::Nanos(10ms));
      if (std::optional<int> status = child.try_exit()) {
        loop.run_once(velmora::Nanos(0));
        return *status;
      }
    }
    return -1;
  }

  Namespace ns;
  ScopedEnv name{wm::kServiceNameVariable, kName};
  velmora::RunLoop loop;
  velmora::testing::CurrentLoop current{loop};  // where the server listens
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
  Calls calls;
};

// quarn-cli's side of one request: look up, fresh reply port, wait for the reply.
int client_request(const std::string& json, std::string* reply_out, std::int32_t* id_out) {
  auto bs = m::task_get_bootstrap_port();
  m::port_t service = 0;
  if (!bs || m::bootstrap_look_up(*bs, wm::service_name(), &service) != m::KERN_SUCCESS) return 20;
  m::port_t reply = new_port(1, false);
  Message req;
  req.build(wm::kRequestBits, service, reply, static_cast<std::int32_t>(reply), json);
  if (m::msg_send(req.header()) != m::KERN_SUCCESS) return 21;
  Message rep;
  if (m::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 10s) != m::KERN_SUCCESS) return 22;
  *reply_out = rep.payload();
  *id_out = rep.header()->msgh_id;
  if (*id_out != static_cast<std::int32_t>(reply)) return 23;
  m::port_mod_refs(reply, m::PortRight::Receive, -1);
  m::port_deallocate(service);
  return 0;
}

TEST(MachServiceName, ChosenByVariableOrDefaulted) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {{nullptr, "git.wrenfold.quarn"},
               {"dev.brackmoor.velmora.quarn", "dev.brackmoor.velmora.quarn"},
               {"", ""},
               {"bad\xff", "git.wrenfold.quarn"}};
  for (const auto& c : cases) {
    ScopedEnv env(wm::kServiceNameVariable, c.value);
    EXPECT_EQ(wm::service_name(), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// The client side: a message without a reply port, then two requests.
const TestChild kTwoRequestsAndALoneMessage("MachServer.two-requests", [] {
  if (!wm::is_mach_server_registered()) return 10;
  // No reply port: handed over all the same (the answer has nowhere to go).
  auto bs = m::task_get_bootstrap_port();
  m::port_t service = 0;
  m::bootstrap_look_up(*bs, wm::service_name(), &service);
  Message lone;
  lone.build(wm::kReplyBits, service, 0, 5, "{\"get_displays\":null}");
  if (m::msg_send(lone.header()) != m::KERN_SUCCESS) return 11;
  for (const char* json : {"{\"get_windows\":null}", "{\"get_metrics\":null}"}) {
    std::string reply;
    std::int32_t id = 0;
    if (int rc = client_request(json, &reply, &id)) return rc;
    std::string expected = std::string("{\"data\":") + json + "}";
    expected.push_back('\0');
    while (expected.size() % 4) expected.push_back('\0');
    if (reply != expected) return 30;
  }
  return 0;
});

TEST_F(MachServer, AnswersRequestsOfAnotherProcessWithTheirIds) {
  ASSERT_TRUE(install());
  EXPECT_TRUE(sink->has(log::Level::Info,
                        "mach_server_begin: registered 'dev.test.quarn' in current bootstrap domain (port=" +
                            std::to_string(wm::mach_server_port()) +
                            ", bs_port=" + (ns.dir / "velmora-mach").string() + ")"));
  EXPECT_FALSE(install());
  EXPECT_TRUE(sink->has(log::Level::Error, "mach_server_install: server is already running"));

  RunningChild child = kTwoRequestsAndALoneMessage.start();
  EXPECT_EQ(serve_until_exit(child), 0);
  ASSERT_EQ(calls.messages, 3);
  // The request without a reply port reaches the handler like the others,
  // with no reply port in its header.
  EXPECT_EQ(calls.payloads[0].substr(0, calls.payloads[0].find('\0')), std::string("{\"get_displays\":null}"));
  EXPECT_EQ(calls.headers[0].msgh_remote_port, 0u);
  EXPECT_EQ(calls.headers[0].msgh_id, 5);
  EXPECT_EQ(calls.payloads[1], std::string("{\"get_windows\":null}"));  // 20 bytes: no padding
  EXPECT_EQ(calls.payloads[2], std::string("{\"get_metrics\":null}"));
  EXPECT_NE(calls.headers[1].msgh_remote_port, 0u);
  EXPECT_EQ(calls.headers[1].msgh_local_port, wm::mach_server_port());
}

// A second window manager under the same name: 0 when it is refused.
const TestChild kSecondServerRefused("MachServer.second-server-refused", [] {
  velmora::RunLoop child_loop;
  return wm::mach_server_install(nullptr, on_message, on_dead_name) ? 1 : 0;
});

TEST_F(MachServer, RegistrationFollowsTheServiceName) {
  EXPECT_FALSE(wm::is_mach_server_registered());
  EXPECT_TRUE(sink->has(log::Level::Debug, "mach_get_bs_port: dev.test.quarn is not registered yet (kr=1102)"));
  ASSERT_TRUE(install());
  EXPECT_TRUE(wm::is_mach_server_registered());
  {
    ScopedEnv other(wm::kServiceNameVariable, nullptr);
    EXPECT_FALSE(wm::is_mach_server_registered()) << "the default name is not served";
  }
  // A second window manager with the same name is refused.
  RunningChild child = kSecondServerRefused.start();
  EXPECT_EQ(serve_until_exit(child), 0);
}

// The first window manager under the name: says so once it serves, then
// serves until it is ended.
const TestChild kServingUntilEnded("MachServer.serving-until-ended", [] {
  velmora::RunLoop child_loop;
  if (!wm::mach_server_install(nullptr, on_message, on_dead_name)) return 1;
  velmora::testing::signal_parent();
  pause();
  return 0;
});

TEST_F(MachServer, SecondServerLogsNameInUse) {
  RunningChild child = kServingUntilEnded.start();
  ASSERT_EQ(child.wait(), 'x');
  EXPECT_FALSE(install());
  EXPECT_TRUE(sink->has(log::Level::Error, "mach_server_begin: bootstrap_register: name in use: dev.test.quarn."));
  kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.wait_exit(30s), 128 + SIGTERM);
  // Once that process is gone its socket is stale and is taken over.
  wm::testing::reset();
  EXPECT_TRUE(install());
}

// Subscribes, forges a dead-name notice for a port of nobody's, and ends
// once its subscription is answered.
const TestChild kSubscriberThatDies("MachServer.subscriber-that-dies", [] {
  auto bs = m::task_get_bootstrap_port();
  m::port_t service = 0;
  if (m::bootstrap_look_up(*bs, wm::service_name(), &service) != m::KERN_SUCCESS) return 1;
  m::port_t sub = new_port(1024);
  Message req;
  req.build(wm::kSubscriptionBits, service, sub, static_cast<std::int32_t>(sub),
            "{\"subscribe\":{\"event\":\"*\"}}");
  if (m::msg_send(req.header()) != m::KERN_SUCCESS) return 2;
  // A forged notification naming someone else's port is no notification:
  // it reaches the handler as an ordinary request (without a reply port).
  Message forged;
  forged.build(wm::kReplyBits, service, 0, m::MACH_NOTIFY_DEAD_NAME, std::string(12, '\x07'));
  if (m::msg_send(forged.header()) != m::KERN_SUCCESS) return 3;
  Message ack;
  if (m::msg_receive(sub, ack.bytes.data(), ack.bytes.size(), 10s) != m::KERN_SUCCESS) return 4;
  return 0;
});

TEST_F(MachServer, DeadSubscriberCallsTheDeadNameHandlerOnce) {
  calls.watch = true;
  calls.keep = true;
  ASSERT_TRUE(install());
  RunningChild child = kSubscriberThatDies.start();
  // Answer the subscription later, through the kept right, from another thread.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!calls.kept && std::chrono::steady_clock::now() < deadline) loop.run_once(velmora::Nanos(10ms));
  ASSERT_TRUE(calls.kept) << "the subscription came";
  wm::port_t subscriber = calls.headers[0].msgh_remote_port;
  EXPECT_EQ(m::port_send_refs(subscriber), 2u) << "the kept reply and the watch each hold one";
  std::thread([&] {
    std::string ok = "{\"data\":{\"subscribed\":\"*\"}}";
    ok.push_back('\0');
    EXPECT_TRUE(wm::send_mach_reply(*calls.kept, ok.data(), ok.size()));
    calls.kept.reset();
  }).join();
  EXPECT_EQ(m::port_send_refs(subscriber), 1u);
  EXPECT_EQ(serve_until_exit(child), 0);
  for (int i = 0; i < 100 && calls.dead.empty(); ++i) loop.run_once(velmora::Nanos(50ms));
  loop.run_once(velmora::Nanos(100ms));
  ASSERT_EQ(calls.dead.size(), 1u);
  EXPECT_EQ(calls.dead[0], subscriber);
  EXPECT_EQ(calls.messages, 2) << "the forged notification is handed over as a request";
  EXPECT_EQ(calls.headers[1].msgh_remote_port, 0u);
}

// The end-signal thread withdraws the service: the loop that polls the port
// destroys it on its own thread while it still drains what comes in, or, when
// that loop has gone with its thread, the withdrawal is done where it is
// asked. Either way the name is free once the call returns.
TEST_F(MachServer, AWithdrawFromAnotherThreadFreesTheNameWhileTheLoopDrainsOrOnceItIsGone) {
  auto knock = [] {
    auto bs = m::task_get_bootstrap_port();
    m::port_t service = 0;
    if (m::bootstrap_look_up(*bs, wm::service_name(), &service) != m::KERN_SUCCESS) return;
    Message lone;
    lone.build(wm::kReplyBits, service, 0, 5, "{}");
    (void)m::msg_send(lone.header());
    m::port_deallocate(service);
  };
  {
    SCOPED_TRACE("the loop drains meanwhile");
    ASSERT_TRUE(install());
    knock();
    std::thread ender([] { wm::mach_server_withdraw(); });
    do {
      knock();
      loop.run_once(velmora::Nanos(0));
    } while (wm::mach_server_port() != 0);
    ender.join();
    EXPECT_FALSE(wm::is_mach_server_registered());
    wm::testing::reset();
  }
  {
    SCOPED_TRACE("the loop is gone");
    std::thread([this] {
      velmora::RunLoop own;
      ASSERT_TRUE(install());
    }).join();
    ASSERT_TRUE(wm::is_mach_server_registered());
    std::thread([] { wm::mach_server_withdraw(); }).join();
    EXPECT_FALSE(wm::is_mach_server_registered());
    EXPECT_EQ(wm::mach_server_port(), 0u);
  }
}

TEST_F(MachServer, RepliesAndEventsNeverWaitAndRefuseOversizedPayloads) {
  m::port_t client = new_port(1);
  wm::mach_msg_header_t h{0x1114, 24, client, 0, 0, 77};
  std::string big(wm::kMaxPayload, 'x');
  EXPECT_TRUE(wm::send_mach_reply(&h, big.data(), big.size()));
  // The reply port's queue (limit 1) is now full.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(wm::send_mach_reply(&h, "x", 1));
  EXPECT_FALSE(wm::mach_try_send_message(client, "x", 1));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_TRUE(sink->has(log::Level::Error,
                        "send_mach_reply: mach_msg failed result=268435460 reply_port=" + std::to_string(client) +
                            " port_type=196608 descriptor=19 local_port_type=0 original_remote=20 original_local=17"));
  EXPECT_TRUE(sink->has(log::Level::Debug, "mach_try_send_message: timed/nonblocking send failed (result=268435460 "
                                           "remote_port=" + std::to_string(client) + ")"));
  Message got;
  ASSERT_EQ(m::msg_receive(client, got.bytes.data(), got.bytes.size(), 0ms), m::KERN_SUCCESS);
  EXPECT_EQ(got.header()->msgh_id, 77);
  EXPECT_EQ(got.header()->msgh_size, 24u + wm::kMaxPayload);

  std::string over(wm::kMaxPayload + 1, 'x');
  EXPECT_FALSE(wm::send_mach_reply(&h, over.data(), over.size()));
  EXPECT_FALSE(wm::mach_try_send_message(client, over.data(), over.size()));
  EXPECT_FALSE(wm::mach_try_send_message(0, "x", 1));
  wm::mach_msg_header_t no_reply{0x13, 24, 0, 9, 0, 1};
  EXPECT_FALSE(wm::send_mach_reply(&no_reply, "x", 1));
  EXPECT_TRUE(sink->has(log::Level::Error, "send_mach_reply: no available send right (remote_port=0 local_port=9)"));
  EXPECT_TRUE(wm::mach_try_send_message(client, "{\"type\":\"x\"}", 12));
  ASSERT_EQ(m::msg_receive(client, got.bytes.data(), got.bytes.size(), 0ms), m::KERN_SUCCESS);
  EXPECT_EQ(got.header()->msgh_id, 0);
  // A request without a reply port is still kept (to be carried out); it
  // holds no right, and its answer goes nowhere.
  auto none = wm::OwnedMachReply::retain(&no_reply);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->header().msgh_remote_port, 0u);
  EXPECT_FALSE(wm::send_mach_reply(*none, "x", 1));
  EXPECT_FALSE(wm::OwnedMachReply::retain(nullptr));
}

// Requests queued before a turn are all answered in it; one that arrives
// while the last of them is handled (sent here by the handler itself, after
// the port's queue said nothing more waited) is answered on the next turn.
TEST_F(MachServer, ServesWhatIsQueuedInOneTurnAndWhatCameDuringItInTheNext) {
  ASSERT_TRUE(install());
  m::port_t reply = new_port(16, false);
  for (std::int32_t id : {1, 2, 3}) send_request(wm::mach_server_port(), reply, id, "{\"get_windows\":null}");
  loop.run_once(velmora::Nanos(0));
  EXPECT_EQ(calls.messages, 3);

  send_request(wm::mach_server_port(), reply, 10, "{\"get_windows\":null}");
  calls.follow_up = "{\"get_metrics\":null}";
  for (int turn = 0; turn < 2 && calls.messages < 5; ++turn) loop.run_once(velmora::Nanos(0));
  ASSERT_EQ(calls.messages, 5);
  EXPECT_EQ(calls.payloads[4], "{\"get_metrics\":null}");
  Message got;
  for (std::int32_t id : {1, 2, 3, 10, 11}) {
    ASSERT_EQ(m::msg_receive(reply, got.bytes.data(), got.bytes.size(), 0ms), m::KERN_SUCCESS);
    EXPECT_EQ(got.header()->msgh_id, id);
  }
  m::port_mod_refs(reply, m::PortRight::Receive, -1);
}

TEST(MachSubLevel, AsksTheWindowServerAndPrintsEachErrorOnce) {
  struct Seen {
    int connects = 0;
    std::int32_t last_id = 0;
    std::uint32_t last_window = 0;
    bool wrong_id = false;
  } seen;
  m::WindowServerPort ws;
  ws.os_major_version = 26;
  ws.rpc = [&](const void* msg, std::size_t len, void* reply, std::size_t cap) -> m::kern_return_t {
    auto* in = static_cast<const std::uint8_t*>(msg);
    auto* out = static_cast<std::uint8_t*>(reply);
    std::int32_t id;
    std::memcpy(&id, in + 20, 4);
    if (id == 29800) {
      ++seen.connects;
      EXPECT_EQ(len, 92u);
      EXPECT_EQ(std::memcmp(in + 68, "com.wren", 8), 0);
      EXPECT_EQ(cap, 72u);
      std::uint32_t conn = 0x4403;
      std::memcpy(out + 28, &conn, 4);
      return m::KERN_SUCCESS;
    }
    EXPECT_EQ(len, 36u);
    std::uint32_t conn;
    std::memcpy(&conn, in + 8, 4);
    EXPECT_EQ(conn, 0x4403u);
    seen.last_id = id;
    std::memcpy(&seen.last_window, in + 32, 4);
    std::int32_t rid = seen.wrong_id ? 1 : id + 100;
    std::memcpy(out + 20, &rid, 4);
    std::int32_t level = -20;
    std::memcpy(out + 32, &level, 4);
    return m::KERN_SUCCESS;
  };
  m::set_window_server_port(ws);
  EXPECT_EQ(wm::mach_get_window_sub_level(812), -20);
  EXPECT_EQ(wm::mach_get_window_sub_level(813), -20);
  EXPECT_EQ(seen.connects, 1) << "the connection is fetched once";
  EXPECT_EQ(seen.last_id, 30435);
  EXPECT_EQ(seen.last_window, 813u);

  seen.wrong_id = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wm::mach_get_window_sub_level(1), 0);
  EXPECT_EQ(wm::mach_get_window_sub_level(1), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SubLevel: Invalid message received (id=0x1, expected=0x7747).\n");

  // A connection reply without a port is asked again next time; a failing
  // query is reported once.
  int connects = 0;
  ws.os_major_version = 15;
  ws.rpc = [&connects](const void* msg, std::size_t, void* reply, std::size_t) -> m::kern_return_t {
    std::int32_t id;
    std::memcpy(&id, static_cast<const std::uint8_t*>(msg) + 20, 4);
    if (id != 29800) return m::MACH_SEND_INVALID_DEST;
    std::uint32_t conn = ++connects == 1 ? 0 : 0x4403;
    std::memcpy(static_cast<std::uint8_t*>(reply) + 28, &conn, 4);
    return m::KERN_SUCCESS;
  };
  wm::testing::reset();
  m::set_window_server_port(ws);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wm::mach_get_window_sub_level(1), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SubLevel: Error receiving message (kr=268435459, server_port=17411).\n");
  EXPECT_EQ(connects, 2);
  wm::testing::reset();
  m::clear_window_server_port();
  EXPECT_EQ(wm::mach_get_window_sub_level(1), 0) << "no window server";
}

}  // namespace
}  // namespace mach_server_test
