// A person's jobs with velmora_ui and the engine it starts, on a desktop of
// two displays: wallpapers brought in through the page's commands (file
// dialogs answered as at the screen, a download from a web server), applied,
// and seen in the engine's own pictures of its wallpaper windows on each
// display; an archive carried to a fresh library; a wallpaper per display; a
// playlist advanced now; the settings still there after a restart; a
// full-screen window that stops the wallpaper until it closes, as the rule
// chosen on the page says; a web
// wallpaper's property values and a preset reaching its page, and a value
// set for one display only.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media_writer.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace journey_ui_engine_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTwoDisplays =
    R"({"displays":[{"id":1,"bounds":[0,0,1512,982]},{"id":2,"bounds":[1512,0,1920,1080]}]})";
constexpr const char* kLeftFrame = "[0.0,0.0,1512.0,982.0]";
constexpr const char* kRightFrame = "[1512.0,0.0,1920.0,1080.0]";
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;
constexpr std::chrono::milliseconds kVideoColourTime{500};
constexpr int kVideoColours = 8;

// Whether two colours match within what H.264's colour rounding moves them.
bool near(uint32_t a, uint32_t b) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 48) return false;
  return true;
}

// velmora_ui (and through it the engine) in one temporary folder on the
// two-display desktop, restartable in the same folders.
class UiEngineJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "control");
    fs::create_directories(tmp / "in");
    std::ofstream(tmp / "desk.json") << kTwoDisplays;
    start();
  }
  void TearDown() override { stop(); }

  void start() { start_in(tmp.path()); }
  // velmora_ui with its support and home in `root`, the engine it starts and
  // both control sockets found.
  void start_in(const fs::path& root) {
    auto child = spawn_velmora_ui(root);
    ASSERT_TRUE(child) << child.error();
    ui = std::make_unique<velmora::Child>(std::move(*child));
    auto a = read_address(ui->stdout_fd());
    ASSERT_TRUE(a) << a.error();
    address = *a;
    support = root / "support";
    ASSERT_TRUE(eventually([&] { return (ui_pid = control_socket_pid(tmp / "control", "velmora_ui")) != 0; }, 20s));
    ASSERT_TRUE(eventually([&] { return (engine_pid = control_socket_pid(tmp / "control", "VelmoraEngine")) != 0; },
                           20s));
    ui_socket = tmp / "control" / ("velmora_ui." + std::to_string(ui_pid) + ".sock");
    engine_socket = tmp / "control" / ("VelmoraEngine." + std::to_string(engine_pid) + ".sock");
  }
  // velmora_ui asked to quit as the system asks; the engine goes with it.
  void stop() {
    if (!ui) return;
    ASSERT_TRUE(ui->send_signal(SIGTERM));
    const bool ended = ui->wait_for(20s).has_value();
    if (!ended) ui->stop();
    ui.reset();
    EXPECT_TRUE(ended) << "velmora_ui did not end after SIGTERM";
    EXPECT_TRUE(eventually([&] { return ::kill(engine_pid, 0) != 0; }, 10s)) << "the engine outlived velmora_ui";
    EXPECT_TRUE(eventually(
        [&] {
          return control_socket_pid(tmp / "control", "VelmoraEngine") == 0 &&
                 control_socket_pid(tmp / "control", "velmora_ui") == 0;
        },
        5s));
  }

  Response call(const std::string& command, const std::string& body = "{}") const {
    return address.call(command, body);
  }
  // A command whose answer waits for the file dialog it opens.
  std::future<Response> call_later(const std::string& command, const std::string& body = "{}") const {
    return std::async(std::launch::async, [this, command, body] { return call(command, body); });
  }
  // A command that brings a wallpaper in through its file dialog, answered
  // with `file`: the new package's id.
  std::string import_through_dialog(const std::string& command, const fs::path& file) const {
    auto pending = call_later(command);
    const std::string chosen = choose_in_dialog(ui_socket, file);
    EXPECT_NE(chosen.find(R"("ok":true)"), std::string::npos) << chosen;
    const Response r = pending.get();
    EXPECT_EQ(r.status, 200) << r.body;
    auto id = json::parse(r.body);
    return id && id->is_string() ? id->as_string() : std::string();
  }
  // A video file `name` in the test's own folder, of frames filled with `colour`.
  fs::path colour_video(const std::string& name, uint32_t colour) const {
    const fs::path file = tmp / "in" / name;
    const uint32_t frames[] = {colour, colour, colour};
    EXPECT_TRUE(velmora::platform::writeColourVideo(file, 64, 64, frames)) << file;
    return file;
  }
  // A library package of one video frame filled with `colour`.
  void add_package(const std::string& id, uint32_t colour) const {
    const uint32_t frames[] = {colour, colour, colour};
    add_package(id, frames);
  }
  // A library package of a video of `frames`, ten to the second.
  void add_package(const std::string& id, std::span<const uint32_t> frames) const {
    const fs::path dir = support / "library" / id;
    fs::create_directories(dir);
    ASSERT_TRUE(velmora::platform::writeColourVideo(dir / "video.mp4", 64, 64, frames));
    std::ofstream(dir / "wall.json") << R"({"spec":0.2,"id":")" << id << R"(","title":")" << id
                                     << R"(","type":"video","entry":"video.mp4"})";
  }
  // A package of a video that shows eight colours in a loop, each for
  // kVideoColourTime.
  void add_changing_package(const std::string& id) const {
    const uint32_t colours[kVideoColours] = {kRed, kGreen, kBlue, 0xffffff, 0x000000, 0xffff00, 0x00ffff, 0xff00ff};
    std::vector<uint32_t> frames;
    for (uint32_t c : colours) frames.insert(frames.end(), kVideoColourTime.count() / 100, c);
    add_package(id, frames);
  }
  // Whether the wallpapers in `windows`, showing add_changing_package's
  // video, play: for each a later picture shows another colour (it plays),
  // or the same colour more than a colour's time after the first and before
  // the loop could come round to it (it stands still). None when they differ,
  // without pictures, or when the pictures came too slowly to tell.
  std::optional<bool> play(const std::vector<WallpaperWindow>& windows) const {
    using clock = std::chrono::steady_clock;
    struct Seen {
      clock::time_point start, taken;
      uint32_t colour = 0;
      std::optional<bool> plays;
    };
    std::vector<Seen> seen;
    for (const WallpaperWindow& w : windows) {
      Seen s{clock::now(), {}, 0, std::nullopt};
      const auto first = snapshot_middle(engine_socket, w.id, tmp / "first.png");
      if (!first) return std::nullopt;
      s.taken = clock::now();
      s.colour = *first;
      seen.push_back(s);
    }
    const auto longest = kVideoColourTime * (kVideoColours - 1) - kVideoColourTime / 5;
    for (size_t undecided = seen.size(); undecided > 0;) {
      for (size_t i = 0; i < seen.size(); ++i) {
        Seen& s = seen[i];
        if (s.plays) continue;
        const auto before = clock::now();
        const auto next = snapshot_middle(engine_socket, windows[i].id, tmp / "next.png");
        if (!next || clock::now() - s.start > longest) return std::nullopt;
        if (!near(*next, s.colour)) s.plays = true;
        else if (before - s.taken > kVideoColourTime + kVideoColourTime / 5) s.plays = false;
        if (s.plays) --undecided;
      }
      std::this_thread::sleep_for(kVideoColourTime / 10);
    }
    for (const Seen& s : seen)
      if (s.plays != seen.front().plays) return std::nullopt;
    return seen.empty() ? std::nullopt : seen.front().plays;
  }
  // Whether the wallpapers on both displays come to play (`playing`) or to
  // stand still within `limit`.
  bool all_come_to(bool playing, std::chrono::seconds limit) const {
    return eventually(
        [&] {
          const std::vector<WallpaperWindow> windows = wallpaper_windows(engine_socket);
          return windows.size() == 2 && play(windows) == playing;
        },
        limit);
  }
  std::string shown(const std::string& id) const {
    return "Velmora Wallpaper — " + fs::canonical(support / "library" / id).string();
  }
  // The engine's window on the display of `frame`, once it shows package
  // `id` there in `colour` (its picture's middle); the failure as the text.
  std::string on_display(const std::string& frame, const std::string& id, uint32_t colour) const {
    const std::string title = shown(id);
    std::string seen = "no wallpaper window on " + frame;
    const bool ok = eventually(
        [&] {
          for (const WallpaperWindow& w : wallpaper_windows(engine_socket)) {
            if (w.frame != frame) continue;
            if (w.title != title) {
              seen = w.title;
              return false;
            }
            auto middle = snapshot_middle(engine_socket, w.id, tmp / "shot.png");
            seen = middle ? "colour " + std::to_string(*middle) : "no picture";
            return middle && near(*middle, colour);
          }
          return false;
        },
        30s);  // a web page's first load included
    return ok ? std::string() : seen;
  }
  // A web package painted in its colour property "tint" (red unless set),
  // given as Wallpaper Engine gives colours ("r g b", each 0 to 1).
  void add_tinted_page(const std::string& id) const {
    const fs::path dir = support / "library" / id;
    fs::create_directories(dir);
    std::ofstream(dir / "index.html")
        << "<!DOCTYPE html><html><body style=\"margin:0;background:rgb(0,0,0)\"><script>"
           "window.wallpaperPropertyListener = { applyUserProperties: function (p) {"
           " if (!p.tint) return;"
           " var c = String(p.tint.value).split(' ').map(function (v) { return Math.round(Number(v) * 255); });"
           " document.body.style.background = 'rgb(' + c.join(',') + ')'; } };"
           "</script></body></html>";
    std::ofstream(dir / "wall.json") << R"({"spec":0.2,"id":")" << id << R"(","title":")" << id
                                     << R"(","type":"web","entry":"index.html",)"
                                        R"("properties":{"tint":{"type":"color","text":"Tint","value":"1 0 0"}}})";
  }
  // Package `id` in `colour` on both displays; the first failure as the text.
  std::string on_both_displays(const std::string& id, uint32_t colour) const {
    const std::string left = on_display(kLeftFrame, id, colour);
    return left.empty() ? on_display(kRightFrame, id, colour) : left;
  }
  // The ids of the displays, as the page lists them, by frame.
  std::vector<std::string> display_ids() const {
    std::vector<std::string> ids;
    auto list = json::parse(call("list_displays").body);
    if (!list || !list->is_array()) return ids;
    for (const json::Value& d : list->as_array()) ids.push_back(d.find("id")->as_string());
    return ids;
  }
  // Each package of `packages` chosen on the page for its display, from the
  // left; the displays' ids (fewer when the page lists fewer displays).
  std::vector<std::string> choose_per_display(const std::vector<std::string>& packages) const {
    const std::vector<std::string> ids = display_ids();
    for (size_t i = 0; i < ids.size() && i < packages.size(); ++i) {
      const Response r = call("select_wallpaper_for_display",
                              json::write(json::Object{{"displayId", ids[i]}, {"id", packages[i]}}));
      EXPECT_EQ(r.status, 200) << r.body;
    }
    return ids;
  }

  velmora::testing::TempDir tmp;
  velmora::testing::ScopedEnv control_env{"VELMORA_SIM_CONTROL", (tmp / "control").c_str()};
  velmora::testing::ScopedEnv desk_env{"VELMORA_SIM_DESKTOP", (tmp / "desk.json").c_str()};
  velmora::testing::ScopedEnv temp_env{"TMPDIR", tmp.path().c_str()};
  std::unique_ptr<velmora::Child> ui;
  UiAddress address{};
  pid_t ui_pid = 0, engine_pid = 0;
  fs::path support, ui_socket, engine_socket;
};

