// Event and command subscriptions: what is stored, the rights held for each
// Mach client, delivery to ports of this process, and dead or full clients.
#include <gtest/gtest.h>

#include <thread>

#include "ipc/mach_server.hpp"
#include "ipc/subscriptions.hpp"
#include "ipc_test_support.hpp"

namespace ipc_subscriptions_test {
namespace {

using namespace ipc_test;
using quarn_wm::ipc::CliExecutor;
using quarn_wm::ipc::CliSubscription;
using quarn_wm::ipc::Port;
using quarn_wm::ipc::ServerState;
using namespace std::chrono_literals;

struct RecordingExecutor final : CliExecutor {
  velmora::Result<pid_t> execute(const qp::QuarnEvent& event, const CliSubscription& sub) override {
    std::lock_guard lock(mu);
    runs.emplace_back(std::string(event.name()), sub);
    return 1;
  }
  std::mutex mu;
  std::vector<std::pair<std::string, CliSubscription>> runs;
};

qp::QuarnEvent workspace_changed(std::string name = "Mail") {
  return qp::QuarnEvent::WorkspaceChanged{qp::SpaceId{4}, qp::WorkspaceId{1, 1}, std::move(name), std::nullopt};
}
qp::QuarnEvent mode_changed() { return qp::QuarnEvent::BindingModeChanged{"default", "resize"}; }
std::string json_of(const qp::QuarnEvent& e) { return *qp::write_event(e); }

class Subscriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerState::Options options;
    options.notify_port = [this] { return notify.port; };
    options.executor = executor;
    state = *ServerState::create(options);
  }
  // A client port of this process: its receive right and one send reference.
  Port client(std::uint32_t limit = pm::MACH_PORT_QLIMIT_MAX) {
    Port p = pm::testing::new_port(limit);
    ports.push_back(p);
    return p;
  }
  void TearDown() override {
    for (Port p : ports) pm::port_mod_refs(p, pm::PortRight::Receive, -1);
  }
  // The next event text a client port receives.
  std::optional<std::string> received(Port p, std::chrono::milliseconds wait = 5000ms) {
    pm::testing::Message m;
    if (pm::msg_receive(p, m.bytes.data(), m.bytes.size(), wait) != pm::KERN_SUCCESS) return std::nullopt;
    std::string payload = m.payload();
    return payload.substr(0, payload.find('\0'));
  }

  ScopedLog logs;
  ReplyPort notify;
  std::shared_ptr<RecordingExecutor> executor = std::make_shared<RecordingExecutor>();
  std::shared_ptr<ServerState> state;
  std::vector<Port> ports;
};

TEST_F(Subscriptions, StoredNamesAndHeldRightsFollowEachStep) {
  const Port p = client();
  const Port q = client();
  enum Op { Sub, Unsub, Remove };
  struct Step {
    Op op;
    Port port;
    const char* event;
    std::vector<std::string> p_events;
    std::uint32_t p_refs;
    std::vector<Port> star_ports;
  } steps[] = {
      {Sub, p, "workspace_changed", {"workspace_changed"}, 2, {}},
      {Sub, p, "workspace_changed", {"workspace_changed"}, 2, {}},
      {Sub, p, "*", {"workspace_changed", "*"}, 2, {p}},
      {Sub, q, "*", {"workspace_changed", "*"}, 2, {p, q}},
      {Unsub, p, "layout_changed", {"workspace_changed", "*"}, 2, {p, q}},
      {Unsub, p, "workspace_changed", {"*"}, 2, {p, q}},
      {Unsub, p, "*", {}, 1, {q}},
      {Unsub, p, "*", {}, 1, {q}},
      {Sub, p, "layout_changed", {"layout_changed"}, 2, {q}},
      {Remove, p, "", {}, 1, {q}},
      {Remove, p, "", {}, 1, {q}},
      {Remove, q, "", {}, 1, {}},
  };
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    if (s.op == Sub) {
      EXPECT_TRUE(state->subscribe_client(s.port, s.event)) << "step " << n;
    }
    if (s.op == Unsub) state->unsubscribe_client(s.port, s.event);
    if (s.op == Remove) state->remove_client(s.port);
    EXPECT_EQ(state->client_events(p), s.p_events) << "step " << n;
    EXPECT_EQ(pm::port_send_refs(p), s.p_refs) << "step " << n;
    EXPECT_EQ(state->event_ports("*"), s.star_ports) << "step " << n;
  }
  EXPECT_EQ(pm::port_send_refs(q), 1u);
  EXPECT_TRUE(state->event_ports("workspace_changed").empty());
  EXPECT_TRUE(state->event_ports("layout_changed").empty());
}

