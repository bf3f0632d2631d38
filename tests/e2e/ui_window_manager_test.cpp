// velmora_ui's window management as the screen meets it over the HTTP wire:
// the launch seeds the managed configuration from the bundle's default and
// runs the bundle's VelmoraWM on the simulated desktop, the configuration is
// read and saved, window management is paused and switched on again, the
// bar's settings are read, set and reset, and the exit leaves no window
// manager and no status file behind; a window manager killed outright is
// reported failed and left down until the user switches it on again, and the
// next one takes what the killed run left; switched on straight after the
// kill, before anything has looked at it, a new one starts.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/uuid.hpp"
#include "velmora/test_paths.hpp"

namespace ui_window_manager_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

using velmora::testing::read_file;

TEST(VelmoraUiWindowManager, RunsTheBundledWindowManagerAndServesTheScreensCommands) {
  // A Mach namespace of its own: no other test's window manager is seen.
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  const auto& tmp = run.tmp;
  auto& ui = run.ui;
  ASSERT_TRUE(ui) << ui.error();
  const auto& address = run.address;
  ASSERT_TRUE(address) << address.error();
  const fs::path windows = tmp / "support" / "windows";

  auto call = [&](const std::string& command, const std::string& body) {
    auto r = address->call(command, body);
    auto v = json::parse(r.body);
    EXPECT_EQ(r.status, 200) << command << " " << body << ": " << r.body;
    return v ? *v : json::Value();
  };
  auto control = [&](const json::Value& input) {
    return call("window_manager_control", json::write(json::Object{{"input", input}}));
  };
  auto op = [&](const char* name) { return control(json::Object{{"operation", name}}); };

  // The first launch seeds config.toml from the bundle's default.
  auto read = op("read");
  ASSERT_TRUE(read.find("text") && read.find("text")->is_string()) << json::write(read);
  const std::string text = read.find("text")->as_string();
  EXPECT_EQ(text, read_file(fs::path(VELMORA_HELPERS_DIR) / "quarn.default.toml"));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(read.find("path")->as_string(), (windows / "config.toml").string());

  json::Value last;
  EXPECT_TRUE(eventually([&] { return response_state(last = op("status")) == "running"; }, 60s)) << json::write(last);

  auto saved = control(json::Object{{"operation", "save"}, {"text", text + "\n# edited\n"}, {"expected", text}});
  const json::Value* response = saved.find("response");
  ASSERT_TRUE(response) << json::write(saved);
  EXPECT_EQ(json::write(*response->find("saved")), "true") << json::write(saved);
  EXPECT_EQ(read_file(windows / "config.toml"), text + "\n# edited\n");
  // The answer is the restarted manager's, not the restart half-way: the page
  // says "saved and applied" from its `enabled`.
  EXPECT_EQ(response_state(saved), "running") << json::write(saved);
  EXPECT_EQ(json::write(*response->find("status")->find("enabled")), "true") << json::write(saved);

  auto paused = op("pause");
  EXPECT_EQ(response_state(paused), "paused") << json::write(paused);
  EXPECT_EQ(read_file(windows / "settings.json"), R"({"enabled":false})");
  EXPECT_FALSE(fs::exists(windows / "status.json"));
  EXPECT_NE(response_state(op("enable")), "failed");
  EXPECT_EQ(read_file(windows / "settings.json"), R"({"enabled":true})");
  EXPECT_TRUE(eventually([&] { return response_state(last = op("status")) == "running"; }, 60s)) << json::write(last);
  auto status = json::parse(read_file(windows / "status.json"));
  ASSERT_TRUE(status && status->find("pid")) << read_file(windows / "status.json");
  int64_t wm_pid = 0;
  ASSERT_TRUE(status->find("pid")->get_i64(&wm_pid));
  ASSERT_GT(wm_pid, 0);

  // The bar's settings: the answer, bar.json and the next read all hold
  // what was stored, which the bar uses.
  auto defaults = call("read_bar_settings", "{}");
  EXPECT_EQ(json::write(*defaults.find("topOffset")), "0.0");
  json::Value changed = defaults;
  changed.as_object().set("topOffset", 200);
  changed.as_object().set("showClock", false);
  auto set = call("set_bar_settings", json::write(json::Object{{"settings", changed}}));
  EXPECT_EQ(json::write(*set.find("topOffset")), "120.0") << json::write(set);
  EXPECT_EQ(json::write(*call("read_bar_settings", "{}").find("topOffset")), "120.0");
  const std::string bar_json = read_file(tmp / "support" / "bar.json");
  EXPECT_NE(bar_json.find("\"topOffset\": 120.0"), std::string::npos) << bar_json;
  EXPECT_NE(bar_json.find("\"showClock\": false"), std::string::npos) << bar_json;
  auto reset = call("reset_bar_settings", "{}");
  EXPECT_EQ(json::write(reset), json::write(defaults));
  EXPECT_NE(read_file(tmp / "support" / "bar.json").find("\"showClock\": true"), std::string::npos);

  ASSERT_TRUE(ui->send_signal(SIGTERM));
  auto exit = ui->wait_for(30s);
  ASSERT_TRUE(exit) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(exit->success()) << exit->describe();
  EXPECT_FALSE(fs::exists(windows / "status.json"));
  EXPECT_TRUE(eventually([&] { return ::kill(pid_t(wm_pid), 0) != 0; }, 10s)) << "VelmoraWM outlived velmora_ui";
}

