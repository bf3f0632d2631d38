// The runtime through `handle`, with its preparation, control, permissions
// and displays replaced by fakes, on a loop of its own with a fake clock:
// what every command does in every state, the ownership handshakes, the order
// of the start's checks, a run's failures and the helper's unsolicited frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/share_runtime.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_scenario.hpp"
#include "fakes/fake_session.hpp"
#include "protocol/messages.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace share_runtime_test {
using namespace velmora;
using namespace velmora::share;
using namespace velmora::share::testing;
using namespace std::chrono_literals;
namespace M = velmora::share::protocol::Messages;
using protocol::MessageType;

namespace {

class FakeControl : public ShareControl {
 public:
  bool isHeld = false;
  bool grants = true;
  std::optional<ShareError> enableError;
  int grantCalls = 0, returns = 0, stops = 0;

  bool held() const override { return isHeld; }
  std::optional<ShareError> enable(const ShareCommand&) override { return enableError; }
  bool grant() override {
    ++grantCalls;
    return grants;
  }
  void returnNow() override { ++returns; }
  void stop() override { ++stops; }
};

ShareCommand command(std::string operation, int64_t id = 1) {
  ShareCommand c;
  c.id = id;
  c.operation = std::move(operation);
  return c;
}

ShareCommand startCommand() {
  ShareCommand c = command("start", 7);
  c.serial = "R5C";
  c.edge = "left";
  c.displayId = 1;
  c.androidDisplayId = 0;
  c.adbPath = "/usr/bin/adb";
  c.helperApk = "/tmp/helper.apk";
  return c;
}

ShareCommand ownershipAnswer(uint64_t epoch, bool allowed) {
  ShareCommand c = command("ownership-result", 3);
  c.epoch = epoch;
  c.allowed = allowed;
  return c;
}

// One record in a word: "reply", "reply/<error>", "status:<state>[/<error>]",
// "own:<epoch><+|->", "diag:<kind>".
std::string word(const ShareRecord& r) {
  auto withError = [](std::string w, std::optional<ShareError> e) {
    return e ? w + "/" + std::string(rawValue(*e)) : w;
  };
  if (r.id) return withError("reply", r.error);
  if (r.event == "status") return withError("status:" + r.status->state, r.status->error);
  if (r.event == "ownership") return "own:" + std::to_string(*r.epoch) + (*r.acquire ? "+" : "-");
  return "diag:" + r.kind.value_or("?");
}

// A runtime on a loop of this thread with a fake clock. Build it on a thread
// of its own (see onOwnLoop), so that the loop is the thread's current one.
struct Rig {
  FakeClock& clock;
  RunLoop& loop;
  std::vector<ShareRecord> records;
  ShareCapabilities permissions = ShareCapabilities::fromPermissions(true, true);
  std::vector<DisplayChoice> locals{{1, "Mac 화면 1", 1440, 900, 0, 0, 1440, 900}};
  bool holdPrepare = false;
  int prepares = 0;
  int displayCalls = 0;
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::optional<PreparationResult> preparation;  // none: the session with display 0
  std::shared_ptr<PreparationLifetime> lastLifetime;
  std::vector<std::shared_ptr<FakeControl>> controls;
  std::function<void(FakeControl&)> shapeControl;
  std::shared_ptr<ShareRuntime> runtime;

  Rig(FakeClock& c, RunLoop& l) : clock(c), loop(l) {
    session->setConnected(true);
    runtime = ShareRuntime::create(
        [this](const ShareRecord& r) { records.push_back(r); }, [this] { return permissions; },
        [this] {
          ++displayCalls;
          return locals;
        },
        [this](ShareCommand cmd, std::shared_ptr<PreparationLifetime> lifetime) {
          return prepare(this, std::move(cmd), std::move(lifetime));
        },
        [this](std::shared_ptr<SessionReference>) -> std::shared_ptr<ShareControl> {
          auto c = std::make_shared<FakeControl>();
          if (shapeControl) shapeControl(*c);
          controls.push_back(c);
          return c;
        });
  }
  ~Rig() {
    runtime->stop();
    holdPrepare = false;
    pump();
  }

