// The lock-screen copy against a folder of system stand-ins: the version
// check, sync and restore byte for byte, backups, the store edit, and the
// fake killall and dscl.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include "config_fixture.hpp"
#include "lock_screen/lock_screen.hpp"
#include "library/manifest.hpp"
#include "lock_screen/wallpaper_store.hpp"

namespace velmora_ui::lock_screen {
namespace lock_screen_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg";
constexpr const char* kUid = "1A2B3C4D-0000-4000-8000-00000000ABCD";

std::string xml_plist(std::string_view body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)") + std::string(body) + "</plist>\n";
}

std::string version_plist(std::string_view version) {
  return xml_plist("<dict><key>ProductName</key><string>macOS</string><key>ProductVersion</key><string>" +
                   std::string(version) + "</string></dict>");
}

const std::string kStore = xml_plist(R"(<dict>
<key>SystemDefault</key><dict><key>Idle</key><dict><key>Keep</key><string>me</string></dict>
<key>Desktop</key><dict><key>Content</key><string>desk</string></dict></dict>
<key>Displays</key><dict>
  <key>A</key><dict><key>Idle</key><dict/></dict>
  <key>B</key><dict><key>Idle</key><dict/></dict>
  <key>C</key><dict><key>Idle</key><string>not a dict</string></dict>
</dict>
<key>Spaces</key><dict><key>S1</key><dict>
  <key>Default</key><dict><key>Idle</key><dict/></dict>
  <key>Displays</key><dict><key>D</key><dict><key>Idle</key><dict/></dict></dict>
</dict></dict>
<key>Other</key><integer>-5</integer>
</dict>)");

