// The window manager client: how requests are framed, which replies give a
// value, the reply time-out, the service name, the workspace queries and the
// subscription thread, against the fake window manager.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/testing/temp_dir.hpp"
#include "workspace/chip_navigation.hpp"
#include "workspace_fixture.hpp"

namespace velmora::bar {
namespace workspace_ipc_test {

namespace m = platform::mach;
using testing::FakeWindowManager;

struct Header {
  uint32_t bits, size, remote, local, voucher;
  int32_t id;
};

Header headerOf(const std::vector<uint8_t>& message) {
  Header h{};
  std::memcpy(&h, message.data(), sizeof h);
  return h;
}

TEST(QuarnFraming, MessagesCarryThePaddedPayloadAndTheReplyPortTwice) {
  const std::string subscribe = R"({"subscribe":{"event":"*"}})";
  const std::string click = ChipNavigation::commandPayload(5);
  ASSERT_EQ(click.size(), 68u);
  struct Case {
    std::string payload;
    bool subscription;
    uint32_t bits, size;
  } cases[] = {
      {subscribe, true, 0x1313, 52},
      {click, false, 0x1413, 92},
      {"12345", false, 0x1413, 32},
      {"12345678", false, 0x1413, 32},
  };
  for (const auto& c : cases) {
    const auto message = QuarnIPC::frame(c.payload, 41, 77, c.subscription);
    const Header h = headerOf(message);
    EXPECT_EQ(h.bits, c.bits) << c.payload;
    EXPECT_EQ(h.size, c.size) << c.payload;
    EXPECT_EQ(message.size(), c.size) << c.payload;
    EXPECT_EQ((std::vector<uint32_t>{h.remote, h.local, h.voucher}), (std::vector<uint32_t>{41, 77, 0}));
    EXPECT_EQ(h.id, 77);
    const std::string body(message.begin() + 24, message.end());
    EXPECT_EQ(body, c.payload + std::string(c.size - 24 - c.payload.size(), '\0')) << c.payload;
  }
  EXPECT_EQ(QuarnIPC::messageBits(19, 20), 0x1413u);
  EXPECT_EQ(QuarnIPC::messageBits(19, 19), 0x1313u);
}

TEST(QuarnFraming, OnlyMessagesOfOneToAFullPayloadAreTaken) {
  using Case = std::pair<uint32_t, bool>;
  for (auto [size, taken] : {Case{24, false}, Case{25, true}, Case{262168, true}, Case{262172, false}})
    EXPECT_EQ(QuarnIPC::acceptsMessageSize(size), taken) << size;
}

TEST(QuarnFraming, PayloadsOfTheTwoSwitches) {
  EXPECT_EQ(QuarnIPC::workspaceSwitchPayload(3, "UUID-1"),
            R"({"switch_workspace_for_display":{"display_uuid":"UUID-1","index":3}})");
  EXPECT_EQ(ChipNavigation::commandPayload(5), R"({"execute_command":{"command":{"layout":{"switch_to_workspace":5}}}})");
}

TEST(QuarnServiceName, AnEmptyValueCountsAndUnsetMeansTheDefault) {
  {
    velmora::testing::ScopedEnv empty("QUARN_BS_NAME", "");
    EXPECT_EQ(QuarnIPC::serviceNameFromEnvironment(), "");
  }
  {
    velmora::testing::ScopedEnv set("QUARN_BS_NAME", "dev.example.quarn");
    EXPECT_EQ(QuarnIPC::serviceNameFromEnvironment(), "dev.example.quarn");
  }
  {
    velmora::testing::ScopedEnv unset("QUARN_BS_NAME", nullptr);
    EXPECT_EQ(QuarnIPC::serviceNameFromEnvironment(), "git.wrenfold.quarn");
  }
  platform::mach::testing::Namespace ns;
  EXPECT_FALSE(QuarnIPC::lookupService(""));
}

class QuarnClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fakes::FakeQuarnWm::start(QuarnIPC::serviceName());
    ASSERT_TRUE(started) << started.error();
    wm = std::move(*started);
  }
  std::optional<json::Value> ask(const std::string& payload) {
    auto service = QuarnIPC::lookupService();
    if (!service) return std::nullopt;
    return QuarnIPC::request(payload, service->port());
  }

  platform::mach::testing::Namespace ns_;
  std::unique_ptr<fakes::FakeQuarnWm> wm;
};

