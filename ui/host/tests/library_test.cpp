// The package manifest, the library scan, the active selection and the
// application log, on small libraries built in a temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "playback_state.hpp"

#include "test_support.hpp"

#include "wallpaper_config/active_selection.hpp"
#include "library/library_scan.hpp"
#include "library/package_files.hpp"
#include "shell/logging.hpp"
#include "library/manifest.hpp"
#include "velmora/log.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wallpaper_config/playback_settings.hpp"
#include "wallpaper_config/playlists.hpp"

namespace velmora_ui {
namespace library_test {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using testing::read_file;
using testing::write_file;

// A package folder with the given manifest and an index.html beside it.
fs::path make_package(const fs::path& library, const std::string& folder, const std::string& manifest) {
  fs::path dir = library / folder;
  write_file(dir / "wall.json", manifest);
  write_file(dir / "index.html", "<html></html>");
  return dir;
}

std::string web(const std::string& id, const std::string& title) {
  return R"({"spec":0.2,"id":")" + id + R"(","title":")" + title + R"(","type":"web","entry":"index.html"})";
}

using velmora_ui::test_support::CaptureLog;

TEST(Manifest, RefusalsCarryTheirTextsInStepOrder) {
  using namespace manifest_text;
  struct Case {
    const char* manifest;
    std::string expected;
  } cases[] = {
      {R"([1])", kNoSpec},
      {R"({"spec":"0.2","id":"p"})", kNoSpec},
      {R"({"spec":1,"id":"p"})", std::string(kUnsupportedSpec) + "1"},
      {R"({"spec":0.25})", std::string(kUnsupportedSpec) + "0.25"},
      {R"({"spec":0.2})", kNoId},
      {R"({"spec":0.2,"id":"other"})", kBadId},
      {R"({"spec":0.2,"id":"p","name":"N","type":"web"})", kNoTitle},
      {R"({"spec":0.2,"id":"p","title":"   "})", kNoType},
      {R"({"spec":0.2,"id":"p","title":"   ","type":"web"})", kEmptyTitle},
      {R"({"spec":0.2,"id":"p","title":"\u3000\u00a0","type":"web"})", kEmptyTitle},
      {R"({"spec":0.2,"id":"p","title":"T","type":"gif"})", std::string(kUnsupportedType) + "gif"},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web"})", kNoEntry},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web","entry":"index.php"})", kWebEntryExtension},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web","entry":"missing.html"})", kEntryOutside},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web","entry":"../p/index.html"})", kEntryOutside},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web","entry":"./index.html"})", kEntryOutside},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web","entry":"/etc/hostname.html"})", kEntryOutside},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web","entry":"outside.html"})", kEntryOutside},
      {R"({"spec":0.2,"id":"p","title":"T","type":"web","entry":"dir.html"})", kEntryNotFile},
      {R"({"spec":0.2,"id":"p","title":"T","type":"scene","entry":"index.html"})", kNoInteractive},
      {R"({"spec":0.2,"id":"p","title":"T","type":"scene"})", kNoEntry},
      {R"({"spec":0.2,"id":"p","title":"T","type":"scene","entry":"index.html","scene":{"interactive":false}})",
       kEntryNotExecutable},
      {R"({"spec":0.3,"id":"p","title":"T","type":"scene","scene":{"runtime":"unity","interactive":true}})",
       kNoUnityBuild},
      {R"({"spec":0.2,"id":"p","title":"T","type":"scene","scene":{"runtime":"unity","interactive":true}})", kNoEntry},
  };
  TempDir tmp;
  fs::path pkg = make_package(tmp / "lib", "p", "{}");
  fs::create_directories(pkg / "dir.html");
  write_file(tmp / "lib" / "outside.html", "x");
  fs::create_symlink(tmp / "lib" / "outside.html", pkg / "outside.html");
  for (const auto& c : cases) {
    write_file(pkg / "wall.json", c.manifest);
    auto r = validate_package_reasoned(pkg);
    ASSERT_FALSE(r) << c.manifest;
    EXPECT_EQ(r.error(), c.expected) << c.manifest;
  }

  write_file(pkg / "wall.json", "{\"spec\":");
  auto parse = validate_package_reasoned(pkg);
  ASSERT_FALSE(parse);
  EXPECT_TRUE(parse.error().starts_with(kParseFailed)) << parse.error();
  EXPECT_NE(parse.error().find("line 1 column"), std::string::npos) << parse.error();

  fs::create_directories(tmp / "lib" / "empty");
  EXPECT_EQ(validate_package_reasoned(tmp / "lib" / "empty").error(),
            std::string(kReadFailed) + "No such file or directory (os error 2)");
  EXPECT_EQ(validate_package_reasoned(tmp / "lib" / "gone").error(),
            std::string(kCanonicalizeFailed) + "No such file or directory (os error 2)");
  EXPECT_EQ(validate_package_reasoned(pkg / "..").error(), kBadFolderName);
}

