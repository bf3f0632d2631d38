// Start-up of the IPC server: run_mach_server's refusals, and a whole
// installation through the reactor's InstallIpc on a thread of its own,
// asked by a client in another process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "actor/reactor/reactor_handle.hpp"
#include "ipc/server.hpp"
#include "ipc_test_support.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/test_child.hpp"

namespace ipc_install_test {
namespace {

using namespace ipc_test;
namespace wm = quarn_wm::sys::mach;
namespace cfg = quarn_wm::actor::config;
using quarn_wm::actor::reactor::Event;
using pm::testing::Message;
using pm::testing::Namespace;
using pm::testing::ScopedEnv;
using namespace std::chrono_literals;
using velmora::testing::RunningChild;
using velmora::testing::TestChild;

class IpcInstall : public ::testing::Test {
 protected:
  void TearDown() override { wm::testing::reset(); }
  Namespace ns;
  ScopedEnv name{wm::kServiceNameVariable, "dev.test.quarn.install"};
};

TEST_F(IpcInstall, RefusedWhenTheNameIsServedOrTheReactorCannotAnswer) {
  auto [config_tx, config_rx] = velmora::channel<cfg::Event>();
  {
    auto [tx, rx] = velmora::channel<Event>();
    { auto gone = std::move(rx); }
    auto got = quarn_wm::ipc::run_mach_server(tx, tx, config_tx);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Reactor is unavailable");
  }
  {
    auto [tx, rx] = velmora::channel<Event>();
    std::thread dropping([&rx] { (void)rx.recv(); });
    auto got = quarn_wm::ipc::run_mach_server(tx, tx, config_tx);
    dropping.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Reactor stopped while installing IPC");
  }
  {
    pm::port_t other = pm::testing::new_port();
    ASSERT_EQ(pm::bootstrap_register(ns.bs(), wm::service_name(), other), pm::KERN_SUCCESS);
    auto [tx, rx] = velmora::channel<Event>();
    auto got = quarn_wm::ipc::run_mach_server(tx, tx, config_tx);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Another Quarn instance is already running; quit it before starting another.");
    EXPECT_FALSE(rx.try_recv()) << "nothing sent to the reactor";
    pm::port_mod_refs(other, pm::PortRight::Receive, -1);
  }
}

// A CLI subscription, then a command the configuration actor refuses.
const TestChild kSubscriberAndRefusedCommand("IpcInstall.subscriber-and-refused-command", [] {
  auto bs = pm::task_get_bootstrap_port();
  pm::port_t service = 0;
  if (!bs || pm::bootstrap_look_up(*bs, wm::service_name(), &service) != pm::KERN_SUCCESS) return 10;
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"subscribe_cli":{"event":"*","command":"true","args":[]}})",
       R"({"data":{"args":[],"cli_subscribed":"*","command":"true"}})"},
      {R"({"execute_command":{"command":{"config":{"set_animate":true}}}})",
       R"({"error":{"message":"refused by the test"}})"},
  };
  int code = 10;
  for (const auto& c : cases) {
    ++code;
    pm::port_t reply = pm::testing::new_port(1, false);
    Message req, rep;
    req.build(wm::kRequestBits, service, reply, 5, c.request);
    if (pm::msg_send(req.header()) != pm::KERN_SUCCESS) return code;
    if (pm::msg_receive(reply, rep.bytes.data(), rep.bytes.size(), 10s) != pm::KERN_SUCCESS) return code + 20;
    std::string text = rep.payload();
    if (text.substr(0, text.find('\0')) != c.reply) return code + 40;
  }
  return 0;
});

TEST_F(IpcInstall, TheReactorThreadInstallsTheServerThatAnswersClients) {
  auto [tx, rx] = velmora::channel<Event>();
  auto [config_tx, config_rx] = velmora::channel<cfg::Event>();
  velmora::RunLoop* reactor_loop = nullptr;
  std::atomic<bool> installed{false};
  // The reactor thread's part: the first event, then its run loop.
  std::thread reactor([&, rx = std::move(rx)]() mutable {
    velmora::RunLoop loop;
    reactor_loop = &loop;
    quarn_wm::actor::reactor::ReactorHandle handle;
    auto env = rx.recv();
    quarn_wm::actor::reactor::Reactor::handle_thread_event(handle, std::move(env->message));
    installed = true;
    installed.notify_all();
    loop.run();
    wm::testing::reset();  // the server leaves this loop before the loop goes
  });
  // The configuration actor: answers every command with a refusal.
  std::thread actor([rx = std::move(config_rx)]() mutable {
    while (auto env = rx.recv())
      if (auto* apply = std::get_if<cfg::ApplyCommand>(&env->message.value))
        (void)apply->reply.send(std::unexpected(std::string("refused by the test")));
  });
  auto state = quarn_wm::ipc::run_mach_server(tx, tx, config_tx);
  ASSERT_TRUE(state) << state.error();
  ASSERT_TRUE(*state);
  installed.wait(false);

  RunningChild client = kSubscriberAndRefusedCommand.start();
  EXPECT_EQ(client.wait_exit(30s), 0);
  EXPECT_EQ(velmora::json::write((*state)->list_cli_subscriptions()),
            R"({"cli_subscriptions":[{"args":[],"command":"true","event":"*"}],"total_count":1})");
  reactor_loop->stop();
  reactor.join();
  { auto gone = std::move(config_tx); }
  state->reset();
  // The server is down (the reactor thread reset it): without its context
  // the configuration worker leaves its loop, and the actor ends once the
  // worker's copy of the sender goes. A worker left running to the end of
  // the test program is reported as leaking what it holds.
  quarn_wm::ipc::testing::drop_installed_context();
  actor.join();
}

}  // namespace
}  // namespace ipc_install_test
