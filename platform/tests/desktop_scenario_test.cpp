#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "control_client.hpp"
#include "platform/desktop_control.hpp"
#include "platform/desktop_scenario.hpp"
#include "platform/shell.hpp"
#include "platform/workspace_open.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {

TEST(DesktopScenario, ReadsAWholeDesktop) {
  auto sc = parseScenario(R"({
    "displays": [{"id": 1, "uuid": "a1b2", "bounds": [0, 0, 1512, 982], "main": true, "builtin": true,
                  "notchHeight": 32, "notchWidth": 200, "scale": 2,
                  "spaces": [{"id": 3}, {"id": 5, "type": "fullscreen"}], "currentSpace": 5},
                 {"id": 2, "bounds": [1512, 0, 2560, 1440]}],
    "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor",
              "executablePath": "/Applications/Editor.app/Contents/MacOS/Editor"},
             {"pid": 900, "bundleId": "com.apple.dock", "activationPolicy": "accessory", "playsAudio": true}],
    "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 800, 600], "title": "Untitled", "spaces": [3],
                 "ignoresMouseEvents": true}],
    "dock": {"orientation": "left", "autoHide": true, "size": 80},
    "permissions": {"accessibility": false},
    "lowPowerMode": true, "battery": {"present": true, "onBattery": true, "percent": 41},
    "frontPid": 812
  })");
  ASSERT_TRUE(sc) << sc.error();
  SimDesktop d;
  d.load(*sc);
  auto displays = d.displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].uuid, "A1B2");
  EXPECT_EQ(displays[0].currentSpace, 5u);
  EXPECT_EQ(displays[0].menuBarHeight, 32);
  EXPECT_EQ(d.window(40571)->spec.title, "Untitled");
  EXPECT_TRUE(d.window(40571)->spec.ignoresMouseEvents);
  EXPECT_EQ(displays[0].notchWidth, 200);
  EXPECT_EQ(displays[0].scale, 2);
  EXPECT_EQ(displays[1].notchWidth, 0);
  EXPECT_EQ(displays[1].scale, 1);
  auto shown = json::parse(DesktopControl::handleLine(d, R"({"cmd":"displays"})"));
  ASSERT_TRUE(shown);
  const json::Value& first = shown->find("displays")->as_array().at(0);
  EXPECT_EQ(first.find("notchWidth")->as_double(), 200);
  EXPECT_EQ(first.find("scale")->as_double(), 2);
  auto windows = json::parse(DesktopControl::handleLine(d, R"({"cmd":"windows"})"));
  ASSERT_TRUE(windows);
  EXPECT_TRUE(windows->find("windows")->as_array().at(0).find("ignoresMouseEvents")->as_bool());
  EXPECT_EQ(d.frontPid(), 812);
  EXPECT_EQ(d.runningApplication(812)->executablePath, "/Applications/Editor.app/Contents/MacOS/Editor");
  auto apps = json::parse(DesktopControl::handleLine(d, R"({"cmd":"apps"})"));
  ASSERT_TRUE(apps);
  const auto& appList = apps->find("apps")->as_array();
  EXPECT_EQ(appList.at(0).find("executablePath")->as_string(), "/Applications/Editor.app/Contents/MacOS/Editor");
  EXPECT_TRUE(appList.at(1).find("executablePath")->is_null());
  EXPECT_FALSE(d.accessibilityTrusted());
  EXPECT_TRUE(d.inputMonitoringGranted());
  EXPECT_TRUE(d.lowPowerModeEnabled());
  EXPECT_EQ(d.battery().percent, 41);
  EXPECT_EQ(d.processesPlayingAudio(), std::vector<int>{900});
  EXPECT_EQ(d.dockState().orientation, dock::left);
}

