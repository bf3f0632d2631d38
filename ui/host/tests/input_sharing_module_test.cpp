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
#include "keyboard/backend.hpp"
#include "keyboard/keyboard_module.hpp"
#include "keyboard_fixture.hpp"
#include "sharing/input_sharing_module.hpp"
#include "test_support.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace input_sharing_module_test {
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
  std::string adb_log = (dir / "adb.log").string();
  ScopedEnv adb_log_env{"FAKE_ADB_LOG", adb_log.c_str()};

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Status> published;
  std::vector<Lease> leases;
  bool lease_blocked = false;
  bool grant = true;
  std::function<void()> during_acquire;
  std::atomic<int64_t> slept_ms{0};
  std::shared_ptr<Inner> inner;

  using LeaseTo = std::function<bool(uint64_t, std::optional<uint64_t>, bool, bool)>;
  explicit Sharing(std::optional<std::string> selection_file = std::nullopt, LeaseTo lease_to = nullptr) {
    write_file(dir / "helper.apk", kPackage);
    write_file(dir / "sums", velmora_ui::sha256_hex(kPackage) + "  velmora-share-helper.apk\n");
    write_file(rules, "");
    if (selection_file) write_file(dir / kSelectionFileName, *selection_file);
    answer_adb("R58M123 device model:Tab transport_id:1\n");
    Config c;
    c.resources = Resources{::velmora::test_paths::program("velmora_ui_fake_share"), dir / "helper.apk", dir / "sums"};
    c.selection_path = dir / kSelectionFileName;
    c.supported = true;
    c.poller = false;
    c.timeouts = Timeouts{1s, 1500ms};
    c.publish = [this](const Status& s) {
      std::lock_guard l(mu);
      published.push_back(s);
    };
    c.lease = [this, lease_to](uint64_t seq, std::optional<uint64_t> epoch, bool acquire, bool restore) {
      std::function<void()> hook;
      {
        std::unique_lock l(mu);
        leases.push_back({seq, epoch, acquire, restore});
        if (acquire) cv.wait(l, [&] { return !lease_blocked; });
        if (acquire) hook = during_acquire;
      }
      if (hook) hook();
      if (lease_to) return lease_to(seq, epoch, acquire, restore);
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
    if (!inner) return;
    inner->stop();
    // Handlers still running hold the state and call back into this fixture.
    eventually([&] { return inner.use_count() == 1; });
    inner.reset();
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
    in.adb_path = std::string(::velmora::test_paths::program("fake_adb"));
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

TEST(SharingWorker, TwoStatusCallsAtOnceShareOneProcess) {
  Sharing s;
  velmora::Status a, b;
  std::thread ta([&] { a = s.run("status"); });
  std::thread tb([&] { b = s.run("status"); });
  ta.join();
  tb.join();
  EXPECT_EQ(err(a), "ok");
  EXPECT_EQ(err(b), "ok");
  EXPECT_EQ(s.inner->runtime().lock()->fence.worker_seq, 1u);
  EXPECT_EQ(s.sent().size(), 2u);
  EXPECT_EQ(s.inner->snapshot().native.state, "local");
}

// Records that cannot be trusted retire the worker: "returning" with the
// word, then "failed" with it once the process is gone.
TEST(SharingWorker, RejectsRecordsItCannotTrust) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"error outside the list", R"({"event":"status","error":"bogus","status":)" + kLocal + "}"},
      {"status not a status", R"({"event":"status","status":{"state":"dancing"}})"},
      {"epoch -1", R"({"event":"ownership","epoch":-1,"acquire":true})"},
      {"epoch 1.5", R"({"event":"ownership","epoch":1.5,"acquire":true})"},
      {"acquire yes", R"({"event":"ownership","epoch":1,"acquire":"yes"})"},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    Sharing s;
    s.script({{"status", line}, {"status", reply_with(kLocal)}});
    (void)s.run("status");
    ASSERT_TRUE(s.settles("failed", "invalid_record"));
    auto seen = s.states();
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, std::optional<std::string>>{
                                                      "returning", "invalid_record"}),
              seen.end());
    EXPECT_TRUE(s.lease_calls().empty() || !s.lease_calls().front().acquire);
  }
}

