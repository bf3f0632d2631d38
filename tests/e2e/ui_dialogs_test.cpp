// velmora_ui's imports and exports on a machine without a display: the file
// dialogs its HTTP commands open are held by the simulated desktop and
// answered over velmora_ui's control socket, as a person at the screen would.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/media_writer.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_dialogs_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

class UiDialogsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "control");
    fs::create_directories(tmp / "in");
    ui = spawn_velmora_ui(tmp.path());
    ASSERT_TRUE(ui) << ui.error();
    auto a = read_address(ui->stdout_fd());
    ASSERT_TRUE(a) << a.error();
    address = *a;
    ASSERT_TRUE(eventually([&] { return control_socket_pid(tmp / "control", "velmora_ui") != 0; }, 20s));
    socket = tmp / "control" / ("velmora_ui." + std::to_string(control_socket_pid(tmp / "control", "velmora_ui")) +
                                ".sock");
  }
  void TearDown() override {
    if (!ui) return;
    ui->send_signal(SIGTERM);
    if (!ui->wait_for(20s)) ui->stop();
  }
  json::Value ask(const std::string& line) const {
    auto v = json::parse(control(socket, line));
    return v ? *v : json::Value();
  }
  // The one dialog open, once it is.
  json::Value theDialog() const {
    std::optional<json::Value> found = held_dialog(socket, 10s);
    EXPECT_TRUE(found) << "no dialog opened";
    return found.value_or(json::Value());
  }
  json::Value answer(const json::Value& dialog, const std::string& path) const {
    auto v = json::parse(answer_dialog(socket, dialog, path));
    return v ? *v : json::Value();
  }
  // A command whose answer waits for its dialog.
  std::future<Response> invoke(const std::string& command, const std::string& body) const {
    return std::async(std::launch::async, [this, command, body] {
      return address.call(command, body);
    });
  }

  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv control_env{"VELMORA_SIM_CONTROL", (tmp / "control").c_str()};
  velmora::Result<velmora::Child> ui = velmora::fail("not started");
  UiAddress address{};
  fs::path socket;
};

TEST_F(UiDialogsE2E, AVideoAndAPackageComeInAndGoOutThroughHeldDialogs) {
  const fs::path video = tmp / "in" / "Holiday.MP4";
  ASSERT_TRUE(velmora::platform::writeSolidVideo(video, 32, 32, 5));
  std::ofstream(tmp / "in" / "notes.txt") << "not a video";

  // Import a video: a file of another type is refused and the dialog stays.
  auto imported = invoke("import_video", "{}");
  json::Value dialog = theDialog();
  EXPECT_EQ(json::write(*dialog.find("kind")), R"("open")");
  const std::string types = json::write(*dialog.find("allowedTypes"));
  EXPECT_NE(types.find(R"("mp4")"), std::string::npos) << types;
  json::Value refused = answer(dialog, (tmp / "in" / "notes.txt").string());
  EXPECT_EQ(json::write(*refused.find("ok")), "false") << json::write(refused);
  EXPECT_EQ(json::write(*theDialog().find("dialog")), json::write(*dialog.find("dialog")));
  EXPECT_EQ(json::write(*answer(dialog, video.string()).find("ok")), "true");
  Response r = imported.get();
  ASSERT_EQ(r.status, 200) << r.body;
  auto id = json::parse(r.body);
  ASSERT_TRUE(id && id->is_string()) << r.body;
  const fs::path package = tmp / "support" / "library" / id->as_string();
  EXPECT_TRUE(fs::is_regular_file(package / "wall.json")) << package;

  // Export it as a .wallpkg where the save panel says.
  auto exported = invoke("export_wallpkg", json::write(json::Object{{"id", id->as_string()}}));
  dialog = theDialog();
  EXPECT_EQ(json::write(*dialog.find("kind")), R"("save")");
  EXPECT_EQ(dialog.find("defaultName")->as_string(), id->as_string() + ".wallpkg");
  const fs::path archive = tmp / "out" / "mine.wallpkg";
  fs::create_directories(archive.parent_path());
  EXPECT_EQ(json::write(*answer(dialog, archive.string()).find("ok")), "true");
  r = exported.get();
  ASSERT_EQ(r.status, 200) << r.body;
  // The written file answers, so the page can tell an export from a cancel.
  EXPECT_EQ(r.body, json::write(json::Value(archive.string())));
  ASSERT_TRUE(fs::is_regular_file(archive));
  EXPECT_GT(fs::file_size(archive), 0u);

  // The package gone from the library, the archive brings it back.
  fs::remove_all(package);
  auto brought = invoke("import_wallpkg", "{}");
  dialog = theDialog();
  EXPECT_EQ(json::write(*dialog.find("allowedTypes")), R"(["wallpkg"])");
  EXPECT_EQ(json::write(*answer(dialog, archive.string()).find("ok")), "true");
  r = brought.get();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, json::write(json::Value(id->as_string())));
  EXPECT_TRUE(fs::is_regular_file(package / "wall.json"));

  // A cancelled import answers the page's cancel.
  auto cancelled = invoke("import_wallpkg", "{}");
  dialog = theDialog();
  EXPECT_EQ(json::write(*ask(json::write(json::Object{{"id", 3}, {"cmd", "answer_dialog"},
                                                     {"dialog", *dialog.find("dialog")}, {"cancel", true}}))
                             .find("ok")),
            "true");
  EXPECT_EQ(cancelled.get().status, 400);
}