TEST(DesktopScenario, BadFilesNameTheField) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"displays": [{}, {"bounds": [0, 0, 10]}]})",
       "displays[1].bounds: expected an array of 4 numbers [x, y, width, height]"},
      {R"({"apps": [{"pid": "812"}]})", "apps[0].pid: expected an integer in range"},
      {R"({"apps": [{"pid": 1, "activationPolicy": "normal"}]})",
       "apps[0].activationPolicy: expected one of \"regular\", \"accessory\", \"prohibited\""},
      {R"({"windows": [{"pid": 5}]})", "windows[0].pid: no application in apps has pid 5"},
      {R"({"dock": {"side": "left"}})", "dock.side: unknown field"},
      {R"({"displays": 3})", "displays: expected an array"},
      {R"({"permissions": {"notifications": true}})",
       R"(permissions.notifications: expected one of "granted", "denied", "undetermined")"},
      {R"({"battery": {"percent": 140}})", "battery.percent: expected 0 to 100"},
      {R"({"displays": [{"scale": 0}]})", "displays[0].scale: expected a number above 0 and at most 16"},
      {R"({"displays": [{"notchWidth": -1}]})", "displays[0].notchWidth: must not be negative"},
      {R"({"windows": [{"pid": 1, "ignoresMouseEvents": 1}], "apps": [{"pid": 1}]})",
       "windows[0].ignoresMouseEvents: expected true or false"},
      {R"({"frontPid": 1, "frontPid": 2})", nullptr},  // duplicate keys refused by the reader
      {R"([1, 2])", ": expected an object"},
      {"{\"apps\": [", nullptr},
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto sc = parseScenario(text);
    ASSERT_FALSE(sc);
    if (expected) {
      EXPECT_EQ(sc.error(), expected);
    } else {
      EXPECT_NE(sc.error().find("line 1"), std::string::npos) << sc.error();
    }
  }
}

// "displays": [] is a desktop without a screen; leaving the member out keeps
// the built-in display. A display added later becomes the main one.
TEST(DesktopScenario, AnEmptyDisplayListMeansNoScreen) {
  struct Case {
    const char* text;
    size_t displays;
  } cases[] = {{R"({})", 1}, {R"({"apps": []})", 1}, {R"({"displays": []})", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto sc = parseScenario(c.text);
    ASSERT_TRUE(sc) << sc.error();
    SimDesktop d;
    d.load(*sc);
    EXPECT_EQ(d.displays().size(), c.displays);
    EXPECT_EQ(d.nsScreens().size(), c.displays);
  }
  SimDesktop d;
  d.load(*parseScenario(R"({"displays": [], "apps": [{"pid": 7}], "windows": [{"id": 40, "pid": 7, "frame": [10, 10, 300, 200]}]})"));
  auto shown = json::parse(DesktopControl::handleLine(d, R"({"cmd":"displays"})"));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->find("displays")->as_array().empty());
  const uint32_t id = d.addDisplay({.bounds = {0, 0, 1280, 800}});
  ASSERT_EQ(d.displays().size(), 1u);
  EXPECT_TRUE(d.displays()[0].main);
  EXPECT_EQ(d.displays()[0].id, id);
  // The window that had no screen to be on is gathered onto the new one.
  ASSERT_TRUE(d.window(40));
  EXPECT_EQ(d.window(40)->spec.spaces, std::vector<uint64_t>{d.displays()[0].currentSpace});
}

// A desktop written out as a scenario (windows opened after the first
// display, displays added after them) loads again with its windows'
// numbers: the displays' own desktop windows take numbers left free.
TEST(DesktopScenario, WindowsKeepTheirIdsWhateverTheDisplaysBeforeThem) {
  auto sc = parseScenario(R"({
    "displays": [{"id": 1, "bounds": [0, 0, 1440, 900]}, {"id": 2, "bounds": [1440, 0, 1440, 900]},
                 {"id": 3, "bounds": [2880, 0, 1440, 900]}],
    "apps": [{"pid": 7}],
    "windows": [{"id": 101, "pid": 7, "frame": [10, 10, 300, 200], "title": "first"},
                {"id": 102, "pid": 7, "frame": [1500, 10, 300, 200], "title": "second"}]})");
  ASSERT_TRUE(sc) << sc.error();
  SimDesktop d;
  d.load(*sc);
  ASSERT_TRUE(d.window(101));
  EXPECT_EQ(d.window(101)->spec.title, "first");
  ASSERT_TRUE(d.window(102));
  EXPECT_EQ(d.window(102)->spec.title, "second");
  EXPECT_EQ(d.window(102)->spec.spaces, std::vector<uint64_t>{d.displays()[1].currentSpace});
  auto listed = json::parse(DesktopControl::handleLine(d, R"({"cmd":"windows"})"));
  ASSERT_TRUE(listed);
  int app_windows = 0;
  for (const json::Value& w : listed->find("windows")->as_array()) app_windows += w.find("pid")->as_double() == 7;
  EXPECT_EQ(app_windows, 2);
}

