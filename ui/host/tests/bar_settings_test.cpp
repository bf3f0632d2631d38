// bar.json: the read and its two warnings, the clamps and providers, the
// file's bytes, a damaged file kept before a save, and the three commands
// with the fake helper standing in for VelmoraBar.
#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "helpers/bar_settings.hpp"
#include "helpers/helpers.hpp"
#include "test_support.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/zombies.hpp"
#include "velmora/test_paths.hpp"

namespace bar_settings_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace bar = velmora_ui::bar_settings;
using namespace std::chrono_literals;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora_ui::test_support::CaptureLog;
using velmora_ui::testing::read_file;
using velmora_ui::testing::write_file;

auto* const kNoZombies = velmora::testing::add_no_zombies_check();

constexpr const char* kDefaultsJson =
    R"({"enabled":true,"showWorkspaces":true,"showAppIcons":true,"showCpu":true,"showMemory":true,)"
    R"("showNetwork":true,"showBattery":true,"showUsage":true,"showFocusedApp":true,"showClock":true,)"
    R"("showMedia":true,"showVolume":true,"usageProviders":["codex","cursor","zai","antigravity"],)"
    R"("clockShowDate":true,"clockShowSeconds":false,"clockUse24Hour":true,"position":"automatic",)"
    R"("topOffset":0.0,"verticalPadding":5.0})";

std::string compact(const bar::BarSettings& s) { return *velmora::serde::to_json_text(s); }

TEST(BarSettingsRead, FallsBackToTheDefaultsWithOneOfTwoWarnings) {
  TempDir tmp;
  const fs::path file = tmp / "bar.json";
  enum Warn { none, read_failed, parse_failed };
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    Warn warn;
    std::string expected;  // empty: the defaults
  };
  auto with = [](const std::string& from, const std::string& to) {
    std::string s = kDefaultsJson;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const Case cases[] = {
      {"missing", std::nullopt, none, ""},
      {"distances clamped", R"({"topOffset":500,"verticalPadding":-3})", none,
       with(R"("topOffset":0.0,"verticalPadding":5.0)", R"("topOffset":120.0,"verticalPadding":0.0)")},
      {"fractions kept", R"({"topOffset":12.5,"verticalPadding":9.75})", none,
       with(R"("topOffset":0.0,"verticalPadding":5.0)", R"("topOffset":12.5,"verticalPadding":9.75)")},
      {"providers resolved", R"({"usageProviders":["gemini","Codex","codex","gemini","aws"]})", none,
       with(R"(["codex","cursor","zai","antigravity"])", R"(["codex","gemini"])")},
      {"no provider stays none", R"({"usageProviders":[]})", none,
       with(R"(["codex","cursor","zai","antigravity"])", "[]")},
      {"an unknown key is ignored", R"({"enabled":false,"future":{"a":1}})", none,
       with(R"("enabled":true)", R"("enabled":false)")},
      {"the one-key form of a position", R"({"position":{"edges":null}})", none,
       with(R"("position":"automatic")", R"("position":"edges")")},
      {"array form, trailing values defaulted", R"([false,false])", none,
       with(R"("enabled":true,"showWorkspaces":true)", R"("enabled":false,"showWorkspaces":false)")},
      {"Edges", R"({"position":"Edges"})", parse_failed, ""},
      {"a key twice", R"({"enabled":false,"enabled":false})", parse_failed, ""},
      {"wrong type", R"({"showCpu":"yes"})", parse_failed, ""},
      {"trailing junk", R"({"enabled":false} x)", parse_failed, ""},
      {"array too long",
       R"([true,true,true,true,true,true,true,true,true,true,true,true,[],true,true,true,"automatic",0,5,true])",
       parse_failed, ""},
      {"not UTF-8", "{\"enabled\":\xff}", read_failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.text) write_file(file, *c.text);
    CaptureLog log;
    auto s = bar::read_settings_at(tmp.path());
    EXPECT_EQ(compact(s), c.expected.empty() ? std::string(kDefaultsJson) : c.expected);
    auto lines = log.lines();
    if (c.warn == none) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(c.warn == read_failed ? bar::kReadFailedPrefix : bar::kParseFailedPrefix, 0), 0u)
          << lines[0];
    }
  }
  // A folder where the file should be cannot be read.
  fs::remove(file);
  fs::create_directories(file);
  CaptureLog log;
  EXPECT_EQ(compact(bar::read_settings_at(tmp.path())), kDefaultsJson);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind(bar::kReadFailedPrefix, 0), 0u);
}

