// The IPC server on this process's run loop, with a raw client in a second
// process: framing of requests and replies, the error answers (an empty
// message is answered too), a client gone before its answer, a subscriber
// that dies, requests without a reply port carried out, and an answer too
// large for one message replaced by an error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/mach_server.hpp"
#include "ipc/reply.hpp"
#include "ipc_test_support.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/current_loop.hpp"
#include "velmora/testing/test_child.hpp"

namespace ipc_server_test {
namespace {

using namespace ipc_test;
namespace wm = quarn_wm::sys::mach;
using pm::testing::Message;
using pm::testing::Namespace;
using pm::testing::ScopedEnv;
using namespace std::chrono_literals;
using velmora::testing::RunningChild;
using velmora::testing::TestChild;

class IpcServer : public ::testing::Test {
 protected:
  void SetUp() override {
    state = *quarn_wm::ipc::ServerState::create();
    auto [tx, rx] = velmora::bounded_channel<quarn_wm::ipc::QueuedConfigRequest>(8);
    config_rx.emplace(std::move(rx));
    ctx = std::make_unique<quarn_wm::ipc::MachServerContext>(
        quarn_wm::ipc::MachServerContext{std::move(tx), std::make_unique<StandInCell>(reactor), state});
    ASSERT_TRUE(wm::mach_server_install(ctx.get(), quarn_wm::ipc::handle_mach_request,
                                        quarn_wm::ipc::handle_client_disconnect));
  }
  void TearDown() override { wm::testing::reset(); }
  // Runs the server's loop until the child has exited, at most 30 s; its
  // exit status, -1 when it is still running then.
  int serve_until_exit(RunningChild& child) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      loop.run_once(velmora::Nanos(10ms));
      if (std::optional<int> status = child.try_exit()) {
        for (int i = 0; i < 5; ++i) loop.run_once(velmora::Nanos(10ms));
        return *status;
      }
    }
    return -1;
  }

  ScopedLog logs;
  Namespace ns;
  ScopedEnv name{wm::kServiceNameVariable, "dev.test.quarn.ipc"};
  velmora::RunLoop loop;
  velmora::testing::CurrentLoop current{loop};  // where the server listens
  std::shared_ptr<ReactorStandIn> reactor = std::make_shared<ReactorStandIn>();
  std::shared_ptr<quarn_wm::ipc::ServerState> state;
  std::optional<velmora::BoundedReceiver<quarn_wm::ipc::QueuedConfigRequest>> config_rx;
  std::unique_ptr<quarn_wm::ipc::MachServerContext> ctx;
};

pm::port_t service_port() {
  auto bs = pm::task_get_bootstrap_port();
  pm::port_t service = 0;
  if (!bs || pm::bootstrap_look_up(*bs, wm::service_name(), &service) != pm::KERN_SUCCESS) return 0;
  return service;
}

// Sends a raw body with a fresh reply port; the port, or 0 when the send failed.
pm::port_t send_with_reply_port(pm::port_t service, std::int32_t id, std::string_view body) {
  pm::port_t reply = pm::testing::new_port(1, false);
  Message req;
  req.build(wm::kRequestBits, service, reply, id, body);
  return pm::msg_send(req.header()) == pm::KERN_SUCCESS ? reply : 0;
}

// Sends a raw body with a fresh reply port; the reply's whole payload, or
// none within the wait.
std::optional<std::string> raw_request(pm::port_t service, std::string_view body, std::chrono::milliseconds wait) {
  pm::port_t reply = send_with_reply_port(service, 77, body);
  if (!reply) return std::nullopt;
  Message rep;
  std::optional<std::string> out;
  if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), wait) == pm::KERN_SUCCESS) out = rep.payload();
  pm::port_mod_refs(reply, pm::PortRight::Receive, -1);
  return out;
}

std::string cut(const std::string& payload) { return payload.substr(0, payload.find('\0')); }