TEST_F(QuarnClientTest, RepliesThatGiveAValue) {
  using fakes::nul_terminated;
  // The largest payload: the JSON, its NUL, nothing to pad.
  const std::string big = std::string(R"({"data":")") + std::string(262132, 'x') + "\"}";
  struct Case {
    std::string what, reply;
    std::optional<json::Value> value;
  } cases[] = {
      {"null data", nul_terminated(R"({"data":null})"), json::Value(nullptr)},
      {"a list", nul_terminated(R"({"data":[1,2]})"), json::parse("[1,2]").value()},
      {"an error", nul_terminated(R"({"error":{"message":"x"}})"), std::nullopt},
      {"no data", nul_terminated(R"({"other":1})"), std::nullopt},
      {"not an object", nul_terminated("[1]"), std::nullopt},
      {"not JSON", nul_terminated("{data"), std::nullopt},
      // Twelve bytes need no padding: nothing ends the JSON.
      {"no NUL", R"({"data":123})", std::nullopt},
      {"no payload (size 24)", "", std::nullopt},
      {"size 262,168", nul_terminated(big), json::Value(std::string(262132, 'x'))},
  };
  for (const auto& c : cases) {
    wm->answer(fakes::FakeAnswer::of(c.reply));
    auto got = ask(R"({"get_workspaces":{"space_id":null}})");
    EXPECT_EQ(got, c.value) << c.what;
  }
  const auto requests = wm->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  const auto& r = requests.front();
  EXPECT_EQ(r.header.msgh_size, 24u + 36u);
  EXPECT_TRUE(r.had_reply_port);
  EXPECT_EQ(r.json(), R"({"get_workspaces":{"space_id":null}})");
}

TEST_F(QuarnClientTest, SilenceEndsAfterThreeSeconds) {
  fakes::FakeAnswer silent;
  silent.no_reply = true;
  wm->answer(silent);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask("{}"));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST_F(QuarnClientTest, WorkspaceQueriesAskForAllOrOneDisplayAndReencodeTheData) {
  using fakes::nul_terminated;
  wm->answer(fakes::FakeAnswer::of(nul_terminated(R"({"data": [ {"index": 1} ]})")));
  wm->answer(fakes::FakeAnswer::of(nul_terminated(R"({"data":{"a":1}})")));
  wm->answer(fakes::FakeAnswer::of(nul_terminated(R"({"data":null})")));
  wm->answer(fakes::FakeAnswer::of(nul_terminated(R"({"data":"text"})")));
  auto service = QuarnIPC::lookupService();
  ASSERT_TRUE(service);
  EXPECT_EQ(QuarnIPC::queryWorkspaces(service->port(), std::nullopt), R"([{"index":1}])");
  EXPECT_EQ(QuarnIPC::queryWorkspaces(service->port(), std::string("UUID-1")), R"({"a":1})");
  EXPECT_EQ(QuarnIPC::queryWorkspaces(service->port(), std::nullopt), std::nullopt);
  EXPECT_EQ(QuarnIPC::queryWorkspaces(service->port(), std::nullopt), std::nullopt);
  const auto requests = wm->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].json(), R"({"get_workspaces":{"space_id":null}})");
  EXPECT_EQ(requests[1].json(), R"({"get_workspaces_for_display":{"display_uuid":"UUID-1"}})");
}

// What a subscription's callbacks saw, from its thread.
struct Seen {
  std::mutex mu;
  std::vector<std::string> events;
  int disconnects = 0;
  std::vector<bool> managerChanges;
  std::shared_ptr<QuarnSubscription> make() {
    auto sub = QuarnSubscription::make(
        "*",
        [this](const std::string& type) {
          std::lock_guard lock(mu);
          events.push_back(type);
        },
        [this] {
          std::lock_guard lock(mu);
          ++disconnects;
        });
    sub->setOnManagerChange([this](bool answering) {
      std::lock_guard lock(mu);
      managerChanges.push_back(answering);
    });
    return sub;
  }
  std::vector<bool> managerChangesNow() {
    std::lock_guard lock(mu);
    return managerChanges;
  }
  std::vector<std::string> eventsNow() {
    std::lock_guard lock(mu);
    return events;
  }
  int disconnectsNow() {
    std::lock_guard lock(mu);
    return disconnects;
  }
};