TEST_F(UiEngineJourney, ImportedVideoAndDownloadedUrlEachCoverBothDisplays) {
  const std::string imported = import_through_dialog("import_video", colour_video("Sunset.mp4", kRed));
  ASSERT_FALSE(imported.empty());
  ASSERT_EQ(call("select_wallpaper", json::write(json::Object{{"id", imported}})).status, 200);
  EXPECT_EQ(on_both_displays(imported, kRed), "");

  // The same wallpaper downloaded from a site.
  FixedWebServer site(velmora::testing::read_file(colour_video("Meadow.mp4", kGreen)), "application/octet-stream");
  ASSERT_NE(site.port(), 0);
  const Response downloaded =
      call("download_wallpaper", json::write(json::Object{{"url", site.url("/clips/Meadow.mp4")}}));
  ASSERT_EQ(downloaded.status, 200) << downloaded.body;
  auto id = json::parse(downloaded.body);
  ASSERT_TRUE(id && id->is_string()) << downloaded.body;
  ASSERT_EQ(call("select_wallpaper", json::write(json::Object{{"id", id->as_string()}})).status, 200);
  EXPECT_EQ(on_both_displays(id->as_string(), kGreen), "");
}

TEST_F(UiEngineJourney, ExportedArchivePlaysFromAFreshLibrary) {
  const std::string id = import_through_dialog("import_video", colour_video("Ocean.mp4", kBlue));
  ASSERT_FALSE(id.empty());
  const fs::path archive = tmp / "in" / "ocean.wallpkg";
  auto exported = call_later("export_wallpkg", json::write(json::Object{{"id", id}}));
  const std::string chosen = choose_in_dialog(ui_socket, archive);
  EXPECT_NE(chosen.find(R"("ok":true)"), std::string::npos) << chosen;
  const Response r = exported.get();
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(fs::is_regular_file(archive));

  // Another person's machine: a library that has never seen the package.
  stop();
  fs::create_directories(tmp / "fresh/home");
  start_in(tmp / "fresh");
  ASSERT_FALSE(fs::exists(support / "library" / id));
  EXPECT_EQ(import_through_dialog("import_wallpkg", archive), id);
  ASSERT_EQ(call("select_wallpaper", json::write(json::Object{{"id", id}})).status, 200);
  EXPECT_EQ(on_both_displays(id, kBlue), "");
}

