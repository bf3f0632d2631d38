// VelmoraShare as velmora_ui runs it: command lines on its standard input,
// records on its standard output, a device of our own behind Debian's adb
// handing the helper's stream to the fake helper, and the desktop's pointer,
// keys and permissions driven on its control socket.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include "real_adb.hpp"
#include "sim_control.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace share_service_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

using velmora::testing::read_file;

class ShareProcess {
 public:
  ShareProcess(velmora::Child child) : child_(std::move(child)) {
    reader_ = std::thread([this] {
      std::string pending;
      char buf[65536];
      for (ssize_t n; (n = ::read(child_.stdout_fd(), buf, sizeof buf)) > 0;) {
        pending.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          std::lock_guard g(m_);
          lines_.push_back(pending.substr(0, end));
        }
      }
    });
  }
  ~ShareProcess() {
    child_.stop(2s);
    if (reader_.joinable()) reader_.join();
  }
  void send(const std::string& line) {
    const std::string out = line + "\n";
    ASSERT_EQ(::write(child_.stdin_fd(), out.data(), out.size()), static_cast<ssize_t>(out.size()));
  }
  // The next record (after those already taken) that satisfies `match`, within `limit`.
  std::optional<json::Value> next(const std::function<bool(const json::Value&)>& match, std::chrono::milliseconds limit) {
    std::optional<json::Value> found;
    eventually(
        [&] {
          std::lock_guard g(m_);
          for (; taken_ < lines_.size();) {
            auto v = json::parse(lines_[taken_++]);
            if (v && match(*v)) {
              found = std::move(*v);
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  std::optional<json::Value> reply(int64_t id) {
    return next([id](const json::Value& v) { return v.find("id") && json::write(*v.find("id")) == std::to_string(id); },
                20000ms);
  }
  std::optional<json::Value> status(const std::string& state, std::chrono::milliseconds limit = 10000ms) {
    return next(
        [&](const json::Value& v) {
          return v.find("event") && v.find("event")->as_string() == "status" &&
                 v.find("status")->find("state")->as_string() == state;
        },
        limit);
  }
  std::optional<json::Value> ownership(bool acquire) {
    return next(
        [&](const json::Value& v) {
          return v.find("event") && v.find("event")->as_string() == "ownership" &&
                 json::write(*v.find("acquire")) == (acquire ? "true" : "false");
        },
        10000ms);
  }
  velmora::Child& child() { return child_; }

 private:
  velmora::Child child_;
  std::thread reader_;
  std::mutex m_;
  std::vector<std::string> lines_;
  size_t taken_ = 0;
};

std::string text(const json::Value& v, const char* key) { return json::write(*v.find(key)); }

// A scene for the service: one Mac display and the service started on it;
// with `device`, the device behind Debian's adb, listed in `state` and started
// with `deviceArgs`.
struct Scene {
  velmora::testing::TempDir temp, controlDir;
  std::string helperLog;
  std::unique_ptr<RealAdb> adb;
  std::unique_ptr<ShareProcess> share;
  std::filesystem::path socket;

  explicit Scene(bool device, const std::string& state = "device", const std::vector<std::string>& deviceArgs = {}) {
    std::ofstream(temp / "desk.json") << R"({"displays":[{"id":1,"bounds":[0,0,1440,900]}]})";
    std::ofstream(temp / "helper.json") << "{}";
    helperLog = (temp / "helper.log").string();
    velmora::SpawnOptions o;
    if (device) {
      adb = std::make_unique<RealAdb>(
          temp.path(), std::vector<std::pair<std::string, std::string>>{
                           {"FAKE_HELPER_SCRIPT", (temp / "helper.json").string()}, {"FAKE_HELPER_LOG", helperLog}},
          state, deviceArgs);
      EXPECT_EQ(adb->error(), "");
      if (!adb->error().empty()) return;
      o.env_set = adb->env();
    }
    o.program = (fs::path(VELMORA_HELPERS_DIR) / "VelmoraShare").string();
    o.stdin_mode = velmora::Stdio::Pipe;
    o.stdout_mode = velmora::Stdio::Pipe;
    o.env_set.insert(o.env_set.end(), {{"VELMORA_SIM_DESKTOP", (temp / "desk.json").string()},
                                       {"VELMORA_SIM_CONTROL", controlDir.path().string()}});
    auto spawned = velmora::spawn(o);
    EXPECT_TRUE(spawned) << spawned.error();
    if (!spawned) return;
    share = std::make_unique<ShareProcess>(std::move(*spawned));
    socket = controlDir / ("VelmoraShare." + std::to_string(share->child().pid()) + ".sock");
    EXPECT_TRUE(eventually([&] { return fs::exists(socket); }, 10000ms));
  }
};

TEST(ShareServiceE2E, SharesKeyboardAndPointerWithTheDevice) {
  if (auto why = RealAdb::unavailable()) GTEST_SKIP() << *why;
  Scene scene(true);
  ASSERT_TRUE(scene.share);
  ShareProcess& share = *scene.share;
  RealAdb& adb = *scene.adb;
  const fs::path resources = fs::path(VELMORA_HELPERS_DIR);
  const std::string apk = (resources / "velmora-share-helper.apk").string();
  const std::string sums = read_file(resources / "input-sharing.SHA256SUMS");
  const std::string remote = "/data/local/tmp/velmora-share-" + sums.substr(0, sums.find(' ')) + ".apk";
  const std::string& helperLog = scene.helperLog;
  const fs::path& socket = scene.socket;
  auto desk = [&](const std::string& line) { return control(socket, line); };

  // A line that is no command is answered and changes nothing.
  share.send("not json");
  auto rejected = share.reply(0);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(text(*rejected, "ok"), "false");
  EXPECT_EQ(rejected->find("error")->as_string(), "invalid_command");
  EXPECT_EQ(rejected->find("status")->find("state")->as_string(), "stopped");

  share.send(json::write(json::Object{{"id", 1}, {"operation", "devices"}, {"adbPath", RealAdb::kAdb}}));
  auto devices = share.reply(1);
  ASSERT_TRUE(devices);
  EXPECT_EQ(text(*devices->find("status"), "devices"),
            json::write(json::Array{json::Object{{"serial", adb.serial()}, {"state", "device"}}}));

  share.send(json::write(json::Object{{"id", 2}, {"operation", "start"}, {"serial", adb.serial()}, {"edge", "left"},
                                      {"displayId", 1}, {"androidDisplayId", 0}, {"adbPath", RealAdb::kAdb},
                                      {"helperApk", apk}}));
  ASSERT_TRUE(share.status("connecting"));
  auto local = share.status("local", 20000ms);
  ASSERT_TRUE(local);
  EXPECT_EQ(text(*local->find("status")->find("capabilities"), "uhidPrepared"), "true");
  EXPECT_EQ(text(*local->find("status"), "androidDisplays"),
            R"([{"id":0,"name":"Built-in","width":1080,"height":2400}])");
  auto started = share.reply(2);
  ASSERT_TRUE(started);
  ASSERT_EQ(text(*started, "ok"), "true") << json::write(*started);
  // What reached the device: the package pushed under its digest, that
  // digest's check, and the helper's start from it.
  EXPECT_EQ(read_file(adb.root() / remote.substr(1)), read_file(apk));
  const std::vector<std::string> prepared = {
      "sync:", "shell:sha256sum " + remote,
      "shell:app_process -cp " + remote +
          " / com.tallyport.helper.Main --keyboard-backend=uhid --pointer-backend=input-manager"};
  EXPECT_EQ(adb.services(), prepared);

  // The pointer pushed into the left edge asks velmora_ui for the input.
  desk(R"({"id":1,"cmd":"mouse","action":"move","x":300,"y":450})");
  desk(R"({"id":2,"cmd":"mouse","action":"move","x":0,"y":450})");
  auto asked = share.ownership(true);
  ASSERT_TRUE(asked);
  share.send(R"({"id":3,"operation":"ownership-result","epoch":)" + text(*asked, "epoch") + R"(,"allowed":true})");
  ASSERT_TRUE(share.status("remote"));
  ASSERT_TRUE(share.reply(3));

  // Keys and pointer now go to the device: A is Android's 29 (0x1d).
  desk(R"({"id":3,"cmd":"key","keyCode":0,"down":true})");
  desk(R"({"id":4,"cmd":"key","keyCode":0,"down":false})");
  desk(R"({"id":5,"cmd":"mouse","action":"move","dx":-7,"dy":4})");
  EXPECT_TRUE(eventually([&] { return read_file(helperLog).find("keyEvent 1 1d00") != std::string::npos; }, 5000ms))
      << read_file(helperLog);
  EXPECT_TRUE(eventually([&] { return read_file(helperLog).find("pointerMoveRel") != std::string::npos; }, 5000ms))
      << read_file(helperLog);

  // Command-Shift-X brings the input home.
  desk(R"({"id":6,"cmd":"key","keyCode":7,"down":true,"flags":1179648})");
  desk(R"({"id":7,"cmd":"key","keyCode":7,"down":false,"flags":1179648})");
  EXPECT_TRUE(share.ownership(false));
  EXPECT_TRUE(share.status("local"));

  // Input Monitoring withdrawn ends the run within about a second.
  const auto withdrawn = std::chrono::steady_clock::now();
  desk(R"({"id":8,"cmd":"set_permissions","inputMonitoring":false})");
  auto failed = share.status("failed", 5000ms);
  ASSERT_TRUE(failed);
  EXPECT_LT(std::chrono::steady_clock::now() - withdrawn, 2500ms);
  EXPECT_EQ(failed->find("status")->find("error")->as_string(), "input_monitoring_required");

  share.send(R"({"id":4,"operation":"shutdown"})");
  EXPECT_TRUE(share.reply(4));
  auto ended = share.child().wait_for(10s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->success()) << ended->describe();
  // Neither the helper nor the adb that carried its stream is left.
  EXPECT_TRUE(eventually([&] { return !still_runs(helperLog, "fake_helper"); }, 5000ms));
  EXPECT_TRUE(eventually([&] { return !still_runs(adb.marker(), "adb", "app_process"); }, 5000ms));
  EXPECT_FALSE(fs::exists(socket));
}

// What Debian's adb says of a device the service cannot use, in its own word.
TEST(ShareServiceE2E, RefusesADeviceItCannotUseWithItsWord) {
  if (auto why = RealAdb::unavailable()) GTEST_SKIP() << *why;
  struct Case {
    const char* state;                  // how adb lists the device
    std::vector<std::string> deviceArgs;
    const char* error;
  };
  const Case cases[] = {{"unauthorized", {}, "device_unauthorized"},
                        {"offline", {}, "device_offline"},
                        // The copy on the device is not what was pushed.
                        {"device", {"--alter-pushes"}, "hash_mismatch"}};
  const std::string apk = (fs::path(VELMORA_HELPERS_DIR) / "velmora-share-helper.apk").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Scene scene(true, c.state, c.deviceArgs);
    ASSERT_TRUE(scene.share);
    ShareProcess& share = *scene.share;
    RealAdb& adb = *scene.adb;
    share.send(json::write(json::Object{{"id", 1}, {"operation", "devices"}, {"adbPath", RealAdb::kAdb}}));
    auto devices = share.reply(1);
    ASSERT_TRUE(devices);
    EXPECT_EQ(text(*devices->find("status"), "devices"),
              json::write(json::Array{json::Object{{"serial", adb.serial()}, {"state", c.state}}}));

    share.send(json::write(json::Object{{"id", 2}, {"operation", "start"}, {"serial", adb.serial()}, {"edge", "left"},
                                        {"displayId", 1}, {"androidDisplayId", 0}, {"adbPath", RealAdb::kAdb},
                                        {"helperApk", apk}}));
    auto refused = share.reply(2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(text(*refused, "ok"), "false");
    EXPECT_EQ(refused->find("error")->as_string(), c.error);
    EXPECT_EQ(refused->find("status")->find("state")->as_string(), "failed");
    EXPECT_EQ(refused->find("status")->find("error")->as_string(), c.error);
    const auto services = adb.services();
    EXPECT_TRUE(std::none_of(services.begin(), services.end(),
                             [](const std::string& s) { return s.starts_with("shell:app_process"); }));
  }
}

TEST(ShareServiceE2E, SignalsAndTheEndOfInputStopAndExitZero) {
  enum class End { sigterm, sigint, endOfInput };
  for (End end : {End::sigterm, End::sigint, End::endOfInput}) {
    SCOPED_TRACE(static_cast<int>(end));
    Scene scene(false);
    ASSERT_TRUE(scene.share);
    ShareProcess& share = *scene.share;
    share.send(R"({"id":1,"operation":"status"})");
    ASSERT_TRUE(share.reply(1));
    if (end == End::endOfInput) {
      const std::string partial = R"({"id":9,"operation":"status"})";
      ASSERT_EQ(::write(share.child().stdin_fd(), partial.data(), partial.size()), ssize_t(partial.size()));
      share.child().close_stdin();
    } else {
      share.child().send_signal(end == End::sigterm ? SIGTERM : SIGINT);
    }
    EXPECT_TRUE(share.status("stopped"));
    auto ended = share.child().wait_for(10s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success()) << ended->describe();
    EXPECT_FALSE(share.next([](const json::Value&) { return true; }, 200ms)) << "nothing after the stop";
    EXPECT_FALSE(fs::exists(scene.socket));
  }
}

// A refused start names what it lacks; a devices listing still running when
// a shutdown arrives is answered before the process ends.
TEST(ShareServiceE2E, AnswersSayWhatIsMissingAndAShutdownAnswersWhatCameBefore) {
  Scene scene(false);
  ASSERT_TRUE(scene.share);
  ShareProcess& share = *scene.share;
  auto message = [](const std::optional<json::Value>& v) {
    return v && v->find("message") ? v->find("message")->as_string() : std::string("(none)");
  };
  share.send(R"({"id":1,"operation":"start","serial":"emulator-5554"})");
  auto bare = share.reply(1);
  ASSERT_TRUE(bare);
  EXPECT_EQ(text(*bare, "error"), R"("invalid_command")");
  EXPECT_EQ(message(bare), "start: missing edge, displayId, androidDisplayId, adbPath, helperApk");
  share.send(R"({"id":2,"operation":"start","serial":"emulator-5554","edge":"middle","displayId":1,)"
             R"("androidDisplayId":0,"adbPath":"adb","helperApk":"/x.apk"})");
  EXPECT_EQ(message(share.reply(2)),
            "start: edge must be top, left, right or bottom, adbPath must be an absolute path");
  share.send(R"({"operation":"start","serial":"emulator-5554","edge":"left","displayId":1})");
  auto no_id = share.reply(0);
  ASSERT_TRUE(no_id);
  EXPECT_EQ(text(*no_id, "error"), R"("invalid_command")");
  EXPECT_NE(message(no_id).find("missing field `id`"), std::string::npos) << message(no_id);

  // An adb that lists only once the test lets it: the shutdown comes first.
  const fs::path adb = scene.temp / "gated-adb", gate = scene.temp / "gate";
  std::ofstream(adb) << "#!/bin/sh\nwhile [ ! -e '" << gate.string()
                     << "' ]; do sleep 0.05; done\necho 'List of devices attached'\necho 'emulator-5554\tdevice'\n";
  fs::permissions(adb, fs::perms::owner_all);
  share.send(json::write(json::Object{{"id", 3}, {"operation", "devices"}, {"adbPath", adb.string()}}));
  share.send(R"({"id":4,"operation":"shutdown"})");
  ASSERT_TRUE(share.reply(4));
  EXPECT_FALSE(share.child().try_wait()) << "ended with the listing unanswered";
  std::ofstream(gate) << "";
  auto listed = share.reply(3);
  ASSERT_TRUE(listed) << "the listing read before the shutdown is answered";
  EXPECT_EQ(text(*listed, "ok"), "true") << json::write(*listed);
  EXPECT_EQ(json::write(*listed->find("status")->find("devices")),
            R"([{"serial":"emulator-5554","state":"device"}])");
  auto ended = share.child().wait_for(10s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->success()) << ended->describe();
}

// The Mac's displays in the status as the service lists them: each size in
// pixels (a 1280 × 800-point display of scale 2 is 2560 × 1600), the layout
// in points.
TEST(ShareServiceE2E, ListsTheMacsDisplaysInPixelsWithTheirLayoutInPoints) {
  velmora::testing::TempDir temp, controlDir;
  std::ofstream(temp / "desk.json") << R"({"displays":[
      {"id":1,"uuid":"8E1F4C7A-0000-4000-8000-000000000001","bounds":[0,0,1280,800],"scale":2,"main":true},
      {"id":2,"uuid":"8E1F4C7A-0000-4000-8000-000000000002","bounds":[1280,0,1920,1080]}]})";
  velmora::SpawnOptions o;
  o.program = (fs::path(VELMORA_HELPERS_DIR) / "VelmoraShare").string();
  o.stdin_mode = velmora::Stdio::Pipe;
  o.stdout_mode = velmora::Stdio::Pipe;
  o.env_set = {{"VELMORA_SIM_DESKTOP", (temp / "desk.json").string()},
               {"VELMORA_SIM_CONTROL", controlDir.path().string()}};
  auto spawned = velmora::spawn(o);
  ASSERT_TRUE(spawned) << spawned.error();
  ShareProcess share(std::move(*spawned));
  share.send(R"({"id":1,"operation":"status"})");
  auto answer = share.reply(1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::write(*answer->find("status")->find("displays")),
            R"([{"id":1,"name":"Mac 화면 1","width":2560,"height":1600,"layoutX":0,"layoutY":0,)"
            R"("layoutWidth":1280,"layoutHeight":800},)"
            R"({"id":2,"name":"Mac 화면 2","width":1920,"height":1080,"layoutX":1280,"layoutY":0,)"
            R"("layoutWidth":1920,"layoutHeight":1080}])");
  share.send(R"({"id":2,"operation":"shutdown"})");
  EXPECT_TRUE(share.reply(2));
}

}  // namespace

}  // namespace share_service_test
