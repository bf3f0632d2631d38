// A person's links to the window manager that velmora_ui runs: quarn-cli
// reaches it under the service name README gives (and, without it, says
// which name to use), `quarn-cli subscribe` ends when window management is
// paused, and the bar velmora_ui runs follows the window manager started
// again at once: its chips follow a switch within two seconds. velmora_ui
// starts the bar again whenever its window manager becomes ready, so the
// bar is looked up by its control socket at each step, never kept by pid.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bar_e2e.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/test_paths.hpp"
#include "velmora/testing/files.hpp"

namespace journey_wm_links_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kOneDisplay = R"({"displays":[
  {"id":1,"uuid":"8E1F4C7A-0000-4000-8000-0000000000C1","bounds":[0,0,1512,982],"main":true,"builtin":true,
   "notchHeight":32,"notchWidth":200}],
  "permissions":{"accessibility":true,"inputMonitoring":true}})";
// The name README's window-manager section gives for velmora_ui's manager.
constexpr const char* kVelmoraService = "dev.brackmoor.velmora.quarn";

class WmLinksJourney : public BarE2E {
 protected:
  velmora::SpawnOptions quarnCli(std::vector<std::string> args, const char* service) const {
    velmora::SpawnOptions o;
    o.program = (fs::path(VELMORA_HELPERS_DIR) / "quarn-cli").string();
    o.args = std::move(args);
    o.env_set = {{"XDG_RUNTIME_DIR", (dir / "run").string()}, {"HOME", (dir / "home").string()}};
    if (service)
      o.env_set.emplace_back("QUARN_BS_NAME", service);
    else
      o.env_remove = {"QUARN_BS_NAME"};
    o.env_remove.push_back("QUARN_CLI_PRETTY");
    o.stdout_mode = velmora::Stdio::Pipe;
    o.stderr_mode = velmora::Stdio::Pipe;
    return o;
  }
  velmora::Output cli(std::vector<std::string> args, const char* service = kVelmoraService) const {
    auto child = velmora::spawn(quarnCli(std::move(args), service));
    EXPECT_TRUE(child) << child.error();
    if (!child) return {};
    auto out = child->wait_with_output();
    return out ? *out : velmora::Output{};
  }
  // The name on the bar's bright (active) chip; empty when none is bright,
  // or when that bar has ended meanwhile (velmora_ui replaced it).
  std::string brightChip(pid_t bar) const {
    for (const auto& win : windows(bar)) {
      const auto t = json::parse(
          control(socketOf(bar), R"({"cmd":"views","window":)" + std::to_string(int64_t(win.find("id")->as_double())) + "}"));
      if (!t || !t->find("view")) continue;
      for (const json::Value* chip : viewsOf(*t->find("view"), "WorkspaceChipView")) {
        auto labels = viewsOf(*chip, "TextField");
        auto icons = viewsOf(*chip, "ImageView");
        const bool bright = !icons.empty() && std::all_of(icons.begin(), icons.end(), [](const json::Value* i) {
          return i->find("alpha")->as_double() == 1.0;
        });
        if (!labels.empty() && labels[0]->find("text") && (bright || icons.empty()))
          return labels[0]->find("text")->as_string();
      }
    }
    return "";
  }
  // The bar velmora_ui runs now; 0 while none answers on its control socket.
  pid_t theBar() const { return control_socket_pid(dir / "control", "VelmoraBar"); }
  std::string brightChipOfTheBar() const {
    const pid_t bar = theBar();
    return bar ? brightChip(bar) : std::string();
  }
  std::optional<std::int64_t> activeWorkspace() const {
    auto list = json::parse(cli({"query", "workspaces"}).stdout_text);
    if (!list || !list->is_array()) return std::nullopt;
    for (const json::Value& w : list->as_array())
      if (w.find("is_active") && w.find("is_active")->as_bool()) return std::int64_t(w.find("index")->as_double());
    return std::nullopt;
  }
};

