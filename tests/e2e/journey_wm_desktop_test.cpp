// A person's desktop around VelmoraWM on two displays: a display removed and
// added back, an application launched, hidden, shown, minimised, restored
// and quit, the mission-control view and the status item's menu used with
// the pointer, the focus moved in four directions within and across the
// displays, workspace commands after `display focus`, and a floating window
// made fullscreen on one of them. What they see is read from the desktop's
// windows, the pointer's clicks and quarn-cli.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "common/default_config.hpp"
#include "platform/input/event.hpp"
#include "ui/mission_control/geometry.hpp"
#include "wm_e2e_fixture.hpp"

namespace journey_wm_desktop_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace mc = quarn_wm::ui::mission_control;
using quarn_wm::model::CGRect;
using wm_e2e::kFirstDisplayUuid;
using wm_e2e::kSecondDisplayUuid;
using wm_e2e::text_of;

constexpr double kOne = 40571, kTwo = 40572, kThree = 40573, kFour = 40574;

bool centred_in(const CGRect& r, const CGRect& screen) {
  const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  return cx >= screen.x && cx < screen.x + screen.width && cy >= screen.y && cy < screen.y + screen.height;
}

// The built-in configuration with each (section, text, replacement) applied
// within its section.
std::string config_with(const std::vector<std::tuple<std::string, std::string, std::string>>& edits) {
  std::string text(quarn_wm::config::default_config_text());
  for (const auto& [section, from, to] : edits) {
    const size_t at = text.find("[" + section + "]");
    const size_t found = at == std::string::npos ? at : text.find(from, at);
    EXPECT_NE(found, std::string::npos) << section << ": " << from;
    if (found != std::string::npos) text.replace(found, from.size(), to);
  }
  return text;
}

class WmDesktopJourney : public WmProcessTest {
 protected:
  std::string desk = wm_e2e::two_display_scenario(false);
  const char* scenario() const override { return desk.c_str(); }

  // Another desktop, and a configuration, for this test before the window manager starts.
  void use(const std::string& scenario_text, const std::string& config = "") {
    std::ofstream(dir / "desktop.json") << scenario_text;
    if (config.empty()) return;
    fs::create_directories(home / ".config" / "quarn");
    std::ofstream(home / ".config" / "quarn" / "config.toml") << config;
  }

