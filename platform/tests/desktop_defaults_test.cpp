// The user-defaults domain on disk: values that survive a restart, a damaged
// file kept aside, and whole-file replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/desktop_scenario.hpp"
#include "platform/desktop_settings.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) { return atomic_file::read_text_or_empty(p).value_or(""); }

// The domains below live in property-list files, as in a program that uses
// the defaults.
class UserDefaultsDomain : public ::testing::Test {
 protected:
  void SetUp() override { keepUserDefaultsInPropertyLists(); }
};

TEST_F(UserDefaultsDomain, StoredValuesSurviveARestart) {
  testing::TempDir dir;
  const fs::path file = dir / "Library" / "Preferences" / "VelmoraInput.plist";
  {
    DesktopSettings first;
    first.usePreferences(file);
    first.setDefault("configPath", DefaultValue(std::string("/home/u/한글 keymap.toml")));
    first.setDefault("disableGlassEffect", DefaultValue(true));
    first.setDefault("offset", DefaultValue(int64_t{-42}));
    first.setDefault("big", DefaultValue(int64_t{1} << 40));
    first.setDefault("ratio", DefaultValue(0.125));
    first.setDefault("gone", DefaultValue(std::string("soon")));
    first.setDefault("gone", std::nullopt);
  }
  EXPECT_EQ(slurp(file).rfind("<?xml", 0), 0u) << slurp(file);
  DesktopSettings again;
  again.usePreferences(file);
  EXPECT_EQ(again.defaultValue("configPath"), DefaultValue(std::string("/home/u/한글 keymap.toml")));
  EXPECT_EQ(again.defaultValue("disableGlassEffect"), DefaultValue(true));
  EXPECT_EQ(again.defaultValue("offset"), DefaultValue(int64_t{-42}));
  EXPECT_EQ(again.defaultValue("big"), DefaultValue(int64_t{1} << 40));
  EXPECT_EQ(again.defaultValue("ratio"), DefaultValue(0.125));
  EXPECT_EQ(again.defaultValue("gone"), std::nullopt);
}

// A string may hold a NUL in the file (nothing we write does): it reads up
// to the NUL rather than stopping the program.
TEST_F(UserDefaultsDomain, AStringHoldingANulReadsUpToIt) {
  testing::TempDir dir;
  const fs::path file = dir / "d.plist";
  const std::string text = std::string(R"(<?xml version="1.0"?><plist version="1.0"><dict><key>a</key><string>ab)") +
                           '\0' + "cd</string><key>b</key><true/></dict></plist>";
  ASSERT_TRUE(atomic_file::write_bytes(file, text));
  DesktopSettings settings;
  settings.usePreferences(file);
  EXPECT_EQ(settings.defaultValue("a"), DefaultValue(std::string("ab")));
  EXPECT_EQ(settings.defaultValue("b"), DefaultValue(true));
}

// The scenario's defaults seed a domain without a file; a file, once there,
// is the domain, and it is read again after the next scenario load.
TEST_F(UserDefaultsDomain, TheFileReplacesTheScenarioSeed) {
  testing::TempDir dir;
  const fs::path file = dir / "d.plist";
  auto scenario = parseScenario(R"({"defaults": {"size": 12, "name": "seed"}})");
  ASSERT_TRUE(scenario) << scenario.error();
  DesktopSettings settings;
  settings.usePreferences(file);
  settings.load(*scenario);
  EXPECT_EQ(settings.defaultValue("name"), DefaultValue(std::string("seed")));
  settings.setDefault("name", DefaultValue(std::string("kept")));
  DesktopSettings other;
  other.usePreferences(file);
  other.load(*parseScenario(R"({"defaults": {"name": "another seed"}})"));
  EXPECT_EQ(other.defaultValue("name"), DefaultValue(std::string("kept")));
  EXPECT_EQ(other.defaultValue("size"), DefaultValue(int64_t{12}));  // the seed written with the first change
}

TEST_F(UserDefaultsDomain, ADamagedFileIsKeptAsideAndTheDomainStartsEmpty) {
  const char* damaged[] = {"", "not a property list", R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)",
                           R"(<?xml version="1.0"?><plist version="1.0"><dict><key>a</key><string>cut)"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    testing::TempDir dir;
    const fs::path file = dir / "d.plist";
    std::ofstream(file, std::ios::binary) << text;
    DesktopSettings settings;
    settings.usePreferences(file);
    settings.load(*parseScenario(R"({"defaults": {"seeded": true}})"));
    EXPECT_EQ(settings.defaultValue("seeded"), std::nullopt);
    EXPECT_EQ(slurp(dir / "d.plist.damaged"), text);
    settings.setDefault("fresh", DefaultValue(int64_t{1}));
    DesktopSettings again;
    again.usePreferences(file);
    EXPECT_EQ(again.defaultValue("fresh"), DefaultValue(int64_t{1}));
    EXPECT_EQ(again.defaultValue("a"), std::nullopt);
    EXPECT_EQ(slurp(dir / "d.plist.damaged"), text) << "the damaged copy stays";
  }
}

// The file is replaced, never rewritten in place: a link to the old file
// still shows the old domain, and no staging file is left beside it.
TEST_F(UserDefaultsDomain, ChangesReplaceTheWholeFile) {
  testing::TempDir dir;
  const fs::path file = dir / "d.plist";
  DesktopSettings settings;
  settings.usePreferences(file);
  settings.setDefault("step", DefaultValue(int64_t{1}));
  const std::string before = slurp(file);
  fs::create_hard_link(file, dir / "old");
  settings.setDefault("step", DefaultValue(int64_t{2}));
  EXPECT_EQ(slurp(dir / "old"), before);
  EXPECT_NE(slurp(file), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d.plist", "old"}));
}

}  // namespace
}  // namespace velmora::platform
