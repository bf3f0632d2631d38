// .wallpkg import, export and the safe copy, on archives the tests build.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/manifest.hpp"
#include "imports/package_archive.hpp"
#include "package_checks.hpp"
#include "test_zip.hpp"
#include "test_files.hpp"
#include "velmora/testing/full_disk.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wallpaper_config/active_selection.hpp"

namespace velmora_ui {
namespace archive_test {
namespace {

namespace fs = std::filesystem;
using testing::write_zip;
using testing::ZipEntry;
using velmora::testing::TempDir;
using testing::names_in;
using testing::read_file;

std::string manifest(std::string_view id_json) {
  return fmt::format(R"({{"spec":0.2,"id":{},"title":"P","type":"web","entry":"index.html"}})", id_json);
}

const std::string kWall = manifest("\"pkg\"");

TEST(ArchiveEntryName, WalksPartsFromTheRoot) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"index.html", "index.html"}, {"a/../b", "b"},         {"./a/./b", "a/b"},    {"a\\..\\b", "a\\..\\b"},
      {"a/", "a"},                  {"../x", std::nullopt},  {"a/../../x", std::nullopt},
      {"/etc/x", std::nullopt},     {"..", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(archive_entry_target(name), want) << name;
  EXPECT_EQ(archive_entry_target(std::string_view("a\0b", 3)), std::nullopt);
}

TEST(ArchiveImport, RefusesBadArchivesAndLeavesTheLibraryAsItWas) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"parent escape", {{"wall.json", kWall, {}}, {"../index.html", "x", {}}}, archive_text::kPathEscape},
      {"deep escape", {{"wall.json", kWall, {}}, {"a/../../x", "x", {}}}, archive_text::kPathEscape},
      {"absolute", {{"/etc/x", "x", {}}, {"wall.json", kWall, {}}}, archive_text::kPathEscape},
      {"link inside", {{"wall.json", kWall, {}}, {"index.html", "wall.json", 0120777}}, archive_text::kLinkOrSpecial},
      {"pipe", {{"wall.json", kWall, {}}, {"p", "", 010644}}, archive_text::kLinkOrSpecial},
      {"device", {{"wall.json", kWall, {}}, {"d", "", 020644}}, archive_text::kLinkOrSpecial},
      {"upper-case id", {{"wall.json", manifest("\"Pkg\""), {}}, {"index.html", "x", {}}}, archive_text::kBadId},
      {"id with a space", {{"wall.json", manifest("\"a b\""), {}}, {"index.html", "x", {}}}, archive_text::kBadId},
      {"number id", {{"wall.json", manifest("7"), {}}, {"index.html", "x", {}}}, archive_text::kNoId},
      {"no id", {{"wall.json", R"({"spec":0.2,"title":"P","type":"web","entry":"index.html"})", {}}}, archive_text::kNoId},
      {"empty id", {{"wall.json", manifest("\"\""), {}}, {"index.html", "x", {}}}, ""},
      {"enclosing folder", {{"top/", "", 040755}, {"top/wall.json", kWall, {}}}, archive_text::kNoManifest},
      {"no entries", {}, archive_text::kNoManifest},
      {"no entry file", {{"wall.json", kWall, 0100644}}, archive_text::kInvalidArchive},
      // What the engine could never play does not enter the library either,
      // refused in the words a selection would use.
      {"a page without <html or <!doctype",
       {{"wall.json", kWall, {}}, {"index.html", "<p>hi</p>", {}}},
       fmt::format(fmt::runtime(kUnshowablePackageFormat), "pkg/index.html", velmora::engine::package_rule::kNoHtml)},
      {"a second page without them",
       {{"wall.json", kWall, {}}, {"index.html", "<!doctype html>", {}}, {"more/b.htm", "b", {}}},
       fmt::format(fmt::runtime(kUnshowablePackageFormat), "pkg/more/b.htm", velmora::engine::package_rule::kNoHtml)},
      {"bad JSON", {{"wall.json", "{", {}}}, ""},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    fs::path archive = tmp / "a.wallpkg";
    if (c.entries.empty()) {
      // libzip writes no file for an empty archive: the bare end record.
      std::ofstream(archive, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
    } else {
      write_zip(archive, c.entries);
    }
    auto r = import_archive_at(archive, tmp / "library");
    ASSERT_FALSE(r) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
    EXPECT_TRUE(names_in(tmp / "library").empty()) << c.what;
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"a.wallpkg", "library"})) << c.what;
  }
}

