// Importing workshop items into the library: identifiers, the manifests of
// web, video and scene packages, ffmpeg's failures and stalls, the scene.pkg
// checks, and the clean-up that leaves the library as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/library_scan.hpp"
#include "test_files.hpp"
#include "velmora/testing/full_disk.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wallpaper_config/active_selection.hpp"
#include "workshop/scene_conversion.hpp"
#include "workshop/workshop_import.hpp"
#include "workshop/workshop_items.hpp"
#include "workshop_item_fixture.hpp"
#include "workshop_scene_fixture.hpp"

namespace velmora_ui::workshop {
namespace workshop_import_test {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::write_file;
using velmora::testing::TempDir;
using workshop_fixture::write_item;

TEST(WorkshopImportId, MadeFromTitleAndFolderCutBeforeTheRandomPart) {
  const struct {
    std::string title, folder, id;
  } cases[] = {
      {"한글자", "12345", "ws-----12345-0123abcd"},
      {"Hello, World!", "9", "ws-hello--world--9-0123abcd"},
      {"--Édith--", "x", "ws----dith---x-0123abcd"},
      {std::string(60, 'A'), "777", "ws-" + std::string(39, 'a') + "-0123abcd"},
  };
  for (const auto& c : cases) EXPECT_EQ(workshop_package_id(c.title, c.folder, "0123abcd"), c.id) << c.title;
}

struct WorkshopImport : ::testing::Test {
  TempDir tmp;
  fs::path support = tmp / "support";
  fs::path library = support / kLibraryFolder;
  ImportOptions no_ffmpeg{workshop_fixture::no_ffmpeg()};

  // Temporary import folders left in the support directory.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& name : names_in(support))
      if (name.starts_with(kImportTempPrefix)) out.push_back(name);
    return out;
  }
  std::string active() const { return read_active_at(support).active.value_or(""); }
  std::string manifest(const std::string& id) const { return read_file(library / id / "wall.json"); }
};

TEST_F(WorkshopImport, WebItemBecomesTheActivePackageWithItsManifest) {
  fs::path item = write_item(tmp / "ws/12345", R"({"title":"한글자","type":"Web","file":"index.html",
      "general":{"supportsaudioprocessing":true,"properties":{"speed":{"type":"slider","value":1,"min":0,"max":2}}}})",
                             {{"index.html", "<html><p>"}, {"preview.jpg", "jpg"}, {"preview.png", "png"}, {"js/a.js", "1"}});
  auto id = import_workshop_item_at(item, support, no_ffmpeg);
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(id->size(), 21u) << *id;
  EXPECT_TRUE(id->starts_with("ws-----12345-")) << *id;
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef", 13), std::string::npos) << *id;
  EXPECT_EQ(manifest(*id), fmt::format(R"({{
  "spec": 0.3,
  "id": "{}",
  "title": "한글자",
  "type": "web",
  "entry": "index.html",
  "cursorFeed": true,
  "audioResponsive": true,
  "sourceKind": "workshop-web",
  "workshopSourceDir": "{}",
  "preview": "preview.png",
  "properties": {{
    "speed": {{
      "type": "slider",
      "value": 1,
      "min": 0,
      "max": 2
    }}
  }}
}})",
                                       *id, fs::canonical(item).native()));
  // project.json stays behind; everything else is copied.
  EXPECT_EQ(names_in(library / *id), (std::vector<std::string>{"index.html", "js", "preview.jpg", "preview.png", "wall.json"}));
  EXPECT_EQ(active(), fs::canonical(library / *id).native());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WorkshopImport, WebEntryInASubFolderKeepsItsPath) {
  fs::path item = write_item(tmp / "ws/8", R"({"type":"web","file":"site/main.html"})", {{"site/main.html", "<html><p>"}});
  auto id = import_workshop_item_at(item, support, no_ffmpeg);
  ASSERT_TRUE(id) << id.error();
  EXPECT_NE(manifest(*id).find("\"entry\": \"site/main.html\",\n  \"cursorFeed\": true,\n  \"audioResponsive\": false,"),
            std::string::npos)
      << manifest(*id);
  EXPECT_EQ(manifest(*id).find("\"preview\""), std::string::npos);
}

