// velmora_ui's input sharing over the HTTP wire with the bundle's
// VelmoraInput and VelmoraShare: a device behind the fake adb and helper is
// listed, shared, takes the keyboard from the remapper, gives it back, and
// the exit leaves no process of the service behind.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_input_sharing_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

std::string file_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether a process that carries `marker` in its environment is still there.
bool running_with(const std::string& marker, const std::string& program) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    if (file_text(e.path() / "environ").find(marker) == std::string::npos) continue;
    if (file_text(e.path() / "cmdline").find(program) != std::string::npos) return true;
  }
  return false;
}

TEST(VelmoraUiInputSharing, SharesWithTheDeviceAndHandsTheKeyboardBack) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "home");
  fs::create_directories(tmp / "control");
  fs::create_directories(tmp / "support");
  std::ofstream(tmp / "desk.json") << R"({"displays":[{"id":1,"bounds":[0,0,1440,900]}],)"
                                   << R"("permissions":{"accessibility":true,"inputMonitoring":true}})";
  std::ofstream(tmp / "adb.json") << json::write(json::Object{
      {"helper", FAKE_HELPER_PATH},
      {"deviceDir", (tmp / "device").string()},
      {"answers", json::Object{{"devices -l", json::Object{{"output", "List of devices attached\nR5C device model:Tab\n"}}},
                               {"devices", json::Object{{"output", "List of devices attached\nR5C\tdevice\n"}}},
                               {"mdns services", json::Object{{"output", "List of discovered mdns services\n"}}}}}});
  std::ofstream(tmp / "helper.json") << "{}";
  std::ofstream(tmp / "support" / "input-sharing.json")
      << json::write(json::Object{{"edge", "left"}, {"android_display_id", 0}, {"adb_path", FAKE_ADB_PATH}});
  const std::string helper_log = (tmp / "helper.log").string();
  velmora::testing::ScopedEnv control_env("VELMORA_SIM_CONTROL", (tmp / "control").c_str());
  velmora::testing::ScopedEnv desk("VELMORA_SIM_DESKTOP", (tmp / "desk.json").c_str());
  const std::string adb_script = (tmp / "adb.json").string(), adb_log = (tmp / "adb.log").string(),
                    helper_script = (tmp / "helper.json").string();
  velmora::testing::ScopedEnv e1("FAKE_ADB_SCRIPT", adb_script.c_str());
  velmora::testing::ScopedEnv e2("FAKE_ADB_LOG", adb_log.c_str());
  velmora::testing::ScopedEnv e3("FAKE_HELPER_SCRIPT", helper_script.c_str());
  velmora::testing::ScopedEnv e4("FAKE_HELPER_LOG", helper_log.c_str());

  auto ui = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(ui) << ui.error();
  auto address = read_address(ui->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  auto call = [&](const std::string& command, const std::string& input) {
    auto r = http(address->port, "POST", "/ipc/" + command, address->auth(), "{\"input\":" + input + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = json::parse(r.body);
    return v ? *v : json::Value();
  };
  auto sharing = [&](const std::string& input) { return call("input_sharing_control", input); };
  auto state_of = [](const json::Value& out) {
    const json::Value* s = out.is_object() ? out.find("status") : nullptr;
    return s && s->find("state") && s->find("state")->is_string() ? s->find("state")->as_string() : std::string();
  };
  auto remapping = [&] {
    auto out = call("keyboard_control", R"({"operation":"status"})");
    const json::Value* r = out.is_object() ? out.find("response") : nullptr;
    const json::Value* s = r ? r->find("status") : nullptr;
    return s && s->find("enabled") ? json::write(*s->find("enabled")) : std::string();
  };
  ASSERT_TRUE(eventually([&] { return remapping() == "true"; }, 30s)) << remapping();

  auto refreshed = sharing(R"({"operation":"refresh"})");
  ASSERT_TRUE(eventually([&] {
    refreshed = sharing(R"({"operation":"refresh"})");
    return json::write(*refreshed.find("ok")) == "true";
  }, 20s)) << json::write(refreshed);
  EXPECT_NE(json::write(*refreshed.find("status")->find("nearby")).find(R"("serial":"R5C")"), std::string::npos)
      << json::write(refreshed);
  const std::string before = json::write(*refreshed.find("status")->find("revision"));

  // The poller may hold the one slot for a moment: "busy" is asked again.
  json::Value started;
  ASSERT_TRUE(eventually([&] {
    started = sharing(R"({"operation":"start","serial":"R5C","display_id":1})");
    return json::write(*started.find("ok")) == "true" || (started.find("error") &&
                                                          json::write(*started.find("error")) != "\"busy\"");
  }, 30s));
  ASSERT_EQ(json::write(*started.find("ok")), "true") << json::write(started);
  EXPECT_TRUE(eventually([&] { return state_of(sharing(R"({"operation":"status"})")) == "local"; }, 20s));
  EXPECT_GT(std::stoull(json::write(*sharing(R"({"operation":"status"})").find("status")->find("revision"))),
            std::stoull(before));

  pid_t share = control_socket_pid(tmp / "control", "VelmoraShare");
  ASSERT_NE(share, 0);
  const fs::path socket = tmp / "control" / ("VelmoraShare." + std::to_string(share) + ".sock");
  (void)control(socket, R"({"id":1,"cmd":"mouse","action":"move","x":300,"y":450})");
  (void)control(socket, R"({"id":2,"cmd":"mouse","action":"move","x":0,"y":450})");
  EXPECT_TRUE(eventually([&] { return state_of(sharing(R"({"operation":"status"})")) == "remote"; }, 10s));
  EXPECT_EQ(remapping(), "false");
  (void)control(socket, R"({"id":3,"cmd":"key","keyCode":0,"down":true})");
  (void)control(socket, R"({"id":4,"cmd":"key","keyCode":0,"down":false})");
  EXPECT_TRUE(eventually([&] { return file_text(helper_log).find("keyEvent 1 1d00") != std::string::npos; }, 5s))
      << file_text(helper_log);

  auto returned = sharing(R"({"operation":"return"})");
  EXPECT_EQ(json::write(*returned.find("ok")), "true") << json::write(returned);
  EXPECT_TRUE(eventually([&] { return state_of(sharing(R"({"operation":"status"})")) == "local"; }, 10s));
  EXPECT_TRUE(eventually([&] { return remapping() == "true"; }, 10s));
  auto stopped = sharing(R"({"operation":"stop"})");
  EXPECT_EQ(json::write(*stopped.find("ok")), "true") << json::write(stopped);
  EXPECT_TRUE(eventually([&] { return state_of(sharing(R"({"operation":"status"})")) == "stopped"; }, 10s));

  ASSERT_TRUE(ui->send_signal(SIGTERM));
  auto status = ui->wait_for(20s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(eventually([&] {
    return !running_with(helper_log, "VelmoraShare") && !running_with(helper_log, "fake_adb") &&
           !running_with(helper_log, "fake_helper");
  }, 10s));
}

}  // namespace

}  // namespace ui_input_sharing_test