  // The displays quarn-cli reports: UUID and the frame it tiles.
  std::map<std::string, CGRect> displays() const {
    std::map<std::string, CGRect> out;
    auto list = json::parse(cli({"query", "displays"}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& d : list->as_array())
        out[d.find("uuid")->as_string()] = wm_e2e::frame_of(*d.find("frame"));
    return out;
  }
  // Both displays' frames, once quarn-cli reports them.
  std::pair<CGRect, CGRect> both_displays() const {
    std::map<std::string, CGRect> d;
    EXPECT_TRUE(soon([&] { return (d = displays()).size() == 2; })) << cli({"query", "displays"}).stdout_text;
    return {d[kFirstDisplayUuid], d[kSecondDisplayUuid]};
  }

  // The applications' windows (not the window manager's own) by id.
  std::map<double, ListedWindow> shown(pid_t wm) const {
    std::map<double, ListedWindow> out;
    for (const ListedWindow& l : listed_windows(wm))
      if (l.pid != wm && l.frame.size() == 4) out[l.id] = l;
    return out;
  }
  static CGRect rect(const ListedWindow& l) { return CGRect{l.frame[0], l.frame[1], l.frame[2], l.frame[3]}; }
  // The frames a person sees on `screen`.
  std::vector<CGRect> seen_on(pid_t wm, const CGRect& screen) const {
    std::vector<CGRect> out;
    for (const auto& [id, l] : shown(wm))
      if (l.on_screen && centred_in(rect(l), screen)) out.push_back(rect(l));
    return out;
  }
  // `count` windows tile `screen`.
  bool tiled(pid_t wm, const CGRect& screen, std::size_t count) const {
    const std::vector<CGRect> seen = seen_on(wm, screen);
    return seen.size() == count && wm_e2e::tile(seen, screen);
  }
  std::string describe(pid_t wm) const {
    std::string t;
    for (const auto& [id, l] : shown(wm)) t += fmt::format("{}: {}{}\n", id, text_of({rect(l)}), l.on_screen ? "" : "(hidden)");
    return t + fmt::format("focused: {}, reported {}", key_window(wm).second, reported_focus());
  }

  void execute(std::vector<std::string> args) const {
    args.insert(args.begin(), "execute");
    velmora::Output out = cli(args);
    EXPECT_EQ(out.status.code, 0) << fmt::format("{}", fmt::join(args, " ")) << "\n" << out.stderr_text;
  }
  // A control-socket command that must succeed.
  json::Value act(pid_t wm, const std::string& line) const {
    json::Value answer = ask(wm, line);
    EXPECT_TRUE(answer.find("ok") && answer.find("ok")->as_bool()) << line << "\n" << json::write(answer);
    return answer;
  }

  // The person types into `window`, and quarn-cli names it focused.
  bool focused_on(pid_t wm, double window) const {
    return key_window(wm).second == window && reported_focus() == window;
  }
  // The person brings `window` of application `app` to the front, as a click on it would.
  void bring_to_front(pid_t wm, double window, int app) const {
    act(wm, fmt::format(R"({{"id":6,"cmd":"raise","window":{}}})", window));
    act(wm, fmt::format(R"({{"id":7,"cmd":"activate","pid":{}}})", app));
    ASSERT_TRUE(soon([&] { return focused_on(wm, window); })) << describe(wm);
  }

  void click(pid_t wm, double x, double y) const {
    for (const char* action : {"down", "up"})
      act(wm, fmt::format(R"({{"id":11,"cmd":"mouse","action":"{}","button":0,"x":{},"y":{}}})", action, x, y));
  }

  // The workspaces quarn-cli lists for a display.
  std::vector<json::Value> workspaces(const std::string& uuid) const {
    auto list = json::parse(cli({"query", "workspaces", "--display", uuid}).stdout_text);
    return list && list->is_array() ? list->as_array() : std::vector<json::Value>{};
  }
  // The index of a display's active workspace; -1 without one.
  double active_workspace(const std::string& uuid) const {
    for (const json::Value& w : workspaces(uuid))
      if (w.find("is_active")->as_bool()) return num(*w.find("index"));
    return -1;
  }

  // The window manager's own on-screen window at `level` titled `title`
  // (any title when empty), with its number and frame.
  std::optional<std::pair<double, CGRect>> own_window(pid_t wm, double level, const std::string& title = "") const {
    json::Value answer = ask(wm, R"({"id":9,"cmd":"windows"})");
    if (const json::Value* list = answer.find("windows"))
      for (const json::Value& w : list->as_array())
        if (num(*w.find("pid")) == wm && w.find("onScreen")->as_bool() && num(*w.find("level")) == level &&
            (title.empty() || w.find("title")->as_string() == title))
          return std::make_pair(num(*w.find("id")), wm_e2e::rect_of(*w.find("frame")));
    return std::nullopt;
  }
};

// A display removed: its windows join the other one and are tiled there
// with its own. Added back, it gets a workspace of its own, quarn-cli lists
// it, and a window opened on it fills it.
TEST_F(WmDesktopJourney, ADisplayRemovedHandsItsWindowsToTheOtherOneAndOneAddedBackGetsItsWorkspace) {
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  const auto [first, second] = both_displays();
  ASSERT_TRUE(soon([&] { return tiled(pid, first, 2) && tiled(pid, second, 2); })) << describe(pid);

  act(pid, R"({"id":2,"cmd":"remove_display","display":2})");
  EXPECT_TRUE(soon([&] {
    const auto d = displays();
    return d.size() == 1 && d.contains(kFirstDisplayUuid);
  })) << cli({"query", "displays"}).stdout_text;
  EXPECT_TRUE(soon([&] { return tiled(pid, first, 4); })) << "the four windows share the display left\n" << describe(pid);

  act(pid, fmt::format(R"({{"id":3,"cmd":"add_display","uuid":"{}","bounds":[1440,0,1440,900]}})", kSecondDisplayUuid));
  std::map<std::string, CGRect> listed;
  ASSERT_TRUE(soon([&] { return (listed = displays()).size() == 2 && listed.contains(kSecondDisplayUuid); }))
      << cli({"query", "displays"}).stdout_text;
  EXPECT_TRUE(soon([&] {
    const std::vector<json::Value> spaces = workspaces(kSecondDisplayUuid);
    return !spaces.empty() && active_workspace(kSecondDisplayUuid) >= 0;
  })) << cli({"query", "workspaces", "--display", kSecondDisplayUuid}).stdout_text;
  // The windows gathered on display 1 stay there, tiled; a new one on display 2 fills it.
  const json::Value opened = act(pid, R"({"id":4,"cmd":"open","pid":813,"frame":[1600,100,400,300],"title":"five"})");
  EXPECT_TRUE(soon([&] { return tiled(pid, listed[kSecondDisplayUuid], 1); })) << describe(pid);
  EXPECT_TRUE(tiled(pid, first, 4)) << describe(pid);
  EXPECT_EQ(num(*workspaces(kSecondDisplayUuid).at(static_cast<size_t>(active_workspace(kSecondDisplayUuid)))
                     .find("window_count")),
            1);
  wm.stop();
}

// An application launched with a window on display 1 joins its tiling;
// hidden, its window leaves and the others take the room; shown again, it is
// back; a window minimised leaves the same way and restored comes back; quit
// while in front, its window goes, the others take the room and the focus
// passes to a window still there. Display 2 stays as it was throughout.
TEST_F(WmDesktopJourney, AnApplicationLaunchedHiddenShownMinimisedRestoredAndQuitJoinsAndLeavesTheTiling) {
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  const auto [first, second] = both_displays();
  ASSERT_TRUE(soon([&] { return tiled(pid, first, 2) && tiled(pid, second, 2); })) << describe(pid);

  act(pid, R"({"id":2,"cmd":"launch","pid":900,"bundleId":"com.example.notes","name":"Notes"})");
  const double notes = num(*act(pid, R"({"id":3,"cmd":"open","pid":900,"frame":[200,300,400,300],"title":"notes"})")
                                 .find("window"));
  act(pid, R"({"id":4,"cmd":"activate","pid":900})");
  EXPECT_TRUE(soon([&] { return tiled(pid, first, 3) && shown(pid)[notes].on_screen; })) << "launched\n" << describe(pid);

  act(pid, R"({"id":5,"cmd":"hide","pid":900})");
  EXPECT_TRUE(soon([&] { return !shown(pid)[notes].on_screen && tiled(pid, first, 2); })) << "hidden\n" << describe(pid);

  act(pid, R"({"id":6,"cmd":"unhide","pid":900})");
  EXPECT_TRUE(soon([&] { return shown(pid)[notes].on_screen && tiled(pid, first, 3); })) << "shown\n" << describe(pid);

  act(pid, fmt::format(R"({{"id":8,"cmd":"minimize","window":{}}})", notes));
  EXPECT_TRUE(soon([&] { return !shown(pid)[notes].on_screen && tiled(pid, first, 2); })) << "minimised\n" << describe(pid);

  act(pid, fmt::format(R"({{"id":9,"cmd":"unminimize","window":{}}})", notes));
  EXPECT_TRUE(soon([&] { return shown(pid)[notes].on_screen && tiled(pid, first, 3); })) << "restored\n" << describe(pid);

  bring_to_front(pid, notes, 900);
  act(pid, R"({"id":7,"cmd":"quit","pid":900})");
  EXPECT_TRUE(soon([&] { return !shown(pid).contains(notes) && tiled(pid, first, 2); })) << "quit\n" << describe(pid);
  EXPECT_TRUE(soon([&] {
    const double now = key_window(pid).second;
    return (now == kOne || now == kTwo || now == kThree || now == kFour) && reported_focus() == now;
  })) << describe(pid);
  EXPECT_TRUE(tiled(pid, second, 2)) << describe(pid);
  wm.stop();
}

// The input actor's tap in its shape for a shown mission-control view: keys,
// clicks and moves. Until then a click passes the window manager by.
bool takes_mission_control_input(const json::Value& taps) {
  namespace in = velmora::platform::input;
  constexpr std::uint64_t kWanted = in::maskBit(in::type::keyDown) | in::maskBit(in::type::leftMouseDown) |
                                    in::maskBit(in::type::leftMouseUp) | in::maskBit(in::type::mouseMoved);
  if (const json::Value* list = taps.find("taps"))
    for (const json::Value& t : list->as_array())
      if (t.find("enabled")->as_bool() && t.find("onRunLoop")->as_bool() &&
          (static_cast<std::uint64_t>(num(*t.find("mask"))) & kWanted) == kWanted)
        return true;
  return false;
}

// With the pointer on display 1, the mission-control view of the current
// workspace covers display 1 (not display 2); a click on a window's
// miniature focuses that window and closes the view. The view of all
// workspaces, clicked outside every tile, closes and changes nothing.
TEST_F(WmDesktopJourney, MissionControlOnTheDisplayUnderThePointerIsChosenByClicks) {
  // The focus does not follow the pointer here: only the click gives it.
  use(desk, config_with({{"settings", "focus_follows_mouse = true", "focus_follows_mouse = false"}}) +
                "\n[settings.ui.mission_control]\nenabled = true\nfade_enabled = false\n");
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  const auto [first, second] = both_displays();
  ASSERT_TRUE(soon([&] { return tiled(pid, first, 2) && tiled(pid, second, 2); })) << describe(pid);

  // The person works in one window of display 1, the pointer resting on it.
  bring_to_front(pid, kTwo, 812);
  const CGRect under = rect(shown(pid).at(kTwo));
  act(pid, fmt::format(R"({{"id":2,"cmd":"mouse","action":"move","x":{},"y":{}}})", under.x + under.width / 2,
                       under.y + under.height / 2));
  const double other = kOne;
  const CGRect covered{0, 0, 1440, 900};

  execute({"mission-control", "show-current"});
  std::optional<std::pair<double, CGRect>> view;
  ASSERT_TRUE(soon([&] { return (view = own_window(pid, 101)).has_value(); })) << "the view is shown";
  EXPECT_EQ(text_of({view->second}), text_of({covered})) << "it covers display 1";
  ASSERT_TRUE(soon([&] { return takes_mission_control_input(ask(pid, R"({"id":8,"cmd":"taps"})")); }));

  // The miniatures spread display 1's windows in the order of its workspace.
  std::vector<mc::WindowData> listed;
  size_t index = 0;
  const std::vector<json::Value> spaces = workspaces(kFirstDisplayUuid);
  const double active = active_workspace(kFirstDisplayUuid);
  ASSERT_GE(active, 0);
  for (const json::Value& w : spaces.at(static_cast<size_t>(active)).find("windows")->as_array()) {
    if (num(*w.find("window_server_id")) == other) index = listed.size();
    const CGRect f = wm_e2e::frame_of(*w.find("frame"));
    listed.emplace_back().frame = {{f.x, f.y}, {f.width, f.height}};
  }
  ASSERT_EQ(listed.size(), 2u);
  const auto spread = mc::layout_windows(listed, mc::content_rect(1440, 900), mc::LayoutMode::Spread);
  ASSERT_TRUE(spread);
  const mc::Point at = (*spread)[index].centre();
  click(pid, at.x, at.y);
  EXPECT_TRUE(soon([&] { return !own_window(pid, 101); })) << "the view closes";
  EXPECT_TRUE(soon([&] { return focused_on(pid, other); })) << "the clicked window has the focus\n" << describe(pid);

  // All workspaces, on the same display; a click beside the tiles.
  execute({"mission-control", "show-all"});
  ASSERT_TRUE(soon([&] { return (view = own_window(pid, 101)).has_value(); })) << "the view is shown again";
  EXPECT_EQ(text_of({view->second}), text_of({covered}));
  ASSERT_TRUE(soon([&] { return takes_mission_control_input(ask(pid, R"({"id":8,"cmd":"taps"})")); }));
  click(pid, 10, 10);
  EXPECT_TRUE(soon([&] { return !own_window(pid, 101); })) << "the view closes";
  EXPECT_EQ(active_workspace(kFirstDisplayUuid), 0);
  EXPECT_TRUE(focused_on(pid, other)) << describe(pid);
  EXPECT_TRUE(tiled(pid, first, 2) && tiled(pid, second, 2)) << describe(pid);
  wm.stop();
}

// The status item's menu chosen with the pointer: "Workspace", then the
// second workspace, takes display 1's windows off the screen and leaves
// display 2 as it was; chosen again, the first workspace brings them back.
TEST_F(WmDesktopJourney, TheStatusItemsMenuSwitchesTheWorkspaceChosenByPointer) {
  // A window manager of its own shows the status item (one the suite
  // manages leaves that to the bar), and tiles from the start.
  use(desk, config_with({{"settings", "# default_disable = false", "default_disable = false"},
                         {"settings.ui.menu_bar", "enabled = false", "enabled = true"}}));
  auto started = velmora::spawn([&] {
    velmora::SpawnOptions o = options("VelmoraWM", {});
    o.stdout_mode = o.stderr_mode = velmora::Stdio::Null;
    return o;
  }());
  ASSERT_TRUE(started) << started.error();
  velmora::Child wm = std::move(*started);
  const pid_t pid = wm.pid();
  ASSERT_TRUE(soon([&] { return fs::exists(socket_of(pid)); }));
  const auto [first, second] = both_displays();
  ASSERT_TRUE(soon([&] { return tiled(pid, first, 2) && tiled(pid, second, 2); })) << describe(pid);
  bring_to_front(pid, kOne, 812);

  // The menu's rows, by title: the point at a row's middle, on the desktop.
  const auto row = [&](const std::pair<double, CGRect>& menu, const std::string& title) -> std::optional<mc::Point> {
    json::Value views = ask(pid, fmt::format(R"({{"id":10,"cmd":"views","window":{}}})", menu.first));
    const json::Value* root = views.find("view");
    if (root && root->find("subviews"))
      for (const json::Value& r : root->find("subviews")->as_array())
        if (r.find("identifier") && r.find("identifier")->as_string() == title) {
          const CGRect f = wm_e2e::rect_of(*r.find("frame"));  // window coordinates, y up
          return mc::Point{menu.second.x + f.x + f.width / 2, menu.second.y + menu.second.height - (f.y + f.height / 2)};
        }
    return std::nullopt;
  };
  const auto choose = [&](const std::string& workspace) {
    SCOPED_TRACE(workspace);
    std::optional<std::pair<double, CGRect>> item;  // sized to its picture, which follows the workspaces
    ASSERT_TRUE(soon([&] { return (item = own_window(pid, 25)) && item->second.width > 8; })) << "the status item";
    click(pid, item->second.x + item->second.width / 2, item->second.y + item->second.height / 2);
    std::optional<std::pair<double, CGRect>> menu, submenu;
    ASSERT_TRUE(soon([&] { return (menu = own_window(pid, 101, "Quarn")).has_value(); })) << "the menu opens";
    const auto entry = row(*menu, "Workspace");
    ASSERT_TRUE(entry);
    click(pid, entry->x, entry->y);
    ASSERT_TRUE(soon([&] { return (submenu = own_window(pid, 101, "Workspace")).has_value(); })) << "its submenu";
    const auto chosen = row(*submenu, workspace);
    ASSERT_TRUE(chosen) << json::write(ask(pid, fmt::format(R"({{"id":12,"cmd":"views","window":{}}})", submenu->first)));
    click(pid, chosen->x, chosen->y);
    EXPECT_FALSE(own_window(pid, 101)) << "the menus close once an item is chosen";
  };

  choose("second (2)");
  EXPECT_TRUE(soon([&] { return seen_on(pid, first).empty() && active_workspace(kFirstDisplayUuid) == 1; }))
      << describe(pid);
  EXPECT_TRUE(tiled(pid, second, 2)) << describe(pid);
  choose("first (1)");
  EXPECT_TRUE(soon([&] { return tiled(pid, first, 2) && active_workspace(kFirstDisplayUuid) == 0; })) << describe(pid);
  EXPECT_TRUE(tiled(pid, second, 2)) << describe(pid);
  wm.stop();
}

// Display 2 below display 1, its two windows one above the other: the focus
// goes right and left on display 1, down and up on display 2, and crosses
// between the displays down (into the first window below) and up (into the
// last window above).
TEST_F(WmDesktopJourney, FocusMovesInFourDirectionsWithinAndAcrossDisplays) {
  use(wm_e2e::two_display_scenario(true));
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  const auto [first, second] = both_displays();
  ASSERT_TRUE(soon([&] { return tiled(pid, first, 2) && tiled(pid, second, 2); })) << describe(pid);
  bring_to_front(pid, kThree, 813);
  execute({"layout", "toggle-orientation"});
  std::map<double, ListedWindow> f;
  ASSERT_TRUE(soon([&] {
    f = shown(pid);
    return tiled(pid, second, 2) && f[kThree].frame[0] == f[kFour].frame[0];
  })) << "display 2's windows one above the other\n" << describe(pid);
  const double top = f[kThree].frame[1] < f[kFour].frame[1] ? kThree : kFour, bottom = top == kThree ? kFour : kThree;
  const double left = f[kOne].frame[0] < f[kTwo].frame[0] ? kOne : kTwo, right = left == kOne ? kTwo : kOne;
  bring_to_front(pid, left, 812);

  const struct {
    const char* direction;
    double to;
  } steps[] = {{"right", right}, {"down", top}, {"down", bottom}, {"up", top}, {"up", right}, {"left", left}};
  for (const auto& step : steps) {
    SCOPED_TRACE(fmt::format("focus {} to {}", step.direction, step.to));
    execute({"window", "focus", step.direction});
    EXPECT_TRUE(soon([&] { return focused_on(pid, step.to); })) << describe(pid);
  }
  EXPECT_TRUE(tiled(pid, first, 2) && tiled(pid, second, 2)) << describe(pid);
  wm.stop();
}

// Display 2 without a window made current with `display focus`: the
// workspace commands that follow act on display 2, not on the display the
// focused window stays on, and switching back returns display 2 alone.
TEST_F(WmDesktopJourney, WorkspaceCommandsActOnTheDisplayFocusedThoughItHasNoWindow) {
  use(fmt::format(R"({{
  "displays": [{{"id": 1, "uuid": "{}", "bounds": [0, 0, 1440, 900]}},
               {{"id": 2, "uuid": "{}", "bounds": [1440, 0, 1440, 900]}}],
  "apps": [{{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}}],
  "windows": [{{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"}},
              {{"id": 40572, "pid": 812, "frame": [300, 200, 500, 400], "title": "two"}}],
  "frontPid": 812
}})",
                  kFirstDisplayUuid, kSecondDisplayUuid));
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  const auto [first, second] = both_displays();
  ASSERT_TRUE(soon([&] { return tiled(pid, first, 2); })) << describe(pid);

