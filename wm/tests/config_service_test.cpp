#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "common/config.hpp"
#include "common/config_paths.hpp"
#include "common/default_config.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace config_service_test {
namespace {
using namespace quarn_wm::config;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

Config parsed(std::string_view text) {
  auto c = Config::parse(text);
  EXPECT_TRUE(c) << c.error();
  return c ? *c : Config{};
}

TEST(ConfigLocations, HomeAndDataFolders) {
  {
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv data("VELMORA_QUARN_DATA_DIR", nullptr);
    EXPECT_EQ(*config_file(), "/home/u/.config/quarn/config.toml");
    EXPECT_EQ(*data_dir(), "/home/u/.quarn");
    EXPECT_EQ(*restore_file(), "/home/u/.quarn/layout.ron");
  }
  {
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv data("VELMORA_QUARN_DATA_DIR", "/tmp/q");
    EXPECT_EQ(*data_dir(), "/tmp/q");
    EXPECT_EQ(*restore_file(), "/tmp/q/layout.ron");
  }
  {
    ScopedEnv data("VELMORA_QUARN_DATA_DIR", "");
    EXPECT_EQ(*restore_file(), "layout.ron");
  }
  {
    // An empty HOME is no home: the user database answers.
    ScopedEnv home("HOME", "");
    auto h = home_folder();
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->empty());
    EXPECT_EQ(*config_file(), *h / ".config/quarn/config.toml");
  }
  ScopedEnv home("HOME", "/home/u");
  const std::pair<const char*, const char*> folders[] = {
      {"~", "/home/u"},
      {"~/.config/quarn/layouts", "/home/u/.config/quarn/layouts"},
      {"~/", "/home/u"},
      {"~bob/layouts", "~bob/layouts"},
      {"layouts", "layouts"},
      {"/abs/~", "/abs/~"},
  };
  for (const auto& [folder, resolved] : folders) {
    MenuBarSettings m;
    m.layout_folder = folder;
    EXPECT_EQ(resolved_layout_folder(m), resolved) << folder;
  }
}

TEST(ConfigLoading, ReadFailuresAndManagedMode) {
  TempDir dir;
  auto missing = Config::read(dir / "none.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  put(dir / "latin1.toml", "[settings]\n[keys]\n# caf\xE9\n");
  EXPECT_EQ(Config::read(dir / "latin1.toml").error(), "stream did not contain valid UTF-8");

  put(dir / "c.toml", "[settings]\n[keys]\n[settings.ui.menu_bar]\nenabled = true\n");
  {
    ScopedEnv managed("VELMORA_QUARN_MANAGED", nullptr);
    auto c = Config::read(dir / "c.toml");
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->settings.default_disable);
    EXPECT_TRUE(c->settings.ui.menu_bar.enabled);
  }
  {
    ScopedEnv managed("VELMORA_QUARN_MANAGED", "");
    auto c = Config::read(dir / "c.toml");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->settings.default_disable);
    EXPECT_FALSE(c->settings.ui.menu_bar.enabled);
  }
}

TEST(ConfigValidation, ProblemsInOrder) {
  EXPECT_TRUE(default_config().validate().empty());

  Config c = parsed(
      "[settings]\nanimation_fps = 0\n[settings.drag_drop]\ndrop_zone_fraction = 0.5\n"
      "[settings.layout.stack]\nstack_offset = -1\n[virtual_workspaces]\ndefault_workspace_count = 0\n[keys]\n");
  std::vector<std::string> problems = c.validate();
  ASSERT_GE(problems.size(), 4u);
  EXPECT_EQ(problems[0], "animation_fps must be positive, got 0");
  EXPECT_EQ(problems[1], "stack_offset must be non-negative, got -1");
  EXPECT_EQ(problems[2], "drag_drop.drop_zone_fraction must be between 0.10 and 0.45, got 0.5");
  EXPECT_EQ(problems[3], "default_workspace_count must be at least 1");

  // The binding-mode checks come last; a configuration changed at run time may break them.
  Config modes = parsed("[settings]\n[keys]\n");
  const auto to_resize = *quarn_protocol::from_value<WmCommand>(*velmora::json::parse(R"({"binding_mode":"resize"})"));
  modes.binding_mode_specs = {{"resize", {}}, {"resize", {{"A", to_resize}}}};
  EXPECT_EQ(modes.validate(), (std::vector<std::string>{"Binding mode names must be unique",
                                                        "The default binding mode must be the first mode"}));
  modes.binding_mode_specs = {{"default", {{"A", to_resize}}}};
  EXPECT_EQ(modes.validate(),
            (std::vector<std::string>{"Binding mode `default` references nonexistent mode `resize`"}));
  modes.binding_mode_specs.clear();
  EXPECT_EQ(modes.validate(), (std::vector<std::string>{"The default binding mode must be the first mode"}));
}