TEST(ArchiveImport, PlacesTheValidatedPackageAndRefusesASecondCopy) {
  TempDir tmp;
  fs::path archive = tmp / "a.wallpkg";
  write_zip(archive, {{"wall.json", kWall, 0100644},
                      {"assets/", "", 040755},
                      {"assets/x.bin", std::string(70000, 'x'), {}},
                      {"a/../index.html", "<!doctype html><p>hi</p>", {}},
                      {"assets/./x.bin", "second", {}}});
  auto r = import_archive_at(archive, tmp / "library");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "pkg");
  EXPECT_EQ(names_in(tmp / "library"), (std::vector<std::string>{"pkg"}));
  EXPECT_EQ(read_file(tmp / "library/pkg/index.html"), "<!doctype html><p>hi</p>");
  EXPECT_EQ(read_file(tmp / "library/pkg/assets/x.bin"), "second");  // the same target twice: the later entry's bytes
  EXPECT_FALSE(fs::exists(tmp / "library/pkg/a"));

  auto again = import_archive_at(archive, tmp / "library");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), fmt::format(archive_text::kExistsFormat, "pkg"));
  EXPECT_EQ(names_in(tmp / "library"), (std::vector<std::string>{"pkg"}));
  EXPECT_EQ(read_file(tmp / "library/pkg/index.html"), "<!doctype html><p>hi</p>");
}

TEST(ArchiveImport, LimitsAreInclusiveAndCountTheBytesProduced) {
  const std::string wall = kWall;  // 69 bytes
  const uint64_t entry_limit = 100, total_limit = 250;
  struct Case {
    std::vector<size_t> sizes;
    std::string error;
  };
  const std::string per_entry = fmt::format(archive_text::kEntryTooLargeFormat, entry_limit);
  const std::string whole = fmt::format(archive_text::kTotalTooLargeFormat, total_limit);
  const Case cases[] = {
      {{100}, ""},
      {{101}, per_entry},
      {{100, 81}, ""},  // 69 + 100 + 81 = 250
      {{100, 82}, whole},
      {{90, 90, 90}, whole},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // wall.json plus the sized files, the first of them the page.
    std::vector<ZipEntry> entries{{"wall.json", wall, {}}};
    for (size_t i = 0; i < c.sizes.size(); ++i)
      entries.push_back({i == 0 ? std::string("index.html") : fmt::format("f{}", i),
                         (i == 0 ? std::string("<html>") : std::string()) + std::string(c.sizes[i] - (i == 0 ? 6 : 0), 'z'),
                         {}});
    write_zip(tmp / "a.wallpkg", entries);
    auto r = import_archive_at_with_limits(tmp / "a.wallpkg", tmp / "library", entry_limit, total_limit);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_TRUE(names_in(tmp / "library").empty());
    }
  }
  EXPECT_EQ(fmt::format(archive_text::kEntryTooLargeFormat, kArchiveEntryLimit),
            "wallpkg 엔트리 해제 크기가 상한 2147483648바이트를 초과했습니다");
}

TEST(ArchiveExport, RoundTripsWithFixedEntryProperties) {
  TempDir tmp;
  fs::path pkg = tmp / "src/pkg";
  fs::create_directories(pkg / "assets/deep");
  std::ofstream(pkg / "wall.json") << kWall;
  std::ofstream(pkg / "index.html") << "<html><p>page</p>";
  std::ofstream(pkg / "assets/deep/a.bin", std::ios::binary) << std::string(5000, '\x01');
  std::ofstream(pkg / ".velmora-preview.png") << "png";
  ::chmod((pkg / "index.html").c_str(), 0600);
  ASSERT_TRUE(export_archive(pkg, tmp / "out.wallpkg"));

  struct tm t1980 {};
  t1980.tm_year = 80;
  t1980.tm_mday = 1;
  t1980.tm_isdst = -1;
  time_t dos_epoch = mktime(&t1980);
  std::map<std::string, testing::ZipListing> entries;
  for (auto& e : testing::list_zip(tmp / "out.wallpkg")) entries[e.name] = e;
  ASSERT_EQ(entries.size(), 6u);
  for (const char* dir : {"assets/", "assets/deep/"}) {
    ASSERT_TRUE(entries.count(dir)) << dir;
    EXPECT_EQ(entries[dir].unix_mode, 040755u);
    EXPECT_EQ(entries[dir].method, ZIP_CM_STORE);
  }
  for (const char* file : {"wall.json", "index.html", "assets/deep/a.bin", ".velmora-preview.png"}) {
    ASSERT_TRUE(entries.count(file)) << file;
    EXPECT_EQ(entries[file].unix_mode, 0100644u) << file;
    EXPECT_EQ(entries[file].method, ZIP_CM_DEFLATE) << file;
    EXPECT_EQ(entries[file].mtime, dos_epoch) << file;
  }

  auto r = import_archive_at(tmp / "out.wallpkg", tmp / "library");
  ASSERT_TRUE(r) << r.error();
  for (const char* file : {"wall.json", "index.html", "assets/deep/a.bin", ".velmora-preview.png"})
    EXPECT_EQ(read_file(tmp / "library/pkg" / file), read_file(pkg / file)) << file;
}