TEST_F(WorkshopImport, ImportingTwiceAddsASecondPackage) {
  fs::path item = write_item(tmp / "ws/9", R"({"title":"Twice","type":"web","file":"i.html"})", {{"i.html", "<html><p>"}});
  auto first = import_workshop_item_at(item, support, no_ffmpeg);
  ASSERT_TRUE(first);
  const std::string first_manifest = manifest(*first);
  auto second = import_workshop_item_at(item, support, no_ffmpeg);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(manifest(*first), first_manifest);
  EXPECT_EQ(names_in(library).size(), 2u);
  EXPECT_EQ(active(), fs::canonical(library / *second).native());
}

TEST_F(WorkshopImport, VideoInCapitalsIsCopiedWithALowerCaseName) {
  fs::path item = write_item(tmp / "ws/31", R"({"title":"Sea","type":"video","file":"Sea.MOV","preview":"shot.GIF"})",
                             {{"Sea.MOV", "movie"}, {"shot.GIF", "gif"}});
  auto id = import_workshop_item_at(item, support, no_ffmpeg);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(manifest(*id), fmt::format(R"({{
  "spec": 0.3,
  "id": "{}",
  "title": "Sea",
  "type": "video",
  "entry": "video.mov",
  "loop": true,
  "volume": 0.0,
  "gravity": "cover",
  "sourceKind": "workshop-video",
  "workshopSourceDir": "{}",
  "preview": "preview.gif"
}})",
                                       *id, fs::canonical(item).native()));
  EXPECT_EQ(read_file(library / *id / "video.mov"), "movie");
}

// Failures that leave neither a temporary folder nor a package behind.
struct FailureCase {
  const char* name;
  const char* project;
  workshop_fixture::FileList files;
  std::string error;
  const char* ffmpeg_body = nullptr;  // a fake ffmpeg, else none
};

TEST_F(WorkshopImport, FailuresLeaveTheLibraryAsItWas) {
  const FailureCase cases[] = {
      {"webm-no-ffmpeg", R"({"type":"video","file":"a.WEBM"})", {{"a.WEBM", "v"}}, kFfmpegMissing},
      {"ffmpeg-silent", R"({"type":"video","file":"a.mkv"})", {{"a.mkv", "v"}}, "영상 변환 실패: ffmpeg 변환 오류",
       "echo partial > \"$out\"; exit 1"},
      {"ffmpeg-says", R"({"type":"video","file":"a.avi"})", {{"a.avi", "v"}}, "영상 변환 실패: Invalid data",
       "printf 'frame=1\\rInput #0\\nInvalid data\\r\\n' >&2; exit 3"},
      {"ffmpeg-killed", R"({"type":"video","file":"a.flv"})", {{"a.flv", "v"}}, "영상 변환 실패: bye",
       "echo bye >&2; kill -9 $$"},
      {"ogv", R"({"type":"video","file":"a.OGV"})", {{"a.OGV", "v"}}, "지원하지 않는 Workshop 영상 형식: .ogv"},
      {"no-extension", R"({"type":"video","file":"clip"})", {{"clip", "v"}}, "지원하지 않는 Workshop 영상 형식: ."},
      {"video-no-file", R"({"type":"video"})", {}, import_text::kVideoNoFile},
      {"video-missing", R"({"type":"video","file":"gone.mp4"})", {}, import_text::kVideoBadFile},
      {"web-no-file", R"({"type":"web","file":7})", {}, import_text::kWebNoFile},
      {"web-outside", R"({"type":"web","file":"../x.html"})", {{"../x.html", "<html><p>"}}, import_text::kWebBadEntry},
      {"unknown", R"({"type":"Preset"})", {}, "지원하지 않는 Wallpaper Engine 형식입니다: preset"},
      {"scene-empty", R"({"type":"scene"})", {}, velmora_ui::kSceneJsonMissing},
      // The validator refuses a web entry that is no HTML page.
      {"web-not-html", R"({"type":"web","file":"main.js"})", {{"main.js", "1"}}, import_text::kInvalidPackage},
  };
  for (const auto& c : cases) {
    fs::path item = write_item(tmp / "ws" / c.name, c.project, c.files);
    ImportOptions o = no_ffmpeg;
    if (c.ffmpeg_body) o.search = workshop_fixture::fake_ffmpeg(tmp / "bin" / c.name, c.ffmpeg_body);
    auto r = import_workshop_item_at(item, support, o);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
    EXPECT_TRUE(names_in(library).empty()) << c.name;
  }
}