bool waitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(QuarnClientTest, TheSubscriptionHandsOnTheTypeOfEveryEvent) {
  wm->keep_subscribers(true);
  Seen seen;
  auto sub = seen.make();
  sub->start();
  sub->start();  // one thread
  ASSERT_TRUE(waitFor([&] { return sub->isRunning(); }));
  ASSERT_EQ(wm->requests().size(), 1u);
  EXPECT_EQ(wm->requests()[0].header.msgh_size, 52u);
  EXPECT_EQ(wm->requests()[0].json(), R"({"subscribe":{"event":"*"}})");
  for (const char* event : {R"({"type":"workspace_changed","workspace":1})", R"({"workspace":1})",
                            R"({"type":5})", "not json", R"({"type":"windows_changed"})"})
    wm->publish(event);
  ASSERT_TRUE(waitFor([&] { return seen.eventsNow().size() >= 2; }));
  sub->stop();
  EXPECT_TRUE(sub->hasEnded()) << "stop() returned before the thread ended";
  EXPECT_EQ(seen.eventsNow(), (std::vector<std::string>{"workspace_changed", "windows_changed"}));
  EXPECT_EQ(seen.disconnectsNow(), 0);
  EXPECT_FALSE(sub->isRunning());
}

TEST_F(QuarnClientTest, TheSubscriptionLearnsItsManagerEndedAndSubscribesToTheNextOne) {
  wm->keep_subscribers(true);
  Seen seen;
  auto sub = seen.make();
  sub->start();
  ASSERT_TRUE(waitFor([&] { return sub->isRunning(); }));
  wm->publish(R"({"type":"workspace_changed"})");
  ASSERT_TRUE(waitFor([&] { return seen.eventsNow().size() == 1; }));

  // The manager ends: told at once, not at the next event poll.
  const auto ended = std::chrono::steady_clock::now();
  wm.reset();
  ASSERT_TRUE(waitFor([&] { return seen.managerChangesNow().size() == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(QuarnIPC::eventPollTimeoutMs));
  EXPECT_EQ(seen.managerChangesNow(), std::vector<bool>{false});
  EXPECT_TRUE(sub->isRunning()) << "it keeps looking for the next manager";
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * QuarnSubscription::kRelookIntervalMs));

  // The next one, however late, gets the subscription and its events arrive.
  auto next = fakes::FakeQuarnWm::start(QuarnIPC::serviceName());
  ASSERT_TRUE(next) << next.error();
  wm = std::move(*next);
  wm->keep_subscribers(true);
  ASSERT_TRUE(waitFor([&] { return seen.managerChangesNow().size() == 2; }));
  EXPECT_EQ(seen.managerChangesNow(), (std::vector<bool>{false, true}));
  ASSERT_EQ(wm->requests().size(), 1u);
  EXPECT_EQ(wm->requests()[0].json(), R"({"subscribe":{"event":"*"}})");
  wm->publish(R"({"type":"windows_changed"})");
  ASSERT_TRUE(waitFor([&] { return seen.eventsNow().size() == 2; }));
  EXPECT_EQ(seen.eventsNow().back(), "windows_changed");
  EXPECT_EQ(seen.disconnectsNow(), 0);

  // Stopped while it waits for a manager, it ends at once.
  wm.reset();
  ASSERT_TRUE(waitFor([&] { return seen.managerChangesNow().size() == 3; }));
  sub->stop();
  EXPECT_TRUE(sub->hasEnded());
  EXPECT_FALSE(sub->isRunning());
}

TEST_F(QuarnClientTest, AFailedSubscriptionCallsItsDisconnectOnceUnlessStopped) {
  struct Case {
    const char* what;
    std::optional<fakes::FakeAnswer> ack;  // none: no service at all
  } cases[] = {
      {"refused", fakes::FakeAnswer::of(fakes::nul_terminated(R"({"error":{"message":"no"}})"))},
      {"no service", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.ack)
      wm->answer(*c.ack);
    else
      wm.reset();
    Seen seen;
    auto sub = seen.make();
    sub->start();
    ASSERT_TRUE(waitFor([&] { return sub->hasEnded(); })) << c.what;
    EXPECT_EQ(seen.disconnectsNow(), 1) << c.what;
    EXPECT_TRUE(seen.eventsNow().empty()) << c.what;
  }
  // Stopped before its thread ran: it ends without a word.
  Seen quiet;
  auto stopped = quiet.make();
  stopped->stop();
  stopped->start();
  ASSERT_TRUE(waitFor([&] { return stopped->hasEnded(); }));
  EXPECT_EQ(quiet.disconnectsNow(), 0);
}

}  // namespace workspace_ipc_test
}  // namespace velmora::bar