// Raw requests, each with the start of the reply it should get.
const TestChild kRawClient("IpcServer.raw-client", [] {
  pm::port_t service = service_port();
  if (!service) return 10;
  struct Case {
    std::string body;
    std::string prefix;  // of the reply text
    bool exact;
  } cases[] = {
      {std::string("{\"get_binding_mode\":null}\0\0\0\0\0\0\0", 31), R"({"data":"resize"})", true},
      {R"({"no_such_kind":{}})", R"({"error":{"message":"Invalid request format: )", false},
      {R"({"get_windows_for_display":"bare"})", R"({"error":{"message":"Invalid request format: )", false},
      {"\xff\xfe{}", R"({"error":{"message":"IPC request is not valid UTF-8"}})", true},
      {std::string(8, '\0'), R"({"error":{"message":"Invalid request format: )", false},
      // A message with no payload at all is an empty text, answered like one.
      {"", R"({"error":{"message":"Invalid request format: EOF while parsing a value at line 1 column 0"}})", true},
  };
  int code = 20;
  for (const Case& c : cases) {
    ++code;
    std::optional<std::string> reply = raw_request(service, c.body, 5000ms);
    if (!reply) return code + 40;
    const std::string text = cut(*reply);
    if (c.exact ? text != c.prefix : text.rfind(c.prefix, 0) != 0) return code + 80;
    // One NUL after the JSON, then only the padding to a multiple of four.
    if (reply->size() != pm::round_up4(text.size() + 1)) return code + 120;
    if (reply->find_first_not_of('\0', text.size()) != std::string::npos) return code + 160;
  }
  return 0;
});

TEST_F(IpcServer, EveryRawRequestGetsOneFramedAnswer) {
  reactor->mode = "resize";
  RunningChild child = kRawClient.start();
  EXPECT_EQ(serve_until_exit(child), 0);
  EXPECT_EQ(logs->count(log::Level::Error, "Invalid Mach request pointers"), 0u);
  EXPECT_EQ(logs->count(log::Level::Error, "Invalid UTF-8 in IPC request: "), 1u);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to parse IPC request: "), 4u);
}

// Holds the answer until the client has let its reply port go: tells the
// client its request arrived, and waits for its word.
struct GatedCell final : quarn_wm::ipc::ReactorCell {
  GatedCell(std::shared_ptr<ReactorStandIn> r, RunningChild& client) : inner(std::move(r)), client(client) {}
  bool busy() const override { return false; }
  std::string answer(const qp::QuarnRequest& request) override {
    if (!gated) {
      gated = true;
      client.signal();
      client.wait();
    }
    return inner.answer(request);
  }
  StandInCell inner;
  RunningChild& client;
  bool gated = false;
};

// Lets its reply port go once its request has arrived, then asks again.
const TestChild kClientGoneBeforeItsAnswer("IpcServer.client-gone-before-its-answer", [] {
  pm::port_t service = service_port();
  if (!service) return 10;
  pm::port_t reply = send_with_reply_port(service, 4242, R"({"get_binding_mode":null})");
  if (!reply) return 11;
  if (velmora::testing::wait_for_parent() != 'x') return 12;
  pm::port_mod_refs(reply, pm::PortRight::Receive, -1);
  velmora::testing::signal_parent();
  // The server carries on with the next client.
  auto next = raw_request(service, R"({"get_binding_mode":null})", 5000ms);
  if (!next || cut(*next) != R"({"data":"default"})") return 13;
  return 0;
});

TEST_F(IpcServer, AClientGoneBeforeItsAnswerCostsOneErrorLine) {
  RunningChild child = kClientGoneBeforeItsAnswer.start();
  ctx->reactor = std::make_unique<GatedCell>(reactor, child);
  EXPECT_EQ(serve_until_exit(child), 0);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to send mach reply for message id 4242"), 1u);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to send mach reply"), 1u);
}

// Keeps the requests until the test says the desktop is known.
struct DesktopPendingCell final : quarn_wm::ipc::ReactorCell {
  explicit DesktopPendingCell(std::shared_ptr<ReactorStandIn> r) : inner(std::move(r)) {}
  bool busy() const override { return false; }
  std::string answer(const qp::QuarnRequest& request) override { return inner.answer(request); }
  bool hold_until_desktop_known(std::function<void(quarn_wm::ipc::ReactorQueries&)> answer_later) override {
    if (known) return false;
    if (later.empty()) held_at = std::chrono::steady_clock::now();
    later.push_back(std::move(answer_later));
    return true;
  }
  StandInCell inner;
  bool known = false;
  std::vector<std::function<void(quarn_wm::ipc::ReactorQueries&)>> later;
  std::chrono::steady_clock::time_point held_at;
};

