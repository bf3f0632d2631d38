// The layout library of the status menu: which files of the layout folder
// are listed and in what order, the two restore submenus, the save panel,
// and the check that refuses a damaged or missing layout file with an alert.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "menu_bar_support.hpp"
#include "platform/shell_dialog.hpp"
#include "layout_engine/engine_state.hpp"
#include "layout_engine/persistence/layout_file.hpp"
#include "ui/menu_bar/layout_library.hpp"
#include "ui/menu_bar/menu_icon.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace menu_bar_library_test {

namespace fs = std::filesystem;
using quarn_protocol::RestoreScope;
using quarn_protocol::RestoreSource;
using quarn_wm::ui::menu_bar::layout_library_files_in;
using quarn_wm::ui::menu_bar::MenuAction;
using quarn_wm::ui::menu_bar::MenuIcon;

class MenuBarLibrary : public quarn_wm::testing::MenuBarTest {
 protected:
  void SetUp() override {
    MenuBarTest::SetUp();
    const char* old = std::getenv("VELMORA_QUARN_DATA_DIR");
    if (old) saved_data_dir_ = old;
    ::setenv("VELMORA_QUARN_DATA_DIR", (dir / "data").c_str(), 1);
  }
  void TearDown() override {
    if (saved_data_dir_) ::setenv("VELMORA_QUARN_DATA_DIR", saved_data_dir_->c_str(), 1);
    else ::unsetenv("VELMORA_QUARN_DATA_DIR");
    MenuBarTest::TearDown();
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  static std::vector<std::string> titles(const velmora::ui::Menu& m) {
    std::vector<std::string> out;
    for (const auto& i : m.items()) out.push_back(i->isSeparatorItem() ? "-" : i->title());
    return out;
  }
  std::vector<MenuAction> posted() { return quarn_wm::testing::drain(actions_.second); }

  velmora::testing::TempDir dir;
  std::optional<std::string> saved_data_dir_;
};

TEST_F(MenuBarLibrary, ListsRonFilesByName) {
  const fs::path lib = dir / "layouts";
  for (const char* name : {"b.ron", "A.RON", "a.ron", ".hidden.ron", "notes.txt", "ron", ".ron"}) write(lib / name, "x");
  fs::create_directories(lib / "x.ron");
  write(dir / "elsewhere" / "linked.ron", "x");
  fs::create_symlink(dir / "elsewhere" / "linked.ron", lib / "c.ron");
  fs::create_symlink(dir / "missing.ron", lib / "dangling.ron");

  std::vector<std::string> names;
  for (const auto& e : layout_library_files_in(lib)) names.push_back(e.path.filename().string() + ":" + e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.RON:A", "a.ron:a", "b.ron:b", "c.ron:c"}));
  EXPECT_TRUE(layout_library_files_in(dir / "no such folder").empty());
  EXPECT_TRUE(layout_library_files_in(lib / "b.ron").empty());
}

TEST_F(MenuBarLibrary, RestoreSubmenus) {
  const fs::path lib = dir / "layouts";
  fs::create_directories(lib);
  MenuIcon icon(actions_.first, reactor_.first, lib);
  auto submenu = [&](const char* title) { return icon.menu()->find(std::vector<std::string>{"Saved Layouts", title})->item->submenu(); };
  const std::vector<std::string> bare{"Master Layout", "-", "Choose Layout File\u2026"};
  EXPECT_EQ(titles(*submenu("Restore Workspace")), bare);
  EXPECT_EQ(titles(*submenu("Restore Space")), bare);

  write(lib / "work.ron", "x");
  write(lib / "home.ron", "x");
  icon.refresh_layout_library();
  const std::vector<std::string> listed{"Master Layout", "-", "home", "work", "-", "Choose Layout File\u2026"};
  EXPECT_EQ(titles(*submenu("Restore Workspace")), listed);
  EXPECT_EQ(titles(*submenu("Restore Space")), listed);
  EXPECT_EQ(icon.handler().library_paths(), (std::vector<fs::path>{lib / "home.ron", lib / "work.ron"}));
  EXPECT_EQ(submenu("Restore Space")->items()[3]->tag(), 1);
  // A changed layout folder is read at once.
  quarn_wm::config::MenuBarSettings settings;
  settings.layout_folder = dir / "other";
  icon.update_config(settings, {});
  EXPECT_EQ(titles(*submenu("Restore Workspace")), bare);
  EXPECT_TRUE(icon.handler().library_paths().empty());
}

TEST_F(MenuBarLibrary, DamagedOrMissingFilesShowTheAlertAndPostNothing) {
  const fs::path lib = dir / "layouts";
  write(lib / "broken.ron", "(this is not a layout");
  MenuIcon icon(actions_.first, reactor_.first, lib);
  struct Case {
    std::vector<std::string> path;
    fs::path file;
  } cases[] = {
      {{"Saved Layouts", "Restore Workspace", "broken"}, lib / "broken.ron"},
      {{"Saved Layouts", "Restore Space", "Master Layout"}, dir / "data" / "layout.ron"},
  };
  for (const Case& c : cases) {
    velmora::ui::resetMenusForTesting();
    ASSERT_TRUE(icon.menu()->choose(c.path)) << c.path.back();
    ASSERT_EQ(velmora::ui::alertLog().size(), 1u) << c.path.back();
    const auto& alert = velmora::ui::alertLog()[0];
    EXPECT_EQ(alert.messageText, "Couldn\u2019t Load Layout");
    auto read = quarn_wm::layout::persistence::read_layout_file(c.file);
    ASSERT_FALSE(read);
    EXPECT_EQ(alert.informativeText,
              "The layout file at \u201c" + c.file.string() + "\u201d could not be read.\n\n" + read.error());
    EXPECT_TRUE(posted().empty()) << c.path.back();
  }
}

TEST_F(MenuBarLibrary, SavePanelProposesLayoutRonInTheFolder) {
  const fs::path lib = dir / "not yet" / "layouts";
  MenuIcon icon(actions_.first, reactor_.first, lib);
  auto& dialogs = velmora::ui::panelDialogs();
  dialogs.script({std::string("/chosen/mine.ron"), std::nullopt});
  ASSERT_TRUE(icon.menu()->choose(std::vector<std::string>{"Saved Layouts", "Save Layout As\u2026"}));
  EXPECT_TRUE(fs::is_directory(lib));
  auto seen = dialogs.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().kind, velmora::shell::DialogKind::save_file);
  EXPECT_EQ(seen.back().default_name, "layout.ron");
  EXPECT_EQ(seen.back().directory, lib.string());
  ASSERT_EQ(seen.back().filters.size(), 1u);
  EXPECT_EQ(seen.back().filters[0].extensions, std::vector<std::string>{"ron"});
  EXPECT_EQ(posted(), std::vector<MenuAction>{MenuAction::SaveLayout{"/chosen/mine.ron"}});

  // A cancelled panel posts nothing; a chosen file that reads posts a restore.
  ASSERT_TRUE(icon.menu()->choose(std::vector<std::string>{"Saved Layouts", "Save Layout As\u2026"}));
  EXPECT_TRUE(posted().empty());
}

TEST_F(MenuBarLibrary, ReadableFilesPostTheirRestore) {
  const fs::path lib = dir / "layouts";
  const std::string text =
      quarn_wm::layout::LayoutEngine(quarn_wm::config::VirtualWorkspaceSettings{}, quarn_wm::LayoutSettings{}, std::nullopt)
          .serialize_to_string();
  ASSERT_TRUE(quarn_wm::layout::persistence::write_layout_text(lib / "desk.ron", text));
  ASSERT_TRUE(quarn_wm::layout::persistence::write_layout_text(dir / "data" / "layout.ron", text));
  ASSERT_TRUE(quarn_wm::layout::persistence::write_layout_text(dir / "picked.ron", text));
  MenuIcon icon(actions_.first, reactor_.first, lib);
  velmora::ui::panelDialogs().script({(dir / "picked.ron").string(), std::nullopt});
  struct Case {
    std::vector<std::string> path;
    MenuAction want;
  } cases[] = {
      {{"Saved Layouts", "Restore Workspace", "desk"},
       MenuAction::RestoreLayout{(lib / "desk.ron").string(), RestoreScope::workspace, RestoreSource::saved_active_space}},
      {{"Saved Layouts", "Restore Space", "desk"},
       MenuAction::RestoreLayout{(lib / "desk.ron").string(), RestoreScope::space, RestoreSource::saved_active_space}},
      {{"Saved Layouts", "Restore Space", "Choose Layout File\u2026"},
       MenuAction::RestoreLayout{(dir / "picked.ron").string(), RestoreScope::space, RestoreSource::saved_active_space}},
      {{"Saved Layouts", "Restore Workspace", "Master Layout"}, MenuAction::RestoreMasterFile{RestoreScope::workspace}},
      {{"Saved Layouts", "Restore Space", "Master Layout"}, MenuAction::RestoreMasterFile{RestoreScope::space}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(icon.menu()->choose(c.path)) << c.path.back();
    EXPECT_EQ(posted(), std::vector<MenuAction>{c.want}) << c.path.back();
  }
  EXPECT_TRUE(velmora::ui::alertLog().empty());
  // The open panel started in the layout folder, for one .ron file.
  auto seen = velmora::ui::panelDialogs().requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().kind, velmora::shell::DialogKind::open_file);
  EXPECT_EQ(seen.back().directory, lib.string());
}

}  // namespace menu_bar_library_test
