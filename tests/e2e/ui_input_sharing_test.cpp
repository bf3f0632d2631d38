// velmora_ui's input sharing over the HTTP wire with the bundle's
// VelmoraInput and VelmoraShare and Debian's adb: a device of our own behind
// its own adb server is found with its identity, the helper package is
// checked, pushed and started on it, keys and pointer reach the fake helper,
// the remapper gives the keyboard and gets it back, sharing stops and starts
// again, and a device that goes away mid-session ends the session, leaving
// no process behind. An adb server velmora_ui starts for its listing ends
// with it; one it found running is left alone.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "real_adb.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace ui_input_sharing_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

using velmora::testing::read_file;

// velmora_ui on one Mac display, its remapper on, with the device behind
// Debian's adb listed in `state`. velmora_ui is stopped when the scene ends,
// before the device and the adb server.
struct UiScene {
  velmora::testing::TempDir tmp;
  std::string helper_log = (tmp / "helper.log").string();
  std::unique_ptr<RealAdb> adb;
  std::list<velmora::testing::ScopedEnv> env;
  std::optional<velmora::Child> ui;
  UiAddress address;
  std::string error;  // empty when the scene is ready

  explicit UiScene(const std::string& state) {
    fs::create_directories(tmp / "control");
    fs::create_directories(tmp / "support");
    std::ofstream(tmp / "desk.json") << R"({"displays":[{"id":1,"bounds":[0,0,1440,900]}],)"
                                     << R"("permissions":{"accessibility":true,"inputMonitoring":true}})";
    std::ofstream(tmp / "helper.json") << "{}";
    adb = std::make_unique<RealAdb>(
        tmp.path(),
        std::vector<std::pair<std::string, std::string>>{{"FAKE_HELPER_SCRIPT", (tmp / "helper.json").string()},
                                                         {"FAKE_HELPER_LOG", helper_log}},
        state);
    if (error = adb->error(); !error.empty()) return;
    // No adb in the selection: velmora_ui looks where adb is installed.
    std::ofstream(tmp / "support" / "input-sharing.json")
        << json::write(json::Object{{"edge", "left"}, {"android_display_id", 0}});
    for (const auto& [name, value] : adb->env()) env.emplace_back(name.c_str(), value.c_str());
    env.emplace_back("VELMORA_SIM_CONTROL", (tmp / "control").c_str());
    env.emplace_back("VELMORA_SIM_DESKTOP", (tmp / "desk.json").c_str());
    auto spawned = spawn_velmora_ui(tmp.path());
    if (!spawned) {
      error = spawned.error();
      return;
    }
    ui = std::move(*spawned);
    auto read = read_address(ui->stdout_fd());
    if (!read) {
      error = "no address: " + read.error();
      return;
    }
    address = *read;
    if (!eventually([&] { return remapping() == "true"; }, 30s)) error = "the remapper is not on: " + remapping();
  }
  ~UiScene() {
    if (ui) ui->stop(std::chrono::seconds(20));
  }