// The supervised VelmoraWM children of `ui` (not its diagnosis runs).
std::vector<pid_t> managed_children(pid_t ui) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(ui) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      const std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find("VelmoraWM") != std::string::npos && cmdline.find("--velmora-parent-pid") != std::string::npos)
        out.push_back(pid);
    }
  }
  return out;
}

// Every child of `ui`, by its name.
std::vector<std::pair<pid_t, std::string>> children_of(pid_t ui) {
  std::vector<std::pair<pid_t, std::string>> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(ui) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      out.emplace_back(pid, name);
    }
  }
  return out;
}

// velmora_ui killed outright (no orderly exit, no save-and-exit): its window
// manager, handed to this process as the subreaper, still removes status.json
// and exits 0, and no helper of velmora_ui outlives it.
TEST(VelmoraUiWindowManager, KilledOutrightItsWindowManagerRemovesTheStatusFileAndExitsZero) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  auto& ui = run.ui;
  ASSERT_TRUE(ui) << ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const fs::path status = run.tmp / "support" / "windows" / "status.json";
  json::Value last;
  ASSERT_TRUE(eventually(
      [&] {
        auto r = run.address->call("window_manager_control", R"({"input":{"operation":"status"}})");
        auto v = json::parse(r.body);
        return v && response_state(last = *v) == "running";
      },
      60s))
      << json::write(last);
  ASSERT_TRUE(fs::exists(status));
  const std::vector<pid_t> wm = managed_children(ui->pid());
  ASSERT_EQ(wm.size(), 1u);
  const auto helpers = children_of(ui->pid());

  ASSERT_TRUE(ui->send_signal(SIGKILL));
  ASSERT_TRUE(ui->wait_for(10s));
  for (const auto& [pid, name] : helpers) {
    SCOPED_TRACE(name);
    int st = 0;
    pid_t reaped = 0;
    EXPECT_TRUE(eventually([&] { return (reaped = ::waitpid(pid, &st, WNOHANG)) != 0; }, 15s)) << "outlived velmora_ui";
    if (pid != wm[0] || reaped != pid) continue;
    EXPECT_TRUE(WIFEXITED(st)) << (WIFSIGNALED(st) ? sigabbrev_np(WTERMSIG(st)) : "");
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
  EXPECT_FALSE(fs::exists(status));
}

// A pause whose save-and-exit cannot write the layout file (a folder stands at
// its path) still stops the window manager, and velmora_ui's log says the
// layout was not saved instead of passing over it.
TEST(VelmoraUiWindowManager, APauseThatCannotSaveTheLayoutSaysSoInTheLog) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  auto& ui = run.ui;
  ASSERT_TRUE(ui) << ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const fs::path windows = run.tmp / "support" / "windows";
  auto control = [&](std::string_view operation) { return window_manager_control(*run.address, operation); };
  json::Value last;
  ASSERT_TRUE(eventually([&] { return response_state(last = control("status")) == "running"; }, 60s))
      << json::write(last);
  const std::vector<pid_t> wm = managed_children(ui->pid());
  ASSERT_EQ(wm.size(), 1u);
  std::error_code ec;
  fs::remove(windows / "state" / "layout.ron", ec);
  fs::create_directories(windows / "state" / "layout.ron" / "kept");

  EXPECT_EQ(response_state(control("pause")), "paused");
  EXPECT_TRUE(eventually([&] { return ::kill(wm[0], 0) != 0; }, 10s)) << "the window manager still runs";
  const std::string log = read_file(run.tmp / "home/Library/Logs/dev.brackmoor.velmora/velmora.jsonl");
  EXPECT_NE(log.find("wm_stop: 종료 전 레이아웃 저장 실패 quarn-cli save-and-exit exit status: 1"), std::string::npos)
      << log;
}

