// Reading workshop item folders for the import list: the status table with
// and without ffmpeg, the exact serialised item, previews and their limit,
// and folders that are no item.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_files.hpp"
#include "velmora/base64.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "workshop/workshop_items.hpp"
#include "workshop_item_fixture.hpp"

namespace velmora_ui::workshop {
namespace workshop_items_test {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;
using workshop_fixture::FileList;
using workshop_fixture::write_item;

struct StatusCase {
  const char* name;
  const char* project;
  FileList files;
  const char* raw_type;
  const char* status_without;  // no ffmpeg
  const char* note_without;
  const char* status_with = nullptr;  // with ffmpeg, when it differs
  const char* note_with = nullptr;
};

TEST(WorkshopItem, StatusAndNoteFollowTheTypeTheFilesAndFfmpeg) {
  using namespace item_text;
  const StatusCase cases[] = {
      {"web", R"({"type":"Web","file":"index.html"})", {{"index.html", "<p>"}}, "web", kStatusReady, kWebReady},
      {"web-no-file", R"({"type":"web"})", {}, "web", kStatusUnsupported, kWebNoEntry},
      {"web-outside", R"({"type":"web","file":"../index.html"})", {{"index.html", "<p>"}}, "web", kStatusUnsupported,
       kWebNoEntry},
      {"web-folder", R"({"type":"web","file":"pages"})", {{"pages/a.html", "<p>"}}, "web", kStatusUnsupported,
       kWebNoEntry},
      {"app", R"({"type":"APPLICATION","file":"a.exe"})", {{"a.exe", "MZ"}}, "application", kStatusUnsupported,
       kApplication},
      {"mov", R"({"type":"Video","file":"clip.MOV"})", {{"clip.MOV", "v"}}, "video", kStatusReady, kVideoNative},
      {"webm", R"({"type":"video","file":"clip.WEBM"})", {{"clip.WEBM", "v"}}, "video", kStatusUnsupported,
       kVideoNeedsFfmpeg, kStatusNeedsTranscode, kVideoTranscode},
      {"flv", R"({"type":"video","file":"a.flv"})", {{"a.flv", "v"}}, "video", kStatusUnsupported, kVideoNeedsFfmpeg,
       kStatusNeedsTranscode, kVideoTranscode},
      {"ogv", R"({"type":"video","file":"clip.ogv"})", {{"clip.ogv", "v"}}, "video", kStatusUnsupported,
       kVideoUnsupported},
      {"dotfile", R"({"type":"video","file":".mp4"})", {{".mp4", "v"}}, "video", kStatusUnsupported, kVideoUnsupported},
      {"missing-video", R"({"type":"video","file":"gone.mp4"})", {}, "video", kStatusUnsupported, kVideoMissing},
      {"scene-pkg", R"({"type":"scene","file":"scene.json"})", {{"scene.pkg", "PKG"}}, "scene", kStatusReady,
       kSceneReady},
      {"scene-json", R"({"type":"scene"})", {{"scene.json", "{}"}}, "scene", kStatusReady, kSceneReady},
      // The conversion reads only the root's scene.json or scene.pkg.
      {"scene-in-sub", R"({"type":"scene","file":"sub/scene.json"})", {{"sub/scene.json", "{}"}}, "scene",
       kStatusUnsupported, kSceneMissing},
      {"blank-type", R"({"type":" scene"})", {{"scene.json", "{}"}}, " scene", kStatusUnsupported, kUnknown},
      {"no-type", R"({"title":"x"})", {}, "unknown", kStatusUnsupported, kUnknown},
      {"number-type", R"({"type":3})", {}, "unknown", kStatusUnsupported, kUnknown},
      {"array", R"([1,2])", {}, "unknown", kStatusUnsupported, kUnknown},
  };
  TempDir tmp;
  const FfmpegSearch with = workshop_fixture::fake_ffmpeg(tmp / "bin", "exit 0");
  for (const auto& c : cases) {
    fs::path dir = write_item(tmp / c.name, c.project, c.files);
    auto without = parse_workshop_item(dir, {}, workshop_fixture::no_ffmpeg());
    auto present = parse_workshop_item(dir, {}, with);
    ASSERT_TRUE(without && present) << c.name;
    EXPECT_EQ(without->rawType, c.raw_type) << c.name;
    EXPECT_EQ(without->status, c.status_without) << c.name;
    EXPECT_EQ(without->compatibilityNote, c.note_without) << c.name;
    EXPECT_EQ(present->status, c.status_with ? c.status_with : c.status_without) << c.name;
    EXPECT_EQ(present->compatibilityNote, c.note_with ? c.note_with : c.note_without) << c.name;
  }
}

TEST(WorkshopItem, SerialisesAllTwelveKeysAndOnlyStatusFollowsFfmpeg) {
  TempDir tmp;
  fs::path dir = write_item(tmp / "777", R"({"title":"  Rain  ","type":"Video","file":"rain.webm",
      "description":"  ","tags":["a"," ",3,"  b ","a"]})",
                            {{"rain.webm", "v"}});
  const std::string canonical = fs::canonical(dir).native();
  auto item = parse_workshop_item(dir, {}, workshop_fixture::no_ffmpeg());
  ASSERT_TRUE(item);
  const std::string without = fmt::format(
      R"({{"workshopId":"777","dirPath":"{}","title":"Rain","rawType":"video","status":"unsupported",)"
      R"("compatibilityNote":"WebM/MKV 변환을 위해 ffmpeg 설치 필요","previewDataUrl":null,"description":null,)"
      R"("tags":["a","b","a"],"hasProperties":false,"audioResponsive":false,"importedId":null}})",
      canonical);
  EXPECT_EQ(workshop_item_text(*item), without);