void write_script(const fs::path& p, std::string_view body) {
  write_file(p, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(p.c_str(), 0755);
}

struct LockScreenTest : ::testing::Test {
  testing::SupportDir support;
  velmora::testing::TempDir system_dir;
  velmora::testing::ScopedEnv home{"HOME", "/home/u"};
  velmora::testing::ScopedEnv user{"USER", "u"};
  velmora::FakeClock clock;
  System system;
  fs::path store, lock_folder = support.root / "lockscreen";
  testing::LogCapture log;

  LockScreenTest() {
    system.root = system_dir.path();
    system.clock = &clock;
    system.program_timeout = 5s;
    clock.set_wall(std::chrono::milliseconds(1'700'000'000'123));
    store = *system.system_index_path();
    write_file(system.version_file(), version_plist("14.2.1"));
    write_file(store, kStore);
    write_script(system.killall(), "echo \"$@\" >> \"$(dirname \"$0\")/killall.log\"");
    write_script(system.dscl(), std::string("[ \"$*\" = \". -read /Users/u GeneratedUID\" ] && echo 'GeneratedUID: ") +
                                    kUid + "'");
  }
  WallPackage web_with_preview(std::string_view bytes, const char* name = "preview.png") {
    std::string path = support.add_package("w", std::string(R"(,"preview":")") + name + "\"");
    write_file(fs::path(path) / name, bytes);
    return *validate_package(path);
  }
  // The Idle entries of the store as it is now, by where they sit.
  plist_t idle(const Plist& root, std::initializer_list<const char*> path) {
    plist_t node = static_cast<plist_t>(root.get());
    for (const char* key : path) node = node ? plist_dict_get_item(node, key) : nullptr;
    return node ? plist_dict_get_item(node, "Idle") : nullptr;
  }
};

TEST_F(LockScreenTest, OnlyMacos14AndLaterIsSupported) {
  const std::pair<const char*, bool> versions[] = {{"14", true},    {"14.0", true}, {"+15.1", true}, {"26.0.1", true},
                                                   {"13.6.1", false}, {"", false},   {"x14", false},  {"-14", false},
                                                   {"99999999999.1", false}};
  for (auto [version, supported] : versions) {
    write_file(system.version_file(), version_plist(version));
    EXPECT_EQ(lock_screen_supported(system), supported) << version;
  }
  write_file(system.version_file(), version_plist("13.6"));
  WallPackage pkg = web_with_preview(kPng);
  EXPECT_EQ(sync_wallpaper(support.root, pkg, system).error(), "macOS 14 이상에서만 잠금 화면 동기화를 지원합니다");
  EXPECT_FALSE(fs::exists(lock_folder));
  EXPECT_EQ(read_file(store), kStore);
  fs::remove(system.version_file());
  EXPECT_FALSE(lock_screen_supported(system));
  EXPECT_FALSE(lock_screen_supported(System{}));  // this machine has no system version file at "/"
}

TEST_F(LockScreenTest, SyncAndRestoreRoundTripByteForByte) {
  WallPackage pkg = web_with_preview(kJpeg, "preview.jpg");
  const mode_t usual = ::umask(022);
  const bool synced = sync_wallpaper(support.root, pkg, system).has_value();
  ::umask(usual);
  ASSERT_TRUE(synced);
  const std::string backup = "Index.plist.backup-1700000000123";
  EXPECT_EQ(read_file(lock_folder / backup), kStore);
  // The lock screen's folder and the copy of the user's store are the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(lock_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((lock_folder / backup).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(lock_folder / "state.json"), R"({"spec":1,"backup":"Index.plist.backup-1700000000123"})");
  EXPECT_EQ(read_file(lock_folder / "lockscreen-image.png"), kJpeg);  // the bytes as found
  EXPECT_EQ(read_file(system.root / "usr/bin/killall.log"), "WallpaperAgent\n");
  EXPECT_EQ(read_file(system.poster_folder() / kUid / "lockscreen.png"), kJpeg);

  // The store is binary now; every Idle dictionary points at the picture and keeps its other keys.
  std::string edited = read_file(store);
  EXPECT_TRUE(edited.starts_with("bplist00"));
  auto root = parse_plist(edited);
  ASSERT_TRUE(root);
  velmora::json::Value system_default = plist_value_to_json(idle(*root, {"SystemDefault"}));
  EXPECT_EQ(system_default.find("Keep")->as_string(), "me");
  const velmora::json::Value* content = system_default.find("Content");
  ASSERT_TRUE(content);
  EXPECT_EQ(velmora::json::write(*content),
            R"({"Choices":[{"Configuration":{"type":"imageFile","url":{"relative":"file://)" +
                file_url((lock_folder / "lockscreen-image.png").native()) .substr(7) +
                R"("}},"Files":[],"Provider":"com.apple.wallpaper.choice.image"}],"EncodedOptionValues":"$null","Shuffle":"$null"})");
  EXPECT_TRUE(system_default.find("LastSet")->is_float());
  for (auto path : {std::initializer_list<const char*>{"Displays", "A"}, {"Displays", "B"}, {"Spaces", "S1", "Default"}})
    EXPECT_TRUE(plist_value_to_json(idle(*root, path)).find("Content"));
  EXPECT_EQ(plist_value_to_json(idle(*root, {"Displays", "C"})), velmora::json::Value("not a dict"));
  EXPECT_EQ(plist_value_to_json(plist_dict_get_item(static_cast<plist_t>(root->get()), "Other")), velmora::json::Value(-5));

  // A second sync keeps the first backup.
  clock.advance(5s);
  ASSERT_TRUE(sync_wallpaper(support.root, pkg, system));
  EXPECT_EQ(std::distance(fs::directory_iterator(lock_folder), {}), 3);

  ASSERT_TRUE(restore(support.root, system));
  EXPECT_EQ(read_file(store), kStore);
  EXPECT_FALSE(fs::exists(lock_folder / "state.json"));
  EXPECT_TRUE(fs::exists(lock_folder / backup));
  EXPECT_TRUE(log.sink->lines.empty());

  // Without a state the oldest backup by name is restored; without any, nothing happens.
  write_file(lock_folder / "Index.plist.backup-1600000000000", xml_plist("<dict><key>Old</key><true/></dict>"));
  ASSERT_TRUE(restore(support.root, system));
  EXPECT_NE(read_file(store).find("<key>Old</key>"), std::string::npos);
  fs::remove_all(lock_folder);
  write_file(store, "untouched");
  ASSERT_TRUE(restore(support.root, system));
  EXPECT_EQ(read_file(store), "untouched");
}

