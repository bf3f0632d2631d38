// The window manager seen from outside: status.json's freshness, a killed
// process told from a live one, one run of the fake VelmoraWM in its
// diagnosis and check modes (on a fake clock), the run decision, the search
// for another window manager in a private Mach namespace and a made-up
// process table, the first preparation of the managed configuration, and the
// status record's bytes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/mach.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/processes.hpp"
#include "wm_fixture.hpp"

namespace wm_status_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace wm = velmora_ui::window_manager;
using velmora_ui::testing::read_file;
using velmora_ui::testing::write_file;
using velmora_ui::wm_testing::WmFixture;

class WmStatusTest : public WmFixture {};

TEST_F(WmStatusTest, StatusIsFreshOnlyFromTheOwnChildWithinFiveSeconds) {
  const uint64_t now = 1'000'000;
  struct Case {
    const char* name;
    std::string text;
    bool fresh;
  };
  auto doc = [](std::string pid, std::string at) {
    return "{\"pid\":" + pid + ",\"updated_at_ms\":" + at + ",\"ready\":true}";
  };
  const Case cases[] = {
      {"4,999 ms old", doc("42", "995001"), true},
      {"written just now", doc("42", "1000000"), true},
      {"5,000 ms old", doc("42", "995000"), false},
      {"in the future", doc("42", "1000001"), false},
      {"another pid", doc("43", "999000"), false},
      {"pid as text", doc("\"42\"", "999000"), false},
      {"negative pid", doc("-42", "999000"), false},
      {"time as a float", doc("42", "999000.0"), false},
      {"not JSON", "{\"pid\":42,", false},
      {"an array", "[42]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(status_dir / wm::kStatusFileName, c.text);
    auto fresh = wm::fresh_status(status_dir, 42, now);
    EXPECT_EQ(fresh.has_value(), c.fresh);
    if (fresh) {
      EXPECT_EQ(json::write(*fresh), json::write(*json::parse(c.text)));
    }
  }
  fs::remove(status_dir / wm::kStatusFileName);
  EXPECT_FALSE(wm::fresh_status(status_dir, 42, now));
  fs::create_symlink(tmp / "elsewhere.json", status_dir / wm::kStatusFileName);
  write_file(tmp / "elsewhere.json", doc("42", "999000"));
  EXPECT_FALSE(wm::fresh_status(status_dir, 42, now)) << "a link is no status file";
}

// A window manager killed a moment ago is ending from the kill on, until
// it is reaped; a live one is not, and one that is gone says nothing.
TEST(WmStatusProcess, AKilledProcessIsEndingUntilReaped) {
  velmora::SpawnOptions o;
  o.program = "/bin/sleep";
  o.args = {"30"};
  auto child = velmora::spawn(o);
  ASSERT_TRUE(child) << child.error();
  EXPECT_FALSE(wm::process_ending(child->pid()));
  EXPECT_FALSE(wm::process_ending(::getpid()));
  ASSERT_TRUE(child->send_signal(SIGKILL));
  siginfo_t info{};  // ended, and left unreaped
  ASSERT_EQ(::waitid(P_PID, id_t(child->pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(wm::process_ending(child->pid()));
  ASSERT_TRUE(child->wait());
  EXPECT_FALSE(wm::process_ending(velmora::testing::ended_pid()));
  EXPECT_FALSE(wm::process_ending(0));
}

TEST_F(WmStatusTest, DiagnosisTakesTheOneObjectPrintedWithinItsLimits) {
  struct Case {
    const char* name;
    std::string script;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"valid, exit code ignored", "exit 2\n{\"config_valid\":false,\"config_error\":\"x\"}", ""},
      {"exactly 262,144 bytes", "pad 262144", ""},
      {"262,145 bytes", "pad 262145", wm::kOutputTooLargeText},
      {"no config_valid, exit 0", "{\"config_error\":\"\"}", wm::kBadDiagnosisText},
      {"config_valid as text", "{\"config_valid\":\"true\"}", wm::kBadDiagnosisText},
      {"not one JSON value", "{\"config_valid\":true} {}", wm::kBadDiagnosisText},
      {"nothing printed", "", wm::kBadDiagnosisText},
      {"never ends", "sleep", wm::kDiagnosisTimedOutText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script(program, ".diagnose", c.script);
    fakes_idle = c.script == "sleep";
    const velmora::Nanos before = clock.monotonic();
    auto d = wm::native_json(program, {"--velmora-diagnose", "--config", config.string()}, status_dir, timing());
    if (c.error.empty()) {
      ASSERT_TRUE(d) << d.error();
      EXPECT_TRUE(d->find("config_valid")->is_bool());
    } else {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error(), c.error);
    }
    if (c.error == wm::kDiagnosisTimedOutText) {
      EXPECT_GE(clock.monotonic() - before, wm::kDiagnosisLimit) << "killed at the limit, on the fake clock";
    }
  }
  fakes_idle = false;
  // Its environment names the state folder and the managed service.
  const json::Value last = starts(program).back();
  EXPECT_EQ(last.find("env")->find("VELMORA_QUARN_DATA_DIR")->as_string(), (status_dir / "state").string());
  EXPECT_EQ(last.find("env")->find("QUARN_BS_NAME")->as_string(), "dev.brackmoor.velmora.quarn");
  EXPECT_EQ(last.find("streams")->as_array()[0].as_string(), "/dev/null");
  EXPECT_EQ(last.find("streams")->as_array()[2].as_string(), "/dev/null");

  auto missing = wm::native_json(tmp / "nowhere", {"--check-config", "x"}, status_dir, timing());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("창 관리 엔진을 실행할 수 없습니다: ", 0), 0u) << missing.error();
}

TEST_F(WmStatusTest, CheckAndRunDecisionReadTheDiagnosis) {
  struct Case {
    const char* name;
    std::string diagnosis;
    std::string check_error;                // empty with check_ok
    bool check_ok;
    std::optional<std::string> blocked;
  };
  const Case cases[] = {
      {"valid with consent", R"({"config_valid":true,"permissions":{"accessibility":true}})", "", true, std::nullopt},
      {"valid without consent", R"({"config_valid":true,"permissions":{"accessibility":false}})", "", true,
       wm::kAccessibilityText},
      {"valid without permissions", R"({"config_valid":true})", "", true, wm::kAccessibilityText},
      {"invalid with a message", R"({"config_valid":false,"config_error":"bad key"})", "bad key", false, "bad key"},
      {"invalid with an empty message", R"({"config_valid":false,"config_error":""})", "", false,
       wm::kSaveValidConfigText},
      {"invalid without a message", R"({"config_valid":false})", wm::kInvalidConfigText, false,
       wm::kSaveValidConfigText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script(program, ".check", c.diagnosis);
    auto st = wm::validate(program, config, status_dir, timing());
    EXPECT_EQ(bool(st), c.check_ok);
    if (!st) {
      EXPECT_EQ(st.error(), c.check_error);
    }
    EXPECT_EQ(wm::blocked_from_diagnostic(*json::parse(c.diagnosis)), c.blocked);
  }
  EXPECT_EQ(json::write(wm::diagnose_failure()),
            R"({"config_valid":false,"permissions":{"accessibility":false,"input_monitoring":false}})");
}

TEST_F(WmStatusTest, AnotherWindowManagerIsARegisteredDefaultServiceOrAProcessNamedQuarn) {
  namespace mach = velmora::platform::mach;
  auto link = [&](const std::string& pid, const fs::path& target) {
    fs::create_directories(proc / pid);
    fs::create_symlink(target, proc / pid / "exe");
  };
  link("100", "/opt/Velmora.app/Contents/Resources/resources/VelmoraWM");
  link("101", "/usr/local/bin/quarn-cli");
  fs::create_directories(proc / "102" / "exe");  // unreadable as a link: skipped
  fs::create_directories(proc / "self");
  EXPECT_EQ(wm::external_quarn(true, 100, probe()), std::nullopt);

  link("200", "/Applications/Quarn.app/Contents/MacOS/quarn");
  EXPECT_EQ(wm::external_quarn(false, 0, probe()), wm::kOtherWindowManagerText);
  EXPECT_EQ(wm::external_quarn(true, 200, probe()), std::nullopt) << "the own child never counts";
  EXPECT_EQ(wm::external_quarn(true, 100, probe()), wm::kOtherWindowManagerText);
  fs::remove_all(proc / "200");

  // A service under the managed name is ours; under the default one it is not.
  auto bs = mach::task_get_bootstrap_port();
  ASSERT_TRUE(bs) << bs.error();
  mach::port_t ours = 0, theirs = 0;
  ASSERT_EQ(mach::port_allocate(&ours), mach::KERN_SUCCESS);
  ASSERT_EQ(mach::port_allocate(&theirs), mach::KERN_SUCCESS);
  ASSERT_EQ(mach::bootstrap_register(*bs, wm::kManagedServiceName, ours), mach::KERN_SUCCESS);
  EXPECT_EQ(wm::external_quarn(false, 0, probe()), std::nullopt);
  ASSERT_EQ(mach::bootstrap_register(*bs, wm::kDefaultServiceName, theirs), mach::KERN_SUCCESS);
  EXPECT_EQ(wm::external_quarn(false, 0, probe()), wm::kOtherWindowManagerText);
  mach::port_mod_refs(theirs, mach::PortRight::Receive, -1);
  mach::port_mod_refs(ours, mach::PortRight::Receive, -1);
  EXPECT_EQ(wm::external_quarn(false, 0, probe()), std::nullopt);
}

TEST_F(WmStatusTest, FirstPreparationSeedsOnceAndNeverReplaces) {
  const fs::path user = tmp / "home/.config/quarn/config.toml";
  const fs::path fallback = resources / wm::kDefaultConfigResource;
  write_file(fallback, "# default\n");
  const fs::path managed = status_dir / "fresh" / "config.toml";
  auto prepare = [&] { return wm::ensure_config(managed, user, fallback, program, status_dir, timing()); };
  auto leftovers = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(managed.parent_path()))
      if (e.path().filename() != "config.toml") ++n;
    return n;
  };

  // No user file: the bundle's default, checked by the engine.
  ASSERT_TRUE(prepare());
  EXPECT_EQ(read_file(managed), "# default\n");
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_EQ(runs(program, "--check-config"), 1u);
  // Existing: never read, checked or replaced, even when the user's file changed.
  write_file(user, "# mine\n");
  ASSERT_TRUE(prepare());
  EXPECT_EQ(read_file(managed), "# default\n");
  EXPECT_EQ(runs(program, "--check-config"), 1u);
  // A link at the managed path counts as existing, even a dangling one.
  fs::remove(managed);
  fs::create_symlink(tmp / "gone.toml", managed);
  ASSERT_TRUE(prepare());
  EXPECT_FALSE(fs::exists(tmp / "gone.toml"));
  fs::remove(managed);

  // The user's file, through a link to a regular file, seeds it.
  const fs::path real = tmp / "dotfiles/quarn.toml";
  write_file(real, "# linked\n");
  fs::remove(user);
  fs::create_symlink(real, user);
  ASSERT_TRUE(prepare());
  EXPECT_EQ(read_file(managed), "# linked\n");
  fs::remove(managed);

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;  // empty: the system's text, not checked word for word
  };
  const Case cases[] = {
      {"dangling user link", [&] { fs::remove(real); }, ""},
      {"user path is a folder", [&] { fs::remove(user); fs::create_directories(user); }, wm::kNotRegularText},
      {"over 256 KiB", [&] { fs::remove(user); write_file(user, std::string(262145, '#')); }, wm::kTooLargeText},
      {"not UTF-8", [&] { write_file(user, "# \xff\xfe\n"); }, wm::kNotUtf8Text},
      {"rejected by the engine", [&] { write_file(user, "invalid = true\n"); }, "fake: invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto st = prepare();
    ASSERT_FALSE(st);
    if (!c.error.empty()) {
      EXPECT_EQ(st.error(), c.error);
    } else {
      EXPECT_NE(st.error().find("No such file"), std::string::npos) << st.error();
    }
    if (c.error != "fake: invalid") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(managed)));
    }
    EXPECT_EQ(leftovers(), 0u);
  }
  EXPECT_EQ(read_file(managed), "invalid = true\n") << "a rejected seed stays for the user to mend";
  EXPECT_EQ(read_file(user), "invalid = true\n");
}

TEST_F(WmStatusTest, TheStatusRecordKeepsItsKeysInOrder) {
  const json::Value diagnosis = *json::parse(
      R"({"config_valid":true,"config_error":"","permissions":{"accessibility":true,"input_monitoring":false},"ready":false})");
  EXPECT_EQ(json::write(wm::response_for("running", diagnosis, std::nullopt, std::nullopt, true)),
            R"({"ok":true,"error":"","status":{"state":"running","enabled":true,"ready":true,"config_valid":true,)"
            R"("config_error":"","permissions":{"accessibility":true,"input_monitoring":false},)"
            R"("input_monitoring_required":false,"blocked_reason":"","error":"","supported":true,"unsupported":false}})");
  EXPECT_EQ(json::write(wm::response_for("failed", json::Object{{"config_error", 3}}, std::string("b"), std::string("e"),
                                         false)),
            R"({"ok":false,"error":"e","status":{"state":"failed","enabled":false,"ready":false,"config_valid":null,)"
            R"("config_error":"","permissions":null,"input_monitoring_required":false,"blocked_reason":"b","error":"e",)"
            R"("supported":true,"unsupported":false}})");
}

}  // namespace wm_status_test
