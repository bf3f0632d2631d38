// Mission control end to end: a window manager whose configuration enables
// it, two workspaces with windows, `quarn-cli execute mission-control
// show-all` putting a level-101 window over the display whose snapshot shows
// the tiles, Escape through the control socket hiding it, and a click on the
// other tile switching workspace; on two displays, the view of the current
// workspace opened right after the focus moved to the other display.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/default_config.hpp"
#include "platform/image_decode.hpp"
#include "platform/input/event.hpp"
#include "ui/mission_control/geometry.hpp"
#include "wm_e2e_fixture.hpp"

namespace wm_mission_control_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace mc = quarn_wm::ui::mission_control;

// Windows of other workspaces are parked outside the display, still ordered in.
bool centred_on_display(const ListedWindow& w) {
  const double cx = w.frame[0] + w.frame[2] / 2, cy = w.frame[1] + w.frame[3] / 2;
  return w.on_screen && cx >= 0 && cx < 1440 && cy >= 0 && cy < 900;
}

class WmMissionControlEndToEnd : public WmProcessTest {
 protected:
  const char* scenario() const override { return kTwoAppWindowsScenario; }

  void SetUp() override {
    WmProcessTest::SetUp();
    // The default configuration with mission control switched on.
    std::string text(quarn_wm::config::default_config_text());
    text += "\n[settings.ui.mission_control]\nenabled = true\nfade_enabled = false\nfade_duration_ms = 180.0\n";
    fs::create_directories(home / ".config" / "quarn");
    std::ofstream(home / ".config" / "quarn" / "config.toml") << text;
  }

  std::optional<ListedWindow> overlay(pid_t pid) const {
    for (const ListedWindow& l : listed_windows(pid))
      if (l.pid == pid && l.level == 101) return l;
    return std::nullopt;
  }
  // The overlay into `shown` once it is on screen.
  bool overlay_on_screen(pid_t pid, ListedWindow& shown) const {
    std::optional<ListedWindow> o = overlay(pid);
    if (!o || !o->on_screen) return false;
    shown = std::move(*o);
    return true;
  }
  std::optional<ListedWindow> window(pid_t pid, double id) const {
    for (const ListedWindow& l : listed_windows(pid))
      if (l.id == id) return l;
    return std::nullopt;
  }
  void key(pid_t pid, int code) const {
    ask(pid, fmt::format(R"({{"id":5,"cmd":"key","keyCode":{},"down":true}})", code));
    ask(pid, fmt::format(R"({{"id":6,"cmd":"key","keyCode":{},"down":false}})", code));
  }
  // The input actor's tap in its shape for a shown Mission Control: keys,
  // clicks and moves, with the window manager's mouse handling on. Each
  // change of shape drops the old tap before it makes the new one, and what
  // comes meanwhile passes the window manager by, so keys and clicks wait
  // for this.
  bool tap_takes_mission_control_input(pid_t pid) const {
    namespace in = velmora::platform::input;
    constexpr std::uint64_t kWanted = in::maskBit(in::type::keyDown) | in::maskBit(in::type::leftMouseDown) |
                                      in::maskBit(in::type::leftMouseUp) | in::maskBit(in::type::rightMouseUp) |
                                      in::maskBit(in::type::mouseMoved);
    json::Value answer = ask(pid, R"({"id":7,"cmd":"taps"})");
    if (const json::Value* list = answer.find("taps"))
      for (const json::Value& t : list->as_array()) {
        const auto mask = static_cast<std::uint64_t>(num(*t.find("mask")));
        if (t.find("enabled")->as_bool() && t.find("onRunLoop")->as_bool() && (mask & kWanted) == kWanted) return true;
      }
    return false;
  }
  void click(pid_t pid, mc::Point p) const {
    ask(pid, fmt::format(R"({{"id":3,"cmd":"mouse","action":"down","button":0,"x":{},"y":{}}})", p.x, p.y));
    ask(pid, fmt::format(R"({{"id":4,"cmd":"mouse","action":"up","button":0,"x":{},"y":{}}})", p.x, p.y));
  }
};

bool selection_blue(const velmora::platform::DecodedImage& image, int x, int y) {
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  return p[2] > 200 && p[0] < 120 && p[3] > 200;
}