TEST(SharingWorker, IgnoresStatusOfAReplacedOrRetiringWorker) {
  Sharing s;
  ASSERT_EQ(err(s.run("status")), "ok");
  const uint64_t revision = s.inner->snapshot().revision;
  auto event = json::parse(R"({"event":"status","status":{"state":"remote","capabilities":{"pointerRouting":"targeted"}}})");
  s.inner->on_record(0, *event);  // a number that is not current
  EXPECT_EQ(s.inner->snapshot().revision, revision);
  s.inner->runtime().lock()->fence.retiring = true;
  s.inner->on_record(1, *event);
  EXPECT_EQ(s.inner->snapshot().revision, revision);
  EXPECT_EQ(s.inner->snapshot().native.state, "local");
  s.inner->runtime().lock()->fence.retiring = false;
  s.inner->on_record(1, *event);
  EXPECT_EQ(s.inner->snapshot().native.state, "remote");
  EXPECT_EQ(s.inner->snapshot().revision, revision + 1);
}

// How the end of the process is read: after "stop", during the module's
// exit, and on its own.
TEST(SharingWorker, TheEndOfTheProcessSettlesTheState) {
  {
    Sharing s;
    ASSERT_EQ(err(s.run("status")), "ok");
    ASSERT_EQ(err(s.run("stop")), "ok");
    ASSERT_TRUE(s.settles("stopped"));
    EXPECT_EQ(s.lease_calls(), (std::vector<Lease>{{1, std::nullopt, false, true}}));
  }
  {
    Sharing s;
    ASSERT_EQ(err(s.run("status")), "ok");
    s.inner->stop();
    ASSERT_TRUE(s.settles("stopped"));
    EXPECT_EQ(s.lease_calls(), (std::vector<Lease>{{1, std::nullopt, false, false}}));
    EXPECT_EQ(s.control("start", [&](ControlInput& in) { s.ready_selection(in); }).error, "cancelled");
  }
  {
    Sharing s;
    s.script({{"status", reply_with(kLocal)}});
    ASSERT_EQ(err(s.run("status")), "ok");
    EXPECT_TRUE(s.inner->snapshot().native.capabilities.uhid_prepared);
    // The service answers, then ends on its own.
    s.script({{"status", reply_with(kLocal)}, {"status", "EXIT"}});
    EXPECT_EQ(err(s.run("status")), "ok");
    ASSERT_TRUE(s.settles("failed", "worker_exited"));
    EXPECT_FALSE(s.inner->snapshot().native.capabilities.uhid_prepared);
    EXPECT_EQ(s.lease_calls().back(), (Lease{1, std::nullopt, false, true}));
  }
}

// The worker that the module's exit retires tells its end on a thread of its
// own, which gives the lease back and publishes the last status through the
// shell: the exit returns only once it has, since the shell goes next. The
// lease is given back slowly here, so an exit that did not wait would return
// first.
TEST(SharingWorker, TheModulesExitWaitsForTheRetiredWorkersEnd) {
  Sharing s(std::nullopt, [](uint64_t, std::optional<uint64_t>, bool acquire, bool) {
    if (!acquire) std::this_thread::sleep_for(300ms);
    return true;
  });
  ASSERT_EQ(err(s.run("status")), "ok");
  s.inner->stop();
  EXPECT_EQ(s.inner->snapshot().native.state, "stopped");
  std::lock_guard l(s.mu);
  ASSERT_FALSE(s.published.empty());
  EXPECT_EQ(s.published.back().native.state, "stopped");
  EXPECT_EQ(s.leases, (std::vector<Lease>{{1, std::nullopt, false, false}}));
}