  auto with = parse_workshop_item(dir, {{canonical, "ws-rain-777-0badf00d"}},
                                  workshop_fixture::fake_ffmpeg(tmp / "bin", "exit 0"));
  ASSERT_TRUE(with);
  WorkshopItem expected = *item;
  expected.status = kStatusNeedsTranscode;
  expected.compatibilityNote = item_text::kVideoTranscode;
  expected.importedId = "ws-rain-777-0badf00d";
  EXPECT_EQ(*with, expected);
}

TEST(WorkshopItem, ListingWritesEveryItemWithItsTextsEscaped) {
  EXPECT_EQ(workshop_items_text({}), "[]");
  WorkshopItem full{"42",
                    "/w/4\"2",
                    "Rain \\ \"Night\"\n",
                    "web",
                    kStatusReady,
                    item_text::kWebReady,
                    "data:image/png;base64,YWJj",
                    "tab\there\x01",
                    {"a/b", "비"},
                    true,
                    true,
                    "ws-42"};
  WorkshopItem bare{"7", "/w/7", "7", "unknown", kStatusUnsupported, item_text::kUnknown, {}, {}, {}, false, true, {}};
  const std::string full_text =
      R"({"workshopId":"42","dirPath":"/w/4\"2","title":"Rain \\ \"Night\"\n","rawType":"web","status":"ready",)"
      R"("compatibilityNote":"웹 배경 및 사용자 설정·오디오 반응 지원","previewDataUrl":"data:image/png;base64,YWJj",)"
      R"("description":"tab\there\u0001","tags":["a/b","비"],"hasProperties":true,"audioResponsive":true,)"
      R"("importedId":"ws-42"})";
  const std::string bare_text =
      R"({"workshopId":"7","dirPath":"/w/7","title":"7","rawType":"unknown","status":"unsupported",)"
      R"("compatibilityNote":"알 수 없는 Wallpaper Engine 형식입니다","previewDataUrl":null,"description":null,)"
      R"("tags":[],"hasProperties":false,"audioResponsive":true,"importedId":null})";
  EXPECT_EQ(workshop_item_text(full), full_text);
  EXPECT_EQ(workshop_items_text({full, bare, full}), "[" + full_text + "," + bare_text + "," + full_text + "]");
}

TEST(WorkshopItem, AListedPreviewIsReadWhenItIsWritten) {
  TempDir tmp;
  auto listed = parse_listed_item(write_item(tmp / "9", R"({"type":"web"})", {{"preview.png", "abc"}}), {});
  ASSERT_TRUE(listed && listed->preview);
  EXPECT_EQ(listed->item.previewDataUrl, std::nullopt);
  WorkshopItem expected = listed->item;
  expected.previewDataUrl = "data:image/png;base64,YWJj";
  EXPECT_EQ(workshop_listing_text({*listed}), workshop_items_text({expected}));

  // Changed after it was chosen: grown past the limit, or gone, it is null.
  ASSERT_EQ(::truncate(listed->preview->path.c_str(), off_t(kPreviewInlineLimit) + 1), 0);
  expected.previewDataUrl.reset();
  EXPECT_EQ(workshop_listing_text({*listed, *listed}), workshop_items_text({expected, expected}));
  fs::remove(listed->preview->path);
  EXPECT_EQ(workshop_listing_text({*listed}), workshop_items_text({expected}));
}