TEST(ArchiveExport, RefusesInvalidPackagesAndLinks) {
  TempDir tmp;
  fs::create_directories(tmp / "bad");
  EXPECT_EQ(export_archive(tmp / "bad", tmp / "x.wallpkg").error(), archive_text::kInvalidPackage);

  fs::path pkg = tmp / "pkg";
  fs::create_directories(pkg);
  std::ofstream(pkg / "wall.json") << kWall;
  std::ofstream(pkg / "index.html") << "x";
  fs::create_symlink("index.html", pkg / "alias.html");
  auto s = export_archive(pkg, tmp / "out.wallpkg");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), archive_text::kExportLinkOrSpecial);
  // No part of an archive is left behind.
  EXPECT_FALSE(fs::exists(tmp / "out.wallpkg"));
}

// A failed export, whether a package entry is refused or the disk fills while
// the archive is written, keeps the file that stood at the destination and
// leaves no temporary beside it.
TEST(ArchiveExport, AFailureKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir tmp;
  fs::path pkg = tmp / "pkg";
  fs::create_directories(pkg);
  std::ofstream(pkg / "wall.json") << kWall;
  std::ofstream(pkg / "index.html") << "<p>page</p>";
  std::string noise(200 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::ofstream(pkg / "big.bin", std::ios::binary) << noise;
  const std::string old_bytes = "the archive exported last week";
  const struct {
    const char* name;
    bool full_disk;
  } cases[] = {{"refused link", false}, {"full disk", true}};
  for (const auto& c : cases) {
    velmora::testing::FullDisk disk;
    if (c.full_disk && !disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    fs::path folder = c.full_disk ? disk / "out" : tmp / "out";
    fs::create_directories(folder);
    std::ofstream(folder / "mine.wallpkg") << old_bytes;
    if (!c.full_disk) fs::create_symlink("big.bin", pkg / "alias.bin");
    if (c.full_disk) {
      ASSERT_TRUE(disk.fill() && disk.make_room(64 * 1024)) << c.name;
    }
    auto s = export_archive(pkg, folder / "mine.wallpkg");
    fs::remove(pkg / "alias.bin");
    EXPECT_EQ(s ? "exported" : s.error(),
              c.full_disk ? "Write error: No space left on device" : std::string(archive_text::kExportLinkOrSpecial))
        << c.name;
    EXPECT_EQ(read_file(folder / "mine.wallpkg"), old_bytes) << c.name;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"mine.wallpkg"}) << c.name;
  }
}

TEST(SafeCopy, CopiesFoldersAndFilesAndStopsAtLinksAndSpecialFiles) {
  TempDir tmp;
  fs::create_directories(tmp / "src/sub");
  std::ofstream(tmp / "src/a.txt") << "a";
  std::ofstream(tmp / "src/sub/b.txt") << "b";
  ASSERT_TRUE(copy_package_safely(tmp / "src", tmp / "dst"));
  EXPECT_EQ(read_file(tmp / "dst/sub/b.txt"), "b");

  fs::create_symlink(tmp / "src/a.txt", tmp / "src/sub/link");
  EXPECT_EQ(copy_package_safely(tmp / "src", tmp / "dst2").error(), archive_text::kCopyLink);
  fs::remove(tmp / "src/sub/link");
  ASSERT_EQ(::mkfifo((tmp / "src/fifo").c_str(), 0600), 0);
  EXPECT_EQ(copy_package_safely(tmp / "src", tmp / "dst3").error(), archive_text::kCopySpecial);
}

}  // namespace
}  // namespace archive_test
}  // namespace velmora_ui
