// velmora_ui and the engine it starts from its bundle: a video package
// selected over the page's wire is shown on the display, as the engine's own
// simulated desktop reports its windows; a settings change keeps the window.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/media_writer.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_engine_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(VelmoraUiEngine, SelectedVideoIsShownOnTheDisplayAndFollowsSettingsInPlace) {
  velmora::testing::TempDir tmp;
  const fs::path library = tmp / "support/library";
  fs::create_directories(library / "clip");
  fs::create_directories(tmp / "home");
  fs::create_directories(tmp / "control");
  auto video = velmora::platform::writeSolidVideo(library / "clip/video.mp4", 32, 32, 5);
  ASSERT_TRUE(video) << video.error();
  std::ofstream(library / "clip/wall.json")
      << R"({"spec":0.2,"id":"clip","title":"Clip","type":"video","entry":"video.mp4"})";
  std::ofstream(tmp / "desk.json") << R"({"displays":[{"id":1,"bounds":[0,0,1512,982]}]})";
  velmora::testing::ScopedEnv control_dir("VELMORA_SIM_CONTROL", (tmp / "control").c_str());
  velmora::testing::ScopedEnv desk("VELMORA_SIM_DESKTOP", (tmp / "desk.json").c_str());
  velmora::testing::ScopedEnv temp("TMPDIR", tmp.path().c_str());

  auto ui = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(ui) << ui.error();
  auto address = read_address(ui->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  pid_t engine = 0;
  ASSERT_TRUE(eventually([&] { return (engine = control_socket_pid(tmp / "control", "VelmoraEngine")) != 0; }, 20s));
  const fs::path socket = tmp / "control" / ("VelmoraEngine." + std::to_string(engine) + ".sock");

  auto select = address->call("select_wallpaper", R"({"id":"clip"})");
  ASSERT_EQ(select.status, 200) << select.body;
  const std::string shown = "Velmora Wallpaper — " + fs::canonical(library / "clip").string();
  std::vector<WallpaperWindow> on;
  EXPECT_TRUE(eventually([&] { return (on = wallpaper_windows(socket)).size() == 1 && on[0].title == shown; }, 20s))
      << (on.empty() ? std::string("no wallpaper window") : on[0].title);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].frame, "[0.0,0.0,1512.0,982.0]");

  // Only a setting changes: the same window plays on.
  auto rate = address->call("set_wallpaper_playback_rate", R"({"rate":1.5})");
  ASSERT_EQ(rate.status, 200) << rate.body;
  auto paused = address->call("set_wallpaper_paused", R"({"paused":true})");
  ASSERT_EQ(paused.status, 200) << paused.body;
  // Once the engine has taken the written document in, the window is the same.
  ASSERT_TRUE(engine_loop_passed(socket));
  const auto now = wallpaper_windows(socket);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].id, on[0].id);

  ASSERT_TRUE(ui->send_signal(SIGTERM));
  auto status = ui->wait_for(20s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(eventually([&] { return ::kill(engine, 0) != 0; }, 10s)) << "the engine outlived velmora_ui";
}

}  // namespace

}  // namespace ui_engine_test