  json::Value call(const std::string& command, const std::string& input) {
    auto r = address.call(command, "{\"input\":" + input + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = json::parse(r.body);
    return v ? *v : json::Value();
  }
  json::Value sharing(const std::string& input) { return call("input_sharing_control", input); }
  json::Value status() { return sharing(R"({"operation":"status"})"); }
  static std::string field(const json::Value& out, const char* key) {
    const json::Value* s = out.is_object() ? out.find("status") : nullptr;
    const json::Value* v = s ? s->find(key) : nullptr;
    return v && v->is_string() ? v->as_string() : std::string();
  }
  std::string state() { return field(status(), "state"); }
  std::string remapping() {
    auto out = call("keyboard_control", R"({"operation":"status"})");
    const json::Value* r = out.is_object() ? out.find("response") : nullptr;
    const json::Value* s = r ? r->find("status") : nullptr;
    return s && s->find("enabled") ? json::write(*s->find("enabled")) : std::string();
  }
  // The discovery's list of what adb knows, once a refresh has run.
  std::string authorized() {
    json::Value refreshed;
    eventually([&] {
      refreshed = sharing(R"({"operation":"refresh"})");
      return json::write(*refreshed.find("ok")) == "true";
    }, 20s);
    const json::Value* s = refreshed.find("status");
    return s ? json::write(*s->find("nearby")->find("authorized")) : json::write(refreshed);
  }
  // "start" for the device on the Mac display; the poller may hold the one
  // slot for a moment, so "busy" is asked again.
  json::Value start() {
    json::Value started;
    const std::string line =
        json::write(json::Object{{"operation", "start"}, {"serial", adb->serial()}, {"display_id", 1}});
    eventually([&] {
      started = sharing(line);
      return json::write(*started.find("ok")) == "true" ||
             (started.find("error") && json::write(*started.find("error")) != "\"busy\"");
    }, 45s);
    return started;
  }
};

TEST(VelmoraUiInputSharing, SharesWithTheDeviceAndHandsTheKeyboardBack) {
  if (auto why = RealAdb::unavailable()) GTEST_SKIP() << *why;
  UiScene scene("device");
  ASSERT_EQ(scene.error, "");
  RealAdb& adb = *scene.adb;
  const fs::path& tmp = scene.tmp.path();

  // The device as adb lists it, with the model for its name and the identity
  // its getprop gives. Debian's adb has no "mdns" command: the network
  // listing fails and says so beside the device list.
  EXPECT_EQ(scene.authorized(), json::write(json::Array{json::Object{{"serial", adb.serial()},
                                                                     {"state", "device"},
                                                                     {"name", "Velmora Test Tab"},
                                                                     {"identity", RealAdb::kIdentity}}}));
  EXPECT_EQ(json::write(*scene.status().find("status")->find("nearby")->find("error")), "\"connection_failed\"");
  const std::string before = json::write(*scene.status().find("status")->find("revision"));

  auto started = scene.start();
  ASSERT_EQ(json::write(*started.find("ok")), "true") << json::write(started);
  EXPECT_TRUE(eventually([&] { return scene.state() == "local"; }, 20s));
  EXPECT_GT(std::stoull(json::write(*scene.status().find("status")->find("revision"))), std::stoull(before));
  // The trusted device is saved with the adb that was found: the package's link resolved.
  auto saved = json::parse(read_file(tmp / "support" / "input-sharing.json"));
  ASSERT_TRUE(saved) << read_file(tmp / "support" / "input-sharing.json");
  EXPECT_EQ(saved->find("adb_path")->as_string(), fs::canonical(RealAdb::kAdb).string());
  EXPECT_EQ(saved->find("trusted_identity")->as_string(), RealAdb::kIdentity);

  // The bundle's package reached the device under its digest, the digest was
  // checked there, and the helper started from it.
  const fs::path resources = fs::path(VELMORA_HELPERS_DIR);
  const std::string sums = read_file(resources / "input-sharing.SHA256SUMS");
  const std::string digest = sums.substr(0, sums.find(' '));
  const std::string remote = "/data/local/tmp/velmora-share-" + digest + ".apk";
  EXPECT_EQ(read_file(adb.root() / remote.substr(1)), read_file(resources / "velmora-share-helper.apk"));
  const auto services = adb.services();
  for (const std::string& wanted :
       {std::string("shell:getprop ro.serialno"), std::string("sync:"), "shell:sha256sum " + remote,
        "shell:app_process -cp " + remote +
            " / com.tallyport.helper.Main --keyboard-backend=uhid --pointer-backend=input-manager"})
    EXPECT_NE(std::find(services.begin(), services.end(), wanted), services.end()) << wanted;

  pid_t share = control_socket_pid(tmp / "control", "VelmoraShare");
  ASSERT_NE(share, 0);
  fs::path socket = tmp / "control" / ("VelmoraShare." + std::to_string(share) + ".sock");
  // Into the left edge and on to the device; asked again while the edge
  // still rests after a return.
  auto to_the_device = [&] {
    return eventually([&] {
      (void)control(socket, R"({"id":1,"cmd":"mouse","action":"move","x":300,"y":450})");
      (void)control(socket, R"({"id":2,"cmd":"mouse","action":"move","x":0,"y":450})");
      return eventually([&] { return scene.state() == "remote"; }, 1s);
    }, 10s);
  };
  ASSERT_TRUE(to_the_device());
  EXPECT_EQ(scene.remapping(), "false");
  (void)control(socket, R"({"id":3,"cmd":"key","keyCode":0,"down":true})");
  (void)control(socket, R"({"id":4,"cmd":"key","keyCode":0,"down":false})");
  (void)control(socket, R"({"id":5,"cmd":"mouse","action":"move","dx":-7,"dy":4})");
  const std::string& helper_log = scene.helper_log;
  EXPECT_TRUE(eventually([&] { return read_file(helper_log).find("keyEvent 1 1d00") != std::string::npos; }, 5s))
      << read_file(helper_log);
  EXPECT_TRUE(eventually([&] { return read_file(helper_log).find("pointerMoveRel") != std::string::npos; }, 5s))
      << read_file(helper_log);

  // "Mac으로 돌아오기": the input comes home and the remapper runs again.
  auto returned = scene.sharing(R"({"operation":"return"})");
  EXPECT_EQ(json::write(*returned.find("ok")), "true") << json::write(returned);
  EXPECT_TRUE(eventually([&] { return scene.state() == "local"; }, 10s));
  EXPECT_TRUE(eventually([&] { return scene.remapping() == "true"; }, 10s));

  // "공유 중지": the session ends and its helper with it; the pointer at the
  // edge stays on the Mac. Started again, sharing goes on as before.
  auto stopped = scene.sharing(R"({"operation":"stop"})");
  EXPECT_EQ(json::write(*stopped.find("ok")), "true") << json::write(stopped);
  EXPECT_TRUE(eventually([&] { return scene.state() == "stopped"; }, 10s)) << scene.state();
  EXPECT_TRUE(eventually([&] { return !still_runs(helper_log, "fake_helper"); }, 10s)) << "the helper outlived the stop";
  EXPECT_EQ(scene.remapping(), "true");
  (void)control(socket, R"({"id":6,"cmd":"mouse","action":"move","x":300,"y":450})");
  (void)control(socket, R"({"id":7,"cmd":"mouse","action":"move","x":0,"y":450})");
  EXPECT_EQ(scene.state(), "stopped");
  started = scene.start();
  ASSERT_EQ(json::write(*started.find("ok")), "true") << json::write(started);
  ASSERT_TRUE(eventually([&] { return scene.state() == "local"; }, 20s));
  share = control_socket_pid(tmp / "control", "VelmoraShare");
  ASSERT_NE(share, 0);
  socket = tmp / "control" / ("VelmoraShare." + std::to_string(share) + ".sock");

  // The device goes away while it has the input: the session ends as the
  // helper's exit, the keyboard comes back and neither the helper nor the
  // adb that carried it is left.
  ASSERT_TRUE(to_the_device());
  EXPECT_EQ(scene.remapping(), "false");
  adb.stop_device();
  json::Value ended;
  EXPECT_TRUE(eventually([&] {
    ended = scene.status();
    return UiScene::field(ended, "state") == "failed";
  }, 15s)) << json::write(ended);
  EXPECT_EQ(UiScene::field(ended, "error"), "helper_exited") << json::write(ended);
  EXPECT_TRUE(eventually([&] { return scene.remapping() == "true"; }, 10s));
  const std::string server_marker = adb.marker();
  EXPECT_TRUE(eventually([&] {
    return !still_runs(helper_log, "fake_helper") && !still_runs(server_marker, "adb", "app_process");
  }, 10s));

  ASSERT_TRUE(scene.ui->send_signal(SIGTERM));
  auto status = scene.ui->wait_for(20s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(eventually([&] { return !still_runs(server_marker, "VelmoraShare"); }, 10s));
  adb.stop_server();
  EXPECT_FALSE(adb.server_running());
}

// A device adb lists but cannot use: listed by its serial in that state,
// without identity, and refused with its word before anything reaches it.
TEST(VelmoraUiInputSharing, RefusesADeviceAdbCannotUse) {
  if (auto why = RealAdb::unavailable()) GTEST_SKIP() << *why;
  for (const auto& [state, word] : {std::pair{"unauthorized", "device_unauthorized"}, {"offline", "device_offline"}}) {
    SCOPED_TRACE(state);
    UiScene scene(state);
    ASSERT_EQ(scene.error, "");
    const std::string serial = scene.adb->serial();
    EXPECT_EQ(scene.authorized(), json::write(json::Array{json::Object{
                                      {"serial", serial}, {"state", state}, {"name", serial}, {"identity", nullptr}}}));
    auto started = scene.start();
    EXPECT_EQ(json::write(*started.find("ok")), "false") << json::write(started);
    EXPECT_EQ(json::write(*started.find("error")), json::write(json::Value(word))) << json::write(started);
    EXPECT_EQ(UiScene::field(started, "state"), "stopped");
    EXPECT_EQ(scene.adb->services(), std::vector<std::string>{});
  }
}

// velmora_ui as the other end-to-end tests start it finds no adb, so its
// device listing at start runs none and no adb server outlives the run.
TEST(VelmoraUiInputSharing, StartedWithoutAServerOfItsOwnItRunsNoAdb) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  // A refresh while the start's own listing runs answers "busy".
  std::string error;
  Response refresh;
  EXPECT_TRUE(eventually(
      [&] {
        refresh = run.address->call("input_sharing_control", R"({"input":{"operation":"refresh"}})");
        auto answer = json::parse(refresh.body);
        const json::Value* e = answer ? answer->find("error") : nullptr;
        error = e ? json::write(*e) : refresh.body;
        return error != "\"busy\"";
      },
      10s));
  EXPECT_EQ(error, "\"adb_missing\"") << refresh.body;
  const std::string marker = "HOME=" + (run.tmp / "home").string();
  EXPECT_FALSE(still_runs(marker, "adb"));
  run.ui->stop(10s);
  EXPECT_FALSE(still_runs(marker, "adb"));
}

// The adb servers running with `marker` in their environment: the pid and
// the parent of each.
std::vector<std::pair<pid_t, pid_t>> adb_servers(const std::string& marker) {
  std::vector<std::pair<pid_t, pid_t>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const pid_t pid = pid_t(std::atol(e.path().filename().c_str()));
    if (pid <= 0 || velmora::read_proc_file(pid, "environ").find(marker) == std::string::npos) continue;
    std::vector<std::string> argv;
    std::stringstream cmdline(velmora::read_proc_file(pid, "cmdline"));
    for (std::string a; std::getline(cmdline, a, '\0');) argv.push_back(a);
    if (argv.empty() || fs::path(argv[0]).filename() != "adb" ||
        std::find(argv.begin() + 1, argv.end(), "server") == argv.end())
      continue;
    const std::string stat = velmora::read_proc_file(pid, "stat");
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos || stat.size() < paren + 4 || stat[paren + 2] == 'Z') continue;
    out.emplace_back(pid, pid_t(std::atol(stat.c_str() + paren + 4)));
  }
  return out;
}