TEST(SharingOwnership, OffersARecordSeventeenTimesOverAboutTwoSeconds) {
  OwnershipQueue q(kOwnershipQueueCapacity);
  std::vector<int64_t> sleeps;
  Sleep sleep = [&](std::chrono::nanoseconds d) {
    sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(send_ownership(q, {1, uint64_t(i), true, 1}, sleep));
  EXPECT_TRUE(sleeps.empty());
  EXPECT_FALSE(send_ownership(q, {1, 32, true, 1}, sleep));
  std::vector<int64_t> expected{10, 20, 40, 80};
  expected.resize(16, 160);
  EXPECT_EQ(sleeps, expected);
  q.close_receiving();
  EXPECT_TRUE(send_ownership(q, {1, 33, true, 1}, sleep));
}

TEST(SharingOwnership, AStuckOwnershipThreadRetiresTheWorkerWithBacklog) {
  Sharing s;
  ASSERT_EQ(err(s.run("status")), "ok");
  s.lease_blocked = true;
  auto acquire = [&](uint64_t e) {
    s.inner->on_record(1, *json::parse(R"({"event":"ownership","acquire":true,"epoch":)" + std::to_string(e) + "}"));
  };
  // The first record holds the ownership thread; 32 more fill the queue.
  acquire(1);
  ASSERT_TRUE(eventually([&] { return !s.lease_calls().empty(); }));
  for (uint64_t e = 2; e <= 33; ++e) acquire(e);
  EXPECT_EQ(s.slept_ms.load(), 0);
  EXPECT_EQ(s.inner->snapshot().native.state, "local");
  acquire(34);
  EXPECT_EQ(s.slept_ms.load(), 2070);
  EXPECT_EQ(s.inner->snapshot().native.state, "returning");
  EXPECT_EQ(s.inner->snapshot().native.error, "ownership_backlog");
  s.unblock();
  ASSERT_TRUE(s.settles("failed", "ownership_backlog"));
}

TEST(SharingOwnership, GrantsTheCurrentWorkerAndGivesBackWhatWentStale) {
  Sharing s;
  ASSERT_EQ(err(s.run("status")), "ok");
  s.inner->on_record(1, *json::parse(R"({"event":"ownership","acquire":true,"epoch":1})"));
  ASSERT_TRUE(eventually([&] { return s.sent_containing(R"("operation":"ownership-result","epoch":1,"allowed":true)"); }));
  s.inner->on_record(1, *json::parse(R"({"event":"ownership","acquire":false,"epoch":1})"));
  ASSERT_TRUE(eventually([&] { return s.lease_calls().size() == 2; }));
  EXPECT_EQ(s.lease_calls(), (std::vector<Lease>{{1, 1, true, false}, {1, 1, false, true}}));

  // Held in the lease while a "return" moves the intent on: the grant goes
  // back, the service is refused, and the record queued behind it is dropped.
  {
    std::lock_guard l(s.mu);
    s.lease_blocked = true;
    s.leases.clear();
  }
  s.inner->on_record(1, *json::parse(R"({"event":"ownership","acquire":true,"epoch":2})"));
  s.inner->on_record(1, *json::parse(R"({"event":"ownership","acquire":true,"epoch":3})"));
  ASSERT_TRUE(eventually([&] { return s.lease_calls().size() == 1; }));
  ASSERT_EQ(err(s.run("return")), "ok");
  s.unblock();
  ASSERT_TRUE(eventually([&] { return s.sent_containing(R"("epoch":2,"allowed":false)"); }));
  // Records are taken in order: once a release queued after the one for
  // epoch 3 reaches the lease, that one has been dealt with.
  s.inner->on_record(1, *json::parse(R"({"event":"ownership","acquire":false,"epoch":4})"));
  ASSERT_TRUE(eventually([&] { return s.lease_calls().back() == Lease{1, 4, false, true}; }));
  EXPECT_EQ(s.lease_calls(), (std::vector<Lease>{{1, 2, true, false}, {1, 2, false, true}, {1, 4, false, true}}));
  EXPECT_FALSE(s.sent_containing(R"("epoch":3)"));
}

TEST(SharingOwnership, AGrantDuringTheExitIsGivenBackWithoutRestoring) {
  Sharing s;
  ASSERT_EQ(err(s.run("status")), "ok");
  s.during_acquire = [&] { s.inner->stop(); };
  s.inner->on_record(1, *json::parse(R"({"event":"ownership","acquire":true,"epoch":4})"));
  ASSERT_TRUE(eventually([&] {
    auto calls = s.lease_calls();
    return std::find(calls.begin(), calls.end(), Lease{1, 4, false, false}) != calls.end();
  }));
  EXPECT_FALSE(s.sent_containing(R"("allowed":true)"));
  ASSERT_TRUE(s.settles("stopped"));
}

TEST(SharingReplies, JudgesAReplyByItsStatusOkAndWord) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"ok":true,"status":)" + kLocal + "}", "ok"},
      {R"({"ok":false,"error":"busy","status":)" + kLocal + "}", "busy"},
      {R"({"ok":false,"error":"bogus","status":)" + kLocal + "}", "connection_failed"},
      {R"({"ok":false,"status":)" + kLocal + "}", "connection_failed"},
      {R"({"ok":false,"error":7,"status":)" + kLocal + "}", "connection_failed"},
      {R"({"ok":"true","status":)" + kLocal + "}", "connection_failed"},
      {R"({"ok":true})", "invalid_record"},
      {R"({"ok":true,"status":{"state":"dancing"}})", "invalid_record"},
  };
  for (const auto& [reply, word] : cases) EXPECT_EQ(err(reply_result(*json::parse(reply))), word) << reply;
}

