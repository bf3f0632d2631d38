// Video import (with ffmpeg for WebM), previews through VelmoraPreview or a
// fake preview program, and video discovery.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/active_selection.hpp"
#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "library/preview.hpp"
#include "velmora/log.hpp"
#include "velmora/outside.hpp"
#include "velmora/process.hpp"
#include "test_files.hpp"
#include "velmora/testing/full_disk.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "imports/video_discovery.hpp"
#include "imports/video_import.hpp"
#include "velmora/test_paths.hpp"

namespace velmora_ui {
namespace video_test {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using testing::names_in;
using testing::read_file;

std::optional<fs::path> ffmpeg() { return workshop::find_ffmpeg(); }

// A one-second test picture made by ffmpeg.
fs::path make_video(const fs::path& dir, const std::string& name, const std::vector<std::string>& codec) {
  velmora::SpawnOptions o;
  o.program = ffmpeg()->native();
  o.args = {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1"};
  o.args.insert(o.args.end(), codec.begin(), codec.end());
  o.args.push_back((dir / name).native());
  auto out = velmora::run_and_capture(o);
  if (!out || !out->status.success()) throw std::runtime_error("ffmpeg could not make the test video");
  return dir / name;
}

class CapturedLog : public velmora::log::Sink {
 public:
  void on_record(const velmora::log::Record& r) override { lines.push_back(std::string(r.target) + ": " + std::string(r.message)); }
  std::vector<std::string> lines;
};

TEST(FfmpegLookup, FixedPathsFirstThenPathInOrder) {
  TempDir tmp;
  for (const char* d : {"fixed", "p1", "p2"}) fs::create_directories(tmp / d);
  std::ofstream(tmp / "p2/ffmpeg") << "";
  fs::create_directories(tmp / "p1/ffmpeg");  // a folder does not count
  workshop::FfmpegSearch s{{tmp / "fixed/ffmpeg"}, (tmp / "p1").native() + ":" + (tmp / "p2").native()};
  EXPECT_EQ(workshop::find_ffmpeg(s), tmp / "p2/ffmpeg");
  std::ofstream(tmp / "fixed/ffmpeg") << "";
  EXPECT_EQ(workshop::find_ffmpeg(s), tmp / "fixed/ffmpeg");
  EXPECT_EQ(workshop::find_ffmpeg({{}, std::nullopt}), std::nullopt);
}

// A library on a disk that fills up: the import says so in the system's words and
// leaves nothing in the library.
TEST(VideoImport, FullDiskIsNamedAndLeavesNothing) {
  velmora::testing::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  TempDir tmp;
  std::ofstream(tmp / "clip.mp4") << std::string(1 << 20, 'v');
  fs::create_directories(disk / "support" / kLibraryFolder);
  ASSERT_TRUE(disk.fill() && disk.make_room(64 * 1024));  // the copy starts, then fills it
  auto r = import_video_at(tmp / "clip.mp4", disk / "support", {{}, std::nullopt});
  EXPECT_EQ(r.error(), "No space left on device (os error 28)");
  EXPECT_TRUE(disk.names("support/" + std::string(kLibraryFolder)).empty());
}

TEST(VideoImport, RefusesWhatIsNotAVideoFile) {
  TempDir tmp;
  fs::create_directories(tmp / "dir.mp4");
  std::ofstream(tmp / ".mp4") << "x";
  std::ofstream(tmp / "a.avi") << "x";
  std::ofstream(tmp / "noext") << "x";
  for (const char* name : {"dir.mp4", ".mp4", "a.avi", "noext", "missing.mov"}) {
    auto r = import_video_at(tmp / name, tmp / "support");
    EXPECT_EQ(r.error(), kVideoWrongKindText) << name;
  }
  EXPECT_FALSE(fs::exists(tmp / "support"));
}

TEST(VideoImport, CopiesAndSelectsAMovieWithItsManifest) {
  if (!ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir tmp;
  make_video(tmp.path(), "clip.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mov"});
  fs::rename(tmp / "clip.mov", tmp / "My Clip.MOV");
  auto id = import_video_at(tmp / "My Clip.MOV", tmp / "support", {{}, std::nullopt});
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(id->size(), 8u + 32u);
  EXPECT_TRUE(id->starts_with("my-clip-"));
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef", 8), std::string::npos);
  fs::path pkg = tmp / "support/library" / *id;
  EXPECT_EQ(names_in(pkg), (std::vector<std::string>{"video.mov", "wall.json"}));
  EXPECT_EQ(read_file(pkg / "wall.json"), fmt::format(R"({{
  "spec": 0.2,
  "id": "{}",
  "title": "My Clip",
  "type": "video",
  "entry": "video.mov",
  "loop": true,
  "volume": 0.0,
  "gravity": "cover"
}})",
                                                  *id));
  EXPECT_EQ(read_active_at(tmp / "support").active, fs::canonical(pkg).native());