TEST(Manifest, AcceptedPackagesDeriveTheirRecord) {
  TempDir tmp;
  fs::path lib = tmp / "lib";
  // Upper-case letters are no identifier.
  make_package(lib, "My-Wall", web("My-Wall", "T"));
  EXPECT_EQ(validate_package_reasoned(lib / "My-Wall").error(), manifest_text::kBadId);

  // Version 0.1 takes `name` for the title; the 0.30 spelling is 0.3.
  fs::path old = make_package(lib, "old", R"({"spec":0.1,"id":"old","name":"Old","type":"web","entry":"INDEX.HTM"})");
  write_file(old / "INDEX.HTM", "x");
  auto r = validate_package_reasoned(old);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->title, "Old");
  EXPECT_EQ(r->entryPath, std::nullopt);
  EXPECT_EQ(r->previewPath, std::nullopt);

  // A link named demo to a folder named other: the id is demo, the path other's.
  fs::path other = make_package(tmp / "elsewhere", "other",
                                R"({"spec":0.30,"id":"demo","title":"D","type":"video","entry":"sub/./clip.mp4",)"
                                R"("gravity":"Contain","properties":{},"audioResponsive":"yes","sourceKind":"k"})");
  write_file(other / "sub" / "clip.mp4", "v");
  write_file(other / ".velmora-preview.png", "p");
  fs::create_directories(lib);
  fs::create_symlink(other, lib / "demo");
  auto v = validate_package_reasoned(lib / "demo");
  ASSERT_TRUE(v) << v.error();
  fs::path canon = fs::canonical(other);
  EXPECT_EQ(v->id, "demo");
  EXPECT_EQ(v->path, canon.native());
  EXPECT_EQ(v->entryPath, (canon / "sub/clip.mp4").native());
  EXPECT_EQ(v->previewPath, (canon / ".velmora-preview.png").native());
  EXPECT_EQ(v->gravity, "cover");
  EXPECT_FALSE(v->hasProperties);
  EXPECT_FALSE(v->audioResponsive);
  EXPECT_EQ(v->sourceKind, "k");
  WallPackage bare;
  bare.id = "a";
  EXPECT_EQ(*velmora::serde::to_json_text(bare),
            R"({"id":"a","title":"","path":"","previewPath":null,"entryPath":null,"packageType":"",)"
            R"("gravity":"","platforms":[],"hasProperties":false,"audioResponsive":false,"sourceKind":null})");

  // A Unity scene of version 0.3 needs no entry; its complete builds are listed.
  fs::path unity = make_package(lib, "unity",
                                R"({"spec":0.3,"id":"unity","title":"U","type":"scene","scene":{"runtime":"unity",)"
                                R"("interactive":true,"builds":{"macos":"Game.app","windows":"win/Game.exe"}}})");
  fs::create_directories(unity / "Game.app/Contents/Frameworks/UnityFramework.framework");
  fs::create_directories(unity / "Game.app/Contents/Resources/Data");
  write_file(unity / "win/Game.exe", "x");
  auto u = validate_package_reasoned(unity);
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->platforms, std::vector<std::string>{"macos"});
  write_file(unity / "win/UnityPlayer.dll", "x");
  fs::create_directories(unity / "win/Game_Data");
  EXPECT_EQ(validate_package_reasoned(unity)->platforms, (std::vector<std::string>{"macos", "windows"}));

  // An executable scene entry.
  fs::path scene = make_package(lib, "sc", R"({"spec":0.2,"id":"sc","title":"S","type":"scene","entry":"run",)"
                                           R"("scene":{"interactive":false},"properties":{"a":{}}})");
  write_file(scene / "run", "#!/bin/sh\n");
  fs::permissions(scene / "run", fs::perms::owner_exec, fs::perm_options::add);
  auto s = validate_package_reasoned(scene);
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->hasProperties);
  EXPECT_EQ(s->entryPath, std::nullopt);
}