// A support folder on a disk that fills up during the copy of the video:
// the import says so in the system's words and leaves nothing behind.
TEST_F(WorkshopImport, AVideoOnAFullDiskIsNamedAndLeavesNothing) {
  velmora::testing::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  fs::path item = write_item(tmp / "ws/50", R"({"title":"Big","type":"video","file":"big.mp4"})",
                             {{"big.mp4", std::string(1 << 20, 'v')}});
  ASSERT_TRUE(disk.fill() && disk.make_room(64 * 1024));
  auto r = import_workshop_item_at(item, disk / "support", no_ffmpeg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No space left on device (os error 28)");
  for (const auto& name : names_in(disk / "support")) EXPECT_FALSE(name.starts_with(kImportTempPrefix)) << name;
  EXPECT_TRUE(names_in(disk / "support" / kLibraryFolder).empty());
}

// Every copy of an import on a disk that fills up midway: the package
// folder's files, a web item's preview over its own copy, a video's preview
// and a scene's. Each says so in the system's words and leaves nothing.
TEST_F(WorkshopImport, EveryCopyOnAFullDiskIsNamedAndLeavesNothing) {
  const std::string big(200 * 1024, 'p');
  const struct {
    const char* name;
    const char* project;
    workshop_fixture::FileList files;
  } cases[] = {
      {"web-files", R"({"type":"web","file":"index.html"})", {{"index.html", "<html><p>"}, {"a/big.bin", big}}},
      // The package copy fits; the preview made from it does not.
      {"web-preview", R"({"type":"web","file":"index.html","preview":"thumb.png"})",
       {{"index.html", "<html><p>"}, {"thumb.png", std::string(40 * 1024, 'p')}}},
      {"video-preview", R"({"type":"video","file":"a.mp4"})", {{"a.mp4", "v"}, {"preview.png", big}}},
      {"scene-preview", R"({"type":"scene","preview":"shot.gif"})", {{"scene.json", R"({"objects":[]})"}, {"shot.gif", big}}},
  };
  for (const auto& c : cases) {
    velmora::testing::FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    fs::path item = write_item(tmp / "ws" / c.name, c.project, c.files);
    ASSERT_TRUE(disk.fill() && disk.make_room(64 * 1024)) << c.name;
    auto r = import_workshop_item_at(item, disk / "support", no_ffmpeg);
    EXPECT_EQ(r ? "imported as " + *r : r.error(), "No space left on device (os error 28)") << c.name;
    EXPECT_EQ(disk.names("support"), std::set<std::string>{std::string(kLibraryFolder)}) << c.name;
    EXPECT_TRUE(disk.names("support/" + std::string(kLibraryFolder)).empty()) << c.name;
  }
}

// A preview copy that fails says why and leaves no part of the file; one
// with room replaces the package's own file of that name.
TEST(WorkshopPreview, AFailedCopyIsAnErrorAndLeavesNoPart) {
  velmora::testing::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  TempDir tmp;
  write_file(tmp / "thumb.png", std::string(200 * 1024, 't'));
  const auto project = velmora::json::parse(R"({"preview":"thumb.png"})").value();
  fs::create_directories(disk / "pkg");
  ASSERT_TRUE(disk.fill() && disk.make_room(64 * 1024));
  auto r = copy_preview_if_present(tmp.path(), project, disk / "pkg");
  EXPECT_EQ(r ? "copied" : r.error(), "No space left on device (os error 28)");
  EXPECT_TRUE(disk.names("pkg").empty());

  fs::remove(disk / velmora::testing::FullDisk::kFillerName);
  write_file(disk / "pkg/preview.png", "own");
  auto done = copy_preview_if_present(tmp.path(), project, disk / "pkg");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, std::optional<std::string>("preview.png"));
  EXPECT_EQ(disk.names("pkg"), std::set<std::string>{"preview.png"});
  EXPECT_EQ(read_file(disk / "pkg/preview.png"), std::string(200 * 1024, 't'));
}