  auto second = import_video_at(tmp / "My Clip.MOV", tmp / "support", {{}, std::nullopt});
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *id);
  EXPECT_EQ(names_in(tmp / "support/library").size(), 2u);

  fs::copy_file(tmp / "My Clip.MOV", tmp / "시계.mp4");
  auto hangul = import_video_at(tmp / "시계.mp4", tmp / "support", {{}, std::nullopt});
  ASSERT_TRUE(hangul);
  EXPECT_TRUE(hangul->starts_with("video-"));
}

// What stands in the way of the selection is named, file and cause, and the
// package it would have shown leaves the library again.
TEST(VideoImport, AFolderWhereActiveJsonGoesIsNamedAndLeavesNothing) {
  if (!ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir tmp;
  make_video(tmp.path(), "clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  const fs::path support = tmp / "support";
  fs::create_directories(support / wallpaper_config::kActiveFileName / "inside");
  auto r = import_video_at(tmp / "clip.mp4", support, {{}, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), fmt::format(fmt::runtime(wallpaper_config::kSaveFailedFormat),
                                   (support / wallpaper_config::kActiveFileName).string(),
                                   wallpaper_config::kFolderInTheWayText));
  EXPECT_TRUE(names_in(support / kLibraryFolder).empty());
  // The folder is left as it was, nothing kept beside it.
  EXPECT_EQ(names_in(support / wallpaper_config::kActiveFileName), (std::vector<std::string>{"inside"}));
  for (const std::string& name : names_in(support))
    EXPECT_FALSE(name.starts_with(std::string(wallpaper_config::kActiveFileName) + ".damaged")) << name;
}

// A video folder holding the given VelmoraPreview stand-in, found first by
// the preview step.
struct FakePreviewProgram {
  TempDir bin;
  ScopedEnv env{velmora::outside::kBinFolderVariable, bin.path().c_str()};
  explicit FakePreviewProgram(const std::string& body) {
    std::ofstream(bin / "VelmoraPreview") << "#!/bin/sh\n" << body << "\n";
    ::chmod((bin / "VelmoraPreview").c_str(), 0755);
  }
};

// Whether a file is a video is the import's own test of its streams: a
// preview helper that writes a picture for anything does not let noise in,
// and one that fails on a real video does not keep it out.
TEST(VideoImport, RefusesNoiseAndHtmlByTheirStreamsWhateverThePreviewSays) {
  if (!ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir tmp;
  FakePreviewProgram agreeable(R"(printf '\211PNG\r\n\032\nrest' > "$2")");
  std::string noise(200000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  std::ofstream(tmp / "noise.mp4", std::ios::binary) << noise;
  std::ofstream(tmp / "page.mov") << "<!doctype html><html><body>not a video</body></html>";
  std::ofstream(tmp / "empty.m4v") << "";
  // Sound alone is no wallpaper either.
  velmora::SpawnOptions o;
  o.program = ffmpeg()->native();
  o.args = {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
            (tmp / "tone.mp4").native()};
  auto tone = velmora::run_and_capture(o);
  ASSERT_TRUE(tone && tone->status.success());
  for (const char* name : {"noise.mp4", "page.mov", "empty.m4v", "tone.mp4"}) {
    SCOPED_TRACE(name);
    auto r = import_video_at(tmp / name, tmp / "support", {{}, std::nullopt});
    EXPECT_EQ(r.error(), kNotAVideoText);
    EXPECT_TRUE(names_in(tmp / "support/library").empty());
    EXPECT_FALSE(fs::exists(tmp / "support/active.json"));
  }
}

TEST(VideoImport, AVideoWhosePreviewFailsIsImportedWithoutOne) {
  if (!ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir tmp;
  make_video(tmp.path(), "Sunset.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  for (const char* helper : {"exit 1", "exit 2", "kill -9 $$"}) {
    SCOPED_TRACE(helper);
    FakePreviewProgram failing(helper);
    auto sink = std::make_shared<CapturedLog>();
    velmora::log::set_filter(velmora::log::Filter::parse("warn"));
    velmora::log::add_sink(sink);
    auto id = import_video_at(tmp / "Sunset.mp4", tmp / "support", {{}, std::nullopt});
    velmora::log::remove_sink(sink);
    ASSERT_TRUE(id) << id.error();
    const fs::path pkg = tmp / "support/library" / *id;
    EXPECT_EQ(names_in(pkg), (std::vector<std::string>{"video.mp4", "wall.json"}));
    EXPECT_EQ(read_active_at(tmp / "support").active, fs::canonical(pkg).native());
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0],
              fmt::format("velmora_ui::preview: 장면 미리보기 생성 실패 ({}): {}", *id, preview::kExtractFailedText));
  }
}

TEST(VideoImport, WebmNeedsFfmpegAndLeavesNoStagingWithout) {
  TempDir tmp;
  std::ofstream(tmp / "a.webm") << "x";
  auto r = import_video_at(tmp / "a.webm", tmp / "support", {{}, std::nullopt});
  EXPECT_EQ(r.error(), workshop::kFfmpegMissing);
  EXPECT_TRUE(names_in(tmp / "support/library").empty());
}

TEST(VideoImport, ConvertsWebmWithFfmpeg) {
  if (!ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir tmp;
  fs::path webm = make_video(tmp.path(), "a.webm", {"-c:v", "libvpx"});
  auto id = import_video_at(webm, tmp / "support");
  ASSERT_TRUE(id) << id.error();
  fs::path pkg = tmp / "support/library" / *id;
  std::string mp4 = read_file(pkg / "video.mp4");
  ASSERT_GT(mp4.size(), 12u);
  EXPECT_EQ(mp4.substr(4, 4), "ftyp");
  auto validated = validate_package(pkg);
  ASSERT_TRUE(validated);
  EXPECT_EQ(validated->entryPath, (fs::canonical(pkg) / "video.mp4").native());

  std::ofstream(tmp / "broken.mkv") << "not matroska";
  auto broken = import_video_at(tmp / "broken.mkv", tmp / "support");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("영상 변환 실패: ")) << broken.error();
  EXPECT_EQ(names_in(tmp / "support/library"), (std::vector<std::string>{*id}));
}

// A package whose entry is a video, and a fake preview program.
struct PreviewFixture {
  TempDir tmp;
  fs::path pkg = tmp / "library/clip";
  PreviewFixture() {
    fs::create_directories(pkg);
    std::ofstream(pkg / "wall.json") << R"({"spec":0.2,"id":"clip","title":"C","type":"video","entry":"v.mp4"})";
    std::ofstream(pkg / "v.mp4") << "x";
  }
  fs::path fake(const std::string& body) {
    fs::path p = tmp / "fake-preview";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  std::vector<WallPackage> packages() { return {*validate_package(pkg)}; }
};

TEST(VideoPreview, PlacesAPngAndRefusesEverythingElse) {
  struct Case {
    const char* script;
    const char* error;  // nullptr: the preview is made
  };
  const Case cases[] = {
      {R"(printf '\211PNG\r\n\032\nrest' > "$2")", nullptr},
      {R"(printf '\377\330\377\340JFIF' > "$2")", preview::kNotPngText},
      {R"(printf '\211PNG' > "$2")", preview::kNotPngText},
      // Any failure status, its watchdog's 2 and a signal included.
      {"exit 1", preview::kExtractFailedText},
      {"exit 2", preview::kExtractFailedText},
      {"kill -9 $$", preview::kExtractFailedText},
  };
  for (const auto& c : cases) {
    PreviewFixture f;
    auto program = f.fake(c.script);
    auto sink = std::make_shared<CapturedLog>();
    velmora::log::set_filter(velmora::log::Filter::parse("warn"));
    velmora::log::add_sink(sink);
    auto list = f.packages();
    preview::populate_missing_with(program, list);
    velmora::log::remove_sink(sink);
    std::vector<std::string> expected_names{"v.mp4", "wall.json"};
    if (!c.error) {
      EXPECT_EQ(list[0].previewPath, (fs::canonical(f.pkg) / kGeneratedPreviewName).native());
      expected_names.insert(expected_names.begin(), kGeneratedPreviewName);
      EXPECT_TRUE(sink->lines.empty());
    } else {
      EXPECT_EQ(list[0].previewPath, std::nullopt);
      ASSERT_EQ(sink->lines.size(), 1u) << c.script;
      EXPECT_EQ(sink->lines[0], fmt::format("velmora_ui::preview: 장면 미리보기 생성 실패 (clip): {}", c.error));
    }
    EXPECT_EQ(names_in(f.pkg), expected_names) << c.script;
  }
}

TEST(VideoPreview, NeverRunsForTakenNamesOutsideVideosOrOtherPackages) {
  PreviewFixture f;
  fs::path ran = f.tmp / "ran";
  auto program = f.fake("touch " + ran.native());
  fs::create_directories(f.pkg / kGeneratedPreviewName);
  EXPECT_EQ(preview::generate(f.pkg, f.pkg / "v.mp4", program).error(), preview::kTakenText);
  fs::remove(f.pkg / kGeneratedPreviewName);
  std::ofstream(f.tmp / "outside.mp4") << "x";
  fs::create_symlink(f.tmp / "outside.mp4", f.pkg / "link.mp4");
  EXPECT_EQ(preview::generate(f.pkg, f.pkg / "link.mp4", program).error(), preview::kOutsideText);
  EXPECT_FALSE(fs::exists(ran));

  WallPackage web{"w", "W", f.pkg.native(), std::nullopt, std::nullopt, "web", "cover", {}, false, false, {}};
  WallPackage has = *validate_package(f.pkg);
  has.previewPath = "/x.png";
  std::vector<WallPackage> list{web, has};
  preview::populate_missing_with(program, list);
  preview::populate_missing_with(std::nullopt, list);
  EXPECT_FALSE(fs::exists(ran));
}

TEST(VideoPreview, VelmoraPreviewMakesOneFromARealVideo) {
  if (!ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  PreviewFixture f;
  make_video(f.pkg, "v.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  auto list = f.packages();
  preview::populate_missing_with(fs::path(::velmora::test_paths::program("VelmoraPreview")), list);
  ASSERT_TRUE(list[0].previewPath);
  EXPECT_EQ(read_file(*list[0].previewPath).substr(1, 3), "PNG");
}

// A file of `size` bytes (sparse) with a modification time in seconds.
void video_file(const fs::path& p, uintmax_t size, int64_t mtime_s = 1000) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "";
  fs::resize_file(p, size);
  struct timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::vector<std::string> found_paths(const std::vector<VideoFile>& v, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : v) out.push_back(fs::path(f.path).lexically_relative(root));
  return out;
}

TEST(VideoDiscovery, FindsVisibleLargeVideosWithinFourLevels) {
  TempDir tmp;
  const uintmax_t mib = kSmallestVideoBytes;
  video_file(tmp / "r/big.MP4", mib, 5000);
  video_file(tmp / "r/small.mp4", mib - 1);
  video_file(tmp / "r/any.avi", 10 * mib);
  video_file(tmp / "r/part.mp4.part", mib);
  video_file(tmp / "r/a/b/c/d/deep4.mov", mib, 4000);
  video_file(tmp / "r/a/b/c/d/e/deep5.mov", mib);
  video_file(tmp / "r/.hidden/x.mp4", mib);
  video_file(tmp / "r/.x.mp4", mib);
  video_file(tmp / "r/holiday.final.mov", mib, 4000);
  video_file(tmp / "outside/linked.mp4", mib);
  fs::create_symlink(tmp / "outside/linked.mp4", tmp / "r/link.mp4");
  fs::create_symlink(tmp / "outside", tmp / "r/linkdir");
  video_file(tmp / "r/library/pkg/v.mp4", mib);

  auto found = video_finder::scan_videos({tmp / "r", tmp / "r/", tmp / "r/library/pkg"}, tmp / "r/library",
                                         kVideoSearchDepth, kMostVideoResults);
  EXPECT_EQ(found_paths(found, tmp / "r"),
            (std::vector<std::string>{"big.MP4", "a/b/c/d/deep4.mov", "holiday.final.mov"}));
  EXPECT_EQ(found[0].modified_ms, 5000000u);
  EXPECT_EQ(found[0].size_bytes, mib);
  EXPECT_EQ(found[2].title, "holiday.final");
  // A folder and one inside it: each video once.
  auto nested = video_finder::scan_videos({tmp / "r/a/b", tmp / "r/a/b/c"}, std::nullopt, kVideoSearchDepth, 10);
  EXPECT_EQ(found_paths(nested, tmp / "r/a/b"), (std::vector<std::string>{"c/d/deep4.mov", "c/d/e/deep5.mov"}));
  EXPECT_EQ(*velmora::serde::to_json_text(std::vector<VideoFile>{{"/p", "t", 1, 2}}),
            R"([{"path":"/p","title":"t","size_bytes":1,"modified_ms":2}])");
}

TEST(VideoDiscovery, KeepsTheNewestUpToTheLimitAndSearchesDefaultFolders) {
  TempDir tmp;
  for (int i = 0; i < 6; ++i) video_file(tmp / fmt::format("r/v{}.mp4", i), kSmallestVideoBytes, 100 + i / 2);
  auto found = video_finder::scan_videos({tmp / "r"}, std::nullopt, 4, 3);
  EXPECT_EQ(found_paths(found, tmp / "r"), (std::vector<std::string>{"v4.mp4", "v5.mp4", "v2.mp4"}));

  fs::create_directories(tmp / "home/Pictures");
  fs::create_directories(tmp / "home/Movies");
  std::ofstream(tmp / "home/Desktop") << "a file";
  EXPECT_EQ(video_finder::default_roots(tmp / "home"),
            (std::vector<fs::path>{tmp / "home/Movies", tmp / "home/Pictures"}));
  video_file(tmp / "home/Movies/m.mp4", kSmallestVideoBytes);
  ScopedEnv home("HOME", (tmp / "home").c_str());
  ScopedEnv support("VELMORA_SUPPORT_DIR", (tmp / "home/Movies").c_str());
  EXPECT_EQ(find_video_files(std::nullopt).size(), 1u);
  EXPECT_EQ(find_video_files(std::vector<std::string>{}).size(), 1u);
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_TRUE(find_video_files(std::nullopt).empty());
}

}  // namespace
}  // namespace video_test
}  // namespace velmora_ui