TEST_F(WmLinksJourney, QuarnCliAndTheBarFollowTheWindowManagerVelmoraUiRunsAcrossARestart) {
  std::ofstream(dir / "desk.json") << kOneDisplay;
  velmora::Child* ui = startVelmoraUi();
  ASSERT_TRUE(ui);
  auto address = read_address(ui->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  auto control = [&](const char* operation) { return window_manager_control(*address, operation); };
  json::Value last;
  ASSERT_TRUE(eventually([&] { return response_state(last = control("status")) == "running"; }, 60s))
      << json::write(last);

  // Under README's name quarn-cli reaches it; under the default name it is
  // not found, and the hint names the name to use.
  ASSERT_TRUE(eventually([&] { return activeWorkspace().has_value(); }, 30s));
  const velmora::Output elsewhere = cli({"query", "workspaces"}, nullptr);
  EXPECT_EQ(elsewhere.status.code, 1);
  EXPECT_NE(elsewhere.stderr_text.find("QUARN_BS_NAME=dev.brackmoor.velmora.quarn"), std::string::npos)
      << elsewhere.stderr_text;

  ASSERT_TRUE(eventually([&] { return brightChipOfTheBar() == "first"; }, 30s)) << "no bar showing the first workspace";

  // A subscription of quarn-cli, made before the window manager stops.
  const int out_fd = ::open((dir / "events.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = ::open((dir / "events.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  velmora::SpawnOptions follow = quarnCli({"subscribe", "mach", "workspace_changed"}, kVelmoraService);
  follow.stdout_mode = velmora::Stdio::Inherit;
  follow.stderr_mode = velmora::Stdio::Inherit;
  follow.extra_fds = {{1, out_fd}, {2, err_fd}};
  auto events = velmora::spawn(follow);
  ::close(out_fd);
  ::close(err_fd);
  ASSERT_TRUE(events) << events.error();
  std::int64_t target = 1;
  ASSERT_TRUE(eventually(
      [&] {
        cli({"execute", "workspace", "switch", std::to_string(target)});
        target = 1 - target;
        return read_file(dir / "events.out").find("workspace_changed") != std::string::npos;
      },
      20s));
  ASSERT_TRUE(eventually([&] { return activeWorkspace() == 1 - target; }, 10s));
  cli({"execute", "workspace", "switch", "0"});
  ASSERT_TRUE(eventually([&] { return brightChipOfTheBar() == "first"; }, 10s));

  // Window management paused and switched on again at once: a new window
  // manager within about a second of the old one's end.
  const pid_t barBefore = theBar();
  EXPECT_EQ(response_state(control("pause")), "paused");
  const auto paused = Clock::now();
  control("enable");
  auto ended = events->wait_for(10s);
  ASSERT_TRUE(ended) << "quarn-cli still follows a window manager that ended";
  EXPECT_LT(Clock::now() - paused, 5s);
  EXPECT_EQ(ended->code, 1);
  EXPECT_TRUE(read_file(dir / "events.err")
                  .starts_with("Communication error: the window manager ended, and the subscription with it\n"))
      << read_file(dir / "events.err");

  ASSERT_TRUE(eventually([&] { return response_state(last = control("status")) == "running"; }, 60s))
      << json::write(last);
  ASSERT_TRUE(eventually([&] { return activeWorkspace().has_value(); }, 30s));
  // The new manager's readiness starts the bar again, and that bar shows the
  // manager's workspaces.
  pid_t bar = 0;
  ASSERT_TRUE(eventually(
      [&] {
        bar = theBar();
        return bar != 0 && bar != barBefore && !brightChip(bar).empty();
      },
      30s))
      << "the bar was not started again for the new window manager, or shows no workspace";
  // It is subscribed to the new manager: each switch shows within 2 s.
  for (const auto& [index, name] : {std::pair{"1", "second"}, std::pair{"0", "first"}, std::pair{"1", "second"}}) {
    ASSERT_TRUE(cli({"execute", "workspace", "switch", index}).status.success());
    const auto switched = Clock::now();
    EXPECT_TRUE(eventually([&] { return brightChip(bar) == name; }, 10s)) << name;
    EXPECT_LT(Clock::now() - switched, 2s) << "the chips followed the switch to " << name << " only by polling";
  }
}

}  // namespace

}  // namespace journey_wm_links_test