TEST(DesktopScenario, FileAndEnvironment) {
  testing::TempDir dir;
  std::string path = (dir / "desk.json").string();
  std::ofstream(path) << R"({"apps": [{"pid": 7, "name": 3}]})";
  EXPECT_EQ(loadScenarioFile(path).error(), path + ": apps[0].name: expected a string or null");
  EXPECT_EQ(loadScenarioFile(path + ".missing").error(), path + ".missing: cannot be read");
  {
    testing::ScopedEnv env(kScenarioEnv, nullptr);
    auto sc = scenarioFromEnvironment();
    ASSERT_TRUE(sc);
    EXPECT_TRUE(sc->displays.empty() && sc->apps.empty());  // the built-in default
  }
  testing::ScopedEnv env(kScenarioEnv, path.c_str());
  EXPECT_FALSE(scenarioFromEnvironment());
}

// Every model of the process starts from one reading of the file: changing
// it afterwards changes nothing, naming another file reads that one.
TEST(DesktopScenario, TheEnvironmentsFileIsReadOnce) {
  testing::TempDir dir;
  const std::string first = (dir / "first.json").string(), second = (dir / "second.json").string();
  std::ofstream(first) << R"({"displays": [{"id": 3}], "audio": {"outputs": [{"id": 40}]}})";
  std::ofstream(second) << R"({"displays": []})";
  testing::ScopedEnv env(kScenarioEnv, first.c_str());
  auto sc = scenarioFromEnvironment();
  ASSERT_TRUE(sc) << sc.error();
  std::ofstream(first, std::ios::trunc) << R"({"displays": [{"id": 4}, {"id": 5}]})";
  auto text = scenarioTextFromEnvironment();
  ASSERT_TRUE(text && *text);
  EXPECT_NE(text->value().find(R"("id": 40)"), std::string::npos) << text->value();
  auto again = scenarioFromEnvironment();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->displays.size(), 1u);
  EXPECT_EQ(again->displays[0].id, 3u);
  testing::ScopedEnv other(kScenarioEnv, second.c_str());
  auto none = scenarioFromEnvironment();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->displays.empty());
  EXPECT_FALSE(none->defaultDisplay);
}