TEST_F(LockScreenTest, AFailedSyncLeavesTheUsersStoreIntact) {
  WallPackage pkg = web_with_preview(kPng);
  const std::string no_idle = xml_plist("<dict><key>SystemDefault</key><dict><key>Idle</key><string>x</string></dict></dict>");
  write_file(store, no_idle);
  // The same millisecond already has a backup: the next free name is taken.
  write_file(lock_folder / "Index.plist.backup-1700000000123", "someone else's");
  EXPECT_EQ(sync_wallpaper(support.root, pkg, system).error(), kNoIdleText);
  EXPECT_EQ(read_file(store), no_idle);
  EXPECT_EQ(read_file(lock_folder / "Index.plist.backup-1700000000123-1"), no_idle);
  EXPECT_FALSE(fs::exists(lock_folder / "state.json"));

  for (int n = 2; n <= 7; ++n) write_file(lock_folder / ("Index.plist.backup-1700000000123-" + std::to_string(n)), "x");
  write_file(lock_folder / "Index.plist.backup-1700000000123-1", "x");
  EXPECT_EQ(sync_wallpaper(support.root, pkg, system).error(), kBackupNamesTakenText);

  write_file(store, "garbage bytes");
  fs::remove_all(lock_folder);
  EXPECT_EQ(sync_wallpaper(support.root, pkg, system).error(), kPlistCreateFailedText);
  write_file(store, xml_plist("<array/>"));
  EXPECT_EQ(sync_wallpaper(support.root, pkg, system).error(), kPlistRootNotDictText);
  EXPECT_FALSE(fs::exists(lock_folder / "Index.plist.backup-1700000000123"));  // never backed up

  // A backup that is no store is not put back.
  write_file(lock_folder / "Index.plist.backup-1", "garbage");
  EXPECT_EQ(restore(support.root, system).error(), "백업이 유효하지 않아 복원을 중단합니다: " + std::string(kPlistCreateFailedText));
  // Only a complete state naming a plain file in the folder counts.
  for (const char* odd : {R"({"spec":2,"backup":"b"})", R"({"spec":1,"backup":""})", R"({"spec":1})",
                          R"({"spec":1,"backup":"../../store"})", R"({"spec":1,"backup":".."})"}) {
    write_file(lock_folder / "state.json", odd);
    EXPECT_FALSE(read_state(lock_folder)) << odd;
  }
  write_file(lock_folder / "state.json", R"({"spec":1,"backup":"Index.plist.backup-9"})");
  EXPECT_EQ(restore(support.root, system).error(), "백업을 찾을 수 없습니다: Index.plist.backup-9");
  EXPECT_EQ(read_file(store), xml_plist("<array/>"));
}

TEST_F(LockScreenTest, PicturesComeFromPreviewsOrTheFrameHelper) {
  WallPackage gif = web_with_preview("GIF89a...", "preview.gif");
  EXPECT_EQ(sync_wallpaper_at(store, std::nullopt, lock_folder, gif, system).error(), kNoPreviewText);

  WallPackage video;
  video.packageType = "video";
  EXPECT_EQ(sync_wallpaper_at(store, std::nullopt, lock_folder, video, system).error(), kVideoNoEntryText);
  write_file(support.root / "v/clip.mp4", "video");
  video.entryPath = (support.root / "v/clip.mp4").native();
  EXPECT_EQ(sync_wallpaper_at(store, std::nullopt, lock_folder, video, system).error(), kNoStillFrameText);
  write_file(support.root / "v/p.png", kPng);
  video.previewPath = (support.root / "v/p.png").native();
  ASSERT_TRUE(sync_wallpaper_at(store, std::nullopt, lock_folder, video, system));  // no helper: the preview
  EXPECT_EQ(read_file(lock_folder / "lockscreen-image.png"), kPng);

  // The helper writes the frame where it is told; its output file never stays behind.
  fs::path helper = system.root / "VelmoraPreview";
  write_script(helper, "printf '\\377\\330\\377 frame' > \"$2\"");
  ASSERT_TRUE(sync_wallpaper_at(store, helper, lock_folder, video, system));
  EXPECT_EQ(read_file(lock_folder / "lockscreen-image.png"), "\xFF\xD8\xFF frame");
  EXPECT_EQ(std::distance(fs::directory_iterator(support.root / "v"), {}), 2);
  write_script(helper, "echo text > \"$2\"");
  EXPECT_EQ(run_frame_helper(helper, video.entryPath.value(), 5s).error(), kHelperNotImageText);
  write_script(helper, "exit 3");
  EXPECT_EQ(run_frame_helper(helper, video.entryPath.value(), 5s).error(), kHelperFailedText);
  write_script(helper, "exec sleep 30");
  EXPECT_EQ(run_frame_helper(helper, video.entryPath.value(), 200ms).error(), kHelperFailedText);  // time limit
  EXPECT_EQ(std::distance(fs::directory_iterator(support.root / "v"), {}), 2);

  WallPackage other = gif;
  other.packageType = "app";
  EXPECT_EQ(sync_wallpaper_at(store, std::nullopt, lock_folder, other, system).error(),
            "지원하지 않는 배경 패키지 형식입니다: app");
}