TEST(Manifest, Helpers) {
  EXPECT_EQ(safe_id("Mon Film.mp4"), "mon-film-mp4");
  EXPECT_EQ(safe_id("--A__b--"), "a--b");
  EXPECT_EQ(safe_id("한국 영상"), "");
  EXPECT_EQ(safe_id("é1x"), "1x");
  EXPECT_EQ(safe_id("aé1"), "a-1");
  EXPECT_EQ(normalize_gravity("stretch"), "stretch");
  EXPECT_EQ(normalize_gravity("Contain"), "cover");
  EXPECT_EQ(normalize_gravity(""), "cover");
  TempDir tmp;
  fs::path root = fs::canonical(tmp.path());
  write_file(root / "a/b.txt", "x");
  EXPECT_EQ(safe_file(root, "a//./b.txt"), root / "a/b.txt");
  EXPECT_EQ(safe_file(root, ""), root);
  EXPECT_EQ(safe_file(root, "a/../a/b.txt"), std::nullopt);
  EXPECT_EQ(safe_file(root, ".hidden"), std::nullopt);
}

TEST(LibraryScan, OrdersByLowerCasedTitleAndLogsRefusals) {
  TempDir tmp;
  fs::path lib = tmp / "library";
  make_package(lib, "b", web("b", "beta"));
  make_package(lib, "a2", web("a2", "alpha 2"));
  make_package(lib, "a", web("a", "Alpha"));
  make_package(lib, "e", web("e", "Étude"));
  make_package(lib, "z", web("z", "zulu"));
  make_package(lib, "same1", web("same1", "SAME"));
  make_package(lib, "same2", web("same2", "same"));
  fs::create_directories(lib / "empty");
  write_file(lib / "stray.wallpkg", "zip");
  CaptureLog log;
  auto list = scan_library_at(lib);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> titles;
  for (auto& p : *list) titles.push_back(p.title);
  ASSERT_EQ(titles.size(), 7u);
  EXPECT_EQ((std::vector<std::string>(titles.begin(), titles.begin() + 3)),
            (std::vector<std::string>{"Alpha", "alpha 2", "beta"}));
  EXPECT_EQ(titles[5], "zulu");
  EXPECT_EQ(titles[6], "Étude");
  // Equal lower-cased titles keep the listing's order.
  std::vector<std::string> listed;
  for (auto& e : fs::directory_iterator(lib))
    if (e.path().filename().native().starts_with("same")) listed.push_back(e.path().filename());
  EXPECT_EQ((std::vector<std::string>{(*list)[3].id, (*list)[4].id}), listed);
  ASSERT_EQ(log.sink->lines.size(), 1u);
  EXPECT_EQ(log.sink->lines[0], "라이브러리 폴더 " + (lib / "empty").native() +
                                    " 검증 실패, 건너뜁니다: wall.json을 읽지 못했습니다: No such file or directory (os error 2)");

  EXPECT_EQ(scan_library_at(tmp / "nothing")->size(), 0u);
  write_file(tmp / "file", "x");
  EXPECT_EQ(scan_library_at(tmp / "file").error(), "Not a directory (os error 20)");
}

// The preview a manifest names, else preview.png, else the generated one; a
// named preview that is missing falls to the generated one.
TEST(LibraryScan, FindsTheNamedTheDefaultAndTheGeneratedPreview) {
  TempDir tmp;
  fs::path lib = tmp / "library";
  auto with_preview = [](const std::string& id, const std::string& preview) {
    return R"({"spec":0.2,"id":")" + id + R"(","title":")" + id +
           R"(","type":"web","entry":"index.html","preview":")" + preview + R"("})";
  };
  write_file(make_package(lib, "named", with_preview("named", "shots/cover.png")) / "shots" / "cover.png", "p");
  write_file(make_package(lib, "plain", web("plain", "plain")) / "preview.png", "p");
  write_file(make_package(lib, "generated", web("generated", "generated")) / ".velmora-preview.png", "p");
  write_file(make_package(lib, "missing", with_preview("missing", "gone.png")) / ".velmora-preview.png", "p");
  make_package(lib, "none", web("none", "none"));
  auto list = scan_library_at(lib);
  ASSERT_TRUE(list) << list.error();
  std::map<std::string, std::optional<std::string>> previews;
  for (const auto& p : *list) previews[p.id] = p.previewPath;
  const fs::path canon = fs::canonical(lib);
  EXPECT_EQ(previews, (std::map<std::string, std::optional<std::string>>{
                          {"generated", (canon / "generated" / ".velmora-preview.png").native()},
                          {"missing", (canon / "missing" / ".velmora-preview.png").native()},
                          {"named", (canon / "named" / "shots" / "cover.png").native()},
                          {"none", std::nullopt},
                          {"plain", (canon / "plain" / "preview.png").native()}}));
}