TEST(BarSettingsFile, IsPrettyWithFractionsAndNoFinalLineFeed) {
  TempDir tmp;
  bar::BarSettings s;
  s.showCpu = false;
  s.usageProviders = {"zai", "codex", "zai"};
  s.position = bar::BarPosition::edges;
  s.topOffset = 200;
  ASSERT_TRUE(bar::save_settings_at(tmp.path(), s));
  EXPECT_EQ(read_file(tmp / "bar.json"),
            "{\n  \"enabled\": true,\n  \"showWorkspaces\": true,\n  \"showAppIcons\": true,\n  \"showCpu\": false,\n"
            "  \"showMemory\": true,\n  \"showNetwork\": true,\n  \"showBattery\": true,\n  \"showUsage\": true,\n"
            "  \"showFocusedApp\": true,\n  \"showClock\": true,\n  \"showMedia\": true,\n  \"showVolume\": true,\n"
            "  \"usageProviders\": [\n    \"codex\",\n    \"zai\"\n  ],\n  \"clockShowDate\": true,\n"
            "  \"clockShowSeconds\": false,\n  \"clockUse24Hour\": true,\n  \"position\": \"edges\",\n"
            "  \"topOffset\": 120.0,\n  \"verticalPadding\": 5.0\n}");
  // A damaged file is kept once before the first save replaces it.
  write_file(tmp / "bar.json", "{\"enabled\":");
  ASSERT_TRUE(bar::save_settings_at(tmp.path(), {}));
  EXPECT_EQ(read_file(tmp / "bar.json.damaged"), "{\"enabled\":");
  EXPECT_EQ(read_file(tmp / "bar.json").substr(0, 20), "{\n  \"enabled\": true,");
  ASSERT_TRUE(bar::save_settings_at(tmp.path(), {}));
  EXPECT_EQ(read_file(tmp / "bar.json.damaged"), "{\"enabled\":");
  EXPECT_FALSE(fs::exists(tmp / "bar.json.damaged.1"));
  // A second damaged file is kept beside the first, which stays.
  write_file(tmp / "bar.json", "{\"second damaged\": ");
  CaptureLog log;
  ASSERT_TRUE(bar::save_settings_at(tmp.path(), {}));
  EXPECT_EQ(read_file(tmp / "bar.json.damaged"), "{\"enabled\":");
  EXPECT_EQ(read_file(tmp / "bar.json.damaged.1"), "{\"second damaged\": ");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find((tmp / "bar.json.damaged.1").native()), std::string::npos) << log.lines()[0];
}

