// The built quarn-cli against the fake window manager: what it sends, what
// it prints and how it ends. The tables of command lines run the program's
// entry in this process; what only a process shows runs the built program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.hpp"
#include "platform/testing/mach_testing.hpp"
#include "quarn_client/client.hpp"
#include "quarn_wm/fake_quarn_wm.hpp"
#include "quarn_wm/fake_quarn_wm_test.hpp"
#include "velmora/process.hpp"
#include "velmora/test_paths.hpp"

namespace cli_test {
namespace {

namespace mt = velmora::platform::mach::testing;
using namespace std::chrono_literals;
using quarn_cli::testing::run_cli;
using quarn_cli::testing::run_cli_here;
using velmora::fakes::FakeAnswer;
using velmora::fakes::FakeQuarnWm;
using velmora::fakes::nul_terminated;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

constexpr const char* kService = "test.velmora.quarn-cli";
constexpr std::string_view kHint = "Hint: ensure the quarn service is running (try `quarn service start`).\n";

std::string communication_error(std::string_view text) {
  return "Communication error: " + std::string(text) + "\n" + std::string(kHint);
}

class QuarnCli : public velmora::fakes::FakeQuarnWmTest {
 protected:
  QuarnCli() : FakeQuarnWmTest(kService) {}

  quarn_cli::testing::CliRun cli(const std::vector<std::string>& args,
                                 const std::map<std::string, std::optional<std::string>>& env = {}) {
    return run_cli(args, out.path(), env);
  }