ActiveState state(const std::string& active) {
  ActiveState s;
  s.active = active;
  return s;
}

struct SupportDir {
  TempDir tmp;
  ScopedEnv env{"VELMORA_SUPPORT_DIR", tmp.path().c_str()};
  fs::path root = tmp.path();
  fs::path active() const { return root / "active.json"; }
};

TEST(PackageFiles, ADescriptorIsReadToItsEndWithinItsLimit) {
  // A regular file is read at its size, one byte past it to see the end;
  // a pipe in pieces. Either way the bytes come whole, and one byte past
  // the limit fails.
  TempDir tmp;
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300001}}) {
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; ++k) bytes[k] = char(k * 7 + k / 251);
    write_file(tmp / "f", bytes);
    for (bool pipe : {false, true}) {
      for (size_t limit : {size, size + 1, size ? size - 1 : 0}) {
        SCOPED_TRACE(std::to_string(size) + (pipe ? " through a pipe" : " from a file") + ", limit " +
                     std::to_string(limit));
        auto read_with = [&](auto read) {
          int fds[2] = {-1, -1};
          std::thread writer;
          if (pipe) {
            EXPECT_EQ(::pipe(fds), 0);
            writer = std::thread([&] {
              EXPECT_TRUE(files::write_fd(fds[1], bytes));
              ::close(fds[1]);
            });
          } else {
            fds[0] = ::open((tmp / "f").c_str(), O_RDONLY | O_CLOEXEC);
          }
          auto out = read(fds[0], limit);
          ::close(fds[0]);
          if (writer.joinable()) writer.join();
          return out;
        };
        auto text = read_with([](int fd, size_t l) { return files::read_fd(fd, l); });
        auto raw = read_with([](int fd, size_t l) { return files::read_fd_bytes(fd, l); });
        if (limit < size) {
          EXPECT_FALSE(text);
          EXPECT_FALSE(raw);
          continue;
        }
        ASSERT_TRUE(text && raw);
        EXPECT_EQ(*text, bytes);
        EXPECT_EQ(std::string(raw->begin(), raw->end()), bytes);
      }
    }
  }
}

// What the engine would refuse is refused here, by each way a package comes
// to be shown, with the failing file named; active.json stays as it was.
TEST(ActiveSelection, APackageTheEngineRefusesIsNotSelected) {
  SupportDir s;
  fs::path lib = s.root / "library";
  make_package(lib, "ok", web("ok", "Ok"));
  make_package(lib, "plain", web("plain", "Plain"));
  write_file(lib / "plain" / "index.html", "<body>no doctype</body>");
  ASSERT_TRUE(select_wallpaper_blocking("ok"));
  const std::string before = read_file(s.active());
  const std::string refused = "배경화면 엔진이 재생할 수 없는 패키지입니다: plain/index.html: <html이나 <!doctype이 없습니다";
  EXPECT_EQ(select_wallpaper_blocking("plain").error(), refused);
  EXPECT_EQ(wallpaper_config::select_wallpaper_for_display_at(s.root, "D2", std::string("plain")).error(), refused);
  playlists::SavePlaylistInput list;
  list.name = "both";
  list.items = {"plain"};
  list.order = "sequential";
  auto saved = playlists::save_playlist_at(s.root, list);
  ASSERT_TRUE(saved && saved->size() == 1) << (saved ? "" : saved.error());
  EXPECT_EQ(playlists::advance_playlist_now_at(s.root, saved->front().id).error(), refused);
  EXPECT_EQ(read_file(s.active()), before);
}

