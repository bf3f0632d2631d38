// The simulated desktop's input commands on a program's own control socket:
// VelmoraEngine is driven by key, pointer and session commands as a user
// would drive the desktop it runs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../engine/tests/engine_process.hpp"
#include "sim_control.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace input_control_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::engine::testing::EngineProcess;
using velmora::json::write;

namespace {

TEST(InputControlE2E, KeysAndPointerThroughTheEnginesSocket) {
  velmora::testing::TempDir support, temp, controlDir;
  const fs::path scenario = temp / "desk.json";
  std::ofstream(scenario) << R"({"apps":[{"pid":812,"bundleId":"com.example.editor"}],)"
                          << R"("windows":[{"id":40571,"pid":812,"frame":[100,100,800,600]}]})";
  auto started = EngineProcess::start(fs::path(VELMORA_HELPERS_DIR) / "VelmoraEngine", support.path(), {"--headless"},
                                      {{"TMPDIR", temp.path().string()},
                                       {"VELMORA_SIM_DESKTOP", scenario.string()},
                                       {"VELMORA_SIM_CONTROL", controlDir.path().string()}});
  ASSERT_TRUE(started) << started.error();
  EngineProcess engine = std::move(*started);
  const fs::path socket = controlDir / ("VelmoraEngine." + std::to_string(engine.child().pid()) + ".sock");
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, 10000ms));

  auto ask = [&](const std::string& line) {
    auto v = velmora::json::parse(control(socket, line));
    EXPECT_TRUE(v) << line;
    return v ? *v : velmora::json::Value();
  };
  auto r = ask(R"({"id":1,"cmd":"key","keyCode":55,"down":true})");
  EXPECT_EQ(write(*r.find("to")), "812") << write(r);
  EXPECT_EQ(write(*r.find("event")->find("flags")), "1048584");
  r = ask(R"({"id":2,"cmd":"key","keyCode":1,"down":true})");
  EXPECT_EQ(write(*r.find("delivered")), "true") << write(r);
  EXPECT_EQ(write(*r.find("event")->find("flags")), "1048584");
  r = ask(R"({"id":3,"cmd":"mouse","action":"down","x":120,"y":130})");
  EXPECT_EQ(write(*r.find("to")), "812") << write(r);
  r = ask(R"({"id":4,"cmd":"cursor"})");
  EXPECT_EQ(write(*r.find("x")), "120.0") << write(r);
  r = ask(R"({"id":5,"cmd":"events","limit":3})");
  ASSERT_TRUE(r.find("events")) << write(r);
  EXPECT_EQ(r.find("events")->as_array().size(), 3u);
  r = ask(R"({"id":6,"cmd":"key","keyCode":1})");
  EXPECT_EQ(write(r), R"({"id":6,"ok":false,"error":"down: required"})");
  engine.terminate();
}

}  // namespace

}  // namespace input_control_test
