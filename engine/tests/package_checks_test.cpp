#include "package_checks.hpp"

#include <sys/stat.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "package_fixtures.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace package_checks_test {
namespace {
namespace fs = std::filesystem;
using testing::makePackage;
using testing::writeFile;

TEST(PackageChecks, GravityWordsAreExact) {
  EXPECT_EQ(normalizeGravity("contain"), "contain");
  EXPECT_EQ(normalizeGravity("stretch"), "stretch");
  EXPECT_EQ(normalizeGravity("Contain"), "cover");
  EXPECT_EQ(normalizeGravity("fill"), "cover");
  EXPECT_EQ(normalizeGravity(std::nullopt), "cover");
}

TEST(PackageChecks, SafePackageFileKeepsNamesInsideThePackage) {
  velmora::testing::TempDir tmp;
  writeFile(tmp / "pkg/sub/a.mp4", "x");
  writeFile(tmp / "outside.mp4", "x");
  fs::create_symlink(tmp / "outside.mp4", tmp / "pkg/out.mp4");
  fs::create_symlink("sub/a.mp4", tmp / "pkg/in.mp4");
  for (const char* bad : {"", "/abs", "a//b", "./a", "sub/../a", "..", "a/", "c:d", "a\\b", "out.mp4"}) {
    SCOPED_TRACE(bad);
    auto r = safePackageFile(bad, tmp / "pkg");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kInvalid);
  }
  EXPECT_FALSE(safePackageFile(std::string_view("a\0b", 3), tmp / "pkg"));
  auto sub = safePackageFile("sub/a.mp4", tmp / "pkg");
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(*sub, fs::canonical(tmp / "pkg/sub/a.mp4"));
  auto link = safePackageFile("in.mp4", tmp / "pkg");
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, fs::canonical(tmp / "pkg/sub/a.mp4"));
}

TEST(PackageChecks, ValidPackagesGiveTheirStartingPoint) {
  velmora::testing::TempDir tmp;
  auto video = makePackage(tmp.path(), "clip", "video", "media/v.mov", "bytes", R"(,"preview":"missing.png")");
  auto r = validateWallpkg(video);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, fs::canonical(video / "media/v.mov"));

  auto web = makePackage(tmp.path(), "page", "web", "INDEX.HTM", testing::kPage);
  EXPECT_TRUE(validateWallpkg(web));

  // A Unity scene needs no entry; its package folder is the result.
  const auto unity = tmp / "unity";
  writeFile(unity / "wall.json",
            R"({"spec":0.3,"id":"unity","type":"scene","scene":{"runtime":"unity","interactive":false,"builds":{"macos":"Mac.app"}}})");
  auto u = validateWallpkg(unity);
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(*u, unity);
}