TEST(WorkshopItem, PropertiesAudioTitleAndFolderNameFallbacks) {
  TempDir tmp;
  auto props = parse_workshop_item(
      write_item(tmp / "p", R"({"title":"   ","type":"web","description":" About ","general":{
          "supportsaudioprocessing":true,"properties":{"speed":{"type":"slider","value":1,"min":0,"max":2}}}})"),
      {});
  ASSERT_TRUE(props);
  EXPECT_EQ(props->title, "p");
  EXPECT_EQ(props->description, "About");
  EXPECT_TRUE(props->hasProperties);
  EXPECT_TRUE(props->audioResponsive);

  // A folder name that is not UTF-8 names the item "workshop-item".
  auto odd = parse_workshop_item(write_item(tmp / std::string("\xff\xfe"), R"({"type":"web"})"), {});
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->workshopId, "workshop-item");
  EXPECT_EQ(odd->title, "workshop-item");
  EXPECT_EQ(odd->dirPath, (tmp.path() / "\xEF\xBF\xBD\xEF\xBF\xBD").native());
}

TEST(WorkshopItem, FoldersThatAreNoItem) {
  TempDir tmp;
  fs::create_directories(tmp / "none");
  write_item(tmp / "bad", "{\"type\":");
  fs::create_directories(tmp / "dir/project.json");
  // Past the 16 MiB bound, even though it starts as valid JSON.
  write_item(tmp / "huge", "{}");
  ASSERT_EQ(::truncate((tmp / "huge/project.json").c_str(), off_t(kDescriptionFileLimit) + 1), 0);
  write_item(tmp / "target", R"({"type":"web"})");
  fs::create_directories(tmp / "linked");
  fs::create_symlink(tmp / "target/project.json", tmp / "linked/project.json");

  for (const char* name : {"none", "bad", "dir", "huge", "missing"})
    EXPECT_FALSE(parse_workshop_item(tmp / name, {})) << name;
  // A linked project.json is followed.
  EXPECT_TRUE(parse_workshop_item(tmp / "linked", {}));
}

struct PreviewCase {
  const char* name;
  const char* preview;  // project.json's value, or none
  FileList files;
  std::optional<std::string> expected;  // the data URL
};

TEST(WorkshopItem, PreviewIsTheFirstCandidateInlinedUpToTwoMebibytes) {
  const std::string exact(kPreviewInlineLimit, 'j');
  const std::string over(kPreviewInlineLimit + 1, 'j');
  const PreviewCase cases[] = {
      {"named", "shot.PNG", {{"shot.PNG", "abc"}, {"preview.jpg", "j"}}, "data:image/png;base64,YWJj"},
      {"fixed-order", nullptr, {{"preview.png", "p"}, {"preview.jpeg", "abc"}}, "data:image/jpeg;base64,YWJj"},
      {"gif", nullptr, {{"preview.gif", "abc"}}, "data:image/gif;base64,YWJj"},
      {"webp", "p.webp", {{"p.webp", "abc"}}, "data:image/webp;base64,YWJj"},
      {"exact-limit", nullptr, {{"preview.jpg", exact}}, "data:image/jpeg;base64," + velmora::base64_encode(exact)},
      {"over-limit", nullptr, {{"preview.jpg", over}}, std::nullopt},
      // The too large JPEG is the only candidate: the PNG beside it is not used.
      {"over-limit-no-fallback", nullptr, {{"preview.jpg", over}, {"preview.png", "abc"}}, std::nullopt},
      {"unknown-kind", "p.bmp", {{"p.bmp", "abc"}, {"preview.png", "abc"}}, std::nullopt},
      // A preview value that leaves the folder is refused; the fixed names come next.
      {"climbing", "../x.png", {{"../x.png", "outside"}, {"preview.png", "abc"}}, "data:image/png;base64,YWJj"},
      {"absolute", "/etc/hostname", {{"preview.gif", "abc"}}, "data:image/gif;base64,YWJj"},
      {"none", nullptr, {}, std::nullopt},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    std::string project = c.preview ? fmt::format(R"({{"type":"web","preview":"{}"}})", c.preview) : "{}";
    auto item = parse_workshop_item(write_item(tmp / c.name, project, c.files), {});
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->previewDataUrl, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace workshop_items_test
}  // namespace velmora_ui::workshop
