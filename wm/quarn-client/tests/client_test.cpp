// The Mach client against the fake window manager's service, in this process
// (a thread) or, where rights are counted, in a child process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/mach_testing.hpp"
#include "quarn_client/client.hpp"
#include "quarn_wm/fake_quarn_wm.hpp"
#include "quarn_wm/fake_quarn_wm_test.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/test_child.hpp"

namespace {

namespace m = velmora::platform::mach;
namespace mt = velmora::platform::mach::testing;
using namespace std::chrono_literals;
using quarn_protocol::EventKind;
using velmora::fakes::FakeAnswer;
using velmora::fakes::FakeQuarnWm;
using velmora::fakes::nul_terminated;
using velmora::testing::RunningChild;
using velmora::testing::ScopedEnv;
using velmora::testing::TestChild;

constexpr const char* kService = "test.velmora.quarn";

struct SleepLog {
  std::vector<std::chrono::milliseconds> sleeps;
  quarn_client::Sleeper sleeper() {
    return [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
  }
};

// Every name in this process's port name space that holds a right.
std::size_t rights_held() {
  std::size_t n = 0;
  for (m::port_t name = 0x1000; name < 0x1000 + 20000; ++name) {
    std::uint32_t type = 0;
    if (m::port_type(name, &type) == m::KERN_SUCCESS && type != 0) ++n;
  }
  return n;
}

class QuarnClient : public velmora::fakes::FakeQuarnWmTest {
 protected:
  QuarnClient() : FakeQuarnWmTest(kService) {}
  SleepLog log;
};

TEST_F(QuarnClient, PadsThePayloadToFourBytesWithoutAddingANul) {
  struct Case {
    std::string payload;
    std::uint32_t size;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"hello", 32, std::string("hello\0\0\0", 8)},
      {"12345678", 32, "12345678"},
      {"\"get_displays\"", 40, std::string("\"get_displays\"\0\0", 16)},
  };
  for (const auto& c : cases) {
    wm->answer(FakeAnswer::of(nul_terminated(R"({"data":1})")));
    auto got = quarn_client::send_request(c.payload, std::nullopt, log.sleeper());
    ASSERT_TRUE(got) << got.error().text();
    const auto request = wm->requests().back();
    EXPECT_EQ(request.header.msgh_size, c.size) << c.payload;
    EXPECT_EQ(request.body, c.body) << c.payload;
    EXPECT_TRUE(request.had_reply_port);
    // The reply comes back whole: JSON, NUL and padding.
    EXPECT_EQ(*got, std::string("{\"data\":1}\0\0", 12));
  }
  EXPECT_TRUE(log.sleeps.empty());
}

TEST_F(QuarnClient, TheLargestPayloadIsSentAndOneByteMoreIsRefusedBeforeAnyLookUp) {
  const std::string largest(quarn_cli::kPayloadLimit, 'x');
  ASSERT_TRUE(quarn_client::send_request(largest, std::nullopt, log.sleeper()));
  EXPECT_EQ(wm->requests().back().body.size(), largest.size());

  ScopedEnv nowhere{"QUARN_BS_NAME", "nobody.registered.this"};
  auto refused = quarn_client::send_request(largest + "x", std::nullopt, log.sleeper());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "IPC payload exceeds the 262144-byte limit");
  EXPECT_TRUE(log.sleeps.empty());
  EXPECT_EQ(wm->requests().size(), 1u);
}

TEST_F(QuarnClient, AMissingServiceIsLookedUpFiveTimesWithGrowingSleeps) {
  ScopedEnv nowhere{"QUARN_BS_NAME", "nobody.registered.this"};
  auto failed = quarn_client::send_request("\"get_displays\"", std::nullopt, log.sleeper());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Quarn's Mach service is not registered");
  EXPECT_EQ(log.sleeps, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 200ms, 400ms, 800ms}));
}

TEST_F(QuarnClient, ServiceNameComesFromTheEnvironmentWhenItIsUtf8) {
  {
    ScopedEnv empty{"QUARN_BS_NAME", ""};
    EXPECT_EQ(quarn_client::service_name(), "");
  }
  {
    ScopedEnv bad{"QUARN_BS_NAME", "\xff\xfe"};
    EXPECT_EQ(quarn_client::service_name(), "git.wrenfold.quarn");
  }
  {
    ScopedEnv unset{"QUARN_BS_NAME", nullptr};
    EXPECT_EQ(quarn_client::service_name(), "git.wrenfold.quarn");
  }
  auto nul = quarn_client::look_up_service(std::string_view("a\0b", 3), log.sleeper());
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text(), "invalid Mach service name");
  EXPECT_TRUE(log.sleeps.empty());
}

TEST_F(QuarnClient, AServiceUnderTheDefaultNameIsFoundWhenTheVariableIsNotUtf8) {
  auto fallback = FakeQuarnWm::start("git.wrenfold.quarn");
  ASSERT_TRUE(fallback) << fallback.error();
  ScopedEnv bad{"QUARN_BS_NAME", "\xff"};
  ASSERT_TRUE(quarn_client::send_request("\"get_metrics\"", std::nullopt, log.sleeper()));
  EXPECT_EQ((*fallback)->requests().size(), 1u);
  EXPECT_TRUE(wm->requests().empty());
}

