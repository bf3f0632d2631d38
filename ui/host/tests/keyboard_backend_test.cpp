// The keyboard backend client against the fake engine: the lines it writes,
// the replies it refuses, and the one restart per request.
#include <unistd.h>

#include <gtest/gtest.h>

#include "keyboard/backend.hpp"
#include "keyboard_fixture.hpp"

namespace velmora_ui::keyboard {
namespace keyboard_backend_test {
namespace {

namespace json = velmora::json;

using keyboard_testing::Events;
using keyboard_testing::FakeEngine;
using Strings = std::vector<std::string>;

struct BackendTest : ::testing::Test {
  FakeEngine engine;
  Events events;
  std::unique_ptr<Backend> backend;
  void start(const std::string& starts = "[{}]") {
    engine.script(starts);
    backend = std::make_unique<Backend>(engine.program, engine.keymap, events.recorder());
    ASSERT_TRUE(backend->spawn());
  }
};

TEST_F(BackendTest, StartsTheEngineAsBackendAndWritesNumberedLines) {
  start();
  ASSERT_TRUE(backend->request("status"));
  ASSERT_TRUE(backend->request("reload", engine.keymap.string()));
  auto log = engine.log();
  ASSERT_FALSE(log.empty());
  const json::Value& first = log[0];
  EXPECT_EQ(json::write(*first.find("argv")),
            json::write(json::Array{"--backend", "--config", engine.keymap.string()}));
  const json::Value& env = *first.find("env");
  EXPECT_EQ(env.find("QUARN_BS_NAME")->as_string(), "dev.brackmoor.velmora.quarn");
  EXPECT_EQ(env.find("VELMORA_KEYBOARD_STATUS_DIR")->as_string(), engine.keymap.parent_path().string());
  EXPECT_TRUE(env.find("PATH")->as_string().starts_with(engine.program.parent_path().string() + ":"));
  EXPECT_EQ(engine.requests(), (Strings{R"({"id":1,"command":"status"})",
                                        R"({"id":2,"command":"reload","path":")" + engine.keymap.string() + "\"}"}));
}

TEST_F(BackendTest, ALostChildIsRestartedOnceWithRemappingBackOn) {
  // The second status request ends the first child without a reply.
  start(R"([{"replies":{"status":[{},{"exit":1}]}},{}])");
  ASSERT_TRUE(backend->request("enable"));
  ASSERT_TRUE(backend->request("status"));
  auto r = backend->request("status");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(reply_enabled(*r), true);
  EXPECT_EQ(events.take(), (Strings{"backend_transport_lost", "backend_restarted"}));
  EXPECT_EQ(engine.starts(), 2);
  // Numbers go on across the restart; the new child is switched on first.
  EXPECT_EQ(engine.requests(), (Strings{R"({"id":1,"command":"enable"})", R"({"id":2,"command":"status"})",
                                        R"({"id":3,"command":"status"})", R"({"id":4,"command":"enable"})",
                                        R"({"id":5,"command":"status"})"}));
}

TEST_F(BackendTest, AStalledMainLoopRestartsAboveFifteenSeconds) {
  struct Case {
    const char* age;
    bool restarted;
  };
  for (auto c : {Case{"15000", false}, Case{"15000.5", true}, Case{"\"late\"", false}}) {
    SCOPED_TRACE(c.age);
    start(std::string(R"([{"replies":{"status":[{"age":)") + c.age + "}]}},{}]");
    ASSERT_TRUE(backend->request("status"));
    auto expected = c.restarted ? Strings{"backend_input_loop_stalled", "backend_transport_lost", "backend_restarted"}
                                : Strings{};
    EXPECT_EQ(events.take(), expected);
    backend.reset();
    std::filesystem::remove(engine.program.string() + ".log");
    std::filesystem::remove(engine.program.string() + ".count");
  }
}

TEST_F(BackendTest, RefusesRepliesThatAreNotTheAnswer) {
  std::string big(262144 - 1 - std::string(R"({"id":1,"ok":true,"status":{}})").size(), ' ');
  struct Case {
    std::string name, raw, error;  // an empty error: accepted
  };
  std::vector<Case> cases = {
      {"not JSON", "hello", "*"},
      {"empty line", "", "*"},
      {"other number", R"({"id":7,"ok":true,"status":{}})", kIdMismatchText},
      {"negative number", R"({"id":-1,"ok":true,"status":{}})", kIdMismatchText},
      {"no ok", R"({"id":1,"status":{}})", kBadReplyText},
      {"status not an object", R"({"id":1,"ok":true,"status":"x"})", kBadReplyText},
      {"ok false is a reply", R"({"id":1,"ok":false,"error":"no","status":{}})", ""},
      {"262144 bytes with the line feed", R"({"id":1,"ok":true,"status":{}})" + big, ""},
      {"262145 bytes", R"({"id":1,"ok":true,"status":{}})" + big + " ", kUnreadableReplyText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start("[{\"replies\":{\"status\":[{\"raw\":" + json::write(json::Value(c.raw)) + "}]}}]");
    auto r = backend->request_once("status");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      if (c.error == "*") EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
      else EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(BackendTest, AReplyAfterItsTimeOutFailsTheNextRequest) {
  start(R"([{"replies":{"status":[{"delay_ms":300}]}}])");
  backend->request_timeout = std::chrono::milliseconds(100);
  auto first = backend->request_once("status");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "입력 서비스 응답 대기 실패: timed out waiting on channel");
  backend->request_timeout = std::chrono::seconds(5);
  auto second = backend->request_once("status");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kIdMismatchText);
}

TEST_F(BackendTest, ARestartThatFailsJoinsBothErrors) {
  start(R"([{"replies":{"status":[{"exit":0}]}}])");
  std::filesystem::remove(engine.program);
  auto r = backend->request("status");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "입력 서비스 응답 대기 실패: channel is empty and sending half is closed (입력 서비스 실행 실패: "
            "No such file or directory (os error 2))");
  EXPECT_EQ(events.take(), (Strings{"backend_transport_lost", "backend_restart_failed"}));
  EXPECT_FALSE(backend->has_child());
  // The next request tries to start a child again.
  auto again = backend->request("status");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "입력 서비스 실행 실패: No such file or directory (os error 2)");
}

TEST_F(BackendTest, AGuardedEnableAsksOnlyForTheStatus) {
  start();
  // The standalone remapper, as far as the guard can tell, is this test.
  auto status = engine.dir / "standalone.json";
  testing::write_file(status, "{\"enabled\":true,\"pid\":" + std::to_string(::getpid()) + "}");
  backend->guard = ActivationGuard{status, std::filesystem::read_symlink("/proc/self/exe")};
  auto r = backend->request("enable");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(engine.requests(), (Strings{R"({"id":1,"command":"status"})"}));
  EXPECT_EQ(r->find("id")->as_double(), 1);
  EXPECT_FALSE(r->find("ok")->as_bool());
  EXPECT_EQ(r->find("error")->as_string(), kStandaloneBlockedText);
  EXPECT_EQ(r->find("status")->find("state")->as_string(), "blocked");
  EXPECT_EQ(r->find("status")->find("blocked_reason")->as_string(), kStandaloneBlockedText);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(BackendTest, AnEnableRefusedForInputSharingLeavesTheChildAlone) {
  start();
  ASSERT_TRUE(backend->request("status"));
  pid_t pid = backend->child_pid();
  backend->share_suspended = true;
  auto r = backend->request("enable");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kShareSuspendedText);
  EXPECT_EQ(backend->child_pid(), pid);
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(engine.requests().size(), 1u);
}

TEST_F(BackendTest, PauseForgetsRemappingEvenWhenItFails) {
  start(R"([{"replies":{"pause":[{"exit":1}]}},{"replies":{"pause":[{"exit":1}]}},{}])");
  ASSERT_TRUE(backend->request("enable"));
  EXPECT_FALSE(backend->request("pause"));
  EXPECT_EQ(backend->last_enabled, false);
  // The next child gets no enable.
  ASSERT_TRUE(backend->request("status"));
  Strings commands;
  for (const auto& line : engine.requests()) commands.push_back(json::parse(line)->find("command")->as_string());
  EXPECT_EQ(commands, (Strings{"enable", "pause", "pause", "status"}));
}

TEST_F(BackendTest, AStatusWithoutABoolEnabledKeepsTheLastState) {
  start(R"([{"replies":{"status":[{"status":{"config_valid":true}}]}}])");
  ASSERT_TRUE(backend->request("enable"));
  ASSERT_TRUE(backend->request("status"));
  EXPECT_EQ(backend->last_enabled, true);
}

TEST_F(BackendTest, DroppingAsksTheChildToQuit) {
  start();
  ASSERT_TRUE(backend->request("status"));
  pid_t pid = backend->child_pid();
  backend.reset();
  EXPECT_EQ(engine.requests().back(), R"({"id":2,"command":"quit"})");
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace keyboard_backend_test
}  // namespace velmora_ui::keyboard