// Serves the child `test` while `cell` holds the requests; once the first
// has been held for 300 ms the desktop becomes known (`learn` runs first) and
// they are answered in the order they came. The child's exit status, -1 when
// it is still running after 30 s.
int serve_until_desktop_known(velmora::RunLoop& loop, DesktopPendingCell& cell, ReactorStandIn& reactor,
                              const TestChild& test, const std::function<void()>& learn) {
  RunningChild child = test.start();
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!status && std::chrono::steady_clock::now() < deadline) {
    loop.run_once(velmora::Nanos(10ms));
    if (!cell.later.empty() && std::chrono::steady_clock::now() - cell.held_at > 300ms) {
      cell.known = true;
      learn();
      for (auto& answer : std::exchange(cell.later, {})) answer(reactor);
    }
    status = child.try_exit();
  }
  return status.value_or(-1);
}

// A display query and another request held until the desktop is known, then
// answered, and a display query once it is.
const TestChild kDisplaysBeforeTheDesktop("IpcServer.displays-before-the-desktop", [] {
  pm::port_t service = service_port();
  if (!service) return 10;
  pm::port_t reply = send_with_reply_port(service, 5, R"({"get_displays":null})");
  if (!reply) return 11;
  pm::port_t other = send_with_reply_port(service, 6, R"({"get_binding_mode":null})");
  if (!other) return 11;
  Message rep;
  if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 100ms) == pm::KERN_SUCCESS) return 12;
  if (pm::msg_receive(other, rep.bytes.data(), rep.bytes.size(), 100ms) == pm::KERN_SUCCESS) return 13;
  if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 5000ms) != pm::KERN_SUCCESS) return 14;
  if (cut(rep.payload()).find(R"("uuid":"D1")") == std::string::npos) return 15;
  if (pm::msg_receive(other, rep.bytes.data(), rep.bytes.size(), 5000ms) != pm::KERN_SUCCESS) return 16;
  if (cut(rep.payload()) != R"({"data":"default"})") return 17;
  // Once known, a query is answered at once.
  auto again = raw_request(service, R"({"get_displays":null})", 5000ms);
  if (!again || cut(*again).find(R"("uuid":"D1")") == std::string::npos) return 18;
  return 0;
});

TEST_F(IpcServer, RequestsBeforeTheDesktopIsKnownAreAnsweredOnceItIs) {
  ar::RuntimeDisplayData display;
  display.uuid = "D1";
  reactor->displays = {display};
  auto owned = std::make_unique<DesktopPendingCell>(reactor);
  DesktopPendingCell* cell = owned.get();
  ctx->reactor = std::move(owned);
  EXPECT_EQ(serve_until_desktop_known(loop, *cell, *reactor, kDisplaysBeforeTheDesktop, [] {}), 0);
}

// A query naming a display, sent before the desktop is known: held, and
// then answered from that display's space, not "Display not found".
const TestChild kDisplayWindowsBeforeTheDesktop("IpcServer.display-windows-before-the-desktop", [] {
  pm::port_t service = service_port();
  if (!service) return 10;
  pm::port_t reply = send_with_reply_port(service, 5, R"({"get_windows_for_display":{"display_uuid":"D1"}})");
  if (!reply) return 11;
  Message rep;
  if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 100ms) == pm::KERN_SUCCESS) return 12;
  if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 5000ms) != pm::KERN_SUCCESS) return 14;
  if (cut(rep.payload()) != R"({"data":[]})") return 15;
  return 0;
});

TEST_F(IpcServer, AQueryNamingADisplayBeforeTheDesktopIsKnownIsAnsweredOnceItIs) {
  auto owned = std::make_unique<DesktopPendingCell>(reactor);
  DesktopPendingCell* cell = owned.get();
  ctx->reactor = std::move(owned);
  EXPECT_EQ(serve_until_desktop_known(loop, *cell, *reactor, kDisplayWindowsBeforeTheDesktop,
                                      [&] { reactor->display_list = {{"D1", SpaceId{5}}}; }),
            0);
}

// Subscribes to every event and ends once subscribed; its port dies with it.
const TestChild kSubscriberThatDies("IpcServer.subscriber-that-dies", [] {
  pm::port_t service = service_port();
  if (!service) return 10;
  pm::port_t events = pm::testing::new_port(pm::MACH_PORT_QLIMIT_MAX, false);
  Message req;
  req.build(wm::kRequestBits, service, events, 1, R"({"subscribe":{"event":"*"}})");
  if (pm::msg_send(req.header()) != pm::KERN_SUCCESS) return 11;
  Message rep;
  if (pm::msg_receive(events, rep.bytes.data(), rep.bytes.size(), 5000ms) != pm::KERN_SUCCESS) return 12;
  if (cut(rep.payload()) != R"({"data":{"subscribed":"*"}})") return 13;
  return 0;
});