// Imports that are not what they say: random bytes named .mp4 (as a path and
// through the dialog), an HTML page added by its address and a package zipped
// inside its folder are refused in words, and the library keeps nothing.
TEST_F(UiDialogsE2E, RefusesImportsThatAreNotWhatTheyClaim) {
  std::string noise(200000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  std::ofstream(tmp / "in" / "clip.mp4", std::ios::binary) << noise;
  auto library_entries = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp / "support" / "library", ec)) names.push_back(e.path().filename());
    return names;
  };
  const std::string not_a_video = R"x("재생할 수 있는 영상 파일이 아닙니다 (영상 스트림을 열 수 없습니다)")x";

  Response r = address.call("import_video_path", json::write(json::Object{{"path", (tmp / "in" / "clip.mp4").string()}}));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.body, not_a_video);
  EXPECT_EQ(library_entries(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(tmp / "support" / "active.json"));

  auto picked = invoke("import_video", "{}");
  EXPECT_EQ(json::write(*answer(theDialog(), (tmp / "in" / "clip.mp4").string()).find("ok")), "true");
  r = picked.get();
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.body, not_a_video);
  EXPECT_EQ(library_entries(), std::vector<std::string>{});

  FixedWebServer page("<!doctype html><html><body>not a video</body></html>", "text/html");
  ASSERT_NE(page.port(), 0);
  r = address.call("download_wallpaper", json::write(json::Object{{"url", page.url("/watch.html")}}));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.body, not_a_video);
  EXPECT_EQ(library_entries(), std::vector<std::string>{});
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tmp / "support", ec))
    EXPECT_EQ(e.path().filename().string().rfind("download-", 0), std::string::npos) << e.path();

  // A package zipped with its folder: its wall.json is one level down.
  fs::create_directories(tmp / "in" / "pkg" / "hello");
  std::ofstream(tmp / "in" / "pkg" / "hello" / "wall.json")
      << R"({"spec":0.2,"id":"hello","title":"Hello","type":"web","entry":"index.html"})";
  std::ofstream(tmp / "in" / "pkg" / "hello" / "index.html") << "<!doctype html><p>hi";
  velmora::SpawnOptions zip;
  zip.program = "/usr/bin/zip";
  zip.args = {"-q", "-r", (tmp / "in" / "hello.wallpkg").string(), "hello"};
  zip.cwd = (tmp / "in" / "pkg").string();
  auto zipped = velmora::spawn(zip);
  ASSERT_TRUE(zipped) << zipped.error();
  auto zip_done = zipped->wait();
  ASSERT_TRUE(zip_done && zip_done->success());
  auto archive = invoke("import_wallpkg", "{}");
  EXPECT_EQ(json::write(*answer(theDialog(), (tmp / "in" / "hello.wallpkg").string()).find("ok")), "true");
  r = archive.get();
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.body, R"x("아카이브 최상위에 wall.json이 없습니다 (패키지 폴더 안의 파일을 바로 압축하세요)")x");
  EXPECT_EQ(library_entries(), std::vector<std::string>{});
}

// The preview helper's outcome does not decide an import: with a
// VelmoraPreview that ends with its watchdog's status 2, a real video is
// imported and selected without a preview and the log says why; noise is
// still refused, by its own streams, though that helper would write a
// picture for anything.
TEST(UiVideoImportE2E, APreviewThatFailsLeavesTheVideoInWithoutOneAndNoiseStaysOut) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "home");
  fs::create_directories(tmp / "in");
  fs::create_directories(tmp / "bin");
  std::ofstream(tmp / "bin" / "adb") << "";  // no adb: nothing to list at start
  fs::permissions(tmp / "bin" / "adb", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  auto helper = [&](const std::string& body) {
    std::ofstream(tmp / "bin" / "VelmoraPreview", std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(tmp / "bin" / "VelmoraPreview", fs::perms::owner_all, fs::perm_options::replace);
  };
  helper("exit 2");
  velmora::testing::ScopedEnv bin("VELMORA_OUTSIDE_BIN", (tmp / "bin").c_str());
  auto ui = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(ui) << ui.error();
  auto address = read_address(ui->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  auto import = [&](const fs::path& file) {
    return address->call("import_video_path", json::write(json::Object{{"path", file.string()}}));
  };

  const fs::path video = tmp / "in" / "Harbour.mp4";
  ASSERT_TRUE(velmora::platform::writeSolidVideo(video, 32, 32, 5));
  Response r = import(video);
  ASSERT_EQ(r.status, 200) << r.body;
  auto id = json::parse(r.body);
  ASSERT_TRUE(id && id->is_string()) << r.body;
  const fs::path package = tmp / "support" / "library" / id->as_string();
  EXPECT_TRUE(fs::is_regular_file(package / "video.mp4"));
  EXPECT_FALSE(fs::exists(package / ".velmora-preview.png"));
  auto active = address->call("read_active");
  EXPECT_NE(active.body.find(fs::canonical(package).string()), std::string::npos) << active.body;
  const fs::path log = tmp / "home/Library/Logs/dev.brackmoor.velmora/velmora.jsonl";
  EXPECT_TRUE(eventually(
      [&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("장면 미리보기 생성 실패 (" + id->as_string() + "): 영상에서 장면을 추출할 수 없습니다") !=
               std::string::npos;
      },
      10s));

  helper(R"(printf '\211PNG\r\n\032\nrest' > "$2")");
  std::string noise(200000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  std::ofstream(tmp / "in" / "static.mp4", std::ios::binary) << noise;
  r = import(tmp / "in" / "static.mp4");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.body, R"x("재생할 수 있는 영상 파일이 아닙니다 (영상 스트림을 열 수 없습니다)")x");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp / "support" / "library")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{id->as_string()});

  ui->send_signal(SIGTERM);
  if (!ui->wait_for(20s)) ui->stop();
}

}  // namespace

}  // namespace ui_dialogs_test