  static Task<PreparationResult> prepare(Rig* rig, ShareCommand, std::shared_ptr<PreparationLifetime> lifetime) {
    ++rig->prepares;
    rig->lastLifetime = lifetime;
    std::function<bool()> released = [rig] { return !rig->holdPrepare; };
    co_await wait_until(std::move(released));
    if (rig->preparation) co_return *rig->preparation;
    co_return PreparedSharing{rig->session, {DisplayChoice{0, "Built-in", 1080, 2400, {}, {}, {}, {}}}};
  }
  static Task<void> drive(std::shared_ptr<ShareRuntime> runtime, ShareCommand c, std::shared_ptr<bool> done) {
    co_await runtime->handle(std::move(c));
    *done = true;
  }

  void pump() {
    Executor::current().waker().wake();
    while (loop.run_once(Nanos(0))) {
    }
  }
  // Starts the command and runs the loop dry; true when its reply is out.
  std::shared_ptr<bool> begin(ShareCommand c) {
    auto done = std::make_shared<bool>(false);
    Executor::current().spawn(drive(runtime, std::move(c), done));
    pump();
    return done;
  }
  // The words of the records the command output.
  std::vector<std::string> run(ShareCommand c) {
    records.clear();
    auto done = begin(std::move(c));
    EXPECT_TRUE(*done);
    return words();
  }
  std::vector<std::string> words() const {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(word(r));
    return out;
  }
  void release() {
    holdPrepare = false;
    pump();
  }
  void advance(Nanos d) {
    clock.advance(d);
    pump();
  }
  void activate() {
    ASSERT_EQ(run(startCommand()), (std::vector<std::string>{"status:connecting", "status:local", "reply"}));
    records.clear();
  }
  void preparing() {
    holdPrepare = true;
    begin(startCommand());
    ASSERT_EQ(runtime->status().state, "connecting");
    records.clear();
  }
  FakeControl& control() { return *controls.back(); }
  std::string state() const { return runtime->status().state; }
};

template <class F>
void onOwnLoop(F body) {
  std::thread([&] {
    FakeClock clock;
    RunLoop loop(clock);
    Rig rig(clock, loop);
    body(rig);
  }).join();
}

using Words = std::vector<std::string>;

TEST(ShareRuntimeCommands, EveryCommandInEveryState) {
  enum class From { idle, preparing, active };
  struct Case {
    From from;
    std::string operation;
    Words records;
    std::string state;
  };
  const Case cases[] = {
      {From::idle, "status", {"reply"}, "stopped"},
      {From::idle, "devices", {"reply/adb_missing"}, "stopped"},
      {From::idle, "start", {"status:connecting", "status:local", "reply"}, "local"},
      {From::idle, "stop", {"status:stopped", "reply"}, "stopped"},
      {From::idle, "shutdown", {"status:stopped", "reply"}, "stopped"},
      {From::idle, "return", {"status:stopped", "reply"}, "stopped"},
      {From::idle, "ownership-result", {"reply"}, "stopped"},
      {From::idle, "pause", {"reply/invalid_command"}, "stopped"},
      {From::preparing, "status", {"reply"}, "connecting"},
      {From::preparing, "devices", {"reply/adb_missing"}, "connecting"},
      {From::preparing, "start", {"reply/busy"}, "connecting"},
      {From::preparing, "stop", {"status:stopped", "reply"}, "stopped"},
      {From::preparing, "shutdown", {"status:stopped", "reply"}, "stopped"},
      {From::preparing, "return", {"status:stopped", "reply"}, "stopped"},
      {From::preparing, "ownership-result", {"reply"}, "connecting"},
      {From::preparing, "pause", {"reply/invalid_command"}, "connecting"},
      {From::active, "status", {"reply"}, "local"},
      {From::active, "devices", {"reply/adb_missing"}, "local"},
      {From::active, "start", {"reply/busy"}, "local"},
      {From::active, "stop", {"status:stopped", "reply"}, "stopped"},
      {From::active, "shutdown", {"status:stopped", "reply"}, "stopped"},
      {From::active, "return", {"status:local", "reply"}, "local"},
      {From::active, "ownership-result", {"reply"}, "local"},
      {From::active, "pause", {"reply/invalid_command"}, "local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.from)) + " " + c.operation);
    onOwnLoop([&](Rig& rig) {
      if (c.from == From::preparing) rig.preparing();
      if (c.from == From::active) rig.activate();
      ShareCommand cmd = c.operation == "start" ? startCommand() : command(c.operation);
      if (c.operation == "ownership-result") cmd = ownershipAnswer(1, true);
      EXPECT_EQ(rig.run(cmd), c.records);
      EXPECT_EQ(rig.state(), c.state);
      if (c.from == From::preparing) {
        // The held start ends now: abandoned by a stop, otherwise it goes live.
        rig.records.clear();
        rig.release();
        const bool abandoned = c.state == "stopped";
        EXPECT_EQ(rig.words(), (abandoned ? Words{"reply/cancelled"} : Words{"status:local", "reply"}));
        EXPECT_EQ(rig.state(), abandoned ? "stopped" : "local");
        if (abandoned) {
          EXPECT_TRUE(rig.lastLifetime->cancelled());
        }
      }
      if (c.from == From::active) {
        const bool ended = c.state == "stopped";
        EXPECT_EQ(rig.control().stops, ended ? 1 : 0);
        EXPECT_EQ(rig.control().returns, c.operation == "return" ? 1 : 0);
        EXPECT_EQ(rig.runtime->reference()->current() != nullptr, !ended);
      }
    });
  }
}

TEST(ShareRuntimeCommands, RefreshAndRejection) {
  onOwnLoop([](Rig& rig) {
    rig.permissions = ShareCapabilities::fromPermissions(false, true);
    rig.locals.clear();
    EXPECT_EQ(rig.run(command("devices")), Words{"reply/adb_missing"});
    EXPECT_FALSE(rig.records.back().status->capabilities.accessibilityGranted);
    EXPECT_TRUE(rig.records.back().status->displays.empty());

    rig.records.clear();
    rig.runtime->reject(ShareError::recordTooLarge);
    ASSERT_EQ(rig.records.size(), 1u);
    EXPECT_EQ(rig.records[0], ShareRecord::rejection(ShareError::recordTooLarge, rig.runtime->status()));
    EXPECT_EQ(rig.records[0].id, 0);
  });
}

TEST(ShareRuntimeCommands, DevicesThroughAdb) {
  onOwnLoop([](Rig& rig) {
    // A program that prints a device list stands in for adb.
    velmora::testing::TempDir dir;
    auto script = dir / "adb";
    std::ofstream(script) << "#!/bin/sh\nprintf 'List of devices attached\\nR5C\\tdevice\\nemu-1\\tunauthorized\\n'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ShareCommand c = command("devices");
    c.adbPath = script.string();
    rig.records.clear();
    auto done = rig.begin(c);
    for (int i = 0; i < 500 && !*done; ++i) {
      std::this_thread::sleep_for(10ms);
      rig.pump();
    }
    ASSERT_TRUE(*done);
    EXPECT_EQ(rig.words(), Words{"reply"});
    EXPECT_EQ(rig.runtime->status().devices,
              (std::vector<DeviceChoice>{{"R5C", "device"}, {"emu-1", "unauthorized"}}));
  });
}

TEST(ShareRuntimeOwnership, Handshakes) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> answer;
    Words records;
    std::string state;
    std::optional<ShareError> error;
    Words later = {};  // what the 2-s time-out does afterwards
  };
  const Case cases[] = {
      {"granted", [](Rig& r) { r.run(ownershipAnswer(1, true)); }, {"status:remote", "reply"}, "remote", {}},
      {"refused",
       [](Rig& r) { r.run(ownershipAnswer(1, false)); },
       {"own:1-", "status:local", "status:local/ownership_denied", "reply"},
       "local",
       ShareError::ownershipDenied},
      {"granted but the control cannot take input",
       [](Rig& r) {
         r.control().grants = false;
         r.run(ownershipAnswer(1, true));
       },
       {"own:1-", "status:local", "status:local/capture_unavailable", "reply"},
       "local",
       ShareError::captureUnavailable},
      {"granted while a key is held",
       [](Rig& r) {
         r.control().isHeld = true;
         r.run(ownershipAnswer(1, true));
       },
       {"own:1-", "status:local", "status:local/held_input", "reply"},
       "local",
       ShareError::heldInput},
      {"stale epoch",
       [](Rig& r) { r.run(ownershipAnswer(9, true)); },
       {"reply"},
       "acquiring",
       {},
       {"own:1-", "status:local", "status:local/ownership_timeout"}},
      {"no answer in 2 s",
       [](Rig& r) {
         r.records.clear();
         r.advance(1999ms);
         EXPECT_TRUE(r.records.empty());
         r.advance(1ms);
       },
       {"own:1-", "status:local", "status:local/ownership_timeout"},
       "local",
       ShareError::ownershipTimeout},
      {"answer after the time-out",
       [](Rig& r) {
         r.advance(2s);
         r.run(ownershipAnswer(1, true));
       },
       {"reply"},
       "local",
       ShareError::ownershipTimeout},
      {"stop while acquiring",
       [](Rig& r) { r.run(command("stop")); },
       {"own:1-", "status:local", "status:stopped", "reply"},
       "stopped",
       {}},
      {"return while acquiring",
       [](Rig& r) { r.run(command("return")); },
       {"own:1-", "status:local", "status:local", "reply"},
       "local",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onOwnLoop([&](Rig& rig) {
      rig.activate();
      rig.control().onEntry();
      EXPECT_EQ(rig.words(), (Words{"own:1+", "status:acquiring"}));
      c.answer(rig);
      EXPECT_EQ(rig.words(), c.records);
      EXPECT_EQ(rig.state(), c.state);
      EXPECT_EQ(rig.runtime->status().error, c.error);
      // The time-out of an answered request does nothing later.
      rig.records.clear();
      rig.advance(3s);
      EXPECT_EQ(rig.words(), c.later);
    });
  }
}

TEST(ShareRuntimeOwnership, EntryWhileHeldAndRemoteStop) {
  onOwnLoop([](Rig& rig) {
    rig.activate();
    rig.control().isHeld = true;
    rig.control().onEntry();
    EXPECT_EQ(rig.words(), Words{"status:local/held_input"});
    EXPECT_EQ(rig.control().returns, 1);

    rig.control().isHeld = false;
    rig.records.clear();
    rig.control().onEntry();
    rig.run(ownershipAnswer(1, true));
    ASSERT_EQ(rig.state(), "remote");
    // The control's local notice gives ownership back.
    rig.records.clear();
    rig.control().onLocal();
    EXPECT_EQ(rig.words(), (Words{"own:1-", "status:local"}));
    // An entry that is not from the runtime's current control does nothing.
    auto old = rig.controls.back();
    rig.run(command("stop"));
    rig.activate();
    rig.records.clear();
    old->onEntry();
    old->onUnavailable();
    EXPECT_EQ(rig.words(), Words{});
    rig.control().onUnavailable();
    EXPECT_EQ(rig.words(), Words{"status:failed/unsupported_backend"});
  });
}

TEST(ShareRuntimeStart, ValidationOrder) {
  struct Case {
    const char* name;
    std::function<void(ShareCommand&, Rig&)> shape;
    ShareError error;
    bool refreshed;  // capabilities and displays refreshed before the failure
  };
  const Case cases[] = {
      {"no serial, bad edge", [](ShareCommand& c, Rig&) { c.serial.reset(), c.edge = "middle"; },
       ShareError::invalidSerial, false},
      {"serial with a space", [](ShareCommand& c, Rig&) { c.serial = "R5C -s"; }, ShareError::invalidSerial, false},
      {"edge middle", [](ShareCommand& c, Rig&) { c.edge = "middle"; }, ShareError::invalidCommand, false},
      {"no android display", [](ShareCommand& c, Rig&) { c.androidDisplayId.reset(); }, ShareError::invalidCommand,
       false},
      {"relative adb", [](ShareCommand& c, Rig&) { c.adbPath = "adb"; }, ShareError::invalidCommand, false},
      {"no helper", [](ShareCommand& c, Rig&) { c.helperApk.reset(); }, ShareError::invalidCommand, false},
      {"unknown display, no permissions",
       [](ShareCommand& c, Rig& r) {
         c.displayId = 9;
         r.permissions = ShareCapabilities::fromPermissions(false, false);
       },
       ShareError::invalidDisplay, true},
      {"no displays at all", [](ShareCommand&, Rig& r) { r.locals.clear(); }, ShareError::invalidDisplay, true},
      {"no accessibility",
       [](ShareCommand&, Rig& r) { r.permissions = ShareCapabilities::fromPermissions(false, false); },
       ShareError::accessibilityRequired, true},
      {"no input monitoring",
       [](ShareCommand&, Rig& r) { r.permissions = ShareCapabilities::fromPermissions(true, false); },
       ShareError::inputMonitoringRequired, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onOwnLoop([&](Rig& rig) {
      ShareCommand cmd = startCommand();
      c.shape(cmd, rig);
      ShareStatus before = rig.runtime->status();
      EXPECT_EQ(rig.run(cmd), Words{"reply/" + std::string(rawValue(c.error))});
      EXPECT_EQ(rig.prepares, 0);
      EXPECT_EQ(rig.displayCalls, c.refreshed ? 1 : 0);
      ShareStatus after = rig.runtime->status();
      if (c.refreshed) {
        EXPECT_EQ(after.capabilities, rig.permissions);
      }
      after.capabilities = before.capabilities;
      after.displays = before.displays;
      EXPECT_EQ(after, before);
    });
  }
}

TEST(ShareRuntimeStart, FailuresAfterPreparationBegan) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> shape;
    ShareError error;
  };
  const Case cases[] = {
      {"device unauthorized", [](Rig& r) { r.preparation = std::unexpected(ShareError::deviceUnauthorized); },
       ShareError::deviceUnauthorized},
      {"two displays",
       [](Rig& r) {
         r.preparation = PreparedSharing{r.session, {{0, "a", 1, 1, {}, {}, {}, {}}, {1, "b", 1, 1, {}, {}, {}, {}}}};
       },
       ShareError::unsupportedBackend},
      {"another display", [](Rig& r) { r.preparation = PreparedSharing{r.session, {{3, "a", 1, 1, {}, {}, {}, {}}}}; },
       ShareError::unsupportedBackend},
      {"helper already gone", [](Rig& r) { r.session->setConnected(false); }, ShareError::helperExited},
      {"control cannot start",
       [](Rig& r) { r.shapeControl = [](FakeControl& c) { c.enableError = ShareError::captureUnavailable; }; },
       ShareError::captureUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onOwnLoop([&](Rig& rig) {
      c.shape(rig);
      const std::string word(rawValue(c.error));
      EXPECT_EQ(rig.run(startCommand()), (Words{"status:connecting", "status:failed/" + word, "reply/" + word}));
      const auto& s = rig.runtime->status();
      EXPECT_FALSE(s.capabilities.uhidPrepared);
      EXPECT_EQ(rig.runtime->reference()->current(), nullptr);
      EXPECT_TRUE(rig.lastLifetime->cancelled());
      for (auto& control : rig.controls) EXPECT_EQ(control->stops, 1);
      // What the attempt chose stays in the status.
      EXPECT_EQ(s.serial, "R5C");
      EXPECT_EQ(s.edge, "left");
      EXPECT_EQ(s.displayId, 1u);
      EXPECT_EQ(s.androidDisplayId, 0u);
      // The next start clears the error.
      rig.preparation.reset();
      rig.shapeControl = nullptr;
      rig.session->setConnected(true);
      rig.activate();
      EXPECT_EQ(rig.runtime->status().error, std::nullopt);
    });
  }
}

TEST(ShareRuntimeRun, HelperFramesAndPermissionWatch) {
  using protocol::QzmFrame;
  auto display = [](uint32_t id, const char* name) {
    protocol::DisplayInfo d;
    d.displayId = id;
    d.width = 720;
    d.height = 1280;
    d.name = name;
    protocol::Bytes out;
    M::appendDisplay(out, d);
    return out;
  };
  struct Case {
    const char* name;
    std::function<void(Rig&)> act;
    Words records;
  };
  const Case cases[] = {
      {"display change of the chosen display",
       [&](Rig& r) { r.session->onEvent()(QzmFrame{MessageType::displayChanged, 0, display(0, "Rotated")}); },
       {"status:local"}},
      {"display change of another display",
       [&](Rig& r) { r.session->onEvent()(QzmFrame{MessageType::displayChanged, 0, display(2, "Other")}); },
       {}},
      {"display change answering a request",
       [&](Rig& r) { r.session->onEvent()(QzmFrame{MessageType::displayChanged, 4, display(0, "Late")}); },
       {}},
      {"fatal error", [](Rig& r) { r.session->onEvent()(QzmFrame{MessageType::fatalError, 0, {}}); },
       {"status:failed/unsupported_backend"}},
      {"helper gone", [](Rig& r) { r.session->onDisconnect()(); }, {"status:failed/helper_exited"}},
      {"input monitoring withdrawn",
       [](Rig& r) {
         r.permissions = ShareCapabilities::fromPermissions(true, false);
         r.advance(999ms);
         EXPECT_EQ(r.words(), Words{});
         r.advance(1ms);
       },
       {"status:failed/input_monitoring_required"}},
      {"accessibility withdrawn",
       [](Rig& r) {
         r.permissions = ShareCapabilities::fromPermissions(false, false);
         r.advance(1s);
       },
       {"status:failed/accessibility_required"}},
      {"a frame of a stopped run",
       [](Rig& r) {
         auto onEvent = r.session->onEvent();
         r.run(command("stop"));
         r.records.clear();
         onEvent(QzmFrame{MessageType::fatalError, 0, {}});
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onOwnLoop([&](Rig& rig) {
      rig.activate();
      c.act(rig);
      rig.pump();
      EXPECT_EQ(rig.words(), c.records);
    });
  }
  onOwnLoop([&](Rig& rig) {
    rig.activate();
    rig.session->onEvent()(QzmFrame{MessageType::displayChanged, 0, display(0, "Rotated")});
    rig.pump();
    EXPECT_EQ(rig.runtime->status().androidDisplays,
              (std::vector<DisplayChoice>{{0, "Rotated", 720, 1280, {}, {}, {}, {}}}));
    rig.run(command("stop"));
    EXPECT_EQ(rig.runtime->status().androidDisplays.size(), 1u);  // kept across the stop
  });
}

// The Mac's displays as the runtime lists them: the size in pixels (the
// mode's, points times the backing scale), the layout in points.
TEST(ShareRuntimeDisplays, SizesInPixelsAndTheLayoutInPoints) {
  auto scenario = velmora::platform::parseScenario(R"({"displays":[
    {"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1280, 800], "scale": 2},
    {"id": 2, "uuid": "8E1F4C7A-0000-4000-8000-000000000002", "bounds": [1280, -100, 1920, 1080], "scale": 1},
    {"id": 3, "uuid": "8E1F4C7A-0000-4000-8000-000000000003", "bounds": [-1000, 0, 1000, 600], "scale": 1.5}]})");
  ASSERT_TRUE(scenario) << scenario.error();
  velmora::platform::SimDesktop::shared().load(*scenario);
  const std::vector<DisplayChoice> expected{
      {1, "Mac 화면 1", 2560, 1600, 0, 0, 1280, 800},
      {2, "Mac 화면 2", 1920, 1080, 1280, -100, 1920, 1080},
      {3, "Mac 화면 3", 1500, 900, -1000, 0, 1000, 600},
  };
  EXPECT_EQ(ShareRuntime::displays(), expected);
  velmora::platform::SimDesktop::shared().reset();
}

}  // namespace
}  // namespace share_runtime_test
