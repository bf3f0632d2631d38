// velmora_ui's workshop import over its HTTP wire, with a fake home holding
// a Steam library: detection, a scan of the workshop folder, and imports of
// a web item, a WebM that ffmpeg converts and a scene item with an archive;
// each package lands in the library and the last one is the active wallpaper.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../ui/host/tests/workshop_scene_fixture.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_workshop_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;
using velmora::testing::read_file;
using velmora::testing::write_file;

namespace {

std::string quoted(const std::string& text) { return json::write(json::Value(text)); }

// A one-second WebM made by the installed ffmpeg; false when there is none.
bool make_webm(const fs::path& out) {
  if (!fs::exists("/usr/bin/ffmpeg")) return false;
  fs::create_directories(out.parent_path());
  velmora::SpawnOptions o;
  o.program = "/usr/bin/ffmpeg";
  o.args = {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1",
            "-c:v", "libvpx", out.native()};
  auto ran = velmora::run_and_capture(o);
  return ran && ran->status.success();
}

TEST(VelmoraUiWorkshop, DetectsScansAndImportsOverHttp) {
  velmora::testing::TempDir tmp;
  const fs::path content = tmp / "home/Library/Application Support/Steam/steamapps/workshop/content/431960";
  write_file(content / "100/project.json", R"({"title":"Aurora Page","type":"web","file":"index.html"})");
  write_file(content / "100/index.html", "<html><body>aurora</body></html>");
  write_file(content / "100/preview.png", "png");
  const bool have_webm = make_webm(content / "200/rain.webm");
  if (!have_webm) GTEST_SKIP() << "ffmpeg is needed to make the test video";
  write_file(content / "200/project.json", R"({"title":"Blue Rain","type":"video","file":"rain.webm"})");
  write_file(content / "300/project.json", R"({"title":"City Scene","type":"scene"})");
  write_file(content / "300/scene.pkg",
             workshop_test::text_of(workshop_test::archive_of(
                 {{"scene.json", R"({"objects":[{"image":"models/m.json"}]})"},
                  {"models/m.json", R"({"width":2,"height":2,"material":"materials/m.json"})"},
                  {"materials/m.json", R"({"passes":[{"textures":["m"]}]})"},
                  {"materials/m.tex", workshop_test::text_of(workshop_test::rgba_tex(2, 2))}})));

  auto child = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(child) << child.error();
  auto address = read_address(child->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  auto call = [&](const std::string& command, const std::string& body) { return address->call(command, body); };

  auto detected = call("detect_steam_workshop_dirs", "{}");
  ASSERT_EQ(detected.status, 200) << detected.body;
  EXPECT_EQ(detected.body, "[" + quoted(content.native()) + "]");

  auto scanned = call("scan_workshop_folder", R"({"path":)" + quoted(content.native()) + "}");
  ASSERT_EQ(scanned.status, 200) << scanned.body;
  auto items = json::parse(scanned.body);
  ASSERT_TRUE(items && items->is_array()) << scanned.body;
  ASSERT_EQ(items->as_array().size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"Aurora Page", "ready"}, {"Blue Rain", "needs_transcode"}, {"City Scene", "ready"}};
  for (size_t i = 0; i < 3; ++i) {
    const json::Value& item = items->as_array()[i];
    EXPECT_EQ(item.find("title")->as_string(), expected[i].first);
    EXPECT_EQ(item.find("status")->as_string(), expected[i].second);
    EXPECT_TRUE(item.find("importedId")->is_null());
  }
  EXPECT_EQ(items->as_array()[0].find("previewDataUrl")->as_string(), "data:image/png;base64,cG5n");

  std::vector<std::string> ids;
  for (const char* folder : {"100", "200", "300"}) {
    auto imported = call("import_workshop_item", R"({"dirPath":)" + quoted((content / folder).native()) + "}");
    ASSERT_EQ(imported.status, 200) << folder << ": " << imported.body;
    auto id = json::parse(imported.body);
    ASSERT_TRUE(id && id->is_string()) << imported.body;
    ids.push_back(id->as_string());
    EXPECT_TRUE(fs::is_regular_file(tmp / "support/library" / ids.back() / "wall.json")) << ids.back();
  }
  EXPECT_TRUE(fs::is_regular_file(tmp / "support/library" / ids[1] / "video.mp4"));
  EXPECT_TRUE(fs::is_regular_file(tmp / "support/library" / ids[2] / "index.html"));

  auto active = json::parse(read_file(tmp / "support/active.json"));
  ASSERT_TRUE(active);
  EXPECT_EQ(active->find("active")->as_string(), fs::canonical(tmp / "support/library" / ids[2]).native());

  auto library = call("scan_library", "{}");
  ASSERT_EQ(library.status, 200) << library.body;
  for (const auto& id : ids) EXPECT_NE(library.body.find(quoted(id)), std::string::npos) << id << library.body;

  // The listing now names what was imported from each folder.
  auto again = json::parse(call("scan_workshop_folder", R"({"path":)" + quoted(content.native()) + "}").body);
  ASSERT_TRUE(again && again->is_array() && again->as_array().size() == 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again->as_array()[i].find("importedId")->as_string(), ids[i]);

  ASSERT_TRUE(child->send_signal(SIGTERM));
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();
}

// A support folder on a disk that fills up while an item's files are
// copied: the page hears the system's own words, and the support folder
// holds nothing of it, neither in the library nor beside it.
TEST(VelmoraUiWorkshop, AnImportOnAFullDiskIsNamedAndLeavesNothing) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}}, true);
  if (!run.support_disk->mounted()) GTEST_SKIP() << run.support_disk->skip_reason();
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const fs::path content = run.tmp / "home/Library/Application Support/Steam/steamapps/workshop/content/431960";
  write_file(content / "100/project.json", R"({"title":"Big Page","type":"web","file":"index.html"})");
  write_file(content / "100/index.html", "<html><body>big</body></html>");
  write_file(content / "100/media/big.bin", std::string(200 * 1024, 'b'));
  velmora::testing::FullDisk& disk = *run.support_disk;
  fs::create_directories(disk / "library");
  ASSERT_TRUE(disk.fill() && disk.make_room(64 * 1024));

  auto imported = run.address->call("import_workshop_item", R"({"dirPath":)" + quoted((content / "100").native()) + "}");
  EXPECT_EQ(imported.status, 400) << imported.body;
  EXPECT_NE(imported.body.find("No space left on device (os error 28)"), std::string::npos) << imported.body;
  // No temporary folder (velmora_ui's own files, made as it starts, are
  // none of the import's).
  for (const auto& name : disk.names()) EXPECT_FALSE(name.starts_with(".")) << name;
  EXPECT_TRUE(disk.names("library").empty());
}

}  // namespace

}  // namespace ui_workshop_test
