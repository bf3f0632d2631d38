// VelmoraWM on a configuration that reads but that --check-config finds
// fault with: the start runs it, manages the desktop's windows and logs each
// finding as a warning, while --check-config on the same file keeps its
// verdict (exit 2 and the finding as its error).
#include <string>

#include <gtest/gtest.h>

#include "velmora/json.hpp"
#include "wm_e2e_fixture.hpp"

namespace wm_config_warnings_test {

namespace {

namespace json = velmora::json;

class WmConfigWarnings : public WmProcessTest {
 protected:
  const char* scenario() const override { return wm_e2e::kThreeWindowScenario; }
  path log_path() const { return dir / "wm.log"; }
  path config_path() const { return home / ".config/quarn/config.toml"; }

  velmora::Output check_config() const {
    auto child = velmora::spawn(options("VelmoraWM", {"--check-config", config_path().string()}));
    EXPECT_TRUE(child) << child.error();
    auto out = child ? child->wait_with_output() : velmora::Result<velmora::Output>(velmora::fail("not started"));
    EXPECT_TRUE(out);
    return out ? *out : velmora::Output{};
  }
};

TEST_F(WmConfigWarnings, AFileWithFindingsOnlyStartsWithTheFindingsLoggedAndTheCheckKeepsItsVerdict) {
  struct Case {
    const char* name;
    std::string rules;
    std::string finding;
  };
  const Case cases[] = {
      {"a workspace that will not be created",
       R"([{ app_id = "com.example.notes", workspace = 1 }, { app_id = "com.example.editor", workspace = 7 }])",
       "App rule 1 references workspace 7 but only 4 workspaces will be created"},
      {"effects beside manage = false",
       R"([{ app_id = "com.example.editor", manage = false, floating = true, workspace = 2 }])",
       "App rule 0 sets manage = false, so its workspace, floating, position, size, and focus effects are ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_wm_config(home, default_config_with("app_rules = []\n", "app_rules = " + c.rules + "\n"));

    // The check: its own verdict, text and exit code.
    velmora::Output check = check_config();
    EXPECT_EQ(check.status.code, 2) << check.stderr_text;
    auto report = json::parse(check.stdout_text);
    ASSERT_TRUE(report && report->find("config_error")) << check.stdout_text;
    EXPECT_EQ(report->find("config_error")->as_string(), c.finding);
    EXPECT_EQ(json::write(*report->find("config_valid")), "false");

    // The start: it runs, answers quarn-cli and has logged the finding.
    std::filesystem::remove(status / "status.json");
    auto wm = spawn_logging_wm(log_path(), "warn");
    ASSERT_TRUE(wm);
    wait_until_ready(wm->pid());
    velmora::Output workspaces = cli({"query", "workspaces"});
    EXPECT_EQ(workspaces.status.code, 0) << workspaces.stderr_text;
    auto listed = json::parse(workspaces.stdout_text);
    ASSERT_TRUE(listed && listed->is_array()) << workspaces.stdout_text;
    EXPECT_EQ(listed->as_array().size(), 4u) << workspaces.stdout_text;
    EXPECT_FALSE(wm->reaped());
    const std::string log = read_file(log_path());
    EXPECT_NE(log.find("Configuration at " + config_path().string() + ": " + c.finding), std::string::npos) << log;
    EXPECT_NE(log.find("WARN"), std::string::npos) << log;
    wm->stop(std::chrono::seconds(10));
  }
}

// One verdict on a number wherever it arrives. A value that a change at run
// time is refused (the layouts could not keep their bounds with it) starts
// at its default with a warning, is refused by `config set` with the same
// line, and an edit of the file that carries it is refused by the reload;
// the window manager goes on running throughout.
TEST_F(WmConfigWarnings, ANumberThatARunTimeChangeRefusesStartsAtItsDefaultAndIsRefusedAfterwards) {
  const std::string display = "8E1F4C7A-0000-4000-8000-000000000001";
  struct Case {
    const char* name;
    std::string config;
    const char* key;    // the same value at run time
    std::string value;  // as quarn-cli is given it
    std::string line;   // the validation's line
    const char* kept;   // what `config get` shows instead
  };
  const auto scrolling = [](std::string from, std::string to) {
    std::string text = default_config_with("mode = \"traditional\"", "mode = \"scrolling\"");
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const Case cases[] = {
      {"scrolling bounds out of order",
       scrolling("min_column_width_ratio = 0.3\nmax_column_width_ratio = 0.9",
                 "min_column_width_ratio = 0.8\nmax_column_width_ratio = 0.6"),
       "settings.layout.scrolling", R"({"min_column_width_ratio":0.8,"max_column_width_ratio":0.6})",
       "layout.scrolling.min_column_width_ratio (0.8) must be <= max_column_width_ratio (0.6)",
       R"("max_column_width_ratio":0.9,"min_column_width_ratio":0.3,)"},
      {"a minimum that is no number", scrolling("min_column_width_ratio = 0.3", "min_column_width_ratio = nan"),
       "settings.layout.scrolling.min_column_width_ratio", "1.5",
       "layout.scrolling.min_column_width_ratio must be between 0.0 and 1.0, got ",
       R"("min_column_width_ratio":0.3,"per_display")"},
      {"a display's maximum under the minimum",
       scrolling("[settings.layout.scrolling.gestures]", "[settings.layout.scrolling.per_display.\"" + display +
                                                            "\"]\nmax_column_width_ratio = 0.2\n\n"
                                                            "[settings.layout.scrolling.gestures]"),
       "settings.layout.scrolling.per_display", R"({")" + display + R"(":{"max_column_width_ratio":0.2}})",
       "layout.scrolling.per_display[" + display + "].min_column_width_ratio (0.3) must be <= max_column_width_ratio (0.2)",
       R"("min_column_width_ratio":0.3,"per_display":{},)"},
      {"a negative gap", default_config_with("\ntop = 0\n", "\ntop = -40\n"), "settings.layout.gaps.outer",
       R"({"top":-40})", "outer.top gap must be non-negative, got -40",
       R"("outer":{"bottom":0.0,"left":0.0,"right":0.0,"top":0.0})"},
      {"no frames a second", default_config_with("animation_fps = 100.0", "animation_fps = 0"), "settings.animation_fps",
       "0", "animation_fps must be positive, got 0", R"("animation_fps":100.0)"},
      {"no workspace", default_config_with("default_workspace_count = 4", "default_workspace_count = 0"),
       "virtual_workspaces.default_workspace_count", "0", "default_workspace_count must be at least 1",
       R"("default_workspace_count":4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_wm_config(home, c.config);
    std::filesystem::remove(status / "status.json");
    auto wm = spawn_logging_wm(log_path(), "warn");
    ASSERT_TRUE(wm);
    wait_until_ready(wm->pid());

    // The start: the warning, the default in its place, the windows laid out.
    velmora::Output got = cli({"execute", "config", "get"});
    EXPECT_EQ(got.status.code, 0) << got.stderr_text;
    EXPECT_NE(got.stdout_text.find(c.kept), std::string::npos) << got.stdout_text;
    velmora::Output windows = cli({"query", "windows"});
    EXPECT_EQ(windows.status.code, 0) << windows.stderr_text;
    EXPECT_NE(read_file(log_path()).find("Configuration at " + config_path().string() + ": " + c.line),
              std::string::npos)
        << read_file(log_path());

    // At run time: the same value refused, by `config set` and by a reload of the edited file.
    velmora::Output set = cli({"execute", "config", "set", c.key, c.value});
    EXPECT_EQ(set.status.code, 1) << set.stdout_text;
    EXPECT_NE(set.stderr_text.find(c.line), std::string::npos) << set.stderr_text;
    velmora::Output reload = cli({"execute", "config", "reload"});
    EXPECT_EQ(reload.status.code, 1) << reload.stdout_text;
    EXPECT_NE(reload.stderr_text.find(c.line), std::string::npos) << reload.stderr_text;
    velmora::Output after = cli({"execute", "config", "get"});
    EXPECT_NE(after.stdout_text.find(c.kept), std::string::npos) << after.stdout_text;
    EXPECT_FALSE(wm->reaped());
    wm->stop(std::chrono::seconds(10));
  }
}

}  // namespace

}  // namespace wm_config_warnings_test