TEST_F(UiEngineJourney, EachDisplayShowsItsOwnWallpaper) {
  add_package("left", kRed);
  add_package("right", kGreen);
  ASSERT_EQ(choose_per_display({"left", "right"}).size(), 2u);
  EXPECT_EQ(on_display(kLeftFrame, "left", kRed), "");
  EXPECT_EQ(on_display(kRightFrame, "right", kGreen), "");
}

TEST_F(UiEngineJourney, PlaylistAdvancedNowChangesTheWallpaper) {
  add_package("first", kRed);
  add_package("second", kBlue);
  ASSERT_EQ(call("select_wallpaper", R"({"id":"first"})").status, 200);
  ASSERT_EQ(on_display(kLeftFrame, "first", kRed), "");
  const Response saved = call("save_playlist", R"({"input":{"name":"Evening","items":["first","second"],)"
                                               R"("order":"sequential","intervalMinutes":60,"active":true}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto list = json::parse(saved.body);
  ASSERT_TRUE(list && list->is_array() && list->as_array().size() == 1) << saved.body;
  const std::string playlist = list->as_array()[0].find("id")->as_string();

  const Response advanced = call("advance_playlist_now", json::write(json::Object{{"id", playlist}}));
  ASSERT_EQ(advanced.status, 200) << advanced.body;
  EXPECT_EQ(advanced.body, R"("second")");
  EXPECT_EQ(on_both_displays("second", kBlue), "");
}

TEST_F(UiEngineJourney, SettingsAreKeptAcrossARestart) {
  add_package("left", kRed);
  add_package("right", kGreen);
  const std::vector<std::string> ids = choose_per_display({"left", "right"});
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(call("set_display_wallpaper_settings",
                 json::write(json::Object{{"displayId", ids[1]}, {"gravity", "contain"}, {"playbackRate", 1.5}}))
                .status,
            200);
  ASSERT_EQ(call("set_wallpaper_audio", R"({"volume":0.25,"muted":true})").status, 200);
  const std::string before = call("read_wallpaper_config").body;
  ASSERT_EQ(on_display(kRightFrame, "right", kGreen), "");

  stop();
  start();
  EXPECT_EQ(call("read_wallpaper_config").body, before);
  EXPECT_EQ(on_display(kLeftFrame, "left", kRed), "");
  EXPECT_EQ(on_display(kRightFrame, "right", kGreen), "");
}

TEST_F(UiEngineJourney, AFullScreenWindowStopsTheWallpaperOnBothDisplaysUntilItClosesAsThePagesRuleSays) {
  add_changing_package("waves");
  ASSERT_EQ(call("select_wallpaper", R"({"id":"waves"})").status, 200);
  ASSERT_TRUE(all_come_to(true, 20s)) << "the wallpaper does not play";

  // A viewer fills the second display; the first stays uncovered.
  auto launched = json::parse(control(engine_socket, R"({"cmd":"launch","bundleId":"com.example.viewer","name":"Viewer"})"));
  int64_t pid = 0;
  ASSERT_TRUE(launched && launched->find("pid") && launched->find("pid")->get_i64(&pid)) << "no viewer";
  auto opened = json::parse(control(engine_socket, json::write(json::Object{
                                                       {"cmd", "open"}, {"pid", pid}, {"title", "Film"},
                                                       {"frame", json::Array{1512, 0, 1920, 1080}}})));
  int64_t film = 0;
  ASSERT_TRUE(opened && opened->find("window") && opened->find("window")->get_i64(&film)) << "no window";
  EXPECT_TRUE(all_come_to(false, 20s)) << "the wallpaper plays on behind a full-screen window";
  // The rule chosen on the page decides: kept, it plays behind the window;
  // paused again, it stops.
  for (const char* rule : {"keep", "pause"}) {
    const Response r = call("set_performance_rules", json::write(json::Object{{"rules", json::Object{{"onFullscreen", rule}}}}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(all_come_to(std::string_view(rule) == "keep", 20s)) << "with the full-screen rule " << rule;
  }

  ASSERT_NE(control(engine_socket, R"({"cmd":"close","window":)" + std::to_string(film) + "}").find(R"("ok":true)"),
            std::string::npos);
  EXPECT_TRUE(all_come_to(true, 20s)) << "the wallpaper stays stopped once the window has gone";
}

TEST_F(UiEngineJourney, AWebWallpapersPropertyValuesAndPresetReachItsPageOnBothDisplays) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
  add_tinted_page("glow");
  ASSERT_EQ(call("select_wallpaper", R"({"id":"glow"})").status, 200);
  EXPECT_EQ(on_both_displays("glow", kRed), "") << "the page does not show its default colour";
  const Response schema = call("read_wallpaper_properties", R"({"id":"glow"})");
  EXPECT_NE(schema.body.find(R"("tint":{"type":"color")"), std::string::npos) << schema.body;

  ASSERT_EQ(call("set_wallpaper_properties", R"({"id":"glow","properties":{"tint":"0 0 1"}})").status, 200);
  EXPECT_EQ(on_both_displays("glow", kBlue), "") << "the page does not get the value set";
  const Response saved = call("save_wallpaper_preset", R"({"id":"glow","name":"Night"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto presets = json::parse(saved.body);
  ASSERT_TRUE(presets && presets->is_array() && presets->as_array().size() == 1) << saved.body;
  const std::string preset = presets->as_array()[0].find("id")->as_string();

  ASSERT_EQ(call("set_wallpaper_properties", R"({"id":"glow","properties":{"tint":"0 1 0"}})").status, 200);
  EXPECT_EQ(on_both_displays("glow", kGreen), "");
  const Response applied = call("apply_wallpaper_preset", json::write(json::Object{{"id", "glow"}, {"presetId", preset}}));
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(on_both_displays("glow", kBlue), "") << "the preset's value does not reach the page";
}

TEST_F(UiEngineJourney, APropertyValueSetForOneDisplayReachesOnlyItsPageAndClearingItFallsBack) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no Chromium";
  add_tinted_page("glow");
  // The whole desktop shows the page with a value set for all displays.
  ASSERT_EQ(call("select_wallpaper", R"({"id":"glow"})").status, 200);
  ASSERT_EQ(call("set_wallpaper_properties", R"({"id":"glow","properties":{"tint":"0 1 0"},"displayId":null})").status,
            200);
  EXPECT_EQ(on_both_displays("glow", kGreen), "");

  // Each display chosen for it on its own, then a value for the second alone.
  const std::vector<std::string> ids = choose_per_display({"glow", "glow"});
  ASSERT_EQ(ids.size(), 2u);
  const Response set = call("set_wallpaper_properties",
                            json::write(json::Object{{"id", "glow"},
                                                     {"properties", json::Object{{"tint", "0 0 1"}}},
                                                     {"displayId", ids[1]}}));
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(on_display(kRightFrame, "glow", kBlue), "");
  EXPECT_EQ(on_display(kLeftFrame, "glow", kGreen), "") << "the first display took the second's value";

  // Cleared for the second display, its page falls back to the defaults.
  const Response reset =
      call("reset_wallpaper_properties", json::write(json::Object{{"id", "glow"}, {"displayId", ids[1]}}));
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(on_display(kRightFrame, "glow", kRed), "");
  EXPECT_EQ(on_display(kLeftFrame, "glow", kGreen), "");
}

}  // namespace

}  // namespace journey_ui_engine_test