TEST(SharingOperations, AnswersEveryOperationWithAWordAndTheStatus) {
  Sharing s;
  auto unknown = s.control("Status");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "invalid_command");
  EXPECT_EQ(unknown.status.native.state, "stopped");
  // Starting needs a device and a display; neither failure reaches "connecting".
  EXPECT_EQ(err(s.run("start")), "invalid_serial");
  EXPECT_EQ(err(s.run("start", [](ControlInput& in) { in.serial = "R58M123"; })), "invalid_display");
  for (const auto& [state, error] : s.states()) EXPECT_NE(state, "connecting");
  // "return" without a worker still publishes.
  const uint64_t before = s.inner->snapshot().revision;
  EXPECT_EQ(err(s.run("return")), "ok");
  EXPECT_EQ(s.inner->snapshot().revision, before + 1);
  // "devices" with no adb to be found sends nothing.
  EXPECT_EQ(err(s.run("devices", [&](ControlInput& in) { in.adb_path = (s.dir / "no-adb").string(); })),
            "adb_missing");
  EXPECT_FALSE(s.sent_containing("devices"));
  // An unsupported platform refuses the service operations.
  s.inner->runtime().lock()->status.supported = false;
  EXPECT_EQ(err(s.run("status")), "unsupported_platform");
}

TEST(SharingStart, StartsWithTheSavedSelectionAndTheServicesMembersInOrder) {
  Sharing s;
  s.script({{"start", R"({"event":"status","status":)" + kLocal + "}"}, {"start", reply_with(kLocal)}});
  ASSERT_EQ(err(s.run("start", [&](ControlInput& in) { s.ready_selection(in); })), "ok");
  EXPECT_EQ(s.inner->snapshot().native.state, "local");
  EXPECT_FALSE(s.inner->runtime().lock()->fence.starting);
  auto saved = parse_selection(s.saved());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->serial, "R58M123");
  EXPECT_EQ(saved->display_id, 7u);
  const std::string adb = fs::canonical(::velmora::test_paths::program("fake_adb")).string();
  EXPECT_TRUE(s.sent_containing(R"({"operation":"start","serial":"R58M123","edge":"right","displayId":7,)"
                                R"("androidDisplayId":0,"adbPath":")" + adb + R"(","helperApk":")" +
                                (s.dir / "helper.apk").string() + R"(","id":1})"));
  // A second start while sharing runs is "busy"; "configure" too.
  EXPECT_EQ(err(s.run("start", [&](ControlInput& in) { s.ready_selection(in); })), "busy");
  EXPECT_EQ(err(s.run("configure")), "busy");
}

TEST(SharingStart, AFailedRequestAnswersItsOwnWord) {
  {
    // A time-out retires the worker with its word; the start answers that
    // word rather than "cancelled".
    Sharing s;
    s.script({{"start", "HOLD"}});
    EXPECT_EQ(err(s.run("start", [&](ControlInput& in) { s.ready_selection(in); })), "worker_timeout");
    ASSERT_TRUE(s.settles("failed", "worker_timeout"));
  }
  Sharing s;
  s.script({{"start", R"({"id":{id},"ok":false,"error":"device_offline","status":)" + kLocal + "}"}});
  EXPECT_EQ(err(s.run("start", [&](ControlInput& in) { s.ready_selection(in); })), "device_offline");
  // The service's own status events decide the state, not the refusal.
  EXPECT_EQ(s.inner->snapshot().native.state, "local");
}