TEST(PackageChecks, RuleFailuresAreInvalid) {
  velmora::testing::TempDir tmp;
  struct Case {
    const char* name;
    std::function<fs::path()> make;
  } cases[] = {
      {"id differs", [&] {
         auto d = makePackage(tmp.path(), "a1", "video", "v.mp4", "x");
         writeFile(d / "wall.json", R"({"spec":0.2,"id":"other","type":"video","entry":"v.mp4"})");
         return d;
       }},
      {"type image", [&] { return makePackage(tmp.path(), "a2", "image", "v.png", "x"); }},
      {"spec 0.4", [&] {
         auto d = makePackage(tmp.path(), "a3", "video", "v.mp4", "x");
         writeFile(d / "wall.json", R"({"spec":0.4,"id":"a3","type":"video","entry":"v.mp4"})");
         return d;
       }},
      {"root not object", [&] {
         auto d = tmp / "a4";
         writeFile(d / "wall.json", "[]");
         return d;
       }},
      {"missing entry file", [&] {
         auto d = makePackage(tmp.path(), "a5", "video", "v.mp4", "x");
         fs::remove(d / "v.mp4");
         return d;
       }},
      {"entry is a folder", [&] {
         auto d = makePackage(tmp.path(), "a6", "video", "", "");
         fs::create_directories(d / "dir");
         writeFile(d / "wall.json", R"({"spec":0.2,"id":"a6","type":"video","entry":"dir"})");
         return d;
       }},
      {"entry links outside", [&] {
         writeFile(tmp / "far.mp4", "x");
         auto d = makePackage(tmp.path(), "a7", "video", "", "", R"(,"entry":"l.mp4")");
         fs::create_symlink(tmp / "far.mp4", d / "l.mp4");
         return d;
       }},
      {"web entry .php", [&] { return makePackage(tmp.path(), "a8", "web", "index.php", testing::kPage); }},
      {"web entry not UTF-8", [&] { return makePackage(tmp.path(), "a9", "web", "i.html", "<html>\xff\xfe"); }},
      {"scene not executable", [&] {
         return makePackage(tmp.path(), "b1", "scene", "run.sh", "#!/bin/sh", R"(,"scene":{"interactive":true})");
       }},
      {"scene without interactive", [&] {
         auto d = makePackage(tmp.path(), "b2", "scene", "run.sh", "#!/bin/sh", R"(,"scene":{})");
         ::chmod((d / "run.sh").c_str(), 0755);
         return d;
       }},
      {"preview a number", [&] { return makePackage(tmp.path(), "b3", "video", "v.mp4", "x", R"(,"preview":3)"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validateWallpkg(c.make());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kInvalid);
  }
  auto exec = makePackage(tmp.path(), "b4", "scene", "run.sh", "#!/bin/sh", R"(,"scene":{"interactive":true})");
  ::chmod((exec / "run.sh").c_str(), 0755);
  EXPECT_TRUE(validateWallpkg(exec));
}

TEST(PackageChecks, ManifestSizeLimitIsOneMebibyte) {
  velmora::testing::TempDir tmp;
  auto d = makePackage(tmp.path(), "big", "video", "v.mp4", "x");
  std::string m = R"({"spec":0.2,"id":"big","type":"video","entry":"v.mp4","pad":")";
  const std::string tail = "\"}";
  m.append(kMaxManifestBytes - m.size() - tail.size(), 'x').append(tail);
  ASSERT_EQ(m.size(), kMaxManifestBytes);
  writeFile(d / "wall.json", m);
  EXPECT_TRUE(validateWallpkg(d));
  m.insert(m.size() - tail.size(), "x");
  writeFile(d / "wall.json", m);
  auto r = validateWallpkg(d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kInvalid);
}

TEST(PackageChecks, FileSystemAndJsonErrorsKeepTheirOwnText) {
  velmora::testing::TempDir tmp;
  auto missing = validateWallpkg(tmp / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  writeFile(tmp / "bad/wall.json", "{");
  auto bad = validateWallpkg(tmp / "bad");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error(), kInvalid);
  EXPECT_NE(bad.error().find("line 1"), std::string::npos);
}

// What the engine and velmora_ui both run before a package is shown: the
// manifest's rules and every page of a web package, the failing file named.
TEST(PackageChecks, InspectionNamesTheFileThatFailed) {
  velmora::testing::TempDir tmp;
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string file;  // below the package folder
    const char* rule;  // the words velmora_ui says it in
  };
  const std::vector<Case> cases = {
      {"entry page without doctype or html",
       [&] { return makePackage(tmp.path(), "c1", "web", "index.html", "<body>plain</body>"); }, "index.html",
       package_rule::kNoHtml},
      {"another page of the package",
       [&] {
         auto d = makePackage(tmp.path(), "c2", "web", "index.html", testing::kPage);
         writeFile(d / "more/extra.htm", "not a page");
         return d;
       },
       "more/extra.htm", package_rule::kNoHtml},
      {"a link inside a web package",
       [&] {
         auto d = makePackage(tmp.path(), "c3", "web", "index.html", testing::kPage);
         fs::create_symlink(d / "index.html", d / "again.html");
         return d;
       },
       "again.html", package_rule::kLink},
      {"wall.json of another id", [&] { return makePackage(tmp.path(), "c4", "video", "v.mp4", "x", R"(,"id":"other")"); },
       "wall.json", package_rule::kIdNotFolder},
      {"a missing entry", [&] {
         auto d = makePackage(tmp.path(), "c5", "video", "v.mp4", "x");
         fs::remove(d / "v.mp4");
         return d;
       },
       "v.mp4", package_rule::kNotFile},
      {"a page that is not UTF-8",
       [&] { return makePackage(tmp.path(), "c8", "web", "index.html", "<!doctype html>\xff"); }, "index.html",
       package_rule::kNotUtf8},
      {"a web entry that is no page", [&] { return makePackage(tmp.path(), "c9", "web", "index.php", "<html>"); },
       "index.php", package_rule::kNotPage},
      {"an entry outside the package",
       [&] { return makePackage(tmp.path(), "c10", "video", "../v.mp4", "x"); }, "../v.mp4", package_rule::kBadName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path package = c.make();
    auto r = inspectPackage(package);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().reason, kInvalid);
    EXPECT_EQ(r.error().said(), c.rule);
    EXPECT_EQ(r.error().file.lexically_relative(fs::canonical(package)).string(), c.file) << r.error().text();
  }
  auto missing = inspectPackage(tmp / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            (fs::weakly_canonical(tmp / "nothing") / "wall.json").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().said(), "No such file or directory (os error 2)");
  // The manifest alone is content with a page the staging would refuse; the whole inspection is not.
  auto page = makePackage(tmp.path(), "c6", "web", "index.html", "<body>plain</body>");
  EXPECT_TRUE(validateWallpkg(page));
  EXPECT_FALSE(inspectPackage(page));
  EXPECT_TRUE(inspectPackage(makePackage(tmp.path(), "c7", "web", "index.html", testing::kPage)));
}

}  // namespace
}  // namespace package_checks_test
}  // namespace velmora::engine
