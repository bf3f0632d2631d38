// The links between VelmoraWM and its clients where one side stops short,
// through the bundle's programs: a request sent without a reply port is
// carried out, an answer too large for one message comes back at once as an
// error that says so, a stopped window manager is said not to answer rather
// than not to be registered, and `quarn-cli subscribe` ends when the window
// manager it listens to ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/mach.hpp"
#include "platform/testing/mach_testing.hpp"
#include "sys/mach.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wm_e2e_fixture.hpp"

namespace wm_ipc_links_test {

namespace {

namespace json = velmora::json;
namespace pm = velmora::platform::mach;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kHint = "Hint: ensure the quarn service is running (try `quarn service start`).\n";

// Five windows whose titles of 60,000 characters make the window list
// larger than one message carries.
std::string long_titles_scenario() {
  std::string windows;
  for (int i = 0; i < 5; ++i)
    windows += fmt::format(R"({}{{"id": {}, "pid": 812, "frame": [{}, 100, 500, 400], "title": "{}"}})",
                           i ? ", " : "", 40571 + i, 100 + 40 * i, std::string(60000, char('a' + i)));
  return R"({"displays": [{"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1440, 900]}],
  "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}],
  "windows": [)" + windows + "]}";
}

class WmIpcLinks : public WmProcessTest {
 protected:
  const char* scenario() const override { return wm_e2e::kThreeWindowScenario; }

  // Sends `body` with no reply port at all, as a client that wants no answer.
  bool send_without_reply_port(std::string_view body) const {
    velmora::testing::ScopedEnv namespace_dir{"XDG_RUNTIME_DIR", runtime.c_str()};
    auto bs = pm::task_get_bootstrap_port();
    pm::port_t port = 0;
    if (!bs || pm::bootstrap_look_up(*bs, service, &port) != pm::KERN_SUCCESS) return false;
    pm::testing::Message request;
    request.build(quarn_wm::sys::mach::kReplyBits, port, 0, 7, body);
    const bool sent = pm::msg_send(request.header()) == pm::KERN_SUCCESS;
    pm::port_deallocate(port);
    return sent;
  }
  std::optional<std::int64_t> active_workspace() const {
    auto list = json::parse(cli({"query", "workspaces"}).stdout_text);
    if (!list || !list->is_array()) return std::nullopt;
    for (const json::Value& w : list->as_array())
      if (w.find("is_active") && w.find("is_active")->as_bool()) return std::int64_t(num(*w.find("index")));
    return std::nullopt;
  }
};

class WmIpcLinksLongTitles : public WmIpcLinks {
 protected:
  const char* scenario() const override { return text.c_str(); }
  std::string text = long_titles_scenario();
};

TEST_F(WmIpcLinks, ARequestWithoutAReplyPortIsCarriedOut) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return active_workspace() == 0; }));
  ASSERT_TRUE(send_without_reply_port(R"({"execute_command":{"command":{"layout":{"switch_to_workspace":1}}}})"));
  EXPECT_TRUE(soon([&] { return active_workspace() == 1; })) << cli({"query", "workspaces"}).stdout_text;
  // The server carries on answering those that wait for an answer.
  EXPECT_TRUE(cli({"execute", "workspace", "switch", "0"}).status.success());
  EXPECT_EQ(active_workspace(), 0);
}

TEST_F(WmIpcLinksLongTitles, AnAnswerTooLargeForOneMessageIsAnErrorSaidAtOnce) {
  velmora::Child wm = start_wm();
  // The window list grows as the windows are found; until it is over the
  // limit the query succeeds.
  velmora::Output out;
  Clock::duration took{};
  ASSERT_TRUE(soon([&] {
    const auto t0 = Clock::now();
    out = cli({"query", "windows"});
    took = Clock::now() - t0;
    return !out.status.success();
  })) << out.stdout_text.size();
  EXPECT_EQ(out.status.code, 1);
  EXPECT_LT(took, 3s) << "quarn-cli waited for an answer that never came";
  EXPECT_TRUE(out.stdout_text.empty());
  auto error = json::parse(out.stderr_text);
  ASSERT_TRUE(error && error->find("message")) << out.stderr_text;
  const std::string message = error->find("message")->as_string();
  EXPECT_TRUE(message.starts_with("The answer is 3")) << message;
  EXPECT_TRUE(message.ends_with(" bytes, over the 262144-byte limit of one IPC message")) << message;
  EXPECT_EQ(out.stderr_text.find("did not answer"), std::string::npos) << out.stderr_text;
  // A smaller question (the workspaces list the windows too) still gets its answer.
  EXPECT_TRUE(cli({"query", "displays"}).status.success());
}

TEST_F(WmIpcLinks, AStoppedWindowManagerIsSaidNotToAnswerRatherThanNotToBeRegistered) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(cli({"query", "displays"}).status.success());
  ASSERT_TRUE(velmora::testing::stop_process(wm.pid()));
  const auto t0 = Clock::now();
  const velmora::Output stopped = cli({"query", "displays"});
  const auto took = Clock::now() - t0;
  ::kill(wm.pid(), SIGCONT);
  EXPECT_EQ(stopped.status.code, 1);
  EXPECT_EQ(stopped.stderr_text,
            "Communication error: Quarn's Mach service is registered, but the window manager did not answer (it is "
            "stopped or busy)\n" +
                std::string(kHint));
  EXPECT_LT(took, 5s);
  // Resumed, it answers again.
  EXPECT_TRUE(soon([&] { return cli({"query", "displays"}).status.success(); }));

  // Gone altogether, it is not registered: the hint says what reaches a window manager.
  ASSERT_TRUE(wm.send_signal(SIGTERM));
  ASSERT_TRUE(wm.wait_for(10s));
  const velmora::Output gone = cli({"query", "displays"});
  EXPECT_EQ(gone.stderr_text, "Communication error: Quarn's Mach service is not registered\nHint: no window manager "
                              "serves `" + service +
                                  "`. Start VelmoraWM, or reach the one velmora_ui runs with "
                                  "QUARN_BS_NAME=dev.brackmoor.velmora.quarn.\n");
}

TEST_F(WmIpcLinks, SubscribeEndsWithAnErrorWhenTheWindowManagerEnds) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return active_workspace() == 0; }));
  const int out_fd = ::open((dir / "events.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = ::open((dir / "events.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  velmora::SpawnOptions o = options("quarn-cli", {"subscribe", "mach", "*"});
  o.stdout_mode = velmora::Stdio::Inherit;
  o.stderr_mode = velmora::Stdio::Inherit;
  o.extra_fds = {{1, out_fd}, {2, err_fd}};
  auto sub = velmora::spawn(o);
  ::close(out_fd);
  ::close(err_fd);
  ASSERT_TRUE(sub) << sub.error();
  // Subscribed once an event reaches it.
  int target = 1;
  ASSERT_TRUE(soon([&] {
    cli({"execute", "workspace", "switch", std::to_string(target)});
    target = 1 - target;
    return read_file(dir / "events.out").find("workspace_changed") != std::string::npos;
  })) << read_file(dir / "events.err");

  ASSERT_TRUE(wm.send_signal(SIGTERM));
  const auto ended = Clock::now();
  auto exit = sub->wait_for(5s);
  ASSERT_TRUE(exit) << "quarn-cli still follows a window manager that ended";
  EXPECT_LT(Clock::now() - ended, 3s);
  EXPECT_EQ(exit->code, 1) << exit->describe();
  EXPECT_EQ(read_file(dir / "events.err"),
            "Communication error: the window manager ended, and the subscription with it\n" + std::string(kHint));
}

}  // namespace

}  // namespace wm_ipc_links_test