TEST(ActiveSelection, SelectionWritesTheCanonicalPath) {
  SupportDir s;
  // The library is reached through a link: active.json names the real folder.
  fs::path real = s.root / "real";
  fs::create_directories(real);
  make_package(real, "pick", web("pick", "Pick"));
  make_package(real, "vid", R"({"spec":0.2,"id":"vid","title":"V","type":"video","entry":"index.html"})");
  make_package(real, "broken", "{");
  fs::create_symlink(real, s.root / "library");
  std::string canon = fs::canonical(real / "pick").native();

  EXPECT_EQ(read_active_at(s.root), ActiveState{});
  ASSERT_TRUE(select_wallpaper_blocking("pick"));
  EXPECT_EQ(read_file(s.active()),
            R"({"spec":0.2,"active":")" + canon + R"(","paused":false,"interactive":false})" "\n");
  EXPECT_EQ(read_active_at(s.root), state(canon));

  EXPECT_EQ(select_wallpaper_blocking("broken").error(), std::string(kPackageNotFoundPrefix) + "broken");
  EXPECT_EQ(set_wallpaper_interaction("vid", true).error(), kInteractionWebOnlyText);
  EXPECT_EQ(set_wallpaper_gravity("pick", "Contain").error(), wallpaper_config::kBadGravityText);

  ASSERT_TRUE(set_wallpaper_paused(true));
  ASSERT_TRUE(set_wallpaper_gravity("pick", "stretch"));
  ASSERT_TRUE(set_wallpaper_interaction("pick", true));
  EXPECT_EQ(read_active_at(s.root), (ActiveState{.active = canon, .paused = true, .gravity = "stretch", .interactive = true, .engine = std::nullopt}));
  // Selecting it again resumes it and ends interaction; the chosen gravity stays.
  ASSERT_TRUE(select_wallpaper_blocking("pick"));
  EXPECT_EQ(read_active_at(s.root), (ActiveState{.active = canon, .paused = false, .gravity = "stretch", .interactive = false, .engine = std::nullopt}));
}

// The engine says what it shows beside active.json; only a running engine
// is believed.
TEST(ActiveSelection, TheActiveStateCarriesWhatTheRunningEngineShows) {
  SupportDir s;
  write_file(s.active(), R"({"spec":0.2,"active":"/x"})");
  const fs::path told = s.root / velmora::engine::kPlaybackStateFileName;
  struct Case {
    std::string text;
    std::optional<EnginePlayback> engine;
  };
  const std::string self = std::to_string(::getpid());
  const std::vector<Case> cases = {
      {R"({"pid":)" + self + R"(,"playing":false,"heldBy":"onBattery"})", EnginePlayback{false, "onBattery", std::nullopt}},
      {R"({"pid":)" + self + R"(,"playing":false,"heldBy":"appRule","app":"Final Cut Pro"})",
       EnginePlayback{false, "appRule", "Final Cut Pro"}},
      {R"({"pid":)" + self + R"(,"playing":true})", EnginePlayback{true, std::nullopt, std::nullopt}},
      // An engine that has gone, a record that does not read.
      {R"({"pid":2147483646,"playing":false,"heldBy":"user"})", std::nullopt},
      {R"({"pid":)" + self + R"(,"playing":"no"})", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(told, c.text);
    EXPECT_EQ(read_active_at(s.root).engine, c.engine) << c.text;
  }
  fs::remove(told);
  EXPECT_EQ(read_active_at(s.root), state("/x"));
  write_file(told, cases[0].text);
  EXPECT_EQ(velmora::serde::to_json_text(read_active_at(s.root)).value_or(""),
            R"({"active":"/x","paused":false,"gravity":null,"interactive":false,"engine":{"playing":false,"heldBy":"onBattery"}})");
}

TEST(ActiveSelection, ReadingFallsBackToTheDefaultState) {
  SupportDir s;
  CaptureLog log;
  struct Case {
    const char* text;
    bool logged;
    ActiveState state;
  } cases[] = {
      {R"({"spec":0.3,"active":"/x"})", false, {}},
      {R"({"spec":0.2,"active":null})", true, {}},
      {R"({"spec":0.2,"active":"/x","active":"/y"})", true, {}},
      {R"({"spec":0.2,"active":"/x","gravity":"wide","paused":true,"other":1})", false,
       {.active = "/x", .paused = true, .gravity = "cover", .interactive = false, .engine = std::nullopt}},
  };
  for (const auto& c : cases) {
    log.sink->lines.clear();
    write_file(s.active(), c.text);
    EXPECT_EQ(read_active_at(s.root), c.state) << c.text;
    EXPECT_EQ(log.sink->lines.size(), c.logged ? 1u : 0u) << c.text;
    if (c.logged) {
      EXPECT_TRUE(log.sink->lines[0].starts_with(kActiveParseFailedPrefix));
    }
  }
  const velmora::Status paused = set_wallpaper_paused(true);  // a valid document exists
  EXPECT_TRUE(paused.has_value()) << (paused ? std::string() : paused.error());
  fs::remove(s.active());
  EXPECT_EQ(set_wallpaper_paused(true).error(), wallpaper_config::kNoSelectionText);
}

TEST(ApplicationLog, CutsMessagesOnCharacterBoundaries) {
  std::string ascii(3000, 'a');
  EXPECT_EQ(logging::cut_message(ascii).size(), 2048u);
  std::string wide = std::string(2047, 'a') + "한";  // the character spans bytes 2048..2050
  EXPECT_EQ(logging::cut_message(wide), std::string(2047, 'a'));
  EXPECT_EQ(logging::record_line(12, 34, "WARN", "m\"é"),
            "{\"timestamp_ms\":12,\"pid\":34,\"level\":\"WARN\",\"message\":\"m\\\"é\",\"version\":\"0.1.0\"}\n");
}

TEST(ApplicationLog, RollsOverPastSixtyFourKibibytes) {
  TempDir tmp;
  fs::path log = tmp / "velmora.jsonl";
  EXPECT_EQ(logging::previous_path(log), tmp / "velmora.previous.jsonl");
  write_file(log, std::string(65500, 'x'));
  std::string line36 = std::string(35, 'b') + "\n";
  ASSERT_TRUE(logging::append_bounded_line(log, line36));
  EXPECT_EQ(fs::file_size(log), 65536u);  // exactly the bound is allowed
  EXPECT_FALSE(fs::exists(tmp / "velmora.previous.jsonl"));
  std::string line = std::string(99, 'c') + "\n";
  ASSERT_TRUE(logging::append_bounded_line(log, line));
  EXPECT_EQ(read_file(log), line);
  EXPECT_EQ(fs::file_size(tmp / "velmora.previous.jsonl"), 65536u);
  // A second roll-over replaces the older previous file.
  write_file(log, std::string(65500, 'y'));
  ASSERT_TRUE(logging::append_bounded_line(log, line));
  EXPECT_EQ(read_file(tmp / "velmora.previous.jsonl"), std::string(65500, 'y'));
}

}  // namespace
}  // namespace library_test
}  // namespace velmora_ui

