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

}  // namespace

}  // namespace wm_config_warnings_test