// bar.json behind a link the user made is read as the JSON it holds, however
// large; a save replaces the link and leaves the linked file alone.
TEST(BarSettingsRead, FollowsALinkTheUserMadeButNeverWritesThroughIt) {
  TempDir tmp;
  fs::create_directories(tmp / "support");
  const std::string theirs = R"({"enabled":false,"showCpu":false,")" + std::string(300000, 'p') + R"(":1})";
  write_file(tmp / "dotfiles.json", theirs);
  fs::create_symlink(tmp / "dotfiles.json", tmp / "support/bar.json");
  CaptureLog log;
  const auto read = bar::read_settings_at(tmp / "support");
  EXPECT_FALSE(read.enabled);
  EXPECT_FALSE(read.showCpu);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  EXPECT_FALSE(velmora_ui::bar_settings::read_enabled_at(tmp / "support"));

  ASSERT_TRUE(bar::save_settings_at(tmp / "support", {}));
  EXPECT_FALSE(fs::is_symlink(tmp / "support/bar.json"));
  EXPECT_EQ(read_file(tmp / "dotfiles.json"), theirs);
  EXPECT_TRUE(bar::read_settings_at(tmp / "support").enabled);
  EXPECT_FALSE(fs::exists(tmp / "support/bar.json.damaged"));

  // A link to nothing is a missing file: the defaults, without a word.
  fs::remove(tmp / "support/bar.json");
  fs::create_symlink(tmp / "gone.json", tmp / "support/bar.json");
  CaptureLog quiet;
  EXPECT_EQ(compact(bar::read_settings_at(tmp / "support")), kDefaultsJson);
  EXPECT_TRUE(quiet.lines().empty());
}

class BarSettingsCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path resources = tmp / "Velmora.app/Contents/Resources";
  fs::path support = tmp / "support";
  fs::path bar_program = resources / velmora_ui::desktop::kBarRelativePath;
  ScopedEnv support_env{"VELMORA_SUPPORT_DIR", support.c_str()};
  velmora_ui::testing::CommandCaller caller;

  void SetUp() override {
    fs::create_directories(support);
    for (const auto& p : {resources / velmora_ui::desktop::kEngineRelativePath, bar_program}) {
      fs::create_directories(p.parent_path());
      fs::create_symlink(::velmora::test_paths::program("velmora_ui_fake_helper"), p);
    }
  }
  void TearDown() override { velmora_ui::desktop::stop_helpers(*caller.app); }
  void start() {
    velmora_ui::desktop::HelperStartOptions o;
    o.resource_dir = resources;
    o.own_executable = std::optional<fs::path>();
    o.stop_timing = {20, std::chrono::milliseconds(10)};
    o.sleep = std::nullopt;
    ASSERT_TRUE(velmora_ui::desktop::start_helpers(*caller.app, o));
  }
  pid_t bar_pid() {
    auto helpers = caller.app->try_state<velmora_ui::desktop::DesktopHelpers>();
    auto g = helpers->children.lock();
    for (auto& h : *g)
      if (h.spec.kind == velmora_ui::desktop::HelperKind::Bar) return h.child.pid();
    return 0;
  }
  std::string answer(const std::string& command, const std::string& body = "{}") {
    auto r = caller.call(command, body);
    return r ? (r->kind == velmora::shell::ReplyKind::ok ? "ok " : "error ") + r->json : "none";
  }
};

TEST_F(BarSettingsCommands, AnswerWhatWasStoredAndTheBarFollowsTheSwitch) {
  EXPECT_EQ(answer("read_bar_settings"), std::string("ok ") + kDefaultsJson);
  EXPECT_EQ(answer("reset_bar_settings"), "error \"상단 바 프로세스를 찾을 수 없습니다\"");
  EXPECT_FALSE(fs::exists(support / "bar.json"));
  start();
  const pid_t first = bar_pid();
  ASSERT_GT(first, 0);

  // The answer is what bar.json holds and the next read gives: clamped.
  std::string sent = kDefaultsJson;
  sent.replace(sent.find(R"("topOffset":0.0)"), 15, R"("topOffset":200.0)");
  sent.replace(sent.find(R"("usageProviders":[)"), 18, R"("usageProviders":["gemini","Codex",)");
  std::string stored = kDefaultsJson;
  stored.replace(stored.find(R"("topOffset":0.0)"), 15, R"("topOffset":120.0)");
  stored.replace(stored.find(R"("zai",)"), 6, R"("zai","gemini",)");
  EXPECT_EQ(answer("set_bar_settings", "{\"settings\":" + sent + "}"), "ok " + stored);
  EXPECT_NE(read_file(support / "bar.json").find("\"topOffset\": 120.0"), std::string::npos);
  EXPECT_EQ(answer("read_bar_settings"), "ok " + stored);
  EXPECT_EQ(bar_pid(), first) << "a running bar picks the file up itself";

  // A partial object changes what it names; the rest stays as stored.
  std::string off = stored;
  off.replace(off.find(R"("enabled":true)"), 14, R"("enabled":false)");
  EXPECT_EQ(answer("set_bar_settings", R"({"settings":{"enabled":false}})"), "ok " + off);
  EXPECT_EQ(bar_pid(), 0) << "off: stopped and out of supervision";
  EXPECT_NE(read_file(support / "bar.json").find("\"enabled\": false"), std::string::npos);
  EXPECT_EQ(answer("read_bar_settings"), "ok " + off);

  EXPECT_EQ(answer("reset_bar_settings"), std::string("ok ") + kDefaultsJson);
  EXPECT_GT(bar_pid(), 0) << "the defaults have the bar on";
  EXPECT_NE(bar_pid(), first);
}