TEST_F(WmMissionControlEndToEnd, ShowAllListsTheOverlayAndAClickSwitchesWorkspace) {
  velmora::Child wm = start_wm();
  // The viewer's window goes to the second workspace.
  velmora::Output moved = cli({"execute", "workspace", "move-window", "1", "40573"});
  ASSERT_EQ(moved.status.code, 0) << moved.stderr_text;
  ASSERT_TRUE(soon([&] {
    auto w = window(wm.pid(), 40573);
    return w && !centred_on_display(*w);
  }));
  EXPECT_FALSE(overlay(wm.pid()));

  velmora::Output shown = cli({"execute", "mission-control", "show-all"});
  ASSERT_EQ(shown.status.code, 0) << shown.stderr_text;
  ListedWindow o;
  ASSERT_TRUE(soon([&] { return overlay_on_screen(wm.pid(), o); }));
  EXPECT_EQ(o.frame, (std::vector<double>{0, 0, 1440, 900}));
  // Two tiles, the active workspace's first and selected.
  const auto tiles = mc::tile_grid(mc::content_rect(1440, 900), 2);
  auto image = snapshot(wm.pid(), o.id, "wm_mission_control_all.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(selection_blue(*image, static_cast<int>(tiles[0].x + 1), static_cast<int>(tiles[0].y + tiles[0].height / 2)));
  EXPECT_FALSE(selection_blue(*image, static_cast<int>(tiles[1].x + 1), static_cast<int>(tiles[1].y + tiles[1].height / 2)));
  const uint8_t* backdrop = &image->rgba[(10 * static_cast<size_t>(image->width) + 10) * 4];
  EXPECT_NEAR(backdrop[3], 64, 3);

  // Escape, posted through the control socket, hides it.
  ASSERT_TRUE(soon([&] { return tap_takes_mission_control_input(wm.pid()); })) << "the input actor takes its keys";
  key(wm.pid(), 53);
  EXPECT_TRUE(soon([&] {
    auto now = overlay(wm.pid());
    return now && !now->on_screen;
  }));

  // Shown again, a click on the other tile switches to its workspace.
  shown = cli({"execute", "mission-control", "show-all"});
  ASSERT_EQ(shown.status.code, 0) << shown.stderr_text;
  ASSERT_TRUE(soon([&] { return overlay_on_screen(wm.pid(), o); }));
  ASSERT_TRUE(soon([&] { return tap_takes_mission_control_input(wm.pid()); })) << "the input actor takes its clicks";
  click(wm.pid(), tiles[1].centre());
  EXPECT_TRUE(soon([&] {
    auto w = window(wm.pid(), 40573);
    return w && centred_on_display(*w);
  })) << "the second workspace's window stayed off screen";
  EXPECT_TRUE(soon([&] {
    auto now = overlay(wm.pid());
    return now && !now->on_screen;
  }));
  wm.stop();
}

// Two displays side by side, two windows on each.
class WmMissionControlOnTwoDisplays : public WmMissionControlEndToEnd {
 protected:
  std::string desk = wm_e2e::two_display_scenario(false);
  const char* scenario() const override { return desk.c_str(); }

  // The windows of a display's active workspace, in its order: number and frame.
  std::vector<std::pair<double, quarn_wm::model::CGRect>> active_windows(const std::string& uuid) const {
    std::vector<std::pair<double, quarn_wm::model::CGRect>> out;
    auto list = json::parse(cli({"query", "workspaces", "--display", uuid}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& w : list->as_array())
        if (w.find("is_active") && w.find("is_active")->as_bool())
          for (const json::Value& win : w.find("windows")->as_array())
            out.emplace_back(num(*win.find("window_server_id")), wm_e2e::frame_of(*win.find("frame")));
    return out;
  }
  // The window the person types into, as the desktop and quarn-cli both tell it (0: they differ).
  double focused() const {
    const double key = key_window(wm_pid).second;
    return key == reported_focus() ? key : 0;
  }
  pid_t wm_pid = 0;
};

// The focus moves to display 2 with the pointer, and mission control's view
// of the current workspace, opened at once, lists display 2's windows: a
// click on a miniature focuses that window of display 2.
TEST_F(WmMissionControlOnTwoDisplays, TheCurrentViewRightAfterTheFocusMovesThereListsThatDisplaysWindows) {
  velmora::Child wm = start_wm();
  wm_pid = wm.pid();
  constexpr double kDisplayTwoX = 1440;
  std::vector<std::pair<double, quarn_wm::model::CGRect>> second;
  ASSERT_TRUE(soon([&] {
    second = active_windows(wm_e2e::kSecondDisplayUuid);
    return second.size() == 2 && second[0].second.x >= kDisplayTwoX && second[1].second.x >= kDisplayTwoX &&
           reported_focus() == 40571;
  })) << cli({"query", "workspaces", "--display", wm_e2e::kSecondDisplayUuid}).stdout_text;
  // Where the view of display 2's workspace shows each of its windows.
  std::vector<mc::WindowData> listed(2);
  for (size_t i = 0; i < 2; ++i)
    listed[i].frame = {{second[i].second.x, second[i].second.y}, {second[i].second.width, second[i].second.height}};
  const auto spread = mc::layout_windows(listed, mc::content_rect(1440, 900), mc::LayoutMode::Spread);
  ASSERT_TRUE(spread);

  // The pointer goes onto display 2's first window, and the focus follows it.
  const quarn_wm::model::CGRect& under = second[0].second;
  ask(wm_pid, fmt::format(R"({{"id":2,"cmd":"mouse","action":"move","x":{},"y":{}}})", under.x + under.width / 2,
                          under.y + under.height / 2));
  ASSERT_TRUE(soon([&] { return focused() == second[0].first; })) << "the focus follows the pointer";

  velmora::Output shown = cli({"execute", "mission-control", "show-current"});
  ASSERT_EQ(shown.status.code, 0) << shown.stderr_text;
  ListedWindow o;
  ASSERT_TRUE(soon([&] { return overlay_on_screen(wm_pid, o); }));
  EXPECT_EQ(o.frame, (std::vector<double>{kDisplayTwoX, 0, 1440, 900})) << "the view covers display 2";
  ASSERT_TRUE(soon([&] { return tap_takes_mission_control_input(wm_pid); })) << "the input actor takes its clicks";
  // The second miniature: display 2's other window, unless the view lists another display's.
  const mc::Point at = (*spread)[1].centre();
  click(wm_pid, {kDisplayTwoX + at.x, at.y});
  double now = 0;
  EXPECT_TRUE(soon([&] {
    now = focused();
    return now != 0 && now != second[0].first;
  })) << "a click on a miniature moves the focus";
  EXPECT_EQ(now, second[1].first) << "the view listed another display's windows";
  EXPECT_TRUE(soon([&] {
    auto v = overlay(wm_pid);
    return v && !v->on_screen;
  })) << "the view closes";
  wm.stop();
}

}  // namespace

}  // namespace wm_mission_control_test