TEST(DesktopControlSocket, CommandsAndQueriesFromARealClient) {
  testing::TempDir dir;
  SimDesktop d;
  auto control = DesktopControl::start(dir.path().string(), "VelmoraWM", d);
  ASSERT_TRUE(control) << control.error();
  const std::string& path = (*control)->path();
  EXPECT_EQ(path, fmt::format("{}/VelmoraWM.{}.sock", dir.path().string(), getpid()));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ControlClient c(path);
  ASSERT_TRUE(c.ok());
  auto r = c.ask(R"({"id": 1, "cmd": "launch", "pid": 812, "bundleId": "com.example.editor"})");
  EXPECT_EQ(json::write(r), R"({"id":1,"ok":true,"pid":812})");
  r = c.ask(R"({"id": "w", "cmd": "open", "pid": 812, "frame": [10, 20, 300, 200], "title": "Notes"})");
  ASSERT_TRUE(r.find("window")) << json::write(r);
  uint64_t wid = 0;
  r.find("window")->get_u64(&wid);
  EXPECT_EQ(json::write(c.ask(fmt::format(R"({{"id":2,"cmd":"move","window":{},"x":50,"y":60}})", wid))),
            R"({"id":2,"ok":true})");
  EXPECT_EQ(d.window(static_cast<uint32_t>(wid))->spec.frame, (Rect{50, 60, 300, 200}));
  r = c.ask(R"({"cmd": "windows"})");
  const auto& list = r.find("windows")->as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(json::write(*list[0].find("frame")), "[50.0,60.0,300.0,200.0]");
  EXPECT_EQ(list[0].find("title")->as_string(), "Notes");
  r = c.ask(R"({"cmd": "add_display", "bounds": [1440, 0, 1920, 1080]})");
  EXPECT_EQ(c.ask(R"({"cmd": "displays"})").find("displays")->as_array().size(), 2u);
  EXPECT_EQ(json::write(c.ask(R"({"id": 3, "cmd": "post", "type": "keyDown", "keyCode": 12})")), R"({"id":3,"ok":true})");
  EXPECT_EQ(d.postedInput().at(0).keyCode, 12);

  // Errors are answered and the connection stays usable.
  EXPECT_EQ(json::write(c.ask(R"({"id": 4, "cmd": "close", "window": 999})")),
            R"({"id":4,"ok":false,"error":"no such window"})");
  EXPECT_EQ(json::write(c.ask(R"({"id": 5, "cmd": "fly"})")), R"({"id":5,"ok":false,"error":"unknown command \"fly\""})");
  EXPECT_EQ(json::write(c.ask(R"({"id": 6, "cmd": "open", "pid": 812, "frame": "big"})")),
            R"({"id":6,"ok":false,"error":"frame: expected an array of 4 numbers [x, y, width, height]"})");
  EXPECT_EQ(c.ask("not json").find("ok")->as_bool(), false);
  c.sendRaw(std::string(70000, 'x') + "\n");
  EXPECT_EQ(c.line(), R"({"ok":false,"error":"line longer than 65536 bytes"})");
  // Hidden, the application's windows leave the screen; shown again, they come back.
  for (const auto& [cmd, shown] : {std::pair{"hide", false}, std::pair{"unhide", true}}) {
    EXPECT_EQ(json::write(c.ask(fmt::format(R"({{"id":8,"cmd":"{}","pid":812}})", cmd))), R"({"id":8,"ok":true})");
    EXPECT_EQ(c.ask(R"({"cmd": "apps"})").find("apps")->as_array().at(0).find("hidden")->as_bool(), !shown) << cmd;
    EXPECT_EQ(c.ask(R"({"cmd": "windows"})").find("windows")->as_array().at(0).find("onScreen")->as_bool(), shown) << cmd;
  }
  EXPECT_EQ(json::write(c.ask(R"({"id": 9, "cmd": "hide", "pid": 999})")),
            R"({"id":9,"ok":false,"error":"no such application"})");
  EXPECT_EQ(json::write(c.ask(R"({"id": 7, "cmd": "quit", "pid": 812})")), R"({"id":7,"ok":true})");
  EXPECT_TRUE(d.windows().empty());

  std::string gone = path;
  control->reset();
  EXPECT_NE(::access(gone.c_str(), F_OK), 0);  // the socket file goes with the server
}

// The workspace knows Terminal and the scenario's applications by bundle
// identifier; what a program opens is listed over the control socket.
TEST(DesktopControlSocket, TheWorkspaceKnowsTheScenariosApplicationsAndListsWhatWasOpened) {
  auto sc = parseScenario(R"({"apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"},
      {"pid": 813, "bundleId": "com.example.notes", "bundleUrl": "file:///Users/u/Apps/Notes.app/"},
      {"pid": 814}]})");
  ASSERT_TRUE(sc) << sc.error();
  WorkspaceOpener& ws = WorkspaceOpener::shared();
  ws.reset();
  ws.learn(*sc);
  EXPECT_EQ(ws.urlForApplication("com.example.editor"), "file:///Applications/Editor.app/");
  EXPECT_EQ(ws.urlForApplication("com.example.notes"), "file:///Users/u/Apps/Notes.app/");
  EXPECT_EQ(ws.urlForApplication(kTerminalBundleId), "file:///System/Applications/Utilities/Terminal.app/");
  EXPECT_EQ(ws.urlForApplication("com.example.none"), std::nullopt);

  EXPECT_EQ(ws.openApplication(*ws.urlForApplication("com.example.notes"), true), std::nullopt);
  EXPECT_EQ(ws.openApplication("file:///Applications/Missing.app/", false), "The application cannot be found.");
  EXPECT_TRUE(ws.openUrl("https://example.com/"));
  SimDesktop d;
  EXPECT_EQ(DesktopControl::handleLine(d, R"({"id":1,"cmd":"opened"})"),
            R"({"id":1,"ok":true,"opened":[{"kind":"application","target":"file:///Users/u/Apps/Notes.app/",)"
            R"("activates":true},{"kind":"url","target":"https://example.com/","activates":true}]})");
  ws.reset();
}

