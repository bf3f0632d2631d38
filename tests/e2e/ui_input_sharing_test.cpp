// velmora_ui's input sharing over the HTTP wire with the bundle's
// VelmoraInput and VelmoraShare and Debian's adb: a device of our own behind
// its own adb server is found with its identity, the helper package is
// checked, pushed and started on it, keys and pointer reach the fake helper,
// the remapper gives the keyboard and gets it back, and a device that goes
// away mid-session ends the session, leaving no process behind.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "real_adb.hpp"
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

TEST(VelmoraUiInputSharing, SharesWithTheDeviceAndHandsTheKeyboardBack) {
  if (auto why = RealAdb::unavailable()) GTEST_SKIP() << *why;
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "control");
  fs::create_directories(tmp / "support");
  std::ofstream(tmp / "desk.json") << R"({"displays":[{"id":1,"bounds":[0,0,1440,900]}],)"
                                   << R"("permissions":{"accessibility":true,"inputMonitoring":true}})";
  std::ofstream(tmp / "helper.json") << "{}";
  const std::string helper_log = (tmp / "helper.log").string();
  RealAdb adb(tmp.path(), {{"FAKE_HELPER_SCRIPT", (tmp / "helper.json").string()}, {"FAKE_HELPER_LOG", helper_log}});
  ASSERT_EQ(adb.error(), "");
  // No adb in the selection: velmora_ui looks where adb is installed.
  std::ofstream(tmp / "support" / "input-sharing.json")
      << json::write(json::Object{{"edge", "left"}, {"android_display_id", 0}});
  std::list<velmora::testing::ScopedEnv> adb_env;
  for (const auto& [name, value] : adb.env()) adb_env.emplace_back(name.c_str(), value.c_str());
  velmora::testing::ScopedEnv control_env("VELMORA_SIM_CONTROL", (tmp / "control").c_str());
  velmora::testing::ScopedEnv desk("VELMORA_SIM_DESKTOP", (tmp / "desk.json").c_str());

  auto ui = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(ui) << ui.error();
  // Stopped however the test ends, before the device and the adb server.
  struct StopAtEnd {
    velmora::Child& child;
    ~StopAtEnd() { child.stop(std::chrono::seconds(20)); }
  } stop_ui{*ui};
  auto address = read_address(ui->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  auto call = [&](const std::string& command, const std::string& input) {
    auto r = http(address->port, "POST", "/ipc/" + command, address->auth(), "{\"input\":" + input + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = json::parse(r.body);
    return v ? *v : json::Value();
  };
  auto sharing = [&](const std::string& input) { return call("input_sharing_control", input); };
  auto status_of = [&] { return sharing(R"({"operation":"status"})"); };
  auto field = [](const json::Value& out, const char* key) {
    const json::Value* s = out.is_object() ? out.find("status") : nullptr;
    const json::Value* v = s ? s->find(key) : nullptr;
    return v && v->is_string() ? v->as_string() : std::string();
  };
  auto remapping = [&] {
    auto out = call("keyboard_control", R"({"operation":"status"})");
    const json::Value* r = out.is_object() ? out.find("response") : nullptr;
    const json::Value* s = r ? r->find("status") : nullptr;
    return s && s->find("enabled") ? json::write(*s->find("enabled")) : std::string();
  };
  ASSERT_TRUE(eventually([&] { return remapping() == "true"; }, 30s)) << remapping();

  // The device as adb lists it, with the model for its name and the identity
  // its getprop gives.
  json::Value refreshed;
  ASSERT_TRUE(eventually([&] {
    refreshed = sharing(R"({"operation":"refresh"})");
    return json::write(*refreshed.find("ok")) == "true";
  }, 20s)) << json::write(refreshed);
  EXPECT_NE(json::write(*refreshed.find("status")->find("nearby")->find("authorized"))
                .find(json::write(json::Object{{"serial", adb.serial()}, {"state", "device"},
                                               {"name", "Velmora Test Tab"}, {"identity", RealAdb::kIdentity}})),
            std::string::npos)
      << json::write(refreshed);
  const std::string before = json::write(*refreshed.find("status")->find("revision"));

  // The poller may hold the one slot for a moment: "busy" is asked again.
  json::Value started;
  const std::string start = json::write(json::Object{{"operation", "start"}, {"serial", adb.serial()}, {"display_id", 1}});
  ASSERT_TRUE(eventually([&] {
    started = sharing(start);
    return json::write(*started.find("ok")) == "true" ||
           (started.find("error") && json::write(*started.find("error")) != "\"busy\"");
  }, 45s));
  ASSERT_EQ(json::write(*started.find("ok")), "true") << json::write(started);
  EXPECT_TRUE(eventually([&] { return field(status_of(), "state") == "local"; }, 20s));
  EXPECT_GT(std::stoull(json::write(*status_of().find("status")->find("revision"))), std::stoull(before));
  // The trusted device is saved with the adb that was found: the package's link resolved.
  auto saved = json::parse(file_text(tmp / "support" / "input-sharing.json"));
  ASSERT_TRUE(saved) << file_text(tmp / "support" / "input-sharing.json");
  EXPECT_EQ(saved->find("adb_path")->as_string(), fs::canonical(RealAdb::kAdb).string());
  EXPECT_EQ(saved->find("trusted_identity")->as_string(), RealAdb::kIdentity);

  // The bundle's package reached the device under its digest, the digest was
  // checked there, and the helper started from it.
  const fs::path resources = fs::path(VELMORA_HELPERS_DIR);
  const std::string sums = file_text(resources / "input-sharing.SHA256SUMS");
  const std::string digest = sums.substr(0, sums.find(' '));
  const std::string remote = "/data/local/tmp/velmora-share-" + digest + ".apk";
  EXPECT_EQ(file_text(adb.root() / remote.substr(1)), file_text(resources / "velmora-share-helper.apk"));
  const auto services = adb.services();
  for (const std::string& wanted :
       {std::string("shell:getprop ro.serialno"), std::string("sync:"), "shell:sha256sum " + remote,
        "shell:app_process -cp " + remote +
            " / com.tallyport.helper.Main --keyboard-backend=uhid --pointer-backend=input-manager"})
    EXPECT_NE(std::find(services.begin(), services.end(), wanted), services.end()) << wanted;

  pid_t share = control_socket_pid(tmp / "control", "VelmoraShare");
  ASSERT_NE(share, 0);
  const fs::path socket = tmp / "control" / ("VelmoraShare." + std::to_string(share) + ".sock");
  // Into the left edge and on to the device; asked again while the edge
  // still rests after a return.
  auto to_the_device = [&] {
    return eventually([&] {
      (void)control(socket, R"({"id":1,"cmd":"mouse","action":"move","x":300,"y":450})");
      (void)control(socket, R"({"id":2,"cmd":"mouse","action":"move","x":0,"y":450})");
      return eventually([&] { return field(status_of(), "state") == "remote"; }, 1s);
    }, 10s);
  };
  ASSERT_TRUE(to_the_device());
  EXPECT_EQ(remapping(), "false");
  (void)control(socket, R"({"id":3,"cmd":"key","keyCode":0,"down":true})");
  (void)control(socket, R"({"id":4,"cmd":"key","keyCode":0,"down":false})");
  (void)control(socket, R"({"id":5,"cmd":"mouse","action":"move","dx":-7,"dy":4})");
  EXPECT_TRUE(eventually([&] { return file_text(helper_log).find("keyEvent 1 1d00") != std::string::npos; }, 5s))
      << file_text(helper_log);
  EXPECT_TRUE(eventually([&] { return file_text(helper_log).find("pointerMoveRel") != std::string::npos; }, 5s))
      << file_text(helper_log);

  // "Mac으로 돌아오기": the input comes home and the remapper runs again.
  auto returned = sharing(R"({"operation":"return"})");
  EXPECT_EQ(json::write(*returned.find("ok")), "true") << json::write(returned);
  EXPECT_TRUE(eventually([&] { return field(status_of(), "state") == "local"; }, 10s));
  EXPECT_TRUE(eventually([&] { return remapping() == "true"; }, 10s));

  // The device goes away while it has the input: the session ends as the
  // helper's exit, the keyboard comes back and neither the helper nor the
  // adb that carried it is left.
  ASSERT_TRUE(to_the_device());
  EXPECT_EQ(remapping(), "false");
  adb.stop_device();
  json::Value ended;
  EXPECT_TRUE(eventually([&] {
    ended = status_of();
    return field(ended, "state") == "failed";
  }, 15s)) << json::write(ended);
  EXPECT_EQ(field(ended, "error"), "helper_exited") << json::write(ended);
  EXPECT_TRUE(eventually([&] { return remapping() == "true"; }, 10s));
  const std::string server_marker = adb.marker();
  EXPECT_TRUE(eventually([&] {
    return !still_runs(helper_log, "fake_helper") && !still_runs(server_marker, "adb", "app_process");
  }, 10s));

  ASSERT_TRUE(ui->send_signal(SIGTERM));
  auto status = ui->wait_for(20s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(eventually([&] { return !still_runs(server_marker, "VelmoraShare"); }, 10s));
  adb.stop_server();
  EXPECT_FALSE(adb.server_running());
}

}  // namespace

}  // namespace ui_input_sharing_test