  TempDir out;
  ScopedEnv pretty{"QUARN_CLI_PRETTY", nullptr};
};

TEST_F(QuarnCli, EachCommandSendsItsRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string request;
  };
  const std::vector<Case> cases = {
      {{"query", "workspaces"}, R"({"get_workspaces":{"space_id":null}})"},
      {{"query", "displays"}, R"("get_displays")"},
      {{"query", "layout", "--space-id", "7", "--workspace-id", "+2"},
       R"({"get_layout_state":{"space_id":7,"workspace_id":2}})"},
      {{"query", "workspace-layout", "--display", "D-1"},
       R"({"get_workspace_layouts_for_display":{"display_uuid":"D-1","workspace_id":null}})"},
      {{"query", "windows", "--display="}, R"({"get_windows_for_display":{"display_uuid":""}})"},
      {{"query", "windows", "--space-id", "18446744073709551615"},
       R"({"get_windows":{"space_id":18446744073709551615}})"},
      {{"query", "window", R"( {"pid":-5,"idx":7} )"}, R"({"get_window_info":{"window_id":{"pid":-5,"idx":7}}})"},
      {{"query", "window", "WindowId { pid: 1, idx: 2 }"}, R"({"get_window_info":{"window_id":{"pid":1,"idx":2}}})"},
      {{"query", "applications"}, R"("get_applications")"},
      {{"query", "binding-mode"}, R"("get_binding_mode")"},
      {{"query", "metrics"}, R"("get_metrics")"},
      {{"subscribe", "cli", "--event", "*", "--command", "/bin/echo"},
       R"({"subscribe_cli":{"event":"*","command":"/bin/echo","args":[]}})"},
      {{"subscribe", "cli", "--args", "-n", "--event", "Layout_Changed", "--command", "notify", "--args", "two words"},
       R"({"subscribe_cli":{"event":"layout_changed","command":"notify","args":["-n","two words"]}})"},
      {{"subscribe", "unsub-mach", "STACKS_CHANGED"}, R"({"unsubscribe":{"event":"stacks_changed"}})"},
      {{"subscribe", "unsub-cli", "Windows_Changed"}, R"({"unsubscribe_cli":{"event":"windows_changed"}})"},
      {{"subscribe", "list-cli"}, R"("list_cli_subscriptions")"},
  };
  for (const auto& c : cases) {
    const std::size_t before = wm->requests().size();
    auto run = run_cli_here(c.args);
    EXPECT_EQ(run.status, 0) << c.args.at(1) << run.err;
    EXPECT_EQ(run.out, "null\n") << c.args.at(1);
    const auto requests = wm->requests();
    ASSERT_EQ(requests.size(), before + 1) << c.args.at(1);
    EXPECT_EQ(requests.back().json(), c.request);
    EXPECT_EQ(requests.back().body.size() % 4, 0u);
    EXPECT_EQ(requests.back().header.msgh_size, 24 + requests.back().body.size());
  }
  // The 14 bytes of "get_displays" and two bytes of padding, no NUL of the client's own.
  EXPECT_EQ(wm->requests().at(1).body, std::string("\"get_displays\"\0\0", 16));
}

TEST_F(QuarnCli, ReplyDataIsPrintedWithSortedKeysCompactOrPretty) {
  const std::string data = R"({"data":{"windows":[1,{"b":2.5,"a":null}],"display_uuid":"U","empty":{}}})";
  const std::string compact = R"({"display_uuid":"U","empty":{},"windows":[1,{"a":null,"b":2.5}]})"
                              "\n";
  const std::string pretty =
      "{\n  \"display_uuid\": \"U\",\n  \"empty\": {},\n  \"windows\": [\n    1,\n    {\n      \"a\": null,\n"
      "      \"b\": 2.5\n    }\n  ]\n}\n";
  struct Case {
    std::optional<std::string> setting;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, compact}, {"0", compact}, {"", pretty}, {"1", pretty}, {"false", pretty}};
  for (const auto& c : cases) {
    wm->answer(FakeAnswer::of(nul_terminated(data)));
    auto run = cli({"query", "windows"}, {{"QUARN_CLI_PRETTY", c.setting}});
    EXPECT_EQ(run.status, 0) << c.setting.value_or("(unset)");
    EXPECT_EQ(run.out, c.expected) << c.setting.value_or("(unset)");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(QuarnCli, ARefusalPrintsTheErrorValuePrettyOnStandardError) {
  wm->answer(FakeAnswer::of(nul_terminated(R"({"error":{"message":"Window not found"}})")));
  auto run = cli({"query", "window", "[12,3]"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "{\n  \"message\": \"Window not found\"\n}\n");
}

TEST_F(QuarnCli, FailuresOfTheExchangeAreCommunicationErrorsWithTheHint) {
  for (const auto& c : velmora::fakes::broken_replies()) {
    wm->answer(FakeAnswer::of(c.reply));
    auto run = cli({"query", "metrics"});
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, communication_error(c.error));
  }
}

// The look-up's pauses pass on the test's sleeper, not the real clock. The
// hint says what reaches a window manager under the name looked for.
TEST_F(QuarnCli, WithoutAServiceTheLookUpGivesUp) {
  struct Case {
    const char* name;
    std::string hint;
  } cases[] = {
      {"nobody.registered.this",
       "Hint: no window manager serves `nobody.registered.this`. Start VelmoraWM, or reach the one velmora_ui runs "
       "with QUARN_BS_NAME=dev.brackmoor.velmora.quarn.\n"},
      {"dev.brackmoor.velmora.quarn",
       "Hint: velmora_ui's window manager is not running: switch window management on in Velmora (창 관리 "
       "screen).\n"},
  };
  for (const auto& c : cases) {
    ScopedEnv nowhere{"QUARN_BS_NAME", c.name};
    std::vector<std::chrono::milliseconds> pauses;
    auto run = run_cli_here({"query", "displays"}, [&](std::chrono::milliseconds d) { pauses.push_back(d); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Communication error: Quarn's Mach service is not registered\n" + c.hint);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 200ms, 400ms, 800ms}));
    // A subscription says the same.
    auto follow = run_cli_here({"subscribe", "mach", "*"}, [](std::chrono::milliseconds) {});
    EXPECT_EQ(follow.err, "Communication error: Quarn's Mach service is not registered\n" + c.hint);
  }
  EXPECT_TRUE(wm->requests().empty());
}

// The subscription keeps watching the window manager it subscribed to: its
// end ends quarn-cli with an error that says so, not a wait for ever.
TEST_F(QuarnCli, FollowingEventsEndsWhenTheWindowManagerEnds) {
  wm->keep_subscribers(true);
  quarn_cli::testing::CliRun run;
  std::thread follower([&] { run = cli({"subscribe", "mach", "*"}); });
  ASSERT_TRUE(wm->wait_for_subscribers(1, 10s));
  EXPECT_EQ(wm->publish(R"({"type":"binding_mode_changed","mode":"resize","previous_mode":"default"})"), 1u);
  std::this_thread::sleep_for(100ms);
  const auto ended = std::chrono::steady_clock::now();
  wm.reset();
  follower.join();
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 3s);
  EXPECT_EQ(run.out, R"({"type":"binding_mode_changed","previous_mode":"default","mode":"resize"})"
                     "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, communication_error("the window manager ended, and the subscription with it"));
}

const std::string kWorkspaceEvent =
    R"({"workspace_name":"main","space_id":3,"unknown":true,"workspace_id":{"version":4,"idx":1},"type":"workspace_changed"})";
const std::string kBindingEvent = R"({"type":"binding_mode_changed","mode":"resize","previous_mode":"default"})";

TEST_F(QuarnCli, FollowingEventsPrintsEachInDeclarationOrderUntilOneFails) {
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":null})"),
                   {nul_terminated(kWorkspaceEvent), nul_terminated(kBindingEvent), nul_terminated(R"({"type":"nope"})")}));
  auto run = cli({"subscribe", "mach", "WORKSPACE_CHANGED"});
  ASSERT_EQ(wm->requests().size(), 1u);
  const auto request = wm->requests().at(0);
  EXPECT_EQ(request.json(), R"({"subscribe":{"event":"workspace_changed"}})");
  EXPECT_NE(request.header.msgh_id, 0);
  EXPECT_EQ(run.out,
            R"({"type":"workspace_changed","space_id":3,"workspace_id":{"idx":1,"version":4},"workspace_name":"main","display_uuid":null})"
            "\n"
            R"({"type":"binding_mode_changed","previous_mode":"default","mode":"resize"})"
            "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("Communication error: failed to decode event: unknown variant `nope`")) << run.err;
  EXPECT_TRUE(run.err.ends_with(kHint)) << run.err;
}

TEST_F(QuarnCli, EventsArePrettyWhenAsked) {
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":null})"), {nul_terminated(kBindingEvent), ""}));
  auto run = cli({"subscribe", "mach", "*"}, {{"QUARN_CLI_PRETTY", "yes"}});
  EXPECT_EQ(run.out, "{\n  \"type\": \"binding_mode_changed\",\n  \"previous_mode\": \"default\",\n  \"mode\": \"resize\"\n}\n");
  EXPECT_EQ(run.err, communication_error("Quarn returned an empty response"));
}