// velmora_ui's device listing, asked for until it has gone through adb
// (the poller's own listing may hold the one slot: "busy").
void listed_through_adb(const UiOnDesktop& run) {
  Response refresh;
  EXPECT_TRUE(eventually(
      [&] {
        refresh = run.address->call("input_sharing_control", R"({"input":{"operation":"refresh"}})");
        return refresh.body.find(R"("ok":true)") != std::string::npos;
      },
      20s))
      << refresh.body;
}

// velmora_ui with Debian's adb and no server on adb's port (one of the
// test's own) starts the server its listing needs as its own, and that
// server ends with velmora_ui, whether it is ended or killed.
TEST(VelmoraUiInputSharing, TheAdbServerItStartsEndsWithIt) {
  if (auto why = AdbServer::unavailable()) GTEST_SKIP() << *why;
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    velmora::testing::TempDir dir;
    AdbServer port(dir / "adb", /*start=*/false);  // only guards the port, should a server outlive the test
    ASSERT_EQ(port.error(), "");
    std::list<velmora::testing::ScopedEnv> env;
    for (const auto& [name, value] : port.env()) env.emplace_back(name.c_str(), value.c_str());
    UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
    ASSERT_TRUE(run.ui) << run.ui.error();
    ASSERT_TRUE(run.address) << run.address.error();
    std::vector<std::pair<pid_t, pid_t>> servers;
    ASSERT_TRUE(eventually([&] { return port.running() && !(servers = adb_servers(port.marker())).empty(); }, 30s));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].second, run.ui->pid()) << "the server is not velmora_ui's own";
    // The listing went through it.
    listed_through_adb(run);

    ASSERT_TRUE(run.ui->send_signal(sig));
    ASSERT_TRUE(run.ui->wait_for(30s)) << "velmora_ui did not end";
    EXPECT_TRUE(eventually([&] { return !port.running() && adb_servers(port.marker()).empty(); }, 10s))
        << "the adb server outlived velmora_ui";
  }
}