  execute({"display", "focus", "--uuid", kSecondDisplayUuid});
  execute({"workspace", "switch", "1"});
  EXPECT_TRUE(soon([&] { return active_workspace(kSecondDisplayUuid) == 1; }))
      << cli({"query", "workspaces", "--display", kSecondDisplayUuid}).stdout_text;
  EXPECT_EQ(active_workspace(kFirstDisplayUuid), 0);
  EXPECT_TRUE(tiled(pid, first, 2)) << "display 1's windows stay shown\n" << describe(pid);

  execute({"workspace", "switch", "0"});
  EXPECT_TRUE(soon([&] { return active_workspace(kSecondDisplayUuid) == 0; }))
      << cli({"query", "workspaces", "--display", kSecondDisplayUuid}).stdout_text;
  EXPECT_EQ(active_workspace(kFirstDisplayUuid), 0);
  EXPECT_TRUE(tiled(pid, first, 2)) << describe(pid);
  wm.stop();
}

// A floating window on display 2 made fullscreen within the gaps covers
// display 2 and stays there: display 1's windows keep their tiling, and the
// window manager answers all along. Toggled back, it floats where it was.
TEST_F(WmDesktopJourney, AFloatingWindowMadeFullscreenCoversItsOwnDisplayOnly) {
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  const auto [first, second] = both_displays();
  ASSERT_TRUE(soon([&] { return tiled(pid, first, 2) && tiled(pid, second, 2); })) << describe(pid);
  bring_to_front(pid, kThree, 813);
  execute({"window", "toggle-float"});
  ASSERT_TRUE(soon([&] { return seen_on(pid, second).size() == 2 && tiled(pid, first, 2); })) << describe(pid);
  const CGRect floated = rect(shown(pid)[kThree]);

  execute({"window", "toggle-fullscreen-within-gaps"});
  const auto covers_second = [&] {
    const CGRect r = rect(shown(pid)[kThree]);
    return centred_in(r, second) && r.width > second.width * 0.9 && r.x >= second.x && r.x + r.width <= second.x + second.width;
  };
  ASSERT_TRUE(soon([&] { return covers_second(); })) << describe(pid);
  // Still there a while later, seen by every look.
  for (int look = 0; look < 10; ++look) {
    EXPECT_TRUE(covers_second()) << "look " << look << "\n" << describe(pid);
    EXPECT_EQ(cli({"query", "displays"}).status.code, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(tiled(pid, first, 2)) << describe(pid);

  execute({"window", "toggle-fullscreen-within-gaps"});
  EXPECT_TRUE(soon([&] { return rect(shown(pid)[kThree]) == floated; }))
      << describe(pid) << "\nexpected " << text_of({floated});
  wm.stop();
}

}  // namespace

}  // namespace journey_wm_desktop_test