TEST(SharingStart, AReturnDuringAStartCancelsItWithoutAskingTheService) {
  Sharing s;
  s.script({{"start", "HOLD"}});
  velmora::Status started;
  std::thread t([&] { started = s.run("start", [&](ControlInput& in) { s.ready_selection(in); }); });
  ASSERT_TRUE(eventually([&] { return s.sent_containing(R"("operation":"start")"); }));
  EXPECT_EQ(s.inner->snapshot().native.state, "connecting");
  EXPECT_EQ(err(s.run("configure")), "busy");
  EXPECT_EQ(err(s.run("start", [&](ControlInput& in) { s.ready_selection(in); })), "busy");
  EXPECT_EQ(err(s.run("return")), "ok");
  t.join();
  EXPECT_EQ(err(started), "cancelled");
  EXPECT_FALSE(s.sent_containing(R"("operation":"return")"));
  ASSERT_TRUE(s.settles("stopped"));
}

TEST(SharingStart, AFailedWorkerStillRunningIsRetiredFirst) {
  Sharing s;
  s.script({{"status", reply_with(R"({"state":"failed","capabilities":{"pointerRouting":"targeted"}})")},
            {"start", reply_with(kLocal)}});
  ASSERT_EQ(err(s.run("status")), "ok");
  ASSERT_EQ(s.inner->snapshot().native.state, "failed");
  EXPECT_EQ(err(s.run("start", [&](ControlInput& in) { s.ready_selection(in); })), "busy");
  ASSERT_TRUE(s.settles("stopped"));
  EXPECT_EQ(err(s.run("start", [&](ControlInput& in) { s.ready_selection(in); })), "ok");
  EXPECT_EQ(s.inner->runtime().lock()->fence.worker_seq, 2u);
}

TEST(SharingReturn, AReturnAnsweredWithAnotherStateRetiresTheWorker) {
  Sharing s;
  s.script({{"return", reply_with(R"({"state":"remote","capabilities":{"pointerRouting":"targeted"}})")}});
  ASSERT_EQ(err(s.run("status")), "ok");
  EXPECT_EQ(err(s.run("return")), "invalid_record");
  ASSERT_TRUE(s.settles("failed", "invalid_record"));
}

namespace {

std::string trusted_selection(bool auto_connect, bool identity) {
  json::Object o{{"serial", "R58M123"}, {"auto_connect", auto_connect}, {"edge", "right"},
                 {"android_display_id", 0}, {"adb_path", std::string(::velmora::test_paths::program("fake_adb"))}};
  if (identity) o.set("trusted_identity", "R58M123");
  return json::write(o);
}

}  // namespace

TEST(SharingConnection, APollerPassReconnectsTheTrustedDeviceOnItsOneDisplay) {
  Sharing s(trusted_selection(true, true));
  s.script({{"status", reply_with(kOneDisplay)}, {"start", reply_with(kLocal)}});
  ASSERT_EQ(err(s.inner->poll()), "ok");
  EXPECT_EQ(s.inner->snapshot().native.state, "local");
  auto saved = parse_selection(s.saved());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->display_id, 7u);
  EXPECT_EQ(saved->adb_path, fs::canonical(::velmora::test_paths::program("fake_adb")).string());
  EXPECT_EQ(saved->trusted_name, "Tab");
  EXPECT_EQ(s.inner->snapshot().nearby.authorized.size(), 1u);
}

