// The module set: which modules run for which settings, managed and not, the
// core-socket subscription and its routing, stopping everything, and the
// self-test lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "modules/module_set.hpp"
#include "process/process_arguments.hpp"
#include "usage/usage_status_line.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace module_set_test {
namespace {

using testing::ViewTest;
using ModuleSetTest = ViewTest;
using Names = std::set<std::string>;

const Names kAll = {"workspace", "focused-app", "clock",      "media",         "battery",  "cpu",        "network",
                    "memory",    "badge",       "quickutils", "engine-toggle", "filestack", "codex-usage"};

BarSettings allOff() {
  BarSettings s;
  s.showWorkspaces = s.showCpu = s.showMemory = s.showNetwork = s.showBattery = s.showUsage = false;
  s.showFocusedApp = s.showClock = s.showMedia = s.showVolume = false;
  return s;
}

// The modules that are built; the rest are still slots.
const std::set<std::string> kBuilt = {"cpu",   "network", "memory", "focused-app",
                                      "clock", "battery", "badge",  "engine-toggle", "media",
                                      "workspace", "codex-usage", "quickutils", "filestack"};
// The pods shown from creation: their items always have something to show,
// or hide themselves.
const std::set<std::string> kShownAtCreation = {"clock", "battery", "engine-toggle"};

const PlaceholderModule& slot(const std::shared_ptr<BarModule>& m) { return dynamic_cast<PlaceholderModule&>(*m); }

TEST_F(ModuleSetTest, AllIsTheFixedOrder) {
  ModuleSet set;
  std::vector<std::string> names;
  for (const auto& m : set.all()) names.push_back(m->name());
  EXPECT_EQ(names, (std::vector<std::string>{"workspace", "focused-app", "clock", "media", "battery", "cpu",
                                             "network", "memory", "badge", "quickutils", "engine-toggle",
                                             "filestack", "codex-usage"}));
  for (const auto& m : set.all()) {
    EXPECT_EQ(m->view(), m->view());
    EXPECT_EQ(m->view()->isHidden(), !kShownAtCreation.contains(m->name())) << m->name();
    if (kBuilt.contains(m->name()))
      EXPECT_TRUE(m->statusLine().starts_with("module " + m->name() + " ") ||
                  m->statusLine().starts_with("PASS "))
          << m->statusLine();
    else
      EXPECT_EQ(m->statusLine(), "module " + m->name() + " not available yet");
  }
  EXPECT_TRUE(set.runningModules().empty());
  EXPECT_FALSE(set.coreClient());
}

// Each step configures the set and names what must run afterwards. Every
// module must have been started exactly when it joined the running set and
// stopped exactly when it left it: no second start, no stray stop.
TEST_F(ModuleSetTest, ConfigureStartsAndStopsWhatTheSettingsAsk) {
  struct Step {
    std::function<void(BarSettings&)> edit;  // applied to the settings of the step before
    bool managed;
    Names running;
  };
  struct Case {
    const char* what;
    BarSettings start;
    std::vector<Step> steps;
  };
  const Names defaultsManaged = {"workspace", "focused-app", "clock", "media", "battery", "cpu", "network",
                                 "memory", "codex-usage"};
  const Case cases[] = {
      {"managed, every flag off, twice", allOff(),
       {{[](BarSettings&) {}, true, {}}, {[](BarSettings&) {}, true, {}}}},
      {"managed defaults, then an unrelated change", BarSettings{},
       {{[](BarSettings&) {}, true, defaultsManaged},
        {[](BarSettings& s) { s.showCpu = false; }, true,
         {"workspace", "focused-app", "clock", "media", "battery", "network", "memory", "codex-usage"}},
        {[](BarSettings& s) { s.clockShowSeconds = true; }, true,
         {"workspace", "focused-app", "clock", "media", "battery", "network", "memory", "codex-usage"}}}},
      {"managed, volume alone keeps media", allOff(),
       {{[](BarSettings& s) { s.showVolume = true; }, true, {"media"}},
        {[](BarSettings& s) {
           s.showVolume = false;
           s.showMedia = true;
         },
         true, {"media"}},
        {[](BarSettings& s) { s.showMedia = false; }, true, {}}}},
      {"managed, usage without providers waits for one", allOff(),
       {{[](BarSettings& s) {
          s.showUsage = true;
          s.usageProviders = {};
        },
         true, {}},
        {[](BarSettings& s) { s.usageProviders = {"codex"}; }, true, {"codex-usage"}}}},
      {"managed, disabled stops only the focused app", BarSettings{},
       {{[](BarSettings&) {}, true, defaultsManaged},
        {[](BarSettings& s) { s.enabled = false; }, true,
         {"workspace", "clock", "media", "battery", "cpu", "network", "memory", "codex-usage"}}}},
      {"standalone runs all thirteen whatever the flags", allOff(),
       {{[](BarSettings&) {}, false, kAll},
        {[](BarSettings& s) { s.showClock = true; }, false, kAll},
        {[](BarSettings& s) { s.enabled = false; }, false, kAll}}},
      {"from standalone to managed stops the unflagged ones", BarSettings{},
       {{[](BarSettings&) {}, false, kAll}, {[](BarSettings&) {}, true, defaultsManaged}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleSet set;
    BarSettings s = c.start;
    Names before;
    std::map<std::string, int> starts, stops;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      c.steps[i].edit(s);
      set.configure(s, c.steps[i].managed);
      EXPECT_EQ(set.runningModules(), c.steps[i].running);
      for (const std::string& n : kAll) {
        bool was = before.contains(n), is = c.steps[i].running.contains(n);
        starts[n] += !was && is;
        stops[n] += was && !is;
      }
      for (const auto& m : set.all()) {
        EXPECT_EQ(slot(m).startCalls(), starts[m->name()]) << m->name();
        EXPECT_EQ(slot(m).stopCalls(), stops[m->name()]) << m->name();
        EXPECT_EQ(slot(m).isRunning(), c.steps[i].running.contains(m->name())) << m->name();
      }
      before = c.steps[i].running;
    }
  }
}

TEST_F(ModuleSetTest, EveryConfigureReachesTheModulesSettings) {
  ModuleSet set;
  BarSettings s;
  set.configure(s, false);
  s.clockShowSeconds = true;
  s.clockUse24Hour = false;
  s.showMedia = false;
  s.showAppIcons = false;
  s.usageProviders = {"GEMINI", "codex", "nope"};
  set.configure(s, false);  // nothing starts or stops, but the options arrive
  EXPECT_TRUE(set.clock->preferences().clockShowSeconds);
  EXPECT_FALSE(set.clock->preferences().clockUse24Hour);
  EXPECT_FALSE(set.media->songCollection);
  EXPECT_FALSE(set.workspace->strip()->showAppIcons());
  EXPECT_EQ(set.codexUsage->providers(), (std::vector<std::string>{"codex", "gemini"}));
  EXPECT_EQ(set.workspace->makeDisplayReplica("UUID-1")->showAppIcons(), false);
}

TEST_F(ModuleSetTest, StopAllStopsEveryModuleEvenOnAnIdleSet) {
  ModuleSet set;
  set.stopAll();
  for (const auto& m : set.all()) {
    EXPECT_EQ(slot(m).stopCalls(), 1) << m->name();
    EXPECT_EQ(slot(m).startCalls(), 0) << m->name();
  }
  EXPECT_TRUE(set.runningModules().empty());
  set.startAll();
  EXPECT_EQ(set.runningModules(), kAll);
  set.stopAll();
  EXPECT_TRUE(set.runningModules().empty());
  for (const auto& m : set.all()) EXPECT_FALSE(slot(m).isRunning()) << m->name();
}

TEST_F(ModuleSetTest, OneCoreClientUntilStopAll) {
  velmora::testing::TempDir dir;
  velmora::testing::ScopedEnv sock("VELMORA_BAR_SOCK", (dir.path() / "core.sock").c_str());
  ModuleSet set;
  set.startCoreSubscription();
  const CoreIPCClient* first = set.coreClient();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), (dir.path() / "core.sock").string());
  set.startCoreSubscription();
  EXPECT_EQ(set.coreClient(), first);
  set.stopAll();
  EXPECT_FALSE(set.coreClient());
  set.startCoreSubscription();
  EXPECT_TRUE(set.coreClient());
  set.stopAll();
}