TEST_F(Subscriptions, APortThatCannotBeRetainedOrWatchedIsRefused) {
  EXPECT_FALSE(state->subscribe_client(0, "*"));
  EXPECT_FALSE(state->subscribe_client(987654, "*")) << "no such name";
  ServerState::Options blind;
  blind.notify_port = [] { return Port{0}; };
  blind.executor = executor;
  auto unwatched = *ServerState::create(blind);
  const Port p = client();
  EXPECT_FALSE(unwatched->subscribe_client(p, "*"));
  EXPECT_EQ(pm::port_send_refs(p), 1u) << "the reference taken is given back";
  EXPECT_TRUE(unwatched->client_events(p).empty());
  EXPECT_EQ(logs->count(log::Level::Warn, "Failed to watch client"), 1u);
  EXPECT_EQ(logs->count(log::Level::Warn, "Failed to retain send right for client"), 2u);
}

TEST_F(Subscriptions, APortUnderTheNameAndTheWildcardGetsEachEventOnce) {
  const Port p = client();
  ASSERT_TRUE(state->subscribe_client(p, "workspace_changed"));
  ASSERT_TRUE(state->subscribe_client(p, "*"));
  state->publish(workspace_changed());
  state->publish(mode_changed());
  EXPECT_EQ(received(p), json_of(workspace_changed()));
  EXPECT_EQ(received(p), json_of(mode_changed())) << "no second copy in between";
  EXPECT_EQ(received(p, 50ms), std::nullopt);
}

// Ports of the name in their order, then the wildcard's not already among them.
TEST_F(Subscriptions, TheNamesPortsComeFirstThenTheWildcardsEachOnce) {
  const Port a = client(), b = client(), c = client(), d = client();
  for (Port p : {b, a}) ASSERT_TRUE(state->subscribe_client(p, "workspace_changed"));
  for (Port p : {c, a, d}) ASSERT_TRUE(state->subscribe_client(p, "*"));
  quarn_wm::ipc::ClientRegistry registry([this] { return notify.port; });
  for (Port p : {b, a}) ASSERT_TRUE(registry.subscribe(p, "workspace_changed"));
  for (Port p : {c, a, d}) ASSERT_TRUE(registry.subscribe(p, "*"));
  EXPECT_EQ(registry.ports_for("workspace_changed"), (std::vector<Port>{b, a, c, d}));
  EXPECT_EQ(registry.ports_for("binding_mode_changed"), (std::vector<Port>{c, a, d}));
  for (Port p : {a, b, c, d}) registry.remove(p);
  state->publish(workspace_changed());
  for (Port p : {a, b, c, d}) {
    EXPECT_EQ(received(p), json_of(workspace_changed())) << "port " << p;
    EXPECT_EQ(received(p, 50ms), std::nullopt) << "port " << p;
  }
}

TEST_F(Subscriptions, AFullClientIsRemovedAndTheOthersStillServed) {
  const Port full = client(1);
  const Port ok = client();
  ASSERT_TRUE(state->subscribe_client(full, "*"));
  ASSERT_TRUE(state->subscribe_client(ok, "*"));
  // Fill the one place of the first client's queue.
  ASSERT_TRUE(quarn_wm::sys::mach::mach_try_send_message(full, "x", 1));
  state->publish(workspace_changed());
  EXPECT_EQ(received(ok), json_of(workspace_changed()));
  EXPECT_TRUE(state->client_events(full).empty());
  EXPECT_EQ(pm::port_send_refs(full), 1u);
  EXPECT_EQ(state->event_ports("*"), std::vector<Port>{ok});
  EXPECT_EQ(logs->count(log::Level::Warn, "Failed to send event to client " + std::to_string(full)), 1u);
}