namespace velmora_ui {
namespace library_test {
namespace {

// A thread that dies with an exception leaves one ERROR record after the
// start record, written by the terminate handler.
TEST(ApplicationLogDeathTest, TerminateWritesThePanicRecord) {
  // The child is this test run again in a new process: a fork of this one,
  // where earlier tests may have left threads, cannot start a thread under
  // ThreadSanitizer. It writes into the parent's folder, named in the
  // environment, and makes none of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kFolderEnv = "VELMORA_TEST_PANIC_LOG_FOLDER";
  const char* given = std::getenv(kFolderEnv);
  std::optional<velmora::testing::TempDir> made;
  if (!given) made.emplace();
  const fs::path root = given ? fs::path(given) : made->path();
  velmora::testing::ScopedEnv env(kFolderEnv, root.c_str());
  fs::path dir = root / "logs/nested";
  EXPECT_DEATH(
      {
        logging::initialize(dir);
        logging::initialize(root / "elsewhere");  // a second call changes nothing
        velmora::log::debug("velmora_ui", "never written");
        velmora::log::warn("velmora_ui", "careful");
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "boom");
  std::string text = read_file(dir / "velmora.jsonl");
  std::vector<std::string> levels, messages;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    auto v = velmora::json::parse(std::string_view(text).substr(pos, nl - pos));
    ASSERT_TRUE(v);
    levels.push_back(v->find("level")->as_string());
    messages.push_back(v->find("message")->as_string());
    pos = nl + 1;
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"INFO", "WARN", "ERROR"}));
  EXPECT_EQ(messages, (std::vector<std::string>{"app_started", "careful", "panic at <unknown>:0:0: boom"}));
  EXPECT_FALSE(fs::exists(root / "elsewhere/velmora.jsonl"));
}

}  // namespace
}  // namespace library_test
}  // namespace velmora_ui
