// The "ipc-config" worker against a configuration actor played by the test:
// the queue of 8, the 5-second limit on a fake clock, the answer texts and
// the get_config document.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "ipc/config_worker.hpp"
#include "ipc/mach_server.hpp"
#include "ipc_test_support.hpp"

namespace ipc_config_worker_test {
namespace {

using namespace ipc_test;
namespace cfg = quarn_wm::actor::config;
using quarn_wm::ipc::handle_config_request;
using quarn_wm::ipc::QueuedConfigRequest;
using namespace std::chrono_literals;

const char* kSetAnimate = R"({"execute_command":{"command":{"config":{"set_animate":true}}}})";

qp::QuarnRequest request_of(const char* text) { return *qp::decode_request(text); }

// The actor's inbox in the test's hands: each question is kept until the
// test answers or drops it.
struct ActorStandIn {
  ActorStandIn() {
    auto [t, r] = velmora::channel<cfg::Event>();
    tx.emplace(std::move(t));
    rx.emplace(std::move(r));
  }
  // The next question, waiting for it.
  cfg::Event next() { return std::move(rx->recv()->message); }
  std::optional<velmora::Sender<cfg::Event>> tx;
  std::optional<velmora::Receiver<cfg::Event>> rx;
};

cfg::Config config_with_a_width_only_rule() {
  cfg::Config c;
  quarn_wm::config::AppWorkspaceRule rule;
  rule.app_id = "com.example.mail";
  rule.size = quarn_wm::config::AppRuleSize{};
  rule.size->w = 300.0;
  c.virtual_workspaces.app_rules.push_back(rule);
  c.virtual_workspaces.workspace_names = {"Mail"};
  return c;
}

TEST(IpcConfigWorker, AnswersTheActorsReplyOrTheFailureReason) {
  velmora::RunLoop loop;
  struct Case {
    const char* what;
    const char* request;
    std::function<void(cfg::Event)> actor;  // none: the actor is gone
    std::string reply;
  } cases[] = {
      {"applied", kSetAnimate,
       [](cfg::Event e) { (void)std::get<cfg::ApplyCommand>(e.value).reply.send(velmora::Status{}); },
       R"({"data":"Config applied successfully"})"},
      {"rejected", kSetAnimate,
       [](cfg::Event e) {
         (void)std::get<cfg::ApplyCommand>(e.value).reply.send(std::unexpected(std::string("fps must be positive")));
       },
       R"({"error":{"message":"fps must be positive"}})"},
      {"dropped unanswered", kSetAnimate, [](cfg::Event) {},
       R"({"error":{"message":"Failed to apply config: Failed to get response: config actor disconnected before replying"}})"},
      {"command to no actor", kSetAnimate, nullptr,
       R"({"error":{"message":"Failed to apply config: Failed to send config query: channel closed"}})"},
      {"config from no actor", R"({"get_config":null})", nullptr,
       R"({"error":{"details":"Failed to send config query: channel closed","message":"Failed to get config response"}})"},
      {"config dropped", R"({"get_config":null})", [](cfg::Event) {},
       R"({"error":{"details":"Failed to get response: config actor disconnected before replying",)"
       R"("message":"Failed to get config response"}})"},
  };
  for (const auto& c : cases) {
    ActorStandIn actor;
    if (!c.actor) actor.rx.reset();
    std::thread answering;
    if (c.actor) answering = std::thread([&] { c.actor(actor.next()); });
    std::string payload = handle_config_request(loop, request_of(c.request), *actor.tx);
    if (answering.joinable()) answering.join();
    EXPECT_EQ(payload, c.reply + '\0') << c.what;
  }
}

TEST(IpcConfigWorker, GetConfigWritesTheFourSectionsInOrder) {
  velmora::RunLoop loop;
  ActorStandIn actor;
  const cfg::Config config = config_with_a_width_only_rule();
  std::thread answering([&] { (void)std::get<cfg::QueryConfig>(actor.next().value).reply.send(config); });
  std::string payload = handle_config_request(loop, request_of(R"({"get_config":null})"), *actor.tx);
  answering.join();
  ASSERT_EQ(payload.back(), '\0');
  EXPECT_EQ(payload.find('\0'), payload.size() - 1);
  EXPECT_EQ(payload.rfind(R"({"data":{"settings":{)", 0), 0u) << payload;
  const std::string keys_on = R"(},"keys":[],"binding_mode_specs":[],"virtual_workspaces":)";
  const std::string virtual_workspaces =
      R"({"enabled":true,"default_workspace_count":4,"auto_assign_windows":true,"preserve_focus_per_workspace":true,)"
      R"("workspace_auto_back_and_forth":false,"prevent_wrapping":false,"workspace_names":["Mail"],)"
      R"("default_workspace":0,"reapply_app_rules_on_title_change":false,"app_rules":[{"app_id":"com.example.mail",)"
      R"("workspace":null,"floating":false,"position":null,"size":{"w":300.0,"h":null},"focus":false,"manage":null,)"
      R"("app_name":null,"title_regex":null,"title_substring":null,"ax_role":null,"ax_subrole":null}],)"
      R"("workspace_rules":[]}}})";
  const std::string tail = keys_on + virtual_workspaces + '\0';
  ASSERT_GE(payload.size(), tail.size());
  EXPECT_EQ(payload.substr(payload.size() - tail.size()), tail);
}

// The worker thread on a fake clock, fed through the server's routing.
class IpcConfigQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = velmora::bounded_channel<QueuedConfigRequest>(quarn_wm::ipc::kConfigQueueCapacity);
    worker = std::thread(quarn_wm::ipc::run_config_worker, std::move(rx), *actor.tx, &clock);
    quarn_wm::ipc::ServerState::Options options;
    options.notify_port = [this] { return reply.port; };
    ctx = std::make_unique<quarn_wm::ipc::MachServerContext>(quarn_wm::ipc::MachServerContext{
        std::move(tx), nullptr, *quarn_wm::ipc::ServerState::create(options)});
  }
  void TearDown() override {
    ctx.reset();  // closes the queue: the worker ends
    worker.join();
  }
  void ask(const char* text, std::int32_t id) {
    quarn_wm::ipc::handle_ipc_request(*ctx, text, reply.port, reply.header(id));
  }
  // The next reply: its message id and text.
  std::optional<std::pair<std::int32_t, std::string>> answer(std::chrono::milliseconds wait = 5000ms) {
    pm::testing::Message m;
    if (pm::msg_receive(reply.port, m.bytes.data(), m.bytes.size(), wait) != pm::KERN_SUCCESS) return std::nullopt;
    std::string p = m.payload();
    return std::pair{m.header()->msgh_id, p.substr(0, p.find('\0'))};
  }

