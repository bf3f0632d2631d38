// VelmoraWM's IPC at its edges, through the bundle's programs: requests with
// a repeated key and an empty message sent raw over the Mach stand-in, a key
// path that names no setting given to quarn-cli, the request's log line and
// the log targets as a user selects them with QUARN_LOG.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/mach.hpp"
#include "platform/testing/mach_testing.hpp"
#include "sys/mach.hpp"
#include "wm_e2e_fixture.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace wm_ipc_edges_test {

namespace {

namespace json = velmora::json;
namespace pm = velmora::platform::mach;
using namespace std::chrono_literals;

class WmIpcEdges : public WmProcessTest {
 protected:
  const char* scenario() const override { return wm_e2e::kThreeWindowScenario; }

  // VelmoraWM with its standard error in a file of the test, once it reports ready.
  velmora::Child start_logging_wm(const std::string& filter) {
    auto child = spawn_logging_wm(log_path(), filter);
    wait_until_ready(child->pid());
    return std::move(*child);
  }
  path log_path() const { return dir / "wm.log"; }

  // Sends `body` as it stands, without a NUL, on a reply port of its own;
  // the reply's text up to its NUL, or none within 10 s.
  std::optional<std::string> raw_request(std::string_view body) const {
    velmora::testing::ScopedEnv namespace_dir{"XDG_RUNTIME_DIR", runtime.c_str()};
    auto bs = pm::task_get_bootstrap_port();
    pm::port_t service = 0;
    if (!bs || pm::bootstrap_look_up(*bs, service_name(), &service) != pm::KERN_SUCCESS) return std::nullopt;
    pm::port_t reply = pm::testing::new_port(1, false);
    pm::testing::Message request;
    request.build(quarn_wm::sys::mach::kRequestBits, service, reply, 1, body);
    std::optional<std::string> text;
    if (pm::msg_send(request.header()) == pm::KERN_SUCCESS) {
      pm::testing::Message answer;
      if (pm::msg_receive(reply, answer.bytes.data(), answer.bytes.size(), 10s) == pm::KERN_SUCCESS) {
        std::string payload = answer.payload();
        text = payload.substr(0, payload.find('\0'));
        pm::msg_destroy(answer.header());
      }
    }
    pm::port_mod_refs(reply, pm::PortRight::Receive, -1);
    pm::port_deallocate(service);
    return text;
  }
  const std::string& service_name() const { return service; }
};

// The window of pid 812 that quarn-cli lists first: its idx.
std::optional<double> first_idx_of_812(const velmora::Output& windows) {
  auto list = json::parse(windows.stdout_text);
  if (!list || !list->is_array()) return std::nullopt;
  for (const json::Value& w : list->as_array())
    if (const json::Value* id = w.find("id"); id && num(*id->find("pid")) == 812) return num(*id->find("idx"));
  return std::nullopt;
}

TEST_F(WmIpcEdges, EveryRawRequestIsAnsweredAndARepeatedKeyKeepsItsLastValue) {
  velmora::Child wm = start_logging_wm("error,quarn_wm::ipc=trace,quarn_wm::sys::mach=info");
  velmora::Output windows = cli({"query", "windows"});
  ASSERT_EQ(windows.status.code, 0) << windows.stderr_text;
  std::optional<double> idx = first_idx_of_812(windows);
  ASSERT_TRUE(idx) << windows.stdout_text;
  const int known = static_cast<int>(*idx);

  // The last of two equal keys counts, as everywhere the window manager reads a window id.
  std::optional<std::string> last_known =
      raw_request(fmt::format(R"({{"get_window_info":{{"window_id":{{"pid":812,"idx":999,"idx":{}}}}}}})", known));
  ASSERT_TRUE(last_known);
  auto info = json::parse(*last_known);
  ASSERT_TRUE(info && info->find("data")) << *last_known;
  EXPECT_EQ(num(*info->find("data")->find("id")->find("idx")), known) << *last_known;
  EXPECT_EQ(raw_request(fmt::format(R"({{"get_window_info":{{"window_id":{{"pid":812,"idx":{},"idx":999}}}}}})", known)),
            R"({"error":{"message":"Window not found"}})");

  // A message without a payload is answered as an empty text.
  EXPECT_EQ(raw_request(""),
            R"({"error":{"message":"Invalid request format: EOF while parsing a value at line 1 column 0"}})");

  // The request's log line shows the request with its members; each module logs under its path.
  const std::string log = read_file(log_path());
  EXPECT_NE(log.find(fmt::format("GetWindowInfo {{ window_id: WindowId {{ pid: 812, idx: {} }} }}", known)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("mach_server_begin: registered '" + service + "'"), std::string::npos) << log;
  wm.stop();
}

TEST_F(WmIpcEdges, AKeyPathThatNamesNoSettingIsRefusedWithTheNearestName) {
  velmora::Child wm = start_wm();
  velmora::Output typo = cli({"execute", "config", "set", "settigns.animate", "true"});
  EXPECT_EQ(typo.status.code, 1);
  EXPECT_EQ(typo.stdout_text, "");
  EXPECT_NE(typo.stderr_text.find("Invalid config path: settigns.animate: unknown field `settigns`"), std::string::npos)
      << typo.stderr_text;
  EXPECT_NE(typo.stderr_text.find("Did you mean `settings`?"), std::string::npos) << typo.stderr_text;

  velmora::Output before = cli({"execute", "config", "get"});
  velmora::Output set = cli({"execute", "config", "set", "settings.animate", "true"});
  EXPECT_EQ(set.status.code, 0) << set.stderr_text;
  velmora::Output after = cli({"execute", "config", "get"});
  EXPECT_NE(before.stdout_text.find(R"("animate":false)"), std::string::npos) << before.stdout_text;
  EXPECT_NE(after.stdout_text.find(R"("animate":true)"), std::string::npos) << after.stdout_text;
  wm.stop();
}

}  // namespace

}  // namespace wm_ipc_edges_test