TEST(VelmoraUiWindowManager, AKilledWindowManagerStaysDownUntilSwitchedOnAndTheNextTakesItsLeftovers) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  auto& ui = run.ui;
  ASSERT_TRUE(ui) << ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const fs::path windows = run.tmp / "support" / "windows";
  auto control = [&](std::string_view operation) { return window_manager_control(*run.address, operation); };
  auto one_child = [&](pid_t other) {
    pid_t found = 0;
    EXPECT_TRUE(eventually(
        [&] {
          for (pid_t pid : managed_children(ui->pid()))
            if (pid != other) found = pid;
          return found != 0;
        },
        30s));
    return found;
  };

  json::Value last;
  ASSERT_TRUE(eventually([&] { return response_state(last = control("status")) == "running"; }, 60s))
      << json::write(last);
  const pid_t first = one_child(0);
  ASSERT_GT(first, 0);

  // Killed from outside: the page says failed with the exit's message, and
  // nothing starts a new one behind the user's back.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return response_state(last = control("status")) == "failed"; }, 20s))
      << json::write(last);
  EXPECT_EQ(json::write(*last.find("response")->find("status")->find("error")),
            R"("창 관리 엔진이 종료됐습니다. 설정과 권한을 확인한 뒤 다시 시작하세요")")
      << json::write(last);
  // What a killed run leaves (a staged configuration save, a status
  // temporary) the next one takes.
  const fs::path staged = windows / (".config.toml." + velmora::uuid_v4());
  const fs::path status_temp = windows / (".status-" + std::to_string(first) + ".tmp");
  velmora::testing::write_file(staged, "# half a save\n");
  velmora::testing::write_file(status_temp, "{");
  // Two supervision ticks later there is still no new child.
  const auto failed_at = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - failed_at < 5s) {
    ASSERT_TRUE(managed_children(ui->pid()).empty()) << "a killed window manager was started again";
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(response_state(control("status")), "failed");

  // Switched on again by the user: a new one runs.
  control("enable");
  const pid_t second = one_child(first);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(eventually([&] { return response_state(last = control("status")) == "running"; }, 60s))
      << json::write(last);
  EXPECT_TRUE(eventually([&] { return !fs::exists(staged) && !fs::exists(status_temp); }, 10s));

  ASSERT_TRUE(ui->send_signal(SIGTERM));
  auto exit = ui->wait_for(30s);
  ASSERT_TRUE(exit) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(exit->success()) << exit->describe();
  EXPECT_TRUE(eventually([&] { return ::kill(second, 0) != 0; }, 10s)) << "VelmoraWM outlived velmora_ui";
}

// `enable` sent the moment the window manager is killed, with no status
// read in between, acts on the killed one as it is: not "running" and not
// failed by its exit, and a new one starts.
TEST(VelmoraUiWindowManager, SwitchedOnStraightAfterAKillANewOneStarts) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  auto& ui = run.ui;
  ASSERT_TRUE(ui) << ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  auto control = [&](std::string_view operation) { return window_manager_control(*run.address, operation); };
  pid_t killed = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    json::Value last;
    pid_t child = 0;
    ASSERT_TRUE(eventually(
        [&] {
          last = control("status");
          const auto children = managed_children(ui->pid());
          child = children.size() == 1 && children[0] != killed ? children[0] : 0;
          return response_state(last) == "running" && child != 0;
        },
        60s))
        << json::write(last);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    auto enabled = control("enable");
    EXPECT_EQ(response_state(enabled), "paused") << json::write(enabled);
    EXPECT_EQ(json::write(*enabled.find("response")->find("ok")), "true") << json::write(enabled);
    const auto children = managed_children(ui->pid());
    EXPECT_TRUE(children.size() == 1 && children[0] != child) << "no new window manager after the switch";
    killed = child;
  }
  json::Value last;
  EXPECT_TRUE(eventually([&] { return response_state(last = control("status")) == "running"; }, 60s))
      << json::write(last);
}

}  // namespace ui_window_manager_test
