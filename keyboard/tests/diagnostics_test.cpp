#include "diagnostics.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "configuration_location.hpp"
#include "run_modes.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace diagnostics_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace velmora::keyboard;
using velmora::testing::TempDir;

namespace {

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

const std::string kValid =
    "version = 3\n[caps]\ntap = \"language\"\n[keymap]\n\"shift+caps+h\" = \"key:left\"\n\"caps+j\" = \"key:down\"\n"
    "[macos.apps.\"com.example.editor\".keymap]\n\"caps+h\" = \"native\"\n"
    "[launchers.term]\nmacos_bundle = \"com.example.term\"\n";

TEST(ConfigurationLocation, SearchOrder) {
  TempDir tmp;
  // <tmp>/a/b/c/Velmora.app, so the folder three up from the bundle is <tmp>/a.
  const fs::path bundle = tmp / "a/b/c/Velmora.app";
  fs::create_directories(bundle / "Contents/Resources");
  const fs::path home = tmp / "home";
  const fs::path beside = tmp / "a/config/chordmap.toml";
  const fs::path inHome = home / ".config/chordmap/chordmap.toml";
  MemoryDefaults defaults;

  ConfigurationLocation l{{}, &defaults, bundle, home};
  EXPECT_EQ(l.current(), bundle / "Contents/Resources/chordmap.toml") << "resources file, even when missing";
  writeFile(inHome, "");
  EXPECT_EQ(l.current(), inHome);
  writeFile(beside, "");
  EXPECT_EQ(l.current(), beside);
  defaults.values[kConfigPathDefault] = "/etc/picked.toml";
  EXPECT_EQ(l.current(), "/etc/picked.toml");
  l.arguments = {"--backend", "--config", "/x/keymap.toml"};
  EXPECT_EQ(l.current(), "/x/keymap.toml");
  l.arguments = {"--config", "rel.toml"};
  EXPECT_EQ(l.current(), fs::current_path() / "rel.toml");
  l.arguments = {"--backend", "--config"};  // last word: ignored
  EXPECT_EQ(l.current(), "/etc/picked.toml");

  ConfigurationLocation bare{{}, nullptr, std::nullopt, tmp / "nohome"};
  EXPECT_EQ(bare.current(), tmp / "nohome/.config/chordmap/chordmap.toml");
  ConfigurationLocation noResources{{}, nullptr, tmp / "Other.app", tmp / "nohome"};
  EXPECT_EQ(noResources.current(), tmp / "nohome/.config/chordmap/chordmap.toml");
}

TEST(ConfigurationLocation, BundleOfTheExecutable) {
  TempDir tmp;
  fs::create_directories(tmp / "X.app/Contents/Resources");
  EXPECT_EQ(applicationBundle("/opt/X.app/Contents/Resources/resources/VelmoraInput"), "/opt/X.app");
  EXPECT_EQ(applicationBundle("/opt/Outer.app/Contents/Inner.app/Contents/MacOS/tool"), "/opt/Outer.app/Contents/Inner.app");
  EXPECT_EQ(applicationBundle("/usr/local/bin/VelmoraInput"), std::nullopt);
  EXPECT_EQ(resourcesFolder(tmp / "X.app"), tmp / "X.app/Contents/Resources");
  EXPECT_EQ(resourcesFolder(tmp / "Y.app"), std::nullopt);
  EXPECT_EQ(resourcesFolder(std::nullopt), std::nullopt);
}

TEST(RunModes, WordsAnywhereAndTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
  };
  const Case cases[] = {
      {{}, RunMode::settings},
      {{"--verbose"}, RunMode::settings},
      {{"--backend"}, RunMode::backend},
      {{"--config", "/x.toml", "--backend"}, RunMode::backend},
      {{"--backend", "--diagnose"}, RunMode::report},
      {{"--check-config"}, RunMode::report},
      {{"--config", "--diagnose"}, RunMode::report},
  };
  for (const auto& c : cases) EXPECT_EQ(runModeFor(c.args), c.mode) << ::testing::PrintToString(c.args);
}

DiagnosticsProbe probe(bool ax, bool im, std::string front) {
  return {[ax] { return ax; }, [im] { return im; }, [front] { return front; }};
}