// A core on a local socket sends envelopes; the set routes battery and
// memory, and nothing else.
TEST_F(ModuleSetTest, CoreEnvelopesReachBatteryAndMemoryOnly) {
  velmora::testing::TempDir dir;
  std::string path = (dir.path() / "core.sock").string();
  velmora::testing::ScopedEnv sock("VELMORA_BAR_SOCK", path.c_str());
  int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);

  ModuleSet set;
  ::testing::internal::CaptureStderr();
  set.startCoreSubscription();
  pollfd p{server, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::string lines =
      R"({"v":1,"module":"cpu","data":{"percent":77,"charging":true},"ts_ms":1})"
      "\n"
      R"({"v":1,"module":"battery","data":{"percent":41.6,"charging":true},"ts_ms":2})"
      "\n"
      R"({"v":1,"module":"battery","data":{"percent":"50","charging":false},"ts_ms":3})"
      "\n"
      R"({"v":1,"module":"memory","data":{"percent":53,"used_bytes":8,"total_bytes":16},"ts_ms":4})"
      "\n";
  ASSERT_EQ(::write(peer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  RunLoop& loop = RunLoop::current();
  while (!set.memory->percent && std::chrono::steady_clock::now() < deadline) loop.run_once(Nanos(10'000'000));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(set.battery->coreOwned);
  EXPECT_TRUE(set.memory->coreOwned);
  EXPECT_EQ(set.battery->percent, 42);
  EXPECT_TRUE(set.battery->charging);
  EXPECT_EQ(set.memory->percent, 53);
  EXPECT_EQ(set.memory->usedBytes, 8u);
  EXPECT_EQ(set.memory->totalBytes, 16u);
  EXPECT_FALSE(set.cpu->percent);
  EXPECT_FALSE(set.cpu->coreOwned);
  set.stopAll();
  ::close(peer);
  ::close(server);
}

TEST(CorePatchable, MalformedDataChangesNothing) {
  struct Case {
    const char* data;  // JSON; null: absent
    std::optional<int> battery, memory;
  } cases[] = {
      {R"({"percent":40,"charging":false})", 40, 40},
      {R"({"percent":99.5,"charging":true})", 100, std::nullopt},
      {R"({"percent":100.0,"charging":true})", 100, 100},
      {R"({"percent":101,"charging":true})", std::nullopt, std::nullopt},
      {R"({"percent":-1,"charging":true})", std::nullopt, std::nullopt},
      {R"({"percent":40})", std::nullopt, 40},
      {R"({"percent":40,"charging":1})", std::nullopt, 40},
      {R"({"charging":true})", std::nullopt, std::nullopt},
      {R"([40, true])", std::nullopt, std::nullopt},
      {"40", std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data ? c.data : "absent");
    std::optional<json::Value> data;
    if (c.data) data = *json::parse(c.data);
    BatteryModule battery;
    MemoryModule memory;
    battery.applyCore(data);
    memory.applyCore(data);
    EXPECT_EQ(battery.percent, c.battery);
    EXPECT_EQ(memory.percent, c.memory);
  }
  // Unsigned byte counts only; a bad one is left out.
  MemoryModule memory;
  memory.applyCore(*json::parse(R"({"percent":5,"used_bytes":-3,"total_bytes":10})"));
  EXPECT_EQ(memory.percent, 5);
  EXPECT_FALSE(memory.usedBytes);
  EXPECT_EQ(memory.totalBytes, 10u);
}

TEST_F(ModuleSetTest, TheSelftestArgumentPrintsAStatusLinePerModule) {
  auto saved = ProcessArguments::current();
  ProcessArguments::set({"VelmoraBar", "--selftest"});
  ::testing::internal::CaptureStdout();
  { ModuleSet set; }
  std::string out = ::testing::internal::GetCapturedStdout();
  ProcessArguments::set({"VelmoraBar"});
  ::testing::internal::CaptureStdout();
  { ModuleSet quiet; }
  std::string none = ::testing::internal::GetCapturedStdout();
  ProcessArguments::set(saved);
  std::string want;
  for (const char* n : {"workspace", "focused-app", "clock", "media", "battery", "cpu", "network", "memory", "badge",
                        "quickutils", "engine-toggle", "filestack", "codex-usage"})
    if (std::string_view(n) == "cpu")
      want += "selftest: " + CPUModule().statusLine() + "\n";
    else if (std::string_view(n) == "network")
      want += "selftest: " + NetworkModule().statusLine() + "\n";
    else if (std::string_view(n) == "memory")
      want += "selftest: " + MemoryModule().statusLine() + "\n";
    else if (std::string_view(n) == "focused-app")
      want += "selftest: " + FocusedAppModule().statusLine() + "\n";
    else if (std::string_view(n) == "clock")
      want += "selftest: " + ClockModule().statusLine() + "\n";
    else if (std::string_view(n) == "battery")
      want += "selftest: " + BatteryModule().statusLine() + "\n";
    else if (std::string_view(n) == "badge")
      want += "selftest: " + BadgeModule().statusLine() + "\n";
    else if (std::string_view(n) == "engine-toggle")
      want += "selftest: " + EngineToggleModule().statusLine() + "\n";
    else if (std::string_view(n) == "media")
      want += "selftest: " + MediaModule().statusLine() + "\n";
    else if (std::string_view(n) == "workspace") {
      // Its probes run only under the argument.
      ProcessArguments::set({"VelmoraBar", "--selftest"});
      want += "selftest: " + WorkspaceModule().statusLine() + "\n";
      ProcessArguments::set(saved);
    }
    else if (std::string_view(n) == "codex-usage")
      want += "selftest: " + UsageStatusLine::line() + "\n";
    else if (std::string_view(n) == "quickutils")
      want += "selftest: " + QuickUtilsModule().statusLine() + "\n";
    else if (std::string_view(n) == "filestack")
      want += std::string("selftest: ") + kFileStackPassLine + "\n";
    else
      want += std::string("selftest: module ") + n + " not available yet\n";
  // The clock's line holds the minute it was read in.
  for (std::string* text : {&out, &want})
    if (size_t at = text->find(kClockStatusHead); at != std::string::npos)
      text->replace(at + std::string_view(kClockStatusHead).size(), 5, "HH:MM");
  EXPECT_EQ(out, want);
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace module_set_test
}  // namespace velmora::bar
