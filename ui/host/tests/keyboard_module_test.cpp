// The keyboard module with the fake engine: the status record, the first
// keymap, the screen's operations, the launch and tray entries, and the
// share lease.
#include <unistd.h>

#include <gtest/gtest.h>

#include "keyboard/keyboard_module.hpp"
#include "keyboard/keymap_checks.hpp"
#include "keyboard_fixture.hpp"
#include "velmora/atomic_file.hpp"

namespace velmora_ui::keyboard {
namespace keyboard_module_test {
namespace {

namespace json = velmora::json;

using keyboard_testing::Events;
using keyboard_testing::FakeEngine;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr const char* kSeed = "version = 1\n[caps]\ntap = \"native\"\n";

struct ModuleTest : ::testing::Test {
  FakeEngine engine;
  Events events;
  Strings opened;
  fs::path standalone_status = engine.dir / "standalone.json";
  std::unique_ptr<KeyboardModule> module;

  void SetUp() override {
    testing::write_file(engine.dir / "seed.toml", kSeed);
    engine.script("[{}]");
  }
  void TearDown() override {
    if (module) module->stop();
  }
  KeyboardModule& make() {
    // The standalone remapper "runs" while standalone.json names this test.
    ActivationGuard guard{standalone_status, fs::read_symlink("/proc/self/exe")};
    ModuleHooks hooks{events.recorder(), [this](const std::string& link) -> velmora::Status {
                        opened.push_back(link);
                        return {};
                      }};
    module = std::make_unique<KeyboardModule>(engine.dir / "support", engine.program, engine.dir / "seed.toml", guard,
                                              hooks);
    return *module;
  }
  void standalone_running(bool on) {
    if (on) testing::write_file(standalone_status, "{\"enabled\":true,\"pid\":" + std::to_string(::getpid()) + "}");
    else fs::remove(standalone_status);
  }
  ControlOutput run(ControlInput in) {
    auto out = module->handle(in);
    EXPECT_TRUE(out) << in.operation << ": " << out.error();
    return out ? *out : ControlOutput{};
  }
  static const json::Value& status_of(const ControlOutput& out) { return *out.response.find("status"); }
  static std::string state_of(const ControlOutput& out) { return status_of(out).find("state")->as_string(); }
  bool remapping() { return is_true(status_of(run({"status"})).find("enabled")); }
};

TEST_F(ModuleTest, NormalisesEveryReplyIntoTheStatusRecord) {
  make();
  struct Case {
    const char* name;
    const char* reply;
    const char* state;
    const char* reason;
  };
  const Case cases[] = {
      {"status as a string", R"({"ok":true,"status":"x"})", "blocked", kSaveValidKeymapText},
      {"transport failure", R"({"ok":false,"error":"gone","transport_failed":true,"status":{"enabled":false}})",
       "failed", kSaveValidKeymapText},
      {"permission missing",
       R"({"ok":true,"status":{"enabled":false,"config_valid":true,"permissions":{"accessibility":true,"input_monitoring":false}}})",
       "blocked", kPermissionsText},
      {"keymap invalid with its account", R"({"ok":true,"status":{"config_valid":false,"config_error":"bad tap"}})",
       "blocked", "bad tap"},
      {"failed command without a reason",
       R"({"ok":false,"error":"no","status":{"config_valid":true,"permissions":{"accessibility":true,"input_monitoring":true}}})",
       "failed", ""},
      {"running",
       R"({"ok":true,"status":{"enabled":true,"config_valid":true,"permissions":{"accessibility":true,"input_monitoring":true}}})",
       "running", ""},
      {"paused",
       R"({"ok":true,"status":{"enabled":false,"config_valid":true,"permissions":{"accessibility":true,"input_monitoring":true}}})",
       "paused", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value r = module->snapshot(*json::parse(c.reply));
    const json::Value& s = *r.find("status");
    EXPECT_EQ(s.find("state")->as_string(), c.state);
    EXPECT_EQ(s.find("blocked_reason")->as_string(), c.reason);
    EXPECT_TRUE(s.find("enabled")->is_bool());
    EXPECT_TRUE(s.find("supported")->as_bool());
    EXPECT_FALSE(s.find("unsupported")->as_bool());
    EXPECT_TRUE(s.find("enable_on_launch")->as_bool());
  }
  // The status as a string: the whole record, keys in their order.
  EXPECT_EQ(json::write(module->snapshot(*json::parse(R"({"ok":true,"status":"x"})"))),
            std::string(R"({"ok":true,"status":{"enabled":false,"config_valid":false,)") +
                R"("permissions":{"accessibility":false,"input_monitoring":false},"supported":true,)" +
                R"("unsupported":false,"enable_on_launch":true,"state":"blocked","blocked_reason":")" +
                kSaveValidKeymapText + R"(","error":""}})");
  standalone_running(true);
  json::Value guarded = module->snapshot(*json::parse(R"({"ok":true,"status":{"enabled":true,"config_valid":true}})"));
  EXPECT_EQ(guarded.find("status")->find("blocked_reason")->as_string(), kStandaloneBlockedText);
  EXPECT_EQ(guarded.find("status")->find("state")->as_string(), "blocked");
}

TEST_F(ModuleTest, SeedsTheFirstKeymapAndNeverReplacesOne) {
  fs::path keymap = engine.dir / "support" / "keyboard" / "keymap.toml";
  struct Case {
    const char* name;
    const char* existing;  // keymap.toml already there
    const char* legacy;    // chordmap.toml left by an earlier version
    const char* expected;
  };
  const Case cases[] = {
      {"new user", nullptr, nullptr, kSeed},
      {"earlier version's keymap", nullptr, "version = 1\n# legacy\n[caps]\ntap = \"native\"\n",
       "version = 1\n# legacy\n[caps]\ntap = \"native\"\n"},
      {"existing keymap", "version = 1\n# mine\n", "version = 1\n# legacy\n", "version = 1\n# mine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(engine.dir / "support");
    if (c.existing) testing::write_file(keymap, c.existing);
    if (c.legacy) testing::write_file(keymap.parent_path() / "chordmap.toml", c.legacy);
    make();
    EXPECT_EQ(state_of(run({"status"})), "paused");
    EXPECT_EQ(testing::read_file(keymap), c.expected);
    EXPECT_EQ(events.take(), Strings{"integrated_backend_started_paused"});
    module->stop();
  }
}

TEST_F(ModuleTest, AKeymapThatCannotBeUsedKeepsTheBackendDown) {
  fs::path keymap = engine.dir / "support" / "keyboard" / "keymap.toml";
  struct Case {
    const char* name;
    std::string existing;
    std::string check;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"default keymap rejected", "", R"({"stdout":"{\"config_valid\":false,\"error\":\"bad\"}","exit":2})",
       R"(설정 오류: {"config_valid":false,"error":"bad"})"},
      {"keymap over 256 KiB", std::string(262145, '#'), "{}", velmora::atomic_file::kTooLargeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(engine.dir / "support");
    if (!c.existing.empty()) testing::write_file(keymap, c.existing);
    engine.script("[{\"check\":" + c.check + "}]");
    make();
    auto out = run({"status"});
    EXPECT_EQ(state_of(out), "failed");
    EXPECT_TRUE(is_true(out.response.find("transport_failed")));
    EXPECT_EQ(out.response.find("error")->as_string(), c.error);
    // Nothing was left behind, and no backend was started.
    EXPECT_EQ(testing::names_in(keymap.parent_path()), c.existing.empty() ? Strings{} : Strings{"keymap.toml"});
    EXPECT_EQ(engine.requests().size(), 0u);
  }
}

TEST_F(ModuleTest, SavesOnlyOverTheTextTheEditStartedFrom) {
  make();
  ASSERT_EQ(state_of(run({"enable"})), "running");
  fs::path keymap = module->keymap_path();
  std::string edited = std::string(kSeed) + "[keymap]\n\"caps+h\" = \"key:right\"\n";

  auto stale = run({"save", edited, "something else"});
  EXPECT_FALSE(is_true(stale.response.find("ok")));
  EXPECT_EQ(stale.response.find("error")->as_string(), kKeymapChangedText);
  EXPECT_EQ(testing::read_file(keymap), kSeed);

  auto saved = run({"save", edited, kSeed});
  EXPECT_TRUE(is_true(saved.response.find("saved")));
  EXPECT_EQ(state_of(saved), "running");  // remapping is back on
  EXPECT_EQ(testing::read_file(keymap), edited);

  // Another writer changes the file while the engine checks the candidate.
  engine.script("[{\"check\":{\"write_file\":{\"path\":" + json::write(json::Value(keymap.string())) +
                ",\"text\":\"theirs\"}}}]");
  auto raced = run({"save", kSeed, edited});
  EXPECT_EQ(raced.response.find("error")->as_string(), kKeymapChangedText);
  EXPECT_EQ(testing::read_file(keymap), "theirs");
  EXPECT_EQ(testing::names_in(keymap.parent_path()), Strings{"keymap.toml"});

  auto missing = module->handle({"save", std::nullopt, kSeed});
  EXPECT_EQ(missing ? std::string("ok") : missing.error(), "text required");
}

TEST_F(ModuleTest, ReadAndReloadCarryTheKeymapText) {
  make();
  auto read = run({"read"});
  EXPECT_EQ(read.text, std::optional<std::string>(kSeed));
  EXPECT_EQ(read.path, module->keymap_path().string());
  auto reload = run({"reload"});
  EXPECT_EQ(reload.text, std::optional<std::string>(kSeed));
  EXPECT_TRUE(is_true(reload.response.find("ok")));
  EXPECT_EQ(json::write(ControlOutput{json::Object{}, "/k", std::nullopt}.to_json()),
            R"({"response":{},"path":"/k","text":null})");
  auto other = module->handle({"restart"});
  EXPECT_EQ(other ? std::string("ok") : other.error(), kUnsupportedOperationText);
}

TEST_F(ModuleTest, OpensTheSettingsPagesWithoutWaiting) {
  make();
  EXPECT_EQ(state_of(run({"accessibility"})), "paused");
  run({"input-monitoring"});
  EXPECT_EQ(opened, (Strings{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                             "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"}));
}

TEST_F(ModuleTest, LaunchSwitchesRemappingOnUnlessBlocked) {
  make();
  auto out = module->initialize_at_launch();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(state_of(*out), "running");
  EXPECT_EQ(events.take(), (Strings{"integrated_backend_started_paused", "startup_remapping_enabled"}));
  module->stop();

  standalone_running(true);
  make();
  out = module->initialize_at_launch();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(state_of(*out), "blocked");
  EXPECT_FALSE(is_true(out->response.find("ok")));
  EXPECT_EQ(events.take(), (Strings{"integrated_backend_started_paused", "startup_remapping_refused"}));
}

TEST_F(ModuleTest, TheTrayTogglesBetweenRunningAndPaused) {
  make();
  EXPECT_EQ(state_of(*module->toggle_from_tray()), "running");
  EXPECT_EQ(state_of(*module->toggle_from_tray()), "paused");
  standalone_running(true);
  EXPECT_EQ(state_of(*module->toggle_from_tray()), "blocked");
  standalone_running(false);
  EXPECT_FALSE(remapping());
}

TEST_F(ModuleTest, NothingNewOnceTheApplicationExits) {
  make();
  module->exiting.store(true);
  auto out = module->handle({"status"});
  EXPECT_EQ(out ? std::string("ok") : out.error(), kExitingText);
  auto lease = module->acquire_share_lease(1, 1);
  EXPECT_EQ(lease ? std::string("granted") : lease.error(), kExitingText);
  ControllerSlot empty;
  EXPECT_EQ(module->ensure_controller(empty).error(), kExitingText);
}

TEST_F(ModuleTest, TheShareLeaseFollowsItsRequests) {
  make();
  ASSERT_EQ(state_of(run({"enable"})), "running");
  enum Step { acquire, release, pause_op, save_op, guard_on, guard_off, enable_op };
  struct Case {
    const char* name;
    Step step;
    uint64_t generation = 0;
    std::optional<uint64_t> ticket;
    bool resume = true;
    std::string result;  // "" granted / done, else the refusal
    bool remapping_after;
  };
  const std::vector<Case> cases = {
      {"(0,0) is not fresh", acquire, 0, 0, true, kLeaseStaleText, true},
      {"(5,2) granted, pauses", acquire, 5, 2, true, "", false},
      {"(5,2) again", acquire, 5, 2, true, "", false},
      {"(5,3) in use", acquire, 5, 3, true, kLeaseInUseText, false},
      {"save refused while held", save_op, 0, {}, true, kLeaseHeldText, false},
      {"enable refused while held", enable_op, 0, {}, true, kLeaseHeldText, false},
      {"release with a wrong ticket", release, 5, 9, true, "", false},
      {"release with another generation", release, 4, {}, true, "", false},
      {"still held", acquire, 5, 3, true, kLeaseInUseText, false},
      {"release resumes", release, 5, {}, true, "", true},
      {"(5,2) now stale", acquire, 5, 2, true, kLeaseStaleText, true},
      {"(5,3) granted", acquire, 5, 3, true, "", false},
      {"pause during the lease", pause_op, 0, {}, true, "", false},
      {"release does not resume", release, 5, 3, true, "", false},
      {"enable again", enable_op, 0, {}, true, "", true},
      {"(6,0) granted", acquire, 6, 0, true, "", false},
      {"release without resume", release, 6, 0, false, "", false},
      // The standalone remapper pauses ours; its refusal does not count the pair.
      {"standalone remapper starts", guard_on, 0, {}, true, "", false},
      {"refused by the guard", acquire, 7, 1, true, kStandaloneBlockedText, false},
      {"standalone remapper gone", guard_off, 0, {}, true, "", false},
      {"the same pair granted", acquire, 7, 1, true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    switch (c.step) {
      case acquire: {
        auto st = module->acquire_share_lease(c.generation, *c.ticket);
        result = st ? "" : st.error();
        break;
      }
      case release:
        module->release_share_lease(c.generation, c.ticket, c.resume);
        break;
      case guard_on:
        standalone_running(true);
        break;
      case guard_off:
        standalone_running(false);
        break;
      case pause_op:
      case enable_op:
      case save_op: {
        ControlInput in{c.step == pause_op ? "pause" : c.step == enable_op ? "enable" : "save", kSeed, kSeed};
        auto out = module->handle(in);
        result = out ? "" : out.error();
        break;
      }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(remapping(), c.remapping_after);
  }
}

TEST_F(ModuleTest, AnUnconfirmedPauseStillCountsTheRequest) {
  engine.script(R"([{"replies":{"pause":[{"ok":false}]}}])");
  make();
  auto st = module->acquire_share_lease(1, 1);
  EXPECT_EQ(st ? std::string("granted") : st.error(), kPauseUnconfirmedText);
  st = module->acquire_share_lease(1, 1);
  EXPECT_EQ(st ? std::string("granted") : st.error(), kLeaseStaleText);
  EXPECT_TRUE(module->acquire_share_lease(1, 2));
}

}  // namespace
}  // namespace keyboard_module_test
}  // namespace velmora_ui::keyboard
