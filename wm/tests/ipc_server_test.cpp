// The IPC server on this process's run loop, with a raw client in a second
// process: framing of requests and replies, the error answers, requests that
// get none, a client gone before its answer, and a subscriber that dies.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "ipc/mach_server.hpp"
#include "ipc_test_support.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/current_loop.hpp"

namespace ipc_server_test {
namespace {

using namespace ipc_test;
namespace wm = quarn_wm::sys::mach;
using pm::testing::fork_child;
using pm::testing::Message;
using pm::testing::Namespace;
using pm::testing::ScopedEnv;
using namespace std::chrono_literals;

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
  int serve_until_exit(pid_t pid) {
    for (;;) {
      loop.run_once(velmora::Nanos(10ms));
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        for (int i = 0; i < 5; ++i) loop.run_once(velmora::Nanos(10ms));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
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

// Sends a raw body with a fresh reply port; the reply's whole payload, or
// none within the wait.
std::optional<std::string> raw_request(pm::port_t service, std::string_view body, std::chrono::milliseconds wait) {
  pm::port_t reply = pm::testing::new_port(1, false);
  Message req;
  req.build(wm::kRequestBits, service, reply, 77, body);
  if (pm::msg_send(req.header()) != pm::KERN_SUCCESS) return std::nullopt;
  Message rep;
  std::optional<std::string> out;
  if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), wait) == pm::KERN_SUCCESS) out = rep.payload();
  pm::port_mod_refs(reply, pm::PortRight::Receive, -1);
  return out;
}

std::string cut(const std::string& payload) { return payload.substr(0, payload.find('\0')); }

TEST_F(IpcServer, RawClientsGetFramedAnswersOrNone) {
  reactor->mode = "resize";
  pid_t pid = fork_child([] {
    pm::port_t service = service_port();
    if (!service) return 10;
    struct Case {
      std::string body;
      std::string prefix;  // of the reply text; empty: no reply at all
      bool exact;
    } cases[] = {
        {std::string("{\"get_binding_mode\":null}\0\0\0\0\0\0\0", 31), R"({"data":"resize"})", true},
        {R"({"no_such_kind":{}})", R"({"error":{"message":"Invalid request format: )", false},
        {R"({"get_windows_for_display":"bare"})", R"({"error":{"message":"Invalid request format: )", false},
        {"\xff\xfe{}", R"({"error":{"message":"IPC request is not valid UTF-8"}})", true},
        {std::string(8, '\0'), R"({"error":{"message":"Invalid request format: )", false},
        {"", "", true},
    };
    int code = 20;
    for (const Case& c : cases) {
      ++code;
      std::optional<std::string> reply = raw_request(service, c.body, c.prefix.empty() ? 300ms : 5000ms);
      if (c.prefix.empty()) {
        if (reply) return code;
        continue;
      }
      if (!reply) return code + 40;
      const std::string text = cut(*reply);
      if (c.exact ? text != c.prefix : text.rfind(c.prefix, 0) != 0) return code + 80;
      // One NUL after the JSON, then only the padding to a multiple of four.
      if (reply->size() != pm::round_up4(text.size() + 1)) return code + 120;
      if (reply->find_first_not_of('\0', text.size()) != std::string::npos) return code + 160;
    }
    return 0;
  });
  EXPECT_EQ(serve_until_exit(pid), 0);
  EXPECT_EQ(logs->count(log::Level::Error, "Invalid Mach request pointers"), 1u);
  EXPECT_EQ(logs->count(log::Level::Error, "Invalid UTF-8 in IPC request: "), 1u);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to parse IPC request: "), 3u);
}

// Holds the answer until the client has let its reply port go.
struct GatedCell final : quarn_wm::ipc::ReactorCell {
  GatedCell(std::shared_ptr<ReactorStandIn> r, pm::testing::Pipe& got, pm::testing::Pipe& gone)
      : inner(std::move(r)), got(got), gone(gone) {}
  bool busy() const override { return false; }
  std::string answer(const qp::QuarnRequest& request) override {
    if (!gated) {
      gated = true;
      got.signal();
      gone.wait();
    }
    return inner.answer(request);
  }
  StandInCell inner;
  pm::testing::Pipe& got;
  pm::testing::Pipe& gone;
  bool gated = false;
};

TEST_F(IpcServer, AClientGoneBeforeItsAnswerCostsOneErrorLine) {
  pm::testing::Pipe got, gone;
  ctx->reactor = std::make_unique<GatedCell>(reactor, got, gone);
  pid_t pid = fork_child([&] {
    pm::port_t service = service_port();
    if (!service) return 10;
    pm::port_t reply = pm::testing::new_port(1, false);
    Message req;
    req.build(wm::kRequestBits, service, reply, 4242, R"({"get_binding_mode":null})");
    if (pm::msg_send(req.header()) != pm::KERN_SUCCESS) return 11;
    if (got.wait() != 'x') return 12;
    pm::port_mod_refs(reply, pm::PortRight::Receive, -1);
    gone.signal();
    // The server carries on with the next client.
    auto next = raw_request(service, R"({"get_binding_mode":null})", 5000ms);
    if (!next || cut(*next) != R"({"data":"default"})") return 13;
    return 0;
  });
  EXPECT_EQ(serve_until_exit(pid), 0);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to send mach reply for message id 4242"), 1u);
  EXPECT_EQ(logs->count(log::Level::Error, "Failed to send mach reply"), 1u);
}

// Keeps the first display query until the test says the screens are known.
struct ScreensPendingCell final : quarn_wm::ipc::ReactorCell {
  explicit ScreensPendingCell(std::shared_ptr<ReactorStandIn> r) : inner(std::move(r)) {}
  bool busy() const override { return false; }
  std::string answer(const qp::QuarnRequest& request) override { return inner.answer(request); }
  bool hold_until_screens_known(std::function<void(quarn_wm::ipc::ReactorQueries&)> answer_later) override {
    if (known) return false;
    later = std::move(answer_later);
    held_at = std::chrono::steady_clock::now();
    return true;
  }
  StandInCell inner;
  bool known = false;
  std::function<void(quarn_wm::ipc::ReactorQueries&)> later;
  std::chrono::steady_clock::time_point held_at;
};

TEST_F(IpcServer, ADisplayQueryBeforeTheScreensAreKnownIsAnsweredOnceTheyAre) {
  ar::RuntimeDisplayData display;
  display.uuid = "D1";
  reactor->displays = {display};
  auto owned = std::make_unique<ScreensPendingCell>(reactor);
  ScreensPendingCell* cell = owned.get();
  ctx->reactor = std::move(owned);
  pid_t pid = fork_child([] {
    pm::port_t service = service_port();
    if (!service) return 10;
    pm::port_t reply = pm::testing::new_port(1, false);
    Message req;
    req.build(wm::kRequestBits, service, reply, 5, R"({"get_displays":null})");
    if (pm::msg_send(req.header()) != pm::KERN_SUCCESS) return 11;
    Message rep;
    if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 100ms) == pm::KERN_SUCCESS) return 12;
    // Meanwhile other requests are answered.
    auto other = raw_request(service, R"({"get_binding_mode":null})", 5000ms);
    if (!other || cut(*other) != R"({"data":"default"})") return 13;
    if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 5000ms) != pm::KERN_SUCCESS) return 14;
    if (cut(rep.payload()).find(R"("uuid":"D1")") == std::string::npos) return 15;
    // Once known, a query is answered at once.
    auto again = raw_request(service, R"({"get_displays":null})", 5000ms);
    if (!again || cut(*again).find(R"("uuid":"D1")") == std::string::npos) return 16;
    return 0;
  });
  int status = -1;
  for (;;) {
    loop.run_once(velmora::Nanos(10ms));
    if (cell->later && std::chrono::steady_clock::now() - cell->held_at > 300ms) {
      cell->known = true;
      auto later = std::exchange(cell->later, nullptr);
      later(*reactor);
    }
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
  }
  EXPECT_EQ(status, 0);
}

TEST_F(IpcServer, ASubscriberThatDiesIsRemovedByItsNotice) {
  pid_t pid = fork_child([] {
    pm::port_t service = service_port();
    if (!service) return 10;
    pm::port_t events = pm::testing::new_port(pm::MACH_PORT_QLIMIT_MAX, false);
    Message req;
    req.build(wm::kRequestBits, service, events, 1, R"({"subscribe":{"event":"*"}})");
    if (pm::msg_send(req.header()) != pm::KERN_SUCCESS) return 11;
    Message rep;
    if (pm::msg_receive(events, rep.bytes.data(), rep.bytes.size(), 5000ms) != pm::KERN_SUCCESS) return 12;
    if (cut(rep.payload()) != R"({"data":{"subscribed":"*"}})") return 13;
    return 0;  // the port dies with the process
  });
  EXPECT_EQ(serve_until_exit(pid), 0);
  for (int i = 0; i < 100 && !state->event_ports("*").empty(); ++i) loop.run_once(velmora::Nanos(10ms));
  EXPECT_TRUE(state->event_ports("*").empty());
  EXPECT_EQ(logs->count(log::Level::Info, "Client "), 2u) << "subscribing and subscribed";
}

}  // namespace
}  // namespace ipc_server_test
