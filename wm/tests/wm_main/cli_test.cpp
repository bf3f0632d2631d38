// The built VelmoraWM's command line and short jobs: help, version, parse
// errors, the report's precedence, the layout check.
#include <fstream>

#include "common/config.hpp"
#include "layout_engine/engine_state.hpp"
#include "wm_main_support.hpp"

namespace cli_test {
namespace {

using wm_main_test::WmHome;
namespace fs = std::filesystem;

constexpr const char* kSpacesText =
    "Quarn detected that the macOS setting \"Displays have separate Spaces\" is disabled. Quarn currently requires "
    "this setting to be enabled. Enable it in System Settings > Desktop & Dock (Mission Control) and restart Quarn.\n";

TEST(WmMainCommandLine, ShortJobsAndExitStatuses) {
  WmHome h;
  const fs::path good = h.dir / "good.toml";
  const fs::path bad = h.dir / "bad.toml";
  std::ofstream(good) << "[settings]\n[keys]\n";
  std::ofstream(bad) << "[settings\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string stdout_has;  // empty: stdout must be empty
    std::string stderr_has;  // empty: not looked at
  };
  const Case cases[] = {
      {"version", {"--version"}, 0, "quarn 0.6.2+velmora.6829115d0f34\n", ""},
      {"help", {"help"}, 0, "Velmora: bind the helper lifetime to its app host", ""},
      {"help of service", {"help", "service"}, 0, "Restart the service (kickstart -k)", ""},
      {"service alone", {"service"}, 2, "", "Install the per-user launchd service"},
      {"unknown action", {"service", "reload"}, 2, "", ""},
      {"pid above 32 bits", {"--velmora-parent-pid", "4294967296"}, 2, "", ""},
      {"pid not a number", {"--velmora-parent-pid", "abc"}, 2, "", ""},
      {"pid zero", {"--velmora-parent-pid", "0"}, 4, "", ""},
      {"pid negative as signed", {"--velmora-parent-pid", "2147483648"}, 4, "", ""},
      {"check-config wins over config", {"--check-config", good.string(), "--config", bad.string()}, 0,
       R"({"config_error":"","config_valid":true,)", ""},
      {"diagnose reads config", {"--velmora-diagnose", "--config", bad.string()}, 2, R"("config_valid":false)", ""},
      {"report before service", {"--velmora-diagnose", "--config", good.string(), "service", "install"}, 0,
       R"("config_valid":true)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::Output out = h.run(c.args);
    EXPECT_EQ(out.status.code, c.status) << out.stderr_text;
    if (c.stdout_has.empty()) {
      EXPECT_EQ(out.stdout_text, "");
    } else {
      EXPECT_NE(out.stdout_text.find(c.stdout_has), std::string::npos) << out.stdout_text;
    }
    if (!c.stderr_has.empty()) {
      EXPECT_NE(out.stderr_text.find(c.stderr_has), std::string::npos) << out.stderr_text;
    }
  }
  // "-h" is the summary; "--help" and the help subcommand give the long help.
  const std::string long_text = "Disable new spaces by default.\n";
  const std::string ignored = "Ignored if --one is used.";
  for (const char* args : {"--help", "help"}) {
    velmora::Output help = h.run({args});
    EXPECT_EQ(help.status.code, 0) << args;
    EXPECT_NE(help.stdout_text.find(long_text), std::string::npos) << help.stdout_text;
    EXPECT_NE(help.stdout_text.find(ignored), std::string::npos) << help.stdout_text;
  }
  velmora::Output summary = h.run({"-h"});
  EXPECT_EQ(summary.status.code, 0);
  EXPECT_NE(summary.stdout_text.find("Disable new spaces by default\n"), std::string::npos) << summary.stdout_text;
  EXPECT_EQ(summary.stdout_text.find(ignored), std::string::npos) << summary.stdout_text;
  velmora::Output service_help = h.run({"service", "--help"});
  EXPECT_EQ(service_help.status.code, 0);
  EXPECT_NE(service_help.stdout_text.find("Restart the service (kickstart -k)"), std::string::npos)
      << service_help.stdout_text;

  // The report ran alone: no service was installed.
  EXPECT_FALSE(fs::exists(h.home() / "Library/LaunchAgents/git.wrenfold.quarn.plist"));
}

TEST(WmMainCommandLine, ValidateChecksTheSavedLayout) {
  WmHome h;
  const fs::path layout = h.data() / "layout.ron";
  quarn_wm::layout::LayoutEngine engine(quarn_wm::config::VirtualWorkspaceSettings{},
                                        quarn_wm::LayoutSettings{}, std::nullopt);
  ASSERT_TRUE(engine.save(layout));

  velmora::Output ok = h.run({"--validate"});
  EXPECT_EQ(ok.status.code, 0) << ok.stderr_text;
  EXPECT_EQ(ok.stdout_text, "Master file is valid: " + layout.string() + "\n");

  h.write_scenario(R"({"separateSpaces": false})");
  velmora::Output spaces = h.run({"--validate"});
  EXPECT_EQ(spaces.status.code, 1);
  EXPECT_EQ(spaces.stderr_text, kSpacesText);
  EXPECT_EQ(spaces.stdout_text, "");

  h.write_scenario("{}");
  std::ofstream(layout, std::ios::trunc) << "(version: ";
  velmora::Output damaged = h.run({"--validate"});
  EXPECT_EQ(damaged.status.code, 1);
  EXPECT_EQ(damaged.stderr_text.rfind("Could not load master file at " + layout.string() + ": ", 0), 0u)
      << damaged.stderr_text;
  EXPECT_EQ(damaged.stdout_text, "");
}

TEST(WmMainCommandLine, UnreadableFilesStopTheStart) {
  WmHome h;
  const fs::path bad = h.dir / "bad.toml";
  std::ofstream(bad) << "[settings\n";
  velmora::Output config = h.run({"--config", bad.string()});
  EXPECT_EQ(config.status.code, 2);
  EXPECT_EQ(config.stderr_text.rfind("Could not load configuration at " + bad.string() + ": ", 0), 0u)
      << config.stderr_text;

  // A file that reads but that the check finds fault with: the check says so
  // with exit 2; the start runs it (tests/e2e: wm_config_warnings_test).
  const fs::path invalid = h.dir / "invalid.toml";
  std::ofstream(invalid) << "[settings]\n[keys]\n[virtual_workspaces]\ndefault_workspace_count = 4\n"
                            "app_rules = [{ app_id = \"com.example.editor\", workspace = 7 }]\n";
  const std::string problem = "App rule 0 references workspace 7 but only 4 workspaces will be created";
  velmora::Output check = h.run({"--check-config", invalid.string()});
  EXPECT_EQ(check.status.code, 2);
  EXPECT_NE(check.stdout_text.find(R"("config_error":")" + problem + R"(","config_valid":false)"), std::string::npos)
      << check.stdout_text;

  const fs::path record = h.dir / "no-such-folder" / "events.record";
  velmora::Output rec = h.run({"--record", record.string()});
  EXPECT_EQ(rec.status.code, 1);
  EXPECT_EQ(rec.stderr_text.rfind("Could not create record file at " + record.string() + ": ", 0), 0u)
      << rec.stderr_text;

  // A record that opens but whose first lines cannot be written ends the start the same way.
  velmora::Output full = h.run({"--record", "/dev/full"});
  EXPECT_EQ(full.status.code, 1);
  EXPECT_NE(full.stderr_text.find("Could not write record file at /dev/full: No space left on device (os error 28)\n"),
            std::string::npos)
      << full.stderr_text;
  EXPECT_EQ(full.stderr_text.find("terminate"), std::string::npos) << full.stderr_text;
}

}  // namespace
}  // namespace cli_test