// Peers that connect and send nothing cannot keep others out: twenty of
// them beside one that asks, and the one that asks is answered; the ones
// that make room are those silent longest. The server's end waits for the
// connections still open.
TEST(DesktopControlSocket, SilentConnectionsMakeRoomForOneThatAsks) {
  testing::TempDir dir;
  SimDesktop d;
  auto control = DesktopControl::start(dir.path().string(), "VelmoraWM", d);
  ASSERT_TRUE(control) << control.error();
  const std::string path = (*control)->path();
  const std::string displays = R"({"cmd": "displays"})";
  std::vector<std::unique_ptr<ControlClient>> silent;
  for (int i = 0; i < 20; ++i) {
    silent.push_back(std::make_unique<ControlClient>(path));
    ASSERT_TRUE(silent.back()->ok()) << i;
  }
  ControlClient asking(path);
  EXPECT_NE(asking.ask(displays).find("displays"), nullptr);
  // The first four made room (in the order they came); the newest stay.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(silent[i]->line(), "<closed>") << i;
  EXPECT_NE(silent.back()->ask(displays).find("displays"), nullptr);
  EXPECT_NE(asking.ask(displays).find("displays"), nullptr);
  control->reset();  // returns with connections open
}

// A peer that sends nothing, or sends and never reads its answers, is let go
// after the time limit; one whose command runs longer than the limit is not.
TEST(DesktopControlSocket, APeerThatSendsOrReadsNothingIsLetGoAfterTheTimeLimit) {
  testing::TempDir dir;
  SimDesktop d;
  const auto limit = std::chrono::milliseconds(300);
  auto control = DesktopControl::start(dir.path().string(), "VelmoraWM", d, limit);
  ASSERT_TRUE(control) << control.error();
  const std::string path = (*control)->path();
  (*control)->add_command("slow", [limit](const json::Object&) -> Result<json::Object> {
    std::this_thread::sleep_for(limit * 3);
    return json::Object{{"slow", true}};
  });

  // The peer's silence starts when it connects: the clock starts before the
  // connection is made, for the server may take it in and start its own
  // clock before the connect call has even returned here.
  const auto started = std::chrono::steady_clock::now();
  ControlClient silent(path);
  EXPECT_EQ(silent.line(), "<closed>");
  EXPECT_GE(std::chrono::steady_clock::now() - started, limit);

  // Never reads: the answers fill the socket, nothing more is read, and the
  // connection goes once the limit passes without its peer reading.
  ControlClient deaf(path);
  const std::string many = [] {
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += R"({"cmd": "displays"})" "\n";
    return lines;
  }();
  bool closed = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
       !closed && std::chrono::steady_clock::now() < until;)
    closed = !deaf.trySendNonBlocking(many);
  EXPECT_TRUE(closed);

  ControlClient patient(path);
  EXPECT_EQ(json::write(patient.ask(R"({"id": 1, "cmd": "slow"})")), R"({"id":1,"ok":true,"slow":true})");
}

// When every place runs a command, one more connection is told so and closed.
TEST(DesktopControlSocket, WhenEveryPlaceRunsACommandOneMoreIsRefusedWithAReason) {
  testing::TempDir dir;
  SimDesktop d;
  auto control = DesktopControl::start(dir.path().string(), "VelmoraWM", d);
  ASSERT_TRUE(control) << control.error();
  const std::string path = (*control)->path();
  std::mutex m;
  std::condition_variable cv;
  int running = 0;
  bool release = false;
  (*control)->add_command("hold", [&](const json::Object&) -> Result<json::Object> {
    std::unique_lock lk(m);
    ++running;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    return json::Object{};
  });
  std::vector<std::unique_ptr<ControlClient>> holding;
  for (int i = 0; i < 16; ++i) {
    holding.push_back(std::make_unique<ControlClient>(path));
    holding.back()->sendRaw(R"({"cmd": "hold"})" "\n");
  }
  {
    std::unique_lock lk(m);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(15), [&] { return running == 16; }));
  }
  ControlClient refused(path);
  EXPECT_EQ(refused.line(),
            R"({"ok":false,"error":"too many control connections at once, each running a command; try again"})");
  EXPECT_EQ(refused.line(), "<closed>");
  {
    std::lock_guard lk(m);
    release = true;
  }
  cv.notify_all();
  for (auto& c : holding) EXPECT_EQ(c->line(), R"({"ok":true})");
  ControlClient served(path);
  EXPECT_NE(served.ask(R"({"cmd": "displays"})").find("displays"), nullptr);
}