// A server that was running before velmora_ui started is someone else's:
// velmora_ui lists devices through it and leaves it running at its end.
TEST(VelmoraUiInputSharing, AnAdbServerFoundRunningIsLeftAlone) {
  if (auto why = AdbServer::unavailable()) GTEST_SKIP() << *why;
  velmora::testing::TempDir dir;
  AdbServer server(dir / "adb");
  ASSERT_EQ(server.error(), "");
  const auto before = adb_servers(server.marker());
  ASSERT_EQ(before.size(), 1u);
  std::list<velmora::testing::ScopedEnv> env;
  for (const auto& [name, value] : server.env()) env.emplace_back(name.c_str(), value.c_str());
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  listed_through_adb(run);
  ASSERT_TRUE(run.ui->send_signal(SIGTERM));
  ASSERT_TRUE(run.ui->wait_for(30s)) << "velmora_ui did not end";
  EXPECT_TRUE(server.running());
  EXPECT_EQ(adb_servers(server.marker()), before) << "velmora_ui started a server of its own";
}

// The page's input in either of a record's forms: the object, or its ten
// values in order; an array of another length is the argument error.
TEST(VelmoraUiInputSharing, TakesTheInputAsAnObjectOrAsItsTenValues) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  auto post = [&](const std::string& input) {
    return run.address->call("input_sharing_control", "{\"input\":" + input + "}");
  };
  auto answer = [](const Response& r) {
    auto v = json::parse(r.body);
    EXPECT_TRUE(v && v->is_object()) << r.body;
    const json::Value* s = v ? v->find("status") : nullptr;
    return std::make_pair(v && v->find("ok") ? json::write(*v->find("ok")) : r.body,
                          s && s->find("state") ? json::write(*s->find("state")) : r.body);
  };
  const Response object = post(R"({"operation":"status"})");
  ASSERT_EQ(object.status, 200) << object.body;
  const Response array = post(R"(["status",null,null,null,null,null,null,null,null,null])");
  ASSERT_EQ(array.status, 200) << array.body;
  EXPECT_EQ(answer(array), answer(object));
  const Response edge = post(R"(["status",null,"right",null,null,null,null,null,null,null])");
  EXPECT_EQ(edge.status, 200) << edge.body;
  const Response short_one = post(R"(["status",null])");
  EXPECT_EQ(short_one.status, 400) << short_one.body;
  EXPECT_NE(short_one.body.find("invalid length 2, expected 10 values"), std::string::npos) << short_one.body;
  const Response text = post(R"("status")");
  EXPECT_EQ(text.status, 400) << text.body;
  EXPECT_NE(text.body.find("expected struct ControlInput"), std::string::npos) << text.body;
}

}  // namespace

}  // namespace ui_input_sharing_test