json::Value reportOf(const Diagnostics& d, int* exitCode) {
  auto r = d.report();
  EXPECT_TRUE(r);
  if (!r) return {};
  EXPECT_TRUE(r->text.ends_with("}\n"));
  *exitCode = r->exitCode;
  auto v = json::parse(r->text);
  EXPECT_TRUE(v) << r->text;
  return v ? *v : json::Value();
}

TEST(Diagnostics, ReportOfAValidFile) {
  TempDir tmp;
  writeFile(tmp / "keymap.toml", kValid);
  Diagnostics d{{{"--diagnose", "--config", (tmp / "keymap.toml").string()}, nullptr, std::nullopt, tmp.path()},
                probe(true, false, "com.example.editor")};
  int code = -1;
  json::Value r = reportOf(d, &code);
  EXPECT_EQ(code, 0);
  const json::Value expected = json::Object{
      {"accessibility", true},
      {"aerospace_executable_present", false},
      {"aerospace_path", "/opt/homebrew/bin/aerospace"},
      {"app_rule_count", 1},
      {"bindings", json::Object{{"caps+j", "key:down"}, {"caps+shift+h", "key:left"}}},
      {"caps_tap", "language"},
      {"caps_tap_cancel_policy", "any_key"},
      {"config_path", (tmp / "keymap.toml").string()},
      {"config_valid", true},
      {"foreground_app", "com.example.editor"},
      {"input_monitoring", false},
      {"launchers", json::Object{{"term", "com.example.term"}}},
      {"mapping_count", 2},
      {"permission_prompted", false},
      {"remapping_activated", false},
      {"version", "0.3.5"},
  };
  EXPECT_EQ(r, expected) << json::write(r, {.pretty = true});
  EXPECT_EQ(d.report()->text, json::write(expected, {.pretty = true}) + "\n") << "pretty, keys sorted";
}

TEST(Diagnostics, InvalidOrUnreadableFiles) {
  TempDir tmp;
  writeFile(tmp / "mods.toml", "version = 2\n[caps]\ntap = \"native\"\n[macos.mods]\nleft_command = \"mod:ctrl\"\n");
  writeFile(tmp / "latin1.toml", "version = 1\n[caps]\ntap = \"caf\xe9\"\n");
  fs::create_directories(tmp / "folder.toml");
  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"missing.toml", "No such file or directory (os error 2)"},
      {"folder.toml", "Is a directory (os error 21)"},
      {"mods.toml", "[macos.mods] requires version = 3"},
      {"latin1.toml", "The configuration file is not valid UTF-8 text."},
  };
  for (const auto& c : cases) {
    Diagnostics d{{{"--check-config", (tmp / c.file).string()}, nullptr, std::nullopt, tmp.path()}, probe(false, false, "")};
    int code = -1;
    json::Value r = reportOf(d, &code);
    EXPECT_EQ(code, 2) << c.file;
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(*r.find("config_valid"), json::Value(false)) << c.file;
    EXPECT_EQ(*r.find("error"), json::Value(c.error)) << c.file;
    EXPECT_EQ(r.find("mapping_count"), nullptr);
    EXPECT_EQ(*r.find("remapping_activated"), json::Value(false));
  }
}

TEST(Diagnostics, WhichFileIsChecked) {
  TempDir tmp;
  writeFile(tmp / "home/.config/chordmap/chordmap.toml", kValid);
  MemoryDefaults defaults;
  ConfigurationLocation l{{}, &defaults, std::nullopt, tmp / "home"};
  EXPECT_FALSE((Diagnostics{l, probe(true, true, "")}.report())) << "no report without its words";
  struct Case {
    std::vector<std::string> args;
    fs::path path;
  };
  const Case cases[] = {
      {{"--check-config"}, tmp / "home/.config/chordmap/chordmap.toml"},
      {{"--diagnose"}, tmp / "home/.config/chordmap/chordmap.toml"},
      {{"--diagnose", "--config", "/c.toml"}, "/c.toml"},
      {{"--config", "/c.toml", "--check-config", "/d.toml"}, "/d.toml"},
      {{"--check-config", "rel.toml"}, fs::current_path() / "rel.toml"},
  };
  for (const auto& c : cases) {
    l.arguments = c.args;
    int code = -1;
    json::Value r = reportOf(Diagnostics{l, probe(true, true, "")}, &code);
    EXPECT_EQ(*r.find("config_path"), json::Value(c.path.string())) << ::testing::PrintToString(c.args);
  }
}