TEST_F(QuarnClient, RepliesThatAreNotOneJsonValueAndANulAreRefused) {
  for (const auto& c : velmora::fakes::broken_replies()) {
    wm->answer(FakeAnswer::of(c.reply));
    auto got = quarn_client::request(quarn_protocol::QuarnRequest{quarn_protocol::QuarnRequest::GetDisplays{}},
                                     log.sleeper());
    ASSERT_FALSE(got) << c.reply;
    EXPECT_EQ(got.error().text(), c.error) << c.reply;
  }
}

TEST_F(QuarnClient, ACallersPortGetsTheReplyAndNamesTheRequest) {
  auto port = quarn_client::allocate_receive_port(4);
  ASSERT_TRUE(port);
  quarn_client::ReplyPort owned(*port);
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":"ok"})")));
  ASSERT_TRUE(quarn_client::send_request("\"get_metrics\"", *port, log.sleeper()));
  EXPECT_EQ(wm->requests().back().header.msgh_id, static_cast<std::int32_t>(*port));
  // The caller's port stays the caller's.
  std::uint32_t type = 0;
  ASSERT_EQ(m::port_type(*port, &type), m::KERN_SUCCESS);
  EXPECT_TRUE(type & m::MACH_PORT_TYPE_RECEIVE);
}

TEST_F(QuarnClient, ANoticeLeftOnACallersPortByAnEarlierServiceIsPassedOver) {
  auto port = quarn_client::allocate_receive_port(4);
  ASSERT_TRUE(port);
  quarn_client::ReplyPort owned(*port);
  // The state an earlier service leaves when it dies after its answer but
  // before the client cancels its watch: its dead-name notice on the port.
  auto earlier = quarn_client::allocate_receive_port(1);
  ASSERT_TRUE(earlier);
  ASSERT_EQ(m::port_mod_refs(*earlier, m::PortRight::Receive, -1), m::KERN_SUCCESS);
  ASSERT_EQ(m::port_request_dead_name_notification(*earlier, *port, nullptr), m::KERN_SUCCESS);
  // The reply's text, without its NUL and the padding after it.
  auto text = [](const std::string& payload) { return payload.substr(0, payload.find('\0')); };
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":"ok"})")));
  auto got = quarn_client::send_request("\"get_metrics\"", *port, log.sleeper());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(text(*got), R"({"data":"ok"})");
  // The notice is gone with it: the next message on the port is the next reply.
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":"again"})")));
  got = quarn_client::send_request("\"get_metrics\"", *port, log.sleeper());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(text(*got), R"({"data":"again"})");
  m::port_deallocate(*earlier);
}

FakeAnswer no_answer() {
  FakeAnswer silent;
  silent.no_reply = true;
  return silent;
}

TEST_F(QuarnClient, AServiceThatNeverAnswersEndsTheWaitAtTheTimeLimit) {
  wm->answer(no_answer());
  const auto start = std::chrono::steady_clock::now();
  auto got = quarn_client::send_request("\"get_metrics\"", std::nullopt, log.sleeper(), 300ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Quarn did not answer within 0.3 seconds");
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(quarn_client::kReplyTimeLimit, 10s);
  EXPECT_EQ(quarn_cli::ClientError::timed_out(10000).text(), "Quarn did not answer within 10 seconds");
}

// The fake in a process of its own that ends, without a word, once a
// request has reached it: a window manager killed while answering.
const TestChild kFakeThatEnds("QuarnClientEnds.fake", [] {
  auto wm = FakeQuarnWm::start(kService);
  if (!wm) return 1;
  (*wm)->answer(no_answer());
  velmora::testing::signal_parent();
  if (!(*wm)->wait_for_requests(1, 30s)) return 2;
  std::_Exit(0);
});

TEST(QuarnClientEnds, AServiceThatEndsBeforeItAnswersIsALostConnectionAtOnce) {
  mt::Namespace ns;
  ScopedEnv name{"QUARN_BS_NAME", kService};
  SleepLog log;
  for (bool callers_port : {false, true}) {
    SCOPED_TRACE(callers_port);
    RunningChild child = kFakeThatEnds.start();
    ASSERT_EQ(child.wait(), 'x');
    std::optional<quarn_client::ReplyPort> port;
    if (callers_port) port.emplace(*quarn_client::allocate_receive_port(4));
    const auto start = std::chrono::steady_clock::now();
    auto got = quarn_client::send_request("\"save_and_exit\"", port ? std::optional(port->get()) : std::nullopt,
                                          log.sleeper(), 20s);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(child.wait_exit(), 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "lost the connection to Quarn before it answered");
    EXPECT_LT(waited, 10s);
  }
}

// The fake in a process of its own that serves until told to end; the
// parent stops it in between, as SIGSTOP does to a window manager.
const TestChild kFakeToStop("QuarnClientStopped.fake", [] {
  auto wm = FakeQuarnWm::start(kService);
  if (!wm) return 1;
  velmora::testing::signal_parent();
  velmora::testing::wait_for_parent();
  return 0;
});

TEST(QuarnClientStopped, AStoppedServiceIsSaidNotToAnswerAfterOneLookUp) {
  mt::Namespace ns;
  ScopedEnv name{"QUARN_BS_NAME", kService};
  RunningChild child = kFakeToStop.start();
  ASSERT_EQ(child.wait(), 'x');
  ASSERT_TRUE(velmora::testing::stop_process(child.pid()));
  SleepLog log;
  const auto start = std::chrono::steady_clock::now();
  auto got = quarn_client::send_request("\"get_metrics\"", std::nullopt, log.sleeper());
  const auto waited = std::chrono::steady_clock::now() - start;
  ::kill(child.pid(), SIGCONT);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "Quarn's Mach service is registered, but the window manager did not answer (it is stopped or busy)");
  EXPECT_TRUE(log.sleeps.empty()) << "looked up again";
  EXPECT_LT(waited, 4s);
  // Resumed, it is found again.
  auto again = quarn_client::send_request("\"get_metrics\"", std::nullopt, log.sleeper());
  EXPECT_TRUE(again) << again.error().text();
  child.signal();
  EXPECT_EQ(child.wait_exit(), 0);
}