TEST_F(QuarnCli, ARejectedSubscriptionIsACommunicationError) {
  wm->answer(FakeAnswer::of(nul_terminated(R"({"error":{"message":"busy"}})")));
  auto run = cli({"subscribe", "mach", "layout_changed"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, communication_error(R"(Quarn rejected the subscription: {"message":"busy"})"));
}

TEST_F(QuarnCli, AClosedReaderEndsTheStreamWithoutAMessage) {
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":null})"), {nul_terminated(kBindingEvent)}));
  auto run = run_cli({"subscribe", "mach", "*"}, out.path(), {}, /*close_stdout=*/true);
  // SIGPIPE is back at its default, so the write ends the process.
  EXPECT_EQ(run.status, 128 + SIGPIPE);
  EXPECT_EQ(run.err, "");
}

TEST_F(QuarnCli, LocalChecksFailWithErrorAndSendNothing) {
  const std::string bad_event =
      "Invalid event 'all'; expected workspace_changed, windows_changed, window_title_changed, focused_window_changed, "
      "stacks_changed, layout_changed, selection_changed, binding_mode_changed, or *";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"query", "window", " nope "},
       "Error: Invalid window id 'nope'; expected `{\"pid\":123,\"idx\":456}` or `WindowId { pid: 123, idx: 456 }`\n"},
      {{"query", "window", "--", "-5"},
       "Error: Invalid window id '-5'; expected `{\"pid\":123,\"idx\":456}` or `WindowId { pid: 123, idx: 456 }`\n"},
      {{"subscribe", "unsub-mach", "ALL"}, "Error: " + bad_event + "\n"},
      {{"subscribe", "cli", "--event", "all", "--command", "x"}, "Error: " + bad_event + "\n"},
      // The stream reports a refused name as it reports every failure of its own.
      {{"subscribe", "mach", "all"}, communication_error(bad_event)},
  };
  for (const auto& c : cases) {
    auto run = run_cli_here(c.args);
    EXPECT_EQ(run.status, 1) << c.args.back();
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(wm->requests().empty());
}

