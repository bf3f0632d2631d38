// Finding the Steam workshop folders under a fake home, and listing a
// workshop folder: the item itself or the items below it, sorted by title,
// with the packages imported from them.
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_files.hpp"
#include "velmora/base64.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "workshop/workshop_discovery.hpp"
#include "workshop/workshop_import.hpp"
#include "workshop_item_fixture.hpp"

namespace velmora_ui::workshop {
namespace workshop_discovery_test {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using velmora::testing::TempDir;
using workshop_fixture::write_item;

std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.native());
  return out;
}

TEST(WorkshopDiscovery, LibraryRootsComeFromPathLinesOnly) {
  const struct {
    const char* vdf;
    std::vector<std::string> roots;
  } cases[] = {
      {"", {"/s"}},
      {"\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/s\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\"/lib\"\r\n\t}\n}\n",
       {"/s", "/lib"}},
      // The Steam root again, with a trailing or doubled separator, and a repeated library.
      {"\"path\" \"/s/\"\n\"path\" \"//s\"\n\"path\" \"/lib\"\n\"path\" \"/lib//\"\n", {"/s", "/lib"}},
      // Doubled backslashes are the file's escaped separators.
      {"\"path\"\t\t\"D:\\\\Games\\\\Steam\"\n", {"/s", "D:/Games/Steam"}},
      // Keys that only begin like path, a bare key and an empty value count for nothing.
      {"\"pathx\" \"/a\"\n\"paths\" \"/b\"\n\"path\"\n\"path\" \"\"\npath \"/c\"\n  \"path\"\"/d\"  \n", {"/s", "/d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(library_roots("/s", c.vdf)), c.roots) << c.vdf;
}

struct FakeHome {
  TempDir tmp;
  fs::path home = tmp / "home";
  fs::path steam = home / kSteamRoot;
  fs::path content(const fs::path& root) const { return root / kWorkshopContent; }
  void vdf(std::string_view text) const { write_file(steam / kLibraryFoldersFile, text); }
};

TEST(WorkshopDiscovery, DetectsExistingContentFoldersOnce) {
  FakeHome h;
  EXPECT_TRUE(detect_steam_workshop_dirs_in(h.home).empty());
  EXPECT_TRUE(detect_steam_workshop_dirs_in(std::nullopt).empty());

  // No libraryfolders.vdf: the Steam root's own folder only.
  fs::create_directories(h.content(h.steam));
  EXPECT_EQ(detect_steam_workshop_dirs_in(h.home), std::vector<std::string>{h.content(h.steam).native()});

  fs::path lib = h.tmp / "lib", missing = h.tmp / "missing", file_root = h.tmp / "file";
  fs::create_directories(h.content(lib));
  write_file(h.content(file_root), "not a folder");
  h.vdf(fmt::format("\"path\" \"{0}/\"\n\"path\" \"{1}\"\n\"path\" \"{2}\"\n\"path\" \"{3}\"\n\"path\" \"{3}/.\"\n",
                    h.steam.native(), missing.native(), file_root.native(), lib.native()));
  EXPECT_EQ(detect_steam_workshop_dirs_in(h.home),
            (std::vector<std::string>{h.content(h.steam).native(), h.content(lib).native()}));
}

TEST(WorkshopDiscovery, AnUnreadableVdfAddsNoRoots) {
  FakeHome h;
  fs::create_directories(h.content(h.steam));
  fs::path lib = h.tmp / "lib";
  fs::create_directories(h.content(lib));
  const std::string line = fmt::format("\"path\" \"{}\"\n", lib.native());
  const std::vector<std::string> steam_only{h.content(h.steam).native()};

  h.vdf(line + "\xff\n");  // not UTF-8
  EXPECT_EQ(detect_steam_workshop_dirs_in(h.home), steam_only);
  // Past the 16 MiB bound (a sparse tail of NULs).
  h.vdf(line);
  ASSERT_EQ(::truncate((h.steam / kLibraryFoldersFile).c_str(), off_t(kDescriptionFileLimit) + 1), 0);
  EXPECT_EQ(detect_steam_workshop_dirs_in(h.home), steam_only);
  h.vdf(line);
  EXPECT_EQ(detect_steam_workshop_dirs_in(h.home).size(), 2u);
}

std::vector<std::string> titles(const std::vector<WorkshopItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

TEST(WorkshopScan, TheFolderItselfOrTheItemsOneLevelBelowSortedByTitle) {
  TempDir tmp;
  fs::path ws = tmp / "431960";
  write_item(ws / "1", R"({"title":"beta","type":"web"})");
  write_item(ws / "2", R"({"title":"Alpha","type":"web"})");
  write_item(ws / "3", R"({"title":"alpha","type":"web"})");
  write_item(ws / "4", R"({"title":"Éclair","type":"web"})");
  write_item(ws / "5", R"({"title":"Zeta","type":"web"})");
  write_item(ws / "6", R"({"title":"alp","type":"web"})");
  write_item(ws / "group/7", R"({"title":"deep","type":"web"})");  // two levels down
  fs::create_directories(ws / "empty");
  write_file(ws / "notes.txt", "x");
  write_item(tmp / "elsewhere", R"({"title":"linked","type":"web"})");
  fs::create_directory_symlink(tmp / "elsewhere", ws / "8");  // links are followed

  auto all = scan_workshop_folder_at(ws, tmp / "support");
  ASSERT_TRUE(all) << all.error();
  // The two spellings of alpha keep the folder's listing order.
  std::vector<std::string> alphas;
  for (const auto& e : fs::directory_iterator(ws))
    if (e.path().filename() == "2") alphas.push_back("Alpha");
    else if (e.path().filename() == "3") alphas.push_back("alpha");
  // Lower-cased "É" is two bytes above "z".
  std::vector<std::string> expected{"alp", alphas[0], alphas[1], "beta", "linked", "Zeta", "Éclair"};
  EXPECT_EQ(titles(*all), expected);

  auto one = scan_workshop_folder_at(ws / "2", tmp / "support");
  ASSERT_TRUE(one);
  EXPECT_EQ(titles(*one), std::vector<std::string>{"Alpha"});
  auto none = scan_workshop_folder_at(ws / "empty", tmp / "support");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(WorkshopScan, TheListingIsTheScanWrittenWithEveryPreview) {
  TempDir tmp;
  fs::path ws = tmp / "431960";
  const std::string big(kPreviewInlineLimit + 1, 'j');
  write_item(ws / "1", R"({"title":"b \"quoted\"","type":"web","description":"two\nlines"})", {{"preview.png", "png"}});
  write_item(ws / "2", R"({"title":"a","type":"video","file":"v.mp4","tags":["x"]})",
             {{"v.mp4", "v"}, {"preview.gif", std::string(3000, '\x01')}});
  write_item(ws / "3", R"({"title":"c","type":"web"})", {{"preview.jpg", big}});  // too large: null
  write_item(ws / "4", R"({"title":"d","preview":"p.bmp"})", {{"p.bmp", "bmp"}});  // no picture type: null
  write_item(ws / "5", R"({"title":"e"})");

  for (const fs::path& folder : {ws, ws / "2", ws / "5", tmp / "missing"}) {
    SCOPED_TRACE(folder.native());
    auto items = scan_workshop_folder_at(folder, tmp / "support");
    auto listing = scan_workshop_listing_at(folder, tmp / "support");
    ASSERT_EQ(bool(items), bool(listing));
    if (!items) {
      EXPECT_EQ(listing.error(), items.error());
      continue;
    }
    EXPECT_EQ(*listing, workshop_items_text(*items));
  }
  auto all = scan_workshop_folder_at(ws, tmp / "support");
  ASSERT_TRUE(all && all->size() == 5);
  EXPECT_EQ((*all)[0].previewDataUrl, "data:image/gif;base64," + velmora::base64_encode(std::string(3000, '\x01')));
  EXPECT_EQ((*all)[1].previewDataUrl, "data:image/png;base64,cG5n");
  EXPECT_EQ((*all)[2].previewDataUrl, std::nullopt);
  EXPECT_EQ((*all)[3].previewDataUrl, std::nullopt);
}

TEST(WorkshopScan, AFileOrMissingPathIsRefused) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  for (const char* name : {"file", "missing"})
    EXPECT_EQ(scan_workshop_folder_at(tmp / name, tmp / "support").error(), kScanFolderMissing) << name;
}

TEST(WorkshopScan, ShowsTheImportedPackageUntilItIsDeleted) {
  TempDir tmp;
  fs::path support = tmp / "support";
  fs::path item = write_item(tmp / "ws/55", R"({"title":"Page","type":"web","file":"index.html"})",
                             {{"index.html", "<html><p>"}});
  // Packages without both texts, or with unreadable manifests, are passed over.
  write_file(support / "library/no-id/wall.json", R"({"workshopSourceDir":"x"})");
  write_file(support / "library/broken/wall.json", "{");
  auto id = import_workshop_item_at(item, support, {workshop_fixture::no_ffmpeg()});
  ASSERT_TRUE(id) << id.error();

  auto before = scan_workshop_folder_at(tmp / "ws", support);
  ASSERT_TRUE(before && before->size() == 1);
  EXPECT_EQ(before->front().importedId, *id);
  EXPECT_EQ(imported_source_map(support), (ImportedSources{{fs::canonical(item).native(), *id}}));

  fs::remove_all(support / "library" / *id);
  auto after = scan_workshop_folder_at(tmp / "ws", support);
  ASSERT_TRUE(after && after->size() == 1);
  EXPECT_EQ(after->front().importedId, std::nullopt);
}

}  // namespace
}  // namespace workshop_discovery_test
}  // namespace velmora_ui::workshop