// 102 bytes: two more make a payload without any zero byte.
const std::string kWorkspaceEvent =
    R"({"type":"workspace_changed","space_id":3,"workspace_id":{"idx":1,"version":4},"workspace_name":"main"})";

TEST_F(QuarnClient, ASubscriptionReadsItsReplyThenOneEventPerMessage) {
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":null})"),
                   {nul_terminated(kWorkspaceEvent), kWorkspaceEvent + "\n" + std::string(1, '\0'),
                    kWorkspaceEvent + "x" + std::string(1, '\0'), kWorkspaceEvent + "  ", "", nul_terminated("{}")}));
  auto sub = quarn_client::QuarnMachClient{log.sleeper()}.subscribe(EventKind::workspace_changed);
  ASSERT_TRUE(sub) << sub.error().text();
  const auto request = wm->requests().at(0);
  EXPECT_EQ(request.json(), R"({"subscribe":{"event":"workspace_changed"}})");
  EXPECT_EQ(request.header.msgh_id, static_cast<std::int32_t>(sub->port()));

  const std::vector<std::string> outcomes = {
      "",
      "",
      "failed to decode event: trailing characters at line 1 column 103",
      "event payload is missing its NUL terminator",
      "Quarn returned an empty response",
      "failed to decode event: missing field `type` at line 1 column 2",
  };
  for (const auto& expected : outcomes) {
    auto event = sub->recv_event();
    if (expected.empty()) {
      ASSERT_TRUE(event) << event.error().text();
      EXPECT_TRUE(std::holds_alternative<quarn_protocol::QuarnEvent::WorkspaceChanged>(event->value));
    } else {
      ASSERT_FALSE(event);
      EXPECT_EQ(event.error().text(), expected);
    }
  }
}

// The fake in a process of its own, so this process's rights are only the
// client's: it refuses the first subscription and takes the second.
const TestChild kFakeForRights("QuarnClientRights.fake", [] {
  auto wm = FakeQuarnWm::start(kService);
  if (!wm) return 1;
  (*wm)->answer(FakeAnswer::of(nul_terminated(R"({"error":{"message":"no such event"}})")));
  (*wm)->answer(FakeAnswer::of(nul_terminated(R"({"data":null})")));
  velmora::testing::signal_parent();
  velmora::testing::wait_for_parent();
  return 0;
});

TEST(QuarnClientRights, ARejectedOrAcceptedSubscriptionLeavesNoPortBehind) {
  mt::Namespace ns;
  ScopedEnv name{"QUARN_BS_NAME", kService};
  RunningChild child = kFakeForRights.start();
  ASSERT_EQ(child.wait(), 'x');
  SleepLog log;
  const std::size_t before = rights_held();
  {
    auto rejected = quarn_client::QuarnMachClient{log.sleeper()}.subscribe(EventKind::all);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().text(), R"(Quarn rejected the subscription: {"message":"no such event"})");
    EXPECT_EQ(rights_held(), before);
  }
  {
    auto accepted = quarn_client::QuarnMachClient{log.sleeper()}.subscribe(EventKind::all);
    ASSERT_TRUE(accepted) << accepted.error().text();
  }
  EXPECT_EQ(rights_held(), before);
  {
    ScopedEnv nowhere{"QUARN_BS_NAME", "nobody.registered.this"};
    EXPECT_FALSE(quarn_client::send_request("\"get_metrics\"", std::nullopt, log.sleeper()));
    EXPECT_EQ(rights_held(), before);
  }
  child.signal();
  EXPECT_EQ(child.wait_exit(), 0);
}

void on_alarm(int) {}

TEST(QuarnClientSleep, ASleepCutShortByASignalIsResumed) {
  struct sigaction action {};
  action.sa_handler = on_alarm;  // no SA_RESTART: the signal interrupts the sleep
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 10000;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  const auto start = std::chrono::steady_clock::now();
  quarn_client::sleep_resuming(60ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  ::sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