TEST_F(WorkshopImport, RefusalsBeforeAnyFolderIsMade) {
  write_item(tmp / "ws/app", R"({"type":"Application","file":"a.exe"})", {{"a.exe", "MZ"}});
  write_item(tmp / "ws/bad", "{\"type\"");
  fs::create_directories(tmp / "ws/none");
  EXPECT_EQ(import_workshop_item_at(tmp / "ws/app", support).error(), import_text::kApplication);
  EXPECT_EQ(import_workshop_item_at(tmp / "ws/none", support).error(), import_text::kProjectUnreadable);
  EXPECT_TRUE(import_workshop_item_at(tmp / "ws/bad", support).error().starts_with(import_text::kProjectInvalid));
  EXPECT_EQ(import_workshop_item_at(tmp / "ws/gone", support).error(),
            std::string(import_text::kCanonicalizeFailed) + "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(support));
}

TEST_F(WorkshopImport, AFailingActiveSelectionRemovesTheNewPackage) {
  fs::create_directories(support / "active.json/held");  // active.json cannot be replaced
  fs::path item = write_item(tmp / "ws/5", R"({"type":"web","file":"i.html"})", {{"i.html", "<html><p>"}});
  auto r = import_workshop_item_at(item, support, no_ffmpeg);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(names_in(library).empty());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WorkshopImport, WebmIsConvertedByFfmpegWithItsExactArguments) {
  fs::path item = write_item(tmp / "ws/40", R"({"title":"Rain","type":"video","file":"rain.webm"})",
                             {{"rain.webm", "v"}});
  ImportOptions o{workshop_fixture::fake_ffmpeg(tmp / "bin", "echo \"$@\" > \"$out.args\"; echo mp4 > \"$out\"")};
  auto id = import_workshop_item_at(item, support, o);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(read_file(library / *id / "video.mp4"), "mp4\n");
  const std::string args = read_file(library / *id / "video.mp4.args");
  // The input, then the output inside the temporary folder.
  const std::string head = "-y -i " + (fs::canonical(item) / "rain.webm").native() +
                           " -c:v libx264 -pix_fmt yuv420p -movflags +faststart -c:a aac -b:a 192k " +
                           (support / kImportTempPrefix).native();
  EXPECT_TRUE(args.starts_with(head) && args.ends_with("/video.mp4\n")) << args;
  EXPECT_NE(manifest(*id).find("\"entry\": \"video.mp4\""), std::string::npos);
}

TEST(WorkshopTranscode, AStalledFfmpegIsStoppedButProgressKeepsItRunning) {
  TempDir tmp;
  write_file(tmp / "in.webm", "v");
  const auto stall = std::chrono::milliseconds(1000);
  // Writes part of its output, one status line, then hangs.
  auto hung = workshop_fixture::fake_ffmpeg(tmp / "hung", "echo part > \"$out\"; printf 'frame=1\\r' >&2; exec sleep 30");
  auto t0 = std::chrono::steady_clock::now();
  auto r = transcode_video_to_mp4(tmp / "in.webm", tmp / "out.mp4", hung, stall);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "영상 변환 실패: ffmpeg가 1초 동안 진행하지 않아 변환을 중단했습니다");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(tmp / "out.mp4"));

  // Other chatter is no progress.
  auto chatty = workshop_fixture::fake_ffmpeg(
      tmp / "chatty", "while true; do echo 'Press [q] to stop' >&2; sleep 0.1; done");
  EXPECT_FALSE(transcode_video_to_mp4(tmp / "in.webm", tmp / "out.mp4", chatty, stall));

  // Longer than the stall limit in all, but never silent for that long.
  auto slow = workshop_fixture::fake_ffmpeg(
      tmp / "slow", "for i in 1 2 3 4 5 6 7 8; do printf 'frame=%s time=00:00:0%s\\r' $i $i >&2; sleep 0.2; done; "
                    "echo done > \"$out\"");
  auto ok = transcode_video_to_mp4(tmp / "in.webm", tmp / "out.mp4", slow, stall);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(read_file(tmp / "out.mp4"), "done\n");
}

