// velmora_ui's wallpaper library over its HTTP wire: a scan of a small
// library in title order, a selection into active.json, the state read back,
// and the application log's first record.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media_writer.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_library_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::read_file;
using velmora::testing::write_file;

namespace {

// read_active's answer without what the engine it started says of its
// playback, which comes once it has shown something; that says it plays.
std::string state_of_file(const std::string& body) {
  auto v = velmora::json::parse(body);
  if (!v || !v->is_object()) return body;
  if (const velmora::json::Value* engine = v->find("engine")) {
    EXPECT_EQ(velmora::json::write(*engine), R"({"playing":true})");
    v->as_object().erase("engine");
  }
  return velmora::json::write(*v);
}

void web_package(const fs::path& lib, const std::string& id, const std::string& title) {
  write_file(lib / id / "wall.json",
             R"({"spec":0.2,"id":")" + id + R"(","title":")" + title + R"(","type":"web","entry":"index.html"})");
  write_file(lib / id / "index.html", "<html></html>");
}

TEST(VelmoraUiLibrary, ScansSelectsAndLogsOverHttp) {
  velmora::testing::TempDir tmp;
  fs::path support = tmp / "support";
  web_package(support / "library", "beta", "beta");
  web_package(support / "library", "alpha", "Alpha");
  fs::create_directories(support / "library" / "broken");
  fs::create_directories(tmp / "home");

  auto child = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(child) << child.error();

  auto address = read_address(child->stdout_fd());
  ASSERT_TRUE(address) << address.error();

  auto scan = address->call("scan_library", "{}");
  ASSERT_EQ(scan.status, 200) << scan.body;
  auto list = velmora::json::parse(scan.body);
  ASSERT_TRUE(list && list->is_array()) << scan.body;
  ASSERT_EQ(list->as_array().size(), 2u);
  EXPECT_EQ(list->as_array()[0].find("id")->as_string(), "alpha");
  EXPECT_EQ(list->as_array()[1].find("id")->as_string(), "beta");
  EXPECT_TRUE(list->as_array()[0].find("entryPath")->is_null());

  // The same list through the bridge.
  auto bridged = address->call("plexa_dispatch", R"({"command":"scanLibrary","args":{}})");
  EXPECT_EQ(bridged.status, 200);
  EXPECT_EQ(bridged.body, scan.body);

  auto select = address->call("select_wallpaper", R"({"id":"beta"})");
  EXPECT_EQ(select.status, 200);
  EXPECT_EQ(select.body, "null");
  const std::string beta = fs::canonical(support / "library/beta").native();
  EXPECT_EQ(read_file(support / "active.json"),
            R"({"spec":0.2,"active":")" + beta + R"(","paused":false,"interactive":false})" "\n");
  auto active = address->call("read_active", "{}");
  EXPECT_EQ(state_of_file(active.body), R"({"active":")" + beta + R"(","paused":false,"gravity":null,"interactive":false})");

  ASSERT_TRUE(child->send_signal(SIGTERM));
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();

  std::string log = read_file(tmp / "home/Library/Logs/dev.brackmoor.velmora/velmora.jsonl");
  auto first = velmora::json::parse(std::string_view(log).substr(0, log.find('\n')));
  ASSERT_TRUE(first) << log;
  EXPECT_EQ(first->find("message")->as_string(), "app_started");
  EXPECT_NE(log.find("broken 검증 실패, 건너뜁니다: wall.json을 읽지 못했습니다"), std::string::npos) << log;
}

// velmora_ui in a support folder of its own, with the alpha web package.
struct LibraryRun {
  velmora::testing::TempDir tmp;
  fs::path support = tmp / "support";
  velmora::Result<velmora::Child> child = velmora::fail("not started");
  velmora::Result<UiAddress> address = velmora::fail("not started");