  velmora::FakeClock clock;
  ActorStandIn actor;
  ReplyPort reply;
  std::thread worker;
  std::unique_ptr<quarn_wm::ipc::MachServerContext> ctx;
};

TEST_F(IpcConfigQueue, EightWaitBehindABusyWorkerAndTheNinthIsRefusedAtOnce) {
  ask(kSetAnimate, 100);
  cfg::Event first = actor.next();  // the worker now waits on the actor
  for (std::int32_t id = 101; id <= 108; ++id) ask(kSetAnimate, id);
  ask(kSetAnimate, 109);
  auto refused = answer();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (std::pair<std::int32_t, std::string>{
                          109, R"({"error":{"message":"Too many config requests in flight; try again"}})"}));
  (void)std::get<cfg::ApplyCommand>(first.value).reply.send(velmora::Status{});
  for (std::int32_t id = 100; id <= 108; ++id) {
    if (id > 100) (void)std::get<cfg::ApplyCommand>(actor.next().value).reply.send(velmora::Status{});
    auto got = answer();
    ASSERT_TRUE(got) << id;
    EXPECT_EQ(*got, (std::pair<std::int32_t, std::string>{id, R"({"data":"Config applied successfully"})"}));
  }
}

TEST_F(IpcConfigQueue, AnActorPastFiveSecondsTimesOutAndItsLateAnswerIsDropped) {
  ask(kSetAnimate, 1);
  cfg::Event slow = actor.next();
  clock.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(answer(100ms), std::nullopt) << "still within the limit";
  clock.advance(std::chrono::milliseconds(1));
  auto timed_out = answer();
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->second,
            R"({"error":{"message":"Failed to apply config: Failed to get response: config actor timed out"}})");
  // The late answer has nobody to reach; the next request is served normally.
  (void)std::get<cfg::ApplyCommand>(slow.value).reply.send(velmora::Status{});
  ask(kSetAnimate, 2);
  (void)std::get<cfg::ApplyCommand>(actor.next().value).reply.send(std::unexpected(std::string("no")));
  auto next = answer();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, (std::pair<std::int32_t, std::string>{2, R"({"error":{"message":"no"}})"}));
  EXPECT_EQ(answer(50ms), std::nullopt);
}

}  // namespace
}  // namespace ipc_config_worker_test