// What a pass answers when it cannot reconnect, and whether the page sees it.
TEST(SharingConnection, APassThatCannotReconnectShowsWhy) {
  struct Case {
    std::string name, devices, identity, status;
    bool with_identity;
    std::string word;
  };
  const std::string two = R"({"state":"stopped","capabilities":{"pointerRouting":"targeted"},"displays":[)"
                          R"({"id":7,"name":"A","width":1,"height":1},{"id":8,"name":"B","width":1,"height":1}]})";
  const std::vector<Case> cases = {
      {"no trusted identity", "R58M123 device\n", "", kOneDisplay, false, "identity_missing"},
      {"two devices, one identity", "R58M123 device\nR58M999 device\n", "SAME", kOneDisplay, true,
       "identity_ambiguous"},
      {"two displays, none chosen", "R58M123 device\n", "", two, true, "invalid_display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sharing s(trusted_selection(true, c.with_identity));
    if (c.identity == "SAME") {
      s.inner->runtime().lock()->status.selected.trusted_identity = "SAME";
    }
    s.answer_adb(c.devices, c.identity);
    s.script({{"status", reply_with(c.status)}});
    s.inner->poller_pass();
    EXPECT_EQ(s.inner->snapshot().nearby.error, c.word);
    EXPECT_FALSE(s.sent_containing(R"("operation":"start")"));
  }
}

TEST(SharingConnection, AnIdentityThatChangedIsAMismatch) {
  Sharing s(trusted_selection(false, true));
  Authorized device{"R58M123", "device", "Tab", "R58M123"};
  const uint64_t ticket = s.inner->generation().load();
  EXPECT_EQ(err(s.inner->prepare_trusted(s.inner->snapshot().selected, device, "OTHER", ticket, ::velmora::test_paths::program("fake_adb"))),
            "identity_mismatch");
  EXPECT_EQ(s.inner->snapshot().revision, 0u);
}

TEST(SharingConnection, OneOperationInFlightAndNoneAfterTheExit) {
  Sharing s(trusted_selection(true, true));
  {
    auto held = s.inner->flights().begin();
    ASSERT_TRUE(held);
    EXPECT_EQ(err(s.inner->poll()), "busy");
    s.inner->poller_pass();
    EXPECT_EQ(s.inner->snapshot().revision, 0u);
    EXPECT_EQ(s.control("refresh").error, "busy");
  }
  s.inner->stop();
  EXPECT_EQ(s.control("refresh").error, "cancelled");
  EXPECT_EQ(s.control("pair").error, "cancelled");
  EXPECT_EQ(s.control("auto-connect").error, "cancelled");
}

TEST(SharingControl, ConnectionOperationsCheckTheirInputsInOrder) {
  Sharing s(trusted_selection(false, false));
  EXPECT_EQ(s.control("pair").error, "invalid_pairing_code");
  EXPECT_EQ(s.control("pair", [](ControlInput& in) { in.pairing_code = "123456"; }).error, "pairing_unavailable");
  EXPECT_EQ(s.control("auto-connect", [](ControlInput& in) { in.auto_connect = true; }).error, "identity_missing");
  const uint64_t g = s.inner->generation().load();
  EXPECT_TRUE(s.control("auto-connect").ok);
  EXPECT_EQ(s.inner->generation().load(), g + 1);
  const std::vector<std::pair<std::string, std::string>> devices = {
      {"R58M999 device\n", "device_missing"},
      {"R58M123 unauthorized\n", "device_unauthorized"},
      {"R58M123 offline\n", "device_offline"},
  };
  s.script({{"status", reply_with(kOneDisplay)}});
  for (const auto& [listing, word] : devices) {
    s.answer_adb(listing);
    EXPECT_EQ(s.control("connect").error, word) << listing;
  }
  s.inner->runtime().lock()->status.native.state = "connecting";
  EXPECT_EQ(s.control("connect").error, "busy");
}

TEST(SharingControl, StopAndReturnSwitchAutoConnectOffOnlyWhenNothingIsShared) {
  {
    Sharing s(trusted_selection(true, true));
    s.script({{"status", reply_with(kLocal)}, {"return", reply_with(kLocal)}});
    ASSERT_EQ(err(s.run("status")), "ok");
    EXPECT_TRUE(s.control("return").ok);
    EXPECT_TRUE(s.inner->snapshot().selected.auto_connect);
    EXPECT_TRUE(s.control("stop").ok);
    EXPECT_FALSE(s.inner->snapshot().selected.auto_connect);
    EXPECT_FALSE(parse_selection(s.saved())->auto_connect);
  }
  {
    Sharing s(trusted_selection(true, true));
    EXPECT_TRUE(s.control("return").ok);
    EXPECT_FALSE(s.inner->snapshot().selected.auto_connect);
  }
  // A stop whose save fails still stops, and says the save failed.
  Sharing s(trusted_selection(true, true));
  fs::remove(s.dir / kSelectionFileName);
  fs::create_directories(s.dir / kSelectionFileName / "x");
  auto out = s.control("stop");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "config_failed");
  EXPECT_EQ(out.status.nearby.error, "config_failed");
  EXPECT_FALSE(out.status.selected.auto_connect);
}