  LibraryRun() {
    web_package(support / "library", "alpha", "Alpha");
    fs::create_directories(tmp / "home");
    child = spawn_velmora_ui(tmp.path());
    if (child) address = read_address(child->stdout_fd());
  }
  ~LibraryRun() {
    if (child) child->stop(10s);
  }
  Response call(const std::string& command, const std::string& body) const {
    return address->call(command, body);
  }
  std::string log() const { return read_file(tmp / "home/Library/Logs/dev.brackmoor.velmora/velmora.jsonl"); }
};

TEST(VelmoraUiLibrary, ReadsBackTheSettingsFilesItWrites) {
  LibraryRun run;
  ASSERT_TRUE(run.child) << run.child.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const std::string alpha = fs::canonical(run.support / "library/alpha").native();

  // A long property value makes active.json far larger than 256 KiB.
  ASSERT_EQ(run.call("select_wallpaper", R"({"id":"alpha"})").status, 200);
  const std::string note(300000, 'n');
  auto set = run.call("set_wallpaper_properties",
                      velmora::json::write(velmora::json::Object{{"id", "alpha"},
                                                                 {"properties", velmora::json::Object{{"note", note}}},
                                                                 {"displayId", nullptr}}));
  ASSERT_EQ(set.status, 200) << set.body.substr(0, 200);
  ASSERT_GT(fs::file_size(run.support / "active.json"), 300000u);
  auto active = run.call("read_active", "{}");
  EXPECT_EQ(state_of_file(active.body), R"({"active":")" + alpha + R"(","paused":false,"gravity":null,"interactive":false})");

  // The theme and the desktop switches: a large file and one behind a link.
  write_file(run.support / "appearance.json", R"({"mode":"dark",")" + std::string(270000, 'p') + R"(":1})");
  EXPECT_EQ(run.call("read_appearance", "{}").body, R"("dark")");
  write_file(run.tmp / "elsewhere.json", R"({"showDockIcon":false})");
  fs::create_symlink(run.tmp / "elsewhere.json", run.support / "desktop.json");
  auto desktop = run.call("read_desktop_settings", "{}");
  EXPECT_NE(desktop.body.find(R"("showDockIcon":false)"), std::string::npos) << desktop.body;
  EXPECT_EQ(run.log().find("TOML"), std::string::npos) << run.log();

  // A folder in place of a file reads as the defaults, logged with the system's text.
  fs::remove(run.support / "active.json");
  fs::create_directories(run.support / "active.json");
  EXPECT_EQ(run.call("read_active", "{}").body, R"({"active":null,"paused":false,"gravity":null,"interactive":false})");
  fs::remove(run.support / "appearance.json");
  fs::create_directories(run.support / "appearance.json");
  EXPECT_EQ(run.call("read_appearance", "{}").body, R"("system")");
  const std::string log = run.log();
  EXPECT_NE(log.find("active.json을 읽지 못해 기본 상태로 봅니다: Is a directory (os error 21)"), std::string::npos) << log;
  EXPECT_NE(log.find("appearance.json을 읽지 못해 시스템 테마로 봅니다: Is a directory (os error 21)"), std::string::npos)
      << log;
}

TEST(VelmoraUiLibrary, ServesPreviewsFromTheLibraryOfItsSupportFolderOnly) {
  LibraryRun run;
  ASSERT_TRUE(run.child) << run.child.error();
  ASSERT_TRUE(run.address) << run.address.error();
  write_file(run.support / "library/alpha/preview.png", "picture");
  write_file(run.support / "active.json", "{}");
  auto asset = [&](const fs::path& file) {
    return http(run.address->port, "GET", "/asset" + file.string(), run.address->auth()).status;
  };
  EXPECT_EQ(asset(run.support / "library/alpha/preview.png"), 200);
  EXPECT_EQ(asset(run.support / "active.json"), 403);
  EXPECT_EQ(asset(run.tmp / "home/Library/Logs/dev.brackmoor.velmora/velmora.jsonl"), 403);
}

TEST(VelmoraUiLibrary, SavingAPresetUnderItsOwnNameUpdatesItAndAnotherCaseAddsOne) {
  LibraryRun run;
  ASSERT_TRUE(run.child) << run.child.error();
  ASSERT_TRUE(run.address) << run.address.error();
  auto props = [&](const char* value) {
    return run.call("set_wallpaper_properties",
                    R"({"id":"alpha","properties":{"tone":")" + std::string(value) + R"("},"displayId":null})");
  };
  auto save = [&](const char* name) {
    auto saved = run.call("save_wallpaper_preset", R"({"id":"alpha","name":")" + std::string(name) + R"("})");
    EXPECT_EQ(saved.status, 200) << saved.body;
    auto list = velmora::json::parse(saved.body);
    EXPECT_TRUE(list && list->is_array()) << saved.body;
    return list && list->is_array() ? list->as_array() : velmora::json::Array{};
  };
  ASSERT_EQ(props("warm").status, 200);
  const auto first = save("Night");
  ASSERT_EQ(first.size(), 1u);
  const std::string night = first[0].find("id")->as_string();

  // " Night " trims to the taken name: the same preset, same id and place, gets the new values.
  ASSERT_EQ(props("cold").status, 200);
  const auto updated = save(" Night ");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].find("id")->as_string(), night);
  EXPECT_EQ(updated[0].find("name")->as_string(), "Night");
  EXPECT_EQ(velmora::json::write(*updated[0].find("properties")), R"({"tone":"cold"})");

  // A name that differs only in letter case is a preset of its own, appended.
  ASSERT_EQ(props("dim").status, 200);
  const auto added = save("night");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].find("id")->as_string(), night);
  EXPECT_EQ(velmora::json::write(*added[0].find("properties")), R"({"tone":"cold"})");
  EXPECT_EQ(added[1].find("name")->as_string(), "night");
  EXPECT_NE(added[1].find("id")->as_string(), night);
  EXPECT_EQ(velmora::json::write(*added[1].find("properties")), R"({"tone":"dim"})");

  // What the page reads back is the same list.
  auto view = run.call("read_wallpaper_properties", R"({"id":"alpha"})");
  ASSERT_EQ(view.status, 200) << view.body;
  auto parsed = velmora::json::parse(view.body);
  ASSERT_TRUE(parsed && parsed->find("presets")) << view.body;
  EXPECT_EQ(velmora::json::write(*parsed->find("presets")), velmora::json::write(velmora::json::Value(added)));
}