TEST(ConfigSaving, GoldenTextAndRepeatability) {
  TempDir dir;
  const Config c = default_config();
  const fs::path path = dir / "new/folder/config.toml";
  ASSERT_TRUE(c.save(path));
  const std::string golden = slurp(fs::path(VELMORA_SOURCE_DIR) / "wm/tests/golden/default_config_saved.toml");
  const std::string first = slurp(path);
  EXPECT_EQ(first, golden);
  ASSERT_TRUE(c.save(path));
  EXPECT_EQ(slurp(path), first);
  // What was saved loads to the same configuration, which saves the same text again.
  auto back = Config::read(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->settings, c.settings);
  EXPECT_EQ(*back->to_toml_text(), first);
  // No temporary is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(ConfigSaving, LinksModesAndFailures) {
  TempDir dir;
  const Config c = parsed("[settings]\n[keys]\nT = \"toggle_stack\"\n");
  fs::create_directories(dir / "real");
  put(dir / "real/config.toml", "old");
  ASSERT_EQ(::chmod((dir / "real/config.toml").c_str(), 0640), 0);
  fs::create_symlink("real/config.toml", dir / "config.toml");
  ASSERT_TRUE(c.save(dir / "config.toml"));
  // The link is replaced by the saved file, private to the user; the file
  // it led to is not written through it.
  EXPECT_FALSE(fs::is_symlink(dir / "config.toml"));
  EXPECT_EQ(slurp(dir / "config.toml"), *c.to_toml_text());
  EXPECT_EQ(slurp(dir / "real/config.toml"), "old");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A save that cannot be done leaves the file as it was.
  put(dir / "keep.toml", "[settings]\n[keys]\n");
  fs::create_directory(dir / "keep.toml.d");
  auto refused = c.save(dir / "keep.toml.d");
  EXPECT_FALSE(refused);
  EXPECT_EQ(slurp(dir / "keep.toml"), "[settings]\n[keys]\n");
  Config bad_path = c;
  bad_path.settings.ui.menu_bar.layout_folder = std::string("\xFF\xFE");
  auto not_utf8 = bad_path.save(dir / "keep.toml");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(slurp(dir / "keep.toml"), "[settings]\n[keys]\n");
}

// A save over a file that no longer reads as a configuration keeps that
// text beside it before replacing it, each damage under a name of its own;
// a file that reads, however it differs, is simply replaced.
TEST(ConfigSaving, KeepsTheTextOfAFileThatNoLongerReads) {
  TempDir dir;
  const Config c = parsed("[settings]\n[keys]\nT = \"toggle_stack\"\n");
  const fs::path path = dir / "config.toml";
  const std::string saved = *c.to_toml_text();
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.insert(e.path().filename().string());
    return out;
  };

  ASSERT_TRUE(c.save(path));  // nothing there: nothing kept
  put(path, "[settings]\nanimate = false\n[keys]\n");
  ASSERT_TRUE(c.save(path));
  EXPECT_EQ(names(), (std::set<std::string>{"config.toml"}));

  struct Damage {
    const char* name;
    std::string text;
    const char* kept_as;
  } damages[] = {{"not TOML", "[settings\nanimate = ", "config.toml.damaged"},
                 {"not UTF-8", "[settings]\n# \xFF\n", "config.toml.damaged.1"},
                 {"a wrong type", "[settings]\nanimate = 3\n", "config.toml.damaged.2"}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    put(path, d.text);
    ASSERT_TRUE(c.save(path));
    EXPECT_EQ(slurp(path), saved);
    EXPECT_EQ(slurp(dir / d.kept_as), d.text);
    ASSERT_TRUE(c.save(path));  // the saved file reads: nothing more is kept
  }
  EXPECT_EQ(names(), (std::set<std::string>{"config.toml", "config.toml.damaged", "config.toml.damaged.1",
                                            "config.toml.damaged.2"}));
}

}  // namespace
}  // namespace config_service_test