TEST_F(QuarnCli, UsageErrorsEndWithTwoAndSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // in the first line of standard error
  };
  const std::vector<Case> cases = {
      {{"query", "bogus"}, "the subcommand 'bogus' wasn't recognized"},
      {{"bogus"}, "the subcommand 'bogus' wasn't recognized"},
      {{"execute", "next-window"}, "the subcommand 'next-window' wasn't recognized"},
      {{"query", "window"}, "the following required argument was not provided: <WINDOW_ID>"},
      {{"query", "window", "-5"}, "unexpected argument '-5' found"},
      {{"subscribe", "cli", "--event", "*"}, "the following required argument was not provided: --command <COMMAND>"},
      {{"query", "workspaces", "--space-id", "1", "--display", "x"},
       "the argument '--space-id <SPACE_ID>' cannot be used with '--display <UUID>'"},
      {{"query", "layout", "--workspace-id", "-1"},
       "invalid value '-1' for '--workspace-id <WORKSPACE_ID>': invalid digit found in string"},
      {{"query", "layout", "--workspace-id=-1"},
       "invalid value '-1' for '--workspace-id <WORKSPACE_ID>': invalid digit found in string"},
      {{"query", "windows", "--space-id", "abc"}, "invalid value 'abc' for '--space-id <SPACE_ID>': invalid digit found in string"},
      {{"query", "windows", "--space-id", "0x1F"}, "invalid value '0x1F' for '--space-id <SPACE_ID>': invalid digit found in string"},
      {{"query", "windows", "--space-id", " 1"}, "invalid value ' 1' for '--space-id <SPACE_ID>': invalid digit found in string"},
      {{"query", "windows", "--space-id", "1", "--space-id", "2"},
       "the argument '--space-id <SPACE_ID>' cannot be used multiple times"},
      {{"query", "displays", "extra"}, "unexpected argument 'extra' found"},
      {{"service", "install", "--now"}, "unexpected argument '--now' found"},
  };
  for (const auto& c : cases) {
    auto run = run_cli_here(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("error: " + c.message + "\n")) << run.err;
    EXPECT_NE(run.err.find("Usage: quarn-cli <COMMAND>"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(wm->requests().empty());
}

TEST_F(QuarnCli, HelpGoesToStandardErrorWithTwoWhenACommandIsMissing) {
  struct Case {
    std::vector<std::string> args;
    std::string about;
  };
  const std::vector<Case> cases = {
      {{}, "Command-line interface for quarn window manager"},
      {{"query"}, "Query information from quarn"},
      {{"execute"}, "Execute commands in quarn"},
      {{"subscribe"}, "Event subscription commands"},
      {{"service"}, "Manage the launchd service for quarn"},
  };
  for (const auto& c : cases) {
    auto run = run_cli_here(c.args);
    EXPECT_EQ(run.status, 2) << c.about;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.about + "\n\nUsage: quarn-cli")) << run.err;
  }
  EXPECT_TRUE(wm->requests().empty());
}