// Two damaged settings files in turn, each read by velmora_ui and then saved
// over from the page: both are kept, each under a name of its own, and the
// log names each copy.
TEST(VelmoraUiLibrary, KeepsEveryDamagedSettingsFileASaveReplaces) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "support");
  fs::create_directories(tmp / "home");
  write_file(tmp / "support/bar.json", R"({"enabled":false})");  // no bar to start
  auto child = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(child) << child.error();
  auto address = read_address(child->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  const std::string log_file = (tmp / "home/Library/Logs/dev.brackmoor.velmora/velmora.jsonl").string();

  struct File {
    const char* name;
    const char* read;
    const char* save;
    const char* save_body;
  };
  const File files[] = {
      {"bar.json", "read_bar_settings", "set_bar_settings", R"({"settings":{"enabled":false}})"},
      {"appearance.json", "read_appearance", "set_appearance", R"({"mode":"dark"})"},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const fs::path file = tmp / "support" / f.name;
    for (const char* damage : {R"({"first damaged": )", R"({"second damaged": )"}) {
      write_file(file, damage);
      EXPECT_EQ(http(address->port, "POST", std::string("/ipc/") + f.read, address->auth(), "{}").status, 200);
      auto saved = http(address->port, "POST", std::string("/ipc/") + f.save, address->auth(), f.save_body);
      EXPECT_EQ(saved.status, 200) << saved.body;
    }
    EXPECT_EQ(read_file(tmp / "support" / (std::string(f.name) + ".damaged")), R"({"first damaged": )");
    EXPECT_EQ(read_file(tmp / "support" / (std::string(f.name) + ".damaged.1")), R"({"second damaged": )");
    EXPECT_FALSE(fs::exists(tmp / "support" / (std::string(f.name) + ".damaged.2")));
    const std::string log = read_file(log_file);
    for (const char* copy : {".damaged", ".damaged.1"})
      EXPECT_NE(log.find("as " + (file.string() + copy)), std::string::npos) << copy << "\n" << log;
  }
  child->stop(10s);
}

// A video import whose selection cannot be written, because a folder stands
// where active.json goes: the answer names that file and the cause, and the
// library is left as it was, the folder too.
TEST(VelmoraUiLibrary, AVideoImportThatCannotSelectNamesTheFileAndTheCause) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "support/active.json/kept");
  fs::create_directories(tmp / "home");
  write_file(tmp / "support/bar.json", R"({"enabled":false})");
  const uint32_t frames[] = {0xff0000, 0x00ff00, 0x0000ff};
  ASSERT_TRUE(velmora::platform::writeColourVideo(tmp / "clip.mp4", 64, 64, frames));
  auto child = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(child) << child.error();
  auto address = read_address(child->stdout_fd());
  ASSERT_TRUE(address) << address.error();

  auto names = [&] {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp / "support/library", ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = names();
  const std::string body = velmora::json::write(velmora::json::Object{{"path", (tmp / "clip.mp4").string()}});
  auto imported = http(address->port, "POST", "/ipc/import_video_path", address->auth(), body);
  EXPECT_EQ(imported.status, 400) << imported.body;
  EXPECT_EQ(imported.body, velmora::json::write(velmora::json::Value(
                               (tmp / "support/active.json").string() + " 저장 실패: 파일 자리에 폴더가 있습니다")));
  EXPECT_EQ(names(), before);
  EXPECT_TRUE(fs::is_directory(tmp / "support/active.json/kept"));
  child->stop(10s);
}

}  // namespace

}  // namespace ui_library_test