// The built program, run as a user or velmora_ui would.
struct ProgramRun {
  int code = -1;
  std::string out;
  json::Value report;
};

ProgramRun runInput(const std::vector<std::string>& args, const fs::path& home, bool closeInput = false) {
  velmora::SpawnOptions o;
  o.program = std::string(VELMORA_HELPERS_DIR) + "/VelmoraInput";
  o.args = args;
  o.env_set = {{"HOME", home.string()}};
  o.env_remove = {"VELMORA_SIM_DESKTOP", "VELMORA_SIM_CONTROL"};
  o.stdin_mode = velmora::Stdio::Pipe;  // left open: the report must not read it
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Null;
  auto child = velmora::spawn(o);
  EXPECT_TRUE(child) << (child ? "" : child.error());
  ProgramRun r;
  if (!child) return r;
  if (closeInput) child->close_stdin();
  auto status = child->wait_for(std::chrono::seconds(20));
  EXPECT_TRUE(status) << "VelmoraInput did not exit";
  if (!status) {
    child->stop();
    return r;
  }
  r.code = status->code;
  std::string buf(65536, '\0');
  for (ssize_t n; (n = ::read(child->stdout_fd(), buf.data(), buf.size())) > 0;) r.out.append(buf.data(), n);
  if (auto v = json::parse(r.out)) r.report = *v;
  return r;
}

TEST(VelmoraInputProgram, ReportModes) {
  TempDir tmp;
  writeFile(tmp / "keymap.toml", kValid);
  writeFile(tmp / "mods.toml", "version = 2\n[caps]\ntap = \"native\"\n[macos.mods]\nleft_command = \"mod:ctrl\"\n");

  ProgramRun missing = runInput({"--check-config", (tmp / "missing.toml").string()}, tmp.path());
  EXPECT_EQ(missing.code, 2);
  ASSERT_TRUE(missing.report.is_object()) << missing.out;
  EXPECT_EQ(*missing.report.find("config_valid"), json::Value(false));
  EXPECT_EQ(*missing.report.find("error"), json::Value("No such file or directory (os error 2)"));

  ProgramRun valid = runInput({"--diagnose", "--config", (tmp / "keymap.toml").string()}, tmp.path());
  EXPECT_EQ(valid.code, 0);
  ASSERT_TRUE(valid.report.is_object()) << valid.out;
  EXPECT_EQ(*valid.report.find("config_valid"), json::Value(true));
  EXPECT_EQ(*valid.report.find("mapping_count"), json::Value(2));
  EXPECT_EQ(*valid.report.find("bindings"), json::Value(json::Object{{"caps+j", "key:down"}, {"caps+shift+h", "key:left"}}));
  EXPECT_EQ(*valid.report.find("remapping_activated"), json::Value(false));
  EXPECT_EQ(*valid.report.find("permission_prompted"), json::Value(false));
  // The simulated desktop's defaults: permissions granted, no application in front.
  EXPECT_EQ(*valid.report.find("accessibility"), json::Value(true));
  EXPECT_EQ(*valid.report.find("foreground_app"), json::Value(""));

  ProgramRun mods = runInput({"--diagnose", "--config", (tmp / "mods.toml").string()}, tmp.path());
  EXPECT_EQ(mods.code, 2);
  ASSERT_TRUE(mods.report.is_object()) << mods.out;
  EXPECT_EQ(*mods.report.find("error"), json::Value("[macos.mods] requires version = 3"));

  ProgramRun both = runInput({"--backend", "--diagnose", "--config", (tmp / "keymap.toml").string()}, tmp.path());
  EXPECT_EQ(both.code, 0);
  EXPECT_TRUE(both.report.is_object()) << both.out;

  // The backend alone ends at the end of its input, having answered nothing.
  ProgramRun backend = runInput({"--backend"}, tmp.path(), true);
  EXPECT_EQ(backend.code, 0);
  EXPECT_EQ(backend.out, "");
}

}  // namespace

}  // namespace diagnostics_test