struct SceneImport : WorkshopImport {
  const workshop_test::Bytes pkg = workshop_test::archive_of(
      {{"scene.json", R"({"objects":[{"image":"models/m.json"}]})"},
       {"models/m.json", R"({"width":2,"height":2,"material":"materials/m.json"})"},
       {"materials/m.json", R"({"passes":[{"textures":["m"]}]})"},
       {"materials/m.tex", workshop_test::text_of(workshop_test::rgba_tex(2, 2))}});
  fs::path scene_item(const std::string& name) {
    return write_item(tmp / "ws" / name, R"({"title":"Scene","type":"scene"})",
                      {{"scene.pkg", workshop_test::text_of(pkg)}});
  }
};

TEST_F(SceneImport, ConvertsTheArchiveAndAddsTheSourceLast) {
  fs::path item = scene_item("70");
  auto id = import_workshop_item_at(item, support, no_ffmpeg);
  ASSERT_TRUE(id) << id.error();
  auto doc = velmora::json::parse(manifest(*id));
  ASSERT_TRUE(doc);
  const auto& members = doc->as_object().members();
  EXPECT_EQ(members.back().key, "workshopSourceDir");
  EXPECT_EQ(members.back().value, velmora::json::Value(fs::canonical(item).native()));
  EXPECT_EQ(doc->find("sourceKind")->as_string(), "workshop-scene");
  EXPECT_TRUE(fs::is_regular_file(library / *id / "index.html"));
  EXPECT_EQ(active(), fs::canonical(library / *id).native());

  // Without an archive, the folder's own scene.json.
  fs::path loose = write_item(tmp / "ws/71", R"({"type":"scene"})", {{"scene.json", R"({"objects":[]})"}});
  EXPECT_TRUE(import_workshop_item_at(loose, support, no_ffmpeg));
}

TEST_F(SceneImport, TheArchiveMustBeARegularFileWithinTheLimit) {
  fs::path item = scene_item("72");
  ImportOptions exact = no_ffmpeg;
  exact.scene_pkg_limit = pkg.size();
  EXPECT_TRUE(import_workshop_item_at(item, support, exact));
  ImportOptions under = no_ffmpeg;
  under.scene_pkg_limit = pkg.size() - 1;
  EXPECT_EQ(import_workshop_item_at(item, support, under).error(), import_text::kPkgTooLarge);

  // One byte past the real limit, sparse: refused before any read.
  fs::path big = write_item(tmp / "ws/73", R"({"type":"scene"})", {{"scene.pkg", ""}});
  ASSERT_EQ(::truncate((big / "scene.pkg").c_str(), off_t(kScenePkgLimit) + 1), 0);
  EXPECT_EQ(import_workshop_item_at(big, support, no_ffmpeg).error(), import_text::kPkgTooLarge);

  // A link is refused even when its target is a good archive.
  fs::path linked = write_item(tmp / "ws/74", R"({"type":"scene"})");
  fs::create_symlink(item / "scene.pkg", linked / "scene.pkg");
  EXPECT_EQ(import_workshop_item_at(linked, support, no_ffmpeg).error(), import_text::kPkgLink);

  EXPECT_EQ(names_in(library).size(), 1u);
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace workshop_import_test
}  // namespace velmora_ui::workshop