TEST_F(QuarnCli, HelpVersionAndServiceEndWithZeroAndSendNothing) {
  auto version = cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quarn-cli 0.6.2+velmora.6829115d0f34\n");

  auto help = cli({"query", "layout", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("Usage: quarn-cli query layout [OPTIONS]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--workspace-id <WORKSPACE_ID>  Virtual workspace index; defaults to the active workspace"),
            std::string::npos)
      << help.out;

  for (const char* sub : {"install", "uninstall", "start", "stop", "restart"}) {
    auto run = cli({"service", sub}, {{"QUARN_BS_NAME", "nobody.registered.this"}});
    EXPECT_EQ(run.status, 0) << sub;
    EXPECT_EQ(run.out, "service commands have been moved to the `quarn` binary. (ie `quarn service install`)\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(wm->requests().empty());
}

}  // namespace

namespace {

// The fake as a program of its own, scripted from a file, logging every
// request; started once it says "ready".
std::optional<velmora::Child> start_fake_program(const std::string& service, const std::filesystem::path& script,
                                                 const std::filesystem::path& log) {
  velmora::SpawnOptions o;
  o.program = ::velmora::test_paths::program("fake_quarn_wm_server");
  o.args = {service, script.string(), log.string()};
  o.stdout_mode = velmora::Stdio::Pipe;  // it says "ready" there once it serves
  auto server = velmora::spawn(o);
  EXPECT_TRUE(server) << server.error();
  if (!server) return std::nullopt;
  std::string ready;
  for (char c = 0; ready.size() < 6;) {
    pollfd p{server->stdout_fd(), POLLIN, 0};
    if (::poll(&p, 1, 30'000) != 1 || ::read(server->stdout_fd(), &c, 1) != 1) break;
    ready += c;
  }
  EXPECT_EQ(ready, "ready\n");
  if (ready != "ready\n") {
    server->stop();
    return std::nullopt;
  }
  return std::move(*server);
}

// As the bar's tests run it.
TEST(QuarnCliAgainstFakeProgram, AnswersFromItsScriptAndLogsEachRequest) {
  mt::Namespace ns;
  TempDir dir;
  ScopedEnv name{"QUARN_BS_NAME", "test.velmora.fake-program"};
  ScopedEnv pretty{"QUARN_CLI_PRETTY", nullptr};
  const auto script = dir.path() / "script.json";
  const auto log = dir.path() / "requests.jsonl";
  {
    std::ofstream s(script);
    s << R"({"answers":[{"reply":"{\"data\":{\"b\":1,\"a\":2}}"},{"reply":"{\"data\":123}","nul":false}],)"
         R"("default":"{\"data\":\"default\"}"})";
  }
  auto server = start_fake_program("test.velmora.fake-program", script, log);
  ASSERT_TRUE(server);

  EXPECT_EQ(run_cli({"query", "displays"}, dir.path()).out, "{\"a\":2,\"b\":1}\n");
  EXPECT_EQ(run_cli({"query", "metrics"}, dir.path()).err,
            communication_error("response payload is missing its NUL terminator"));
  EXPECT_EQ(run_cli({"query", "applications"}, dir.path()).out, "\"default\"\n");

  server->stop(std::chrono::seconds(30));
  const std::string logged = quarn_cli::testing::read_file(log);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 3) << logged;
  EXPECT_NE(logged.find(R"("size":40,"id":)"), std::string::npos) << logged;
  for (const char* request : {R"("payload":"\"get_displays\"")", R"("payload":"\"get_metrics\"")",
                              R"("payload":"\"get_applications\"")"})
    EXPECT_NE(logged.find(request), std::string::npos) << request << " in " << logged;
}

// A window manager that takes a request and never answers: the command ends
// at the client's time limit, saying so.
TEST(QuarnCliAgainstFakeProgram, AServiceThatNeverAnswersEndsTheCommandAtTheTimeLimit) {
  mt::Namespace ns;
  TempDir dir;
  ScopedEnv name{"QUARN_BS_NAME", "test.velmora.fake-program-silent"};
  const auto script = dir.path() / "script.json";
  std::ofstream(script) << R"({"answers":[{"no_reply":true}]})";
  auto server = start_fake_program("test.velmora.fake-program-silent", script, dir.path() / "requests.jsonl");
  ASSERT_TRUE(server);
  const auto start = std::chrono::steady_clock::now();
  const auto run = run_cli({"execute", "config", "save"}, dir.path());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, communication_error("Quarn did not answer within 10 seconds"));
  EXPECT_GE(waited, quarn_client::kReplyTimeLimit);
  EXPECT_LT(waited, quarn_client::kReplyTimeLimit + std::chrono::seconds(5));
  server->stop(std::chrono::seconds(30));
}

// A window manager that ends while a command waits for its answer: each
// command ends at once with the lost connection, not at the time limit.
TEST(QuarnCliAgainstFakeProgram, AServiceEndingBeforeItAnswersEndsTheCommandAtOnce) {
  mt::Namespace ns;
  TempDir dir;
  ScopedEnv name{"QUARN_BS_NAME", "test.velmora.fake-program-ends"};
  const auto script = dir.path() / "script.json";
  std::ofstream(script) << R"({"answers":[{"exit":true}]})";
  const std::vector<std::vector<std::string>> commands = {
      {"execute", "save-layout", "--master"}, {"execute", "config", "save"},
      {"execute", "config", "set", "settings.animate", "true"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.back());
    auto server = start_fake_program("test.velmora.fake-program-ends", script, dir.path() / "requests.jsonl");
    ASSERT_TRUE(server);
    const auto start = std::chrono::steady_clock::now();
    const auto run = run_cli(command, dir.path());
    EXPECT_LT(std::chrono::steady_clock::now() - start, quarn_client::kReplyTimeLimit);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, communication_error("lost the connection to Quarn before it answered"));
    server->stop(std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace cli_test