TEST(SharingControl, WithoutTheModuleEveryCallIsRefusedWithAStoppedStatus) {
  auto out = unavailable_output(true);
  EXPECT_EQ(output_json(out).substr(0, 45), R"({"ok":false,"error":"invalid_resource","statu)");
  EXPECT_EQ(out.status.native.state, "stopped");
  EXPECT_EQ(out.status.revision, 0u);
  EXPECT_EQ(unavailable_output(false).error, "unsupported_platform");
}

// The keyboard passes to the device and back through the keyboard module's
// share lease: remapping pauses while the device has control and comes back
// after, but not when the application is exiting.
TEST(SharingLease, PausesRemappingWhileTheDeviceHasTheKeyboard) {
  namespace kb = velmora_ui::keyboard;
  velmora_ui::keyboard_testing::FakeEngine engine;
  velmora_ui::test_support::write_file(engine.dir / "seed.toml", "version = 1\n[caps]\ntap = \"native\"\n");
  engine.script("[{}]");
  kb::ActivationGuard guard{engine.dir / "standalone.json", fs::read_symlink("/proc/self/exe")};
  kb::KeyboardModule module(engine.dir / "support", engine.program, engine.dir / "seed.toml", guard,
                            kb::ModuleHooks{[](std::string_view) {}, [](const std::string&) -> velmora::Status {
                                              return {};
                                            }});
  auto remapping = [&] {
    auto out = module.handle({"status"});
    return out && kb::is_true(out->response.find("status")->find("enabled"));
  };
  ASSERT_TRUE(module.handle({"enable"}));
  ASSERT_TRUE(remapping());
  Sharing s(std::nullopt, [&](uint64_t seq, std::optional<uint64_t> epoch, bool acquire, bool restore) {
    if (!acquire) {
      module.release_share_lease(seq, epoch, restore);
      return true;
    }
    return epoch && bool(module.acquire_share_lease(seq, *epoch));
  });
  ASSERT_EQ(err(s.run("status")), "ok");
  auto ownership = [&](uint64_t epoch, bool acquire) {
    s.inner->on_record(1, *json::parse(R"({"event":"ownership","epoch":)" + std::to_string(epoch) +
                                       R"(,"acquire":)" + (acquire ? "true" : "false") + "}"));
  };
  ownership(1, true);
  ASSERT_TRUE(eventually([&] { return s.sent_containing(R"("epoch":1,"allowed":true)"); }));
  EXPECT_FALSE(remapping());
  ownership(1, false);
  ASSERT_TRUE(eventually([&] { return remapping(); }));
  ownership(2, true);
  ASSERT_TRUE(eventually([&] { return s.sent_containing(R"("epoch":2,"allowed":true)"); }));
  EXPECT_FALSE(remapping());
  // A stale epoch is refused and the service told so.
  ownership(1, true);
  ASSERT_TRUE(eventually([&] { return s.sent_containing(R"("epoch":1,"allowed":false)"); }));
  s.inner->stop();
  ASSERT_TRUE(s.settles("stopped"));
  EXPECT_FALSE(remapping());
  EXPECT_EQ(s.lease_calls().back(), (Lease{1, std::nullopt, false, false}));
  module.stop();
}

TEST(SharingConnection, CancellingDuringADiscoveryDropsItsResult) {
  Sharing s(trusted_selection(true, true));
  write_file(s.adb_script, json::write(json::Object{
                               {"answers", json::Object{{"devices -l", json::Object{{"output", "List of devices attached\n"
                                                                                               "R58M123 device\n"},
                                                                                    {"delayMs", 3000}}}}}}));
  ControlOutput refreshed;
  std::thread t([&] { refreshed = s.control("refresh"); });
  // Left alone, the listing would come after 3 s and be stored.
  ASSERT_TRUE(eventually([&] { return read_file(s.adb_log).find("devices") != std::string::npos; }));
  EXPECT_TRUE(s.inner->cancel_nearby());
  t.join();
  EXPECT_EQ(refreshed.error, "cancelled");
  EXPECT_TRUE(refreshed.status.nearby.authorized.empty());
  EXPECT_FALSE(refreshed.status.selected.auto_connect);
  EXPECT_FALSE(parse_selection(s.saved())->auto_connect);
}
}  // namespace input_sharing_module_test