TEST_F(Subscriptions, AnEventTooLargeForAMessageIsSkippedAndClientsStay) {
  const Port a = client();
  const Port b = client();
  ASSERT_TRUE(state->subscribe_client(a, "*"));
  ASSERT_TRUE(state->subscribe_client(b, "window_title_changed"));
  const qp::QuarnEvent huge = qp::QuarnEvent::WindowTitleChanged{
      qp::WindowId{1, 2}, qp::WorkspaceId{0, 1}, 0, "W", "", std::string(300000, 't'), qp::SpaceId{1}, std::nullopt};
  state->publish(huge);
  const qp::QuarnEvent small = qp::QuarnEvent::WindowTitleChanged{
      qp::WindowId{1, 2}, qp::WorkspaceId{0, 1}, 0, "W", "", "Inbox", qp::SpaceId{1}, std::nullopt};
  state->publish(small);
  EXPECT_EQ(received(a), json_of(small));
  EXPECT_EQ(received(b), json_of(small));
  EXPECT_EQ(state->client_events(a), std::vector<std::string>{"*"});
  EXPECT_EQ(state->client_events(b), std::vector<std::string>{"window_title_changed"});
  EXPECT_EQ(logs->count(log::Level::Error, "Skipping IPC event window_title_changed"), 1u);
}

// The notice itself comes from another process (the server's test); here
// the callback it reaches.
TEST_F(Subscriptions, ADisconnectNoticeRemovesThatClientOnly) {
  const Port live = client();
  const Port dead = client();
  ASSERT_TRUE(state->subscribe_client(live, "*"));
  ASSERT_TRUE(state->subscribe_client(dead, "*"));
  ASSERT_TRUE(state->subscribe_client(dead, "layout_changed"));
  quarn_wm::ipc::MachServerContext ctx{velmora::bounded_channel<quarn_wm::ipc::QueuedConfigRequest>(1).first,
                                       nullptr, state};
  quarn_wm::ipc::handle_client_disconnect(&ctx, dead);
  EXPECT_TRUE(state->client_events(dead).empty());
  EXPECT_EQ(pm::port_send_refs(dead), 1u);
  EXPECT_EQ(state->event_ports("*"), std::vector<Port>{live});
  EXPECT_TRUE(state->event_ports("layout_changed").empty());
  quarn_wm::ipc::handle_client_disconnect(nullptr, live);
  EXPECT_EQ(state->client_events(live), std::vector<std::string>{"*"});
  EXPECT_EQ(logs->count(log::Level::Error, "Invalid context pointer for Mach client disconnect"), 1u);
}

TEST_F(Subscriptions, CommandsRunPerNameThenWildcardOnceEachAndAreListedSorted) {
  state->subscribe_cli("layout_changed", "notify", {"a"});
  state->subscribe_cli("layout_changed", "notify", {"a"});
  state->subscribe_cli("layout_changed", "notify", {"b"});
  state->subscribe_cli("*", "log", {});
  EXPECT_EQ(logs->count(log::Level::Info, "Duplicate CLI subscription ignored for 'layout_changed'"), 1u);

  state->publish(qp::QuarnEvent::LayoutChanged{qp::WorkspaceId{1, 1}, 0, "W", qp::SpaceId{1}, std::nullopt, {}});
  state->publish(workspace_changed());
  const std::vector<std::pair<std::string, CliSubscription>> runs = {
      {"layout_changed", {"notify", {"a"}}},
      {"layout_changed", {"notify", {"b"}}},
      {"layout_changed", {"log", {}}},
      {"workspace_changed", {"log", {}}},
  };
  EXPECT_EQ(executor->runs, runs);

  EXPECT_EQ(velmora::json::write(state->list_cli_subscriptions()),
            R"({"cli_subscriptions":[{"args":[],"command":"log","event":"*"},)"
            R"({"args":["a"],"command":"notify","event":"layout_changed"},)"
            R"({"args":["b"],"command":"notify","event":"layout_changed"}],"total_count":3})");
  state->unsubscribe_cli("layout_changed");
  state->unsubscribe_cli("stacks_changed");
  EXPECT_EQ(logs->count(log::Level::Info, "Removed 2 CLI subscriptions for event 'layout_changed'"), 1u);
  EXPECT_EQ(logs->count(log::Level::Info, "Removed 0 CLI subscriptions for event 'stacks_changed'"), 1u);
  state->unsubscribe_cli("*");
  EXPECT_EQ(velmora::json::write(state->list_cli_subscriptions()), R"({"cli_subscriptions":[],"total_count":0})");
}

}  // namespace
}  // namespace ipc_subscriptions_test