TEST(DesktopControlSocket, EachProcessGetsItsOwnSocketAndLongPathsAreRefused) {
  SimDesktop d;
  testing::ScopedEnv none(kControlEnv, nullptr);
  auto off = DesktopControl::startFromEnvironment("VelmoraBar");
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  auto tooLong = DesktopControl::start("/tmp/" + std::string(120, 'd'), "VelmoraBar", d);
  ASSERT_FALSE(tooLong);
  EXPECT_NE(tooLong.error().find("longer than 107 bytes"), std::string::npos);
}

TEST(DesktopControlSocket, MenuAndTrayClicksRunOnTheApplicationsMainThread) {
  using namespace velmora::shell;
  testing::TempDir dir;
  SimDesktop d;
  auto control = DesktopControl::start(dir.path().string(), "velmora_ui", d);
  ASSERT_TRUE(control) << control.error();
  ShellContext context;
  context.product_name = "Test";
  context.identifier = "dev.example.test";
  context.windows.emplace_back().label = "main";
  std::vector<std::string> chosen;
  std::vector<std::pair<std::string, std::string>> replies;
  Builder b;
  b.setup([&](App& app) -> Status {
    app.set_menu({submenu("Velmora", {menu_item("app::settings", "설정…"), menu_item("app::off", "끔", false)})});
    app.on_menu_event([&](App& a, const std::string& id) { chosen.push_back(id + (a.on_main_thread() ? "" : " off main")); });
    app.add_tray({"velmora", "Velmora", {menu_item("open", "열기")}, {}, false, true},
                 [&](App&, const std::string& id) { chosen.push_back("tray:" + id); });
    app.pool().submit([&] {
      const std::vector<std::string> commands = {
          R"({"id":1,"cmd":"click_menu_item","item":"app::settings"})",
          R"({"id":2,"cmd":"click_menu_item","item":"app::off"})",
          R"({"id":3,"cmd":"click_menu_item","item":"app::nothing"})",
          R"({"id":4,"cmd":"click_menu_item"})",
          R"({"id":5,"cmd":"click_menu_item","item":"open","tray":"velmora"})",
          R"({"id":6,"cmd":"click_menu_item","item":"open","tray":"other"})",
      };
      ControlClient c((*control)->path());
      for (const auto& cmd : commands) replies.emplace_back(cmd, json::write(c.ask(cmd)));
      (*control)->remove_command("click_menu_item");
      replies.emplace_back("after removal", json::write(c.ask(R"({"cmd":"click_menu_item","item":"app::settings"})")));
      app.exit(0);
    });
    return {};
  });
  auto app = *b.build(context);
  (*control)->add_command("click_menu_item", DesktopControl::menu_click(*app));
  EXPECT_EQ(app->run(), 0);

  const std::vector<std::string> expected = {
      R"({"id":1,"ok":true})",
      R"({"id":2,"ok":false,"error":"no enabled menu item \"app::off\""})",
      R"({"id":3,"ok":false,"error":"no enabled menu item \"app::nothing\""})",
      R"({"id":4,"ok":false,"error":"item: expected a string"})",
      R"({"id":5,"ok":true})",
      R"({"id":6,"ok":false,"error":"no enabled item \"open\" in tray \"other\""})",
      R"({"ok":false,"error":"unknown command \"click_menu_item\""})",
  };
  ASSERT_EQ(replies.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(replies[i].second, expected[i]) << replies[i].first;
  EXPECT_EQ(chosen, (std::vector<std::string>{"app::settings", "tray:open"}));
}

}  // namespace
}  // namespace velmora::platform

namespace velmora::platform {
namespace {

TEST(DesktopScenarioDeathTest, ABadScenarioStopsTheProgramWithTheReason) {
  // The file is read on the desktop's first use in the process: the child
  // starts afresh rather than forking a process that has a desktop already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir dir;
  std::string path = (dir / "bad.json").string();
  std::ofstream(path) << R"({"windows": [{"pid": 1, "frame": [0, 0]}]})";
  testing::ScopedEnv env(kScenarioEnv, path.c_str());
  EXPECT_EXIT(SimDesktop::shared(), ::testing::ExitedWithCode(2),
              "VELMORA_SIM_DESKTOP: .*bad.json: windows\\[0\\].frame: expected an array of 4 numbers");
}

}  // namespace
}  // namespace velmora::platform
