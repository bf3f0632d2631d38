// VelmoraWM --check-config from the built program: one line of compact JSON
// on standard output and exit 0 for a valid configuration, 2 otherwise.
#include <fstream>

#include <gtest/gtest.h>

#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace wm_check_config_test {

namespace fs = std::filesystem;

namespace {

const std::string kPermissions = R"("permission_prompted":false,"permissions":{"accessibility":true,"input_monitoring":true},"ready":false,"remapping_activated":false})";

velmora::Output run_wm(const std::vector<std::string>& args) {
  velmora::SpawnOptions o;
  o.program = (fs::path(VELMORA_HELPERS_DIR) / "VelmoraWM").string();
  o.args = args;
  o.env_remove = {"VELMORA_SIM_DESKTOP"};
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  auto child = velmora::spawn(o);
  EXPECT_TRUE(child) << child.error();
  auto out = child->wait_with_output();
  EXPECT_TRUE(out) << out.error();
  return *out;
}

TEST(WmCheckConfig, ReportsAndExitCodes) {
  velmora::testing::TempDir dir;
  struct Case {
    const char* file;
    const char* text;  // null: the file does not exist
    int exit_code;
    const char* error_json;  // the config_error member's JSON text
  };
  const Case cases[] = {
      {"good.toml", "[settings]\n[keys]\n\"Alt + H\" = { move_focus = \"left\" }\n", 0, R"("")"},
      {"missing.toml", nullptr, 2, R"j("No such file or directory (os error 2)")j"},
      {"syntax.toml", "[settings\n", 2, nullptr},
      {"nokeys.toml", "[settings]\n", 2, R"("missing field `keys`")"},
      {"variant.toml", "[settings.layout]\nmode = \"bsq\"\n[keys]\n", 2,
       R"("unknown variant `bsq`, expected one of `traditional`, `bsp`, `stack`, `master_stack`, `scrolling`, `floating`\nin `settings.layout.mode`\n\nDid you mean `bsp`?")"},
      {"hotkey.toml", "[settings]\n[keys]\n\"Alt + Shift\" = \"debug\"\n", 2,
       R"("Could not parse hotkey `Alt + Shift` in binding mode `default`")"},
      {"ranges.toml", "[settings]\nanimation_fps = 0\nanimation_duration = -1\n[keys]\n", 2,
       R"("animation_duration must be non-negative, got -1\nanimation_fps must be positive, got 0")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = dir / c.file;
    if (c.text) std::ofstream(path) << c.text;
    velmora::Output out = run_wm({"--check-config", path.string()});
    EXPECT_EQ(out.status.code, c.exit_code) << out.stderr_text;
    ASSERT_FALSE(out.stdout_text.empty());
    EXPECT_EQ(out.stdout_text.back(), '\n');
    const std::string valid = c.exit_code == 0 ? "true" : "false";
    if (c.error_json) {
      EXPECT_EQ(out.stdout_text,
                std::string(R"({"config_error":)") + c.error_json + R"(,"config_valid":)" + valid + "," + kPermissions + "\n");
    } else {
      EXPECT_EQ(out.stdout_text.find(R"({"config_error":")"), 0u) << out.stdout_text;
      EXPECT_NE(out.stdout_text.find(R"(,"config_valid":false,)"), std::string::npos) << out.stdout_text;
    }
  }

  // --check-config names the file even with --config and a service action; --velmora-diagnose takes --config.
  velmora::Output both = run_wm({"--config", (dir / "missing.toml").string(), "--check-config",
                                 (dir / "good.toml").string(), "service", "install"});
  EXPECT_EQ(both.status.code, 0) << both.stdout_text << both.stderr_text;
  velmora::Output diagnose = run_wm({"--velmora-diagnose", "--config", (dir / "missing.toml").string()});
  EXPECT_EQ(diagnose.status.code, 2);
  EXPECT_NE(diagnose.stdout_text.find("No such file or directory"), std::string::npos);

  // Command lines that do not parse.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--velmora-parent-pid", "4294967296"}, {"--velmora-parent-pid", "x"}, {"--nope"}, {"service", "dance"}}) {
    EXPECT_EQ(run_wm(args).status.code, 2) << args[0];
  }
  EXPECT_EQ(run_wm({"--version"}).stdout_text, "quarn 0.6.2+velmora.6829115d0f34\n");
}

}  // namespace

}  // namespace wm_check_config_test