TEST_F(LockScreenTest, OutsideProgramsThatMisbehaveOnlyCostAWarning) {
  WallPackage pkg = web_with_preview(kPng);
  write_script(system.killall(), "exec sleep 30");
  write_script(system.dscl(), "echo 'GeneratedUID: ../../../tmp/evil'");
  system.program_timeout = 200ms;
  ASSERT_TRUE(sync_wallpaper(support.root, pkg, system));
  ASSERT_EQ(log.sink->lines.size(), 2u);
  EXPECT_TRUE(log.sink->lines[0].starts_with("WallpaperAgent 재시작 신호 실패(무시됨): ")) << log.sink->lines[0];
  EXPECT_EQ(log.sink->lines[1], "잠금 화면 콜드 부트 포스터 기록 실패(무시됨): 사용자 GeneratedUID를 확인하지 못했습니다");
  EXPECT_FALSE(fs::exists(system.poster_folder()));
  fs::remove(system.killall());
  log.sink->lines.clear();
  ASSERT_TRUE(sync_wallpaper(support.root, pkg, system));
  EXPECT_TRUE(log.sink->lines[0].starts_with("WallpaperAgent 재시작 실패(무시됨): ")) << log.sink->lines[0];
}

TEST(WallpaperStore, EditsOnlyTheIdleEntriesItFinds) {
  struct Case {
    std::string store;
    int count;
  };
  const Case cases[] = {
      {kStore, 4 + 1},
      {xml_plist("<dict><key>SystemDefault</key><dict><key>Idle</key><dict/></dict><key>X</key><true/></dict>"), 1},
      {xml_plist("<dict><key>AllSpacesAndDisplays</key><dict><key>Idle</key><dict/></dict>"
                 "<key>Displays</key><string>no</string><key>Spaces</key><dict><key>S</key><string>no</string></dict></dict>"),
       1},
      {xml_plist("<dict/>"), 0},
  };
  for (const auto& c : cases) {
    auto root = parse_plist(c.store);
    ASSERT_TRUE(root);
    auto count = edit_wallpaper_store(root->get(), "/p/a.png");
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, c.count) << c.store;
  }
  EXPECT_EQ(file_url("/tmp/My Pictures/배경 a+b.png"),
            "file:///tmp/My%20Pictures/%EB%B0%B0%EA%B2%BD%20a%2Bb.png");
  EXPECT_EQ(validate_plist(xml_plist("<array/>")).error(), kPlistRootNotDictText);
  EXPECT_EQ(validate_plist("not a plist").error(), kPlistCreateFailedText);
  auto data = parse_plist(xml_plist("<data>AAEC</data>"));
  ASSERT_TRUE(data);
  EXPECT_EQ(plist_value_to_json(data->get()), velmora::json::Value("<data 3 bytes>"));
  auto long_text = parse_plist(xml_plist("<string>" + std::string(4096, 'x') + "</string>"));
  EXPECT_EQ(cf_string_value(long_text->get()), "<string>");
}

}  // namespace
}  // namespace lock_screen_test
}  // namespace velmora_ui::lock_screen
