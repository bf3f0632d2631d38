// The input-sharing state against the fake VelmoraShare and the fake adb:
// setup, the service operations, the records of the worker, the keyboard
// handover and the connection steps.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "imports/downloads.hpp"
#include "sharing/input_sharing_module.hpp"
#include "test_support.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;
using namespace velmora_ui::input_sharing;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora_ui::test_support::eventually;
using velmora_ui::test_support::read_file;
using velmora_ui::test_support::write_file;

namespace {

const std::string kPackage = std::string("PK\x03\x04", 4) + "helper classes";
const std::string kLocal = R"({"state":"local","capabilities":{"pointerRouting":"targeted","uhidPrepared":true}})";
const std::string kOneDisplay =
    R"({"state":"stopped","capabilities":{"pointerRouting":"targeted"},)"
    R"("displays":[{"id":7,"name":"Studio","width":100,"height":80}]})";

std::string reply_with(const std::string& status, const std::string& extra = "") {
  return R"({"id":{id},"ok":true)" + extra + R"(,"status":)" + status + "}";
}

struct Lease {
  uint64_t seq;
  std::optional<uint64_t> epoch;
  bool acquire, restore;
  bool operator==(const Lease&) const = default;
};

// One module state over the fakes; no poller, a fake sleep.
struct Sharing {
  TempDir dir;
  fs::path rules = dir / "rules";
  fs::path lines = dir / "lines";
  std::string rules_text = rules.string(), lines_text = lines.string();
  std::string adb_script = (dir / "adb.json").string();
  ScopedEnv rules_env{"FAKE_SHARE_RULES", rules_text.c_str()};
  ScopedEnv log_env{"FAKE_SHARE_LOG", lines_text.c_str()};
  ScopedEnv adb_env{"FAKE_ADB_SCRIPT", adb_script.c_str()};

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Status> published;
  std::vector<Lease> leases;
  bool lease_blocked = false;
  bool grant = true;
  std::function<void()> during_acquire;
  std::atomic<int64_t> slept_ms{0};
  std::shared_ptr<Inner> inner;

  explicit Sharing(std::optional<std::string> selection_file = std::nullopt) {
    write_file(dir / "helper.apk", kPackage);
    write_file(dir / "sums", velmora_ui::sha256_hex(kPackage) + "  velmora-share-helper.apk\n");
    write_file(rules, "");
    if (selection_file) write_file(dir / kSelectionFileName, *selection_file);
    answer_adb("R58M123 device model:Tab transport_id:1\n");
    Config c;
    c.resources = Resources{VELMORA_UI_FAKE_SHARE, dir / "helper.apk", dir / "sums"};
    c.selection_path = dir / kSelectionFileName;
    c.supported = true;
    c.poller = false;
    c.timeouts = Timeouts{1s, 1500ms};
    c.publish = [this](const Status& s) {
      std::lock_guard l(mu);
      published.push_back(s);
    };
    c.lease = [this](uint64_t seq, std::optional<uint64_t> epoch, bool acquire, bool restore) {
      std::function<void()> hook;
      {
        std::unique_lock l(mu);
        leases.push_back({seq, epoch, acquire, restore});
        if (acquire) cv.wait(l, [&] { return !lease_blocked; });
        if (acquire) hook = during_acquire;
      }
      if (hook) hook();
      return !acquire || grant;
    };
    c.sleep = [this](std::chrono::nanoseconds d) {
      slept_ms += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    auto made = Inner::create(std::move(c));
    EXPECT_TRUE(made) << made.error();
    inner = *made;
  }
  ~Sharing() {
    unblock();
    if (inner) inner->stop();
  }

  void script(const std::vector<std::pair<std::string, std::string>>& answers) {
    std::string text;
    for (const auto& [op, line] : answers) text += op + " " + line + "\n";
    write_file(rules, text);
  }
  void answer_adb(const std::string& devices, const std::string& identity = "") {
    json::Object answers{{"devices -l", json::Object{{"output", "List of devices attached\n" + devices}}},
                         {"mdns services", json::Object{{"output", "List of discovered mdns services\n"}}}};
    if (!identity.empty()) answers.set("getprop", json::Object{{"output", identity + "\n"}});
    write_file(adb_script, json::write(json::Object{{"answers", std::move(answers)}}));
  }
  void unblock() {
    std::lock_guard l(mu);
    lease_blocked = false;
    cv.notify_all();
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    std::ifstream in(lines);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  bool sent_containing(const std::string& needle) {
    auto all = sent();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
  std::vector<Lease> lease_calls() {
    std::lock_guard l(mu);
    return leases;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> states() {
    std::lock_guard l(mu);
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& s : published) out.emplace_back(s.native.state, s.native.error);
    return out;
  }
  velmora::Status run(const std::string& op, std::function<void(ControlInput&)> fill = nullptr) {
    ControlInput in;
    in.operation = op;
    if (fill) fill(in);
    return inner->perform_for(std::move(in), std::nullopt);
  }
  ControlOutput control(const std::string& op, std::function<void(ControlInput&)> fill = nullptr) {
    ControlInput in;
    in.operation = op;
    if (fill) fill(in);
    return inner->control(in);
  }
  bool settles(const std::string& state, std::optional<std::string> error = std::nullopt) {
    return eventually([&] {
      auto s = inner->snapshot();
      return s.native.state == state && s.native.error == error;
    });
  }
  std::string saved() { return read_file(dir / kSelectionFileName); }
  // A selection that can start: device, display, the fake adb.
  void ready_selection(ControlInput& in) {
    in.serial = "R58M123";
    in.display_id = 7;
    in.adb_path = std::string(VELMORA_UI_FAKE_ADB);
  }
};

std::string err(const velmora::Status& s) { return s ? "ok" : s.error(); }

}  // namespace

TEST(SharingSetup, LoadsTheSelectionStartsNothingAndKeepsADamagedFileOnTheFirstSave) {
  {
    Sharing s(R"({"serial":"R58M123","edge":"left","android_display_id":0,"auto_connect":false})");
    auto snap = s.inner->snapshot();
    EXPECT_EQ(snap.native.state, "stopped");
    EXPECT_EQ(snap.revision, 0u);
    EXPECT_TRUE(snap.supported);
    EXPECT_EQ(snap.selected.serial, "R58M123");
    EXPECT_EQ(snap.selected.edge, "left");
    EXPECT_FALSE(fs::exists(s.lines_text + ".pid"));
    EXPECT_TRUE(s.states().empty());
  }
  Sharing s("{not json");
  EXPECT_EQ(s.inner->snapshot().selected, Selection::initial());
  ASSERT_EQ(err(s.run("configure", [](ControlInput& in) { in.edge = "top"; })), "ok");
  EXPECT_EQ(read_file(s.dir / "input-sharing.json.damaged"), "{not json");
  EXPECT_EQ(parse_selection(s.saved())->edge, "top");
  EXPECT_EQ(s.inner->snapshot().revision, 1u);
}