// Distances out of range are answered as they were stored, whatever side
// of the range and however far out.
TEST_F(BarSettingsCommands, OutOfRangeDistancesAreAnsweredAsStored) {
  start();
  struct Case {
    const char* given;
    const char* stored;
  };
  const Case cases[] = {
      {R"("topOffset":1e308)", R"("topOffset":120.0)"},
      {R"("topOffset":121)", R"("topOffset":120.0)"},
      {R"("topOffset":-50)", R"("topOffset":0.0)"},
      {R"("verticalPadding":10.5)", R"("verticalPadding":10.0)"},
      {R"("verticalPadding":-0.5)", R"("verticalPadding":0.0)"},
      {R"("topOffset":12.5)", R"("topOffset":12.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(answer("reset_bar_settings").rfind("ok ", 0), 0u);
    auto answered = answer("set_bar_settings", std::string(R"({"settings":{)") + c.given + "}}");
    ASSERT_EQ(answered.rfind("ok ", 0), 0u) << answered;
    EXPECT_NE(answered.find(c.stored), std::string::npos) << answered;
    EXPECT_EQ(answered, answer("read_bar_settings"));
  }
}

// What is not a settings object, or names a key the settings do not have,
// is refused with the argument error and nothing is stored.
TEST_F(BarSettingsCommands, WhatIsNoSettingsObjectIsRefusedAndNothingStored) {
  start();
  std::string changed = kDefaultsJson;
  changed.replace(changed.find(R"("showClock":true)"), 16, R"("showClock":false)");
  ASSERT_EQ(answer("set_bar_settings", "{\"settings\":" + changed + "}"), "ok " + changed);
  const std::string file = read_file(support / "bar.json");
  const pid_t bar = bar_pid();
  struct Case {
    const char* settings;
    const char* error;
  };
  const std::string prefix = "error \"invalid args `settings` for command `set_bar_settings`: ";
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct BarSettings"},
      {"[false]", "invalid type: sequence, expected struct BarSettings"},
      {"null", "invalid type: null, expected struct BarSettings"},
      {R"({"showClock":true,"topOfset":5})", "unknown field `topOfset`, expected one of `enabled`, "},
      {R"({"showClock":true,"position":"Edges"})", "unknown variant `Edges`"},
      {R"({"enabled":"no"})", "invalid type: string \\\"no\\\", expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    auto answered = answer("set_bar_settings", std::string(R"({"settings":)") + c.settings + "}");
    EXPECT_EQ(answered.rfind(prefix, 0), 0u) << answered;
    EXPECT_NE(answered.find(c.error), std::string::npos) << answered;
    EXPECT_EQ(read_file(support / "bar.json"), file);
    EXPECT_EQ(answer("read_bar_settings"), "ok " + changed);
    EXPECT_EQ(bar_pid(), bar);
  }
}

}  // namespace bar_settings_test