TEST_F(IpcServer, ASubscriberThatDiesIsRemovedByItsNotice) {
  RunningChild child = kSubscriberThatDies.start();
  EXPECT_EQ(serve_until_exit(child), 0);
  for (int i = 0; i < 100 && !state->event_ports("*").empty(); ++i) loop.run_once(velmora::Nanos(10ms));
  EXPECT_TRUE(state->event_ports("*").empty());
  EXPECT_EQ(logs->count(log::Level::Info, "Client "), 2u) << "subscribing and subscribed";
}

// Requests that carry no reply port (a client that does not want the
// answer), then one that does, which the server answers in turn.
const TestChild kRequestsWithoutReplyPort("IpcServer.requests-without-reply-port", [] {
  pm::port_t service = service_port();
  if (!service) return 10;
  int code = 20;
  for (const char* body : {R"({"execute_command":{"command":{"layout":{"switch_to_workspace":3}}}})",
                           R"({"execute_command":{"command":{"config":{"set_animate":true}}}})"}) {
    Message req;
    req.build(wm::kReplyBits, service, 0, ++code, body);
    if (pm::msg_send(req.header()) != pm::KERN_SUCCESS) return code;
  }
  auto next = raw_request(service, R"({"get_binding_mode":null})", 5000ms);
  if (!next || cut(*next) != R"({"data":"default"})") return 30;
  return 0;
});

TEST_F(IpcServer, ARequestWithoutAReplyPortIsCarriedOutAndOnlyItsAnswerIsDropped) {
  RunningChild child = kRequestsWithoutReplyPort.start();
  EXPECT_EQ(serve_until_exit(child), 0);
  ASSERT_EQ(reactor->commands.size(), 1u);
  EXPECT_EQ(reactor->commands[0], (qp::Command{qp::LayoutCommand{qp::LayoutCommand::SwitchToWorkspace{3}}}));
  // The configuration request reached its worker's queue, with no right kept.
  auto queued = config_rx->try_recv();
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->reply.header().msgh_remote_port, 0u);
  EXPECT_EQ(queued->reply.header().msgh_id, 22);
  EXPECT_FALSE(quarn_wm::ipc::send_ipc_reply(queued->reply, "{\"data\":null}"));
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to send mach reply for message id 21"), 1u);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to send mach reply for message id 22"), 1u);
  EXPECT_EQ(logs->count(log::Level::Error, "dropped request"), 0u);
}

// Asks for windows whose answer is over one message's limit, then for one
// that fits; both answers must come.
const TestChild kAskerOfTooMuch("IpcServer.asker-of-too-much", [] {
  pm::port_t service = service_port();
  if (!service) return 10;
  auto big = raw_request(service, R"({"get_windows":{"space_id":null}})", 5000ms);
  if (!big) return 11;
  const std::string text = cut(*big);
  if (!text.starts_with(R"({"error":{"message":"The answer is 3)") ||
      !text.ends_with(R"( bytes, over the 262144-byte limit of one IPC message"}})"))
    return 12;
  auto small = raw_request(service, R"({"get_windows":{"space_id":7}})", 5000ms);
  if (!small || cut(*small) != R"({"data":[]})") return 13;
  return 0;
});

TEST_F(IpcServer, AnAnswerTooLargeForOneMessageIsReplacedByAnErrorThatSaysSo) {
  for (int i = 0; i < 5; ++i) {
    ar::RuntimeWindowData w;
    w.title = std::string(60000, 'a' + i);
    reactor->windows[0].push_back(w);
  }
  const std::string answer = quarn_wm::ipc::dispatch_reactor_request(
      *reactor, *qp::decode_request(R"({"get_windows":{"space_id":null}})"));
  ASSERT_GT(answer.size(), 300000u);
  RunningChild child = kAskerOfTooMuch.start();
  EXPECT_EQ(serve_until_exit(child), 0);
  EXPECT_EQ(logs->count(log::Level::Error, "IPC response for message id 77 is " + std::to_string(answer.size()) +
                                               " bytes, over the 262144-byte limit; answering with an error instead"),
            1u);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to send mach reply"), 0u);
}

}  // namespace
}  // namespace ipc_server_test
