// velmora_ui's desktop layer as a user meets it: it starts VelmoraEngine from
// its bundle and stops it again at exit, lists the simulated displays, serves
// its own control socket, and a second launch leaves after asking the first
// to show itself.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_desktop_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(VelmoraUiDesktop, SupervisesTheEngineListsDisplaysAndRefusesASecondInstance) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "home");
  fs::create_directories(tmp / "control");
  std::ofstream(tmp / "desk.json") << R"({"displays":[
      {"id":7,"uuid":"0A1B2C3D-0000-4000-8000-000000000007","bounds":[1512,0,2560,1440]},
      {"id":1,"uuid":"37D8832A-2D66-02CA-B9F7-8F30A301B230","bounds":[0,0,1512,982],"main":true}]})";
  velmora::testing::ScopedEnv control("VELMORA_SIM_CONTROL", (tmp / "control").c_str());
  velmora::testing::ScopedEnv desk("VELMORA_SIM_DESKTOP", (tmp / "desk.json").c_str());
  auto first = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(first) << first.error();

  auto address = read_address(first->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  const uint16_t port = address->port;

  EXPECT_TRUE(eventually([&] { return control_socket_pid(tmp / "control", "velmora_ui") == first->pid(); }, 10s));
  pid_t engine = 0;
  EXPECT_TRUE(eventually([&] { return (engine = control_socket_pid(tmp / "control", "VelmoraEngine")) != 0; }, 20s));

  auto displays = address->call("list_displays", "{}");
  EXPECT_EQ(displays.status, 200);
  EXPECT_EQ(displays.body,
            "[{\"id\":\"37D8832A-2D66-02CA-B9F7-8F30A301B230\",\"name\":\"메인 디스플레이 (1512×982)\",\"x\":0,\"y\":0,"
            "\"width\":1512,\"height\":982,\"isMain\":true,\"index\":0},"
            "{\"id\":\"0A1B2C3D-0000-4000-8000-000000000007\",\"name\":\"디스플레이 2 (2560×1440)\",\"x\":1512,\"y\":0,"
            "\"width\":2560,\"height\":1440,\"isMain\":false,\"index\":1}]");
  EXPECT_EQ(address->call("set_appearance", R"({"mode":"light"})").body, "null");
  EXPECT_EQ(address->call("read_appearance", "{}").body, "\"light\"");

  // A second launch on the same support folder prints the running one's
  // address (no display could show its window) and ends with 0.
  auto second = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(second) << second.error();
  auto again = read_address(second->stdout_fd());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->port, port);
  EXPECT_EQ(again->token, address->token);
  auto second_status = second->wait_for(20s);
  ASSERT_TRUE(second_status) << "the second instance kept running";
  EXPECT_TRUE(second_status->success()) << second_status->describe();
  EXPECT_EQ(read_line(second->stdout_fd(), 200ms), "");  // the line once
  EXPECT_EQ(address->call("read_appearance", "{}").body, "\"light\"");  // the first runs on

  ASSERT_TRUE(first->send_signal(SIGTERM));
  auto status = first->wait_for(20s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();
  if (engine) {
    EXPECT_TRUE(eventually([&] { return ::kill(engine, 0) != 0; }, 10s)) << "the engine outlived velmora_ui";
  }
  EXPECT_FALSE(fs::exists(tmp / "support/instance.sock"));
  EXPECT_TRUE(fs::exists(tmp / "support/instance.lock"));
}

// bar.json behind a link the user made is read as the JSON it holds: a
// linked file with `enabled` false keeps VelmoraBar from starting, one with
// `enabled` true lets it start.
TEST(VelmoraUiDesktop, ALinkedBarFileDecidesWhetherTheBarStarts) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    velmora::testing::TempDir tmp;
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "control");
    fs::create_directories(tmp / "support");
    std::ofstream(tmp / "dotfiles-bar.json") << (enabled ? R"({"enabled":true})" : R"({"enabled":false})");
    fs::create_symlink(tmp / "dotfiles-bar.json", tmp / "support/bar.json");
    velmora::testing::ScopedEnv control("VELMORA_SIM_CONTROL", (tmp / "control").c_str());
    auto ui = spawn_velmora_ui(tmp.path());
    ASSERT_TRUE(ui) << ui.error();
    auto address = read_address(ui->stdout_fd());
    ASSERT_TRUE(address) << address.error();
    ASSERT_TRUE(eventually([&] { return control_socket_pid(tmp / "control", "VelmoraEngine") != 0; }, 20s));
    const bool bar_started =
        eventually([&] { return control_socket_pid(tmp / "control", "VelmoraBar") != 0; }, enabled ? 20s : 3s);
    EXPECT_EQ(bar_started, enabled);
    auto read = address->call("read_bar_settings");
    EXPECT_NE(read.body.find(enabled ? R"("enabled":true)" : R"("enabled":false)"), std::string::npos) << read.body;
    ui->send_signal(SIGTERM);
    if (!ui->wait_for(20s)) ui->stop();
    EXPECT_TRUE(fs::is_symlink(tmp / "support/bar.json"));  // reading changed nothing
  }
}

}  // namespace

}  // namespace ui_desktop_test
