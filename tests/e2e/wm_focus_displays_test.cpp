// VelmoraWM as a person uses it on two displays: focus commands that cross
// from one display to the other and go on there, with one application owning
// the windows of both displays or one application per display, and the mouse
// sent to the other display.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "wm_e2e_fixture.hpp"

namespace wm_focus_displays_test {

namespace {

namespace json = velmora::json;

// Two displays side by side, two windows on each; `second` owns display 2's.
std::string two_display_scenario(int second) {
  return fmt::format(R"({{
  "displays": [{{"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1440, 900]}},
               {{"id": 2, "uuid": "8E1F4C7A-0000-4000-8000-000000000002", "bounds": [1440, 0, 1440, 900]}}],
  "apps": [{{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}},
           {{"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}}],
  "windows": [{{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"}},
              {{"id": 40572, "pid": 812, "frame": [300, 200, 500, 400], "title": "two"}},
              {{"id": 40573, "pid": {0}, "frame": [1540, 100, 500, 400], "title": "three"}},
              {{"id": 40574, "pid": {0}, "frame": [1740, 200, 500, 400], "title": "four"}}],
  "frontPid": 812
}})",
                     second);
}

struct Owners {
  const char* name;
  int second;  // the pid owning display 2's windows
};

class WmTwoDisplays : public WmProcessTest, public ::testing::WithParamInterface<Owners> {
 protected:
  std::string desk = two_display_scenario(GetParam().second);
  const char* scenario() const override { return desk.c_str(); }

  double focused(pid_t wm) const { return key_window(wm).second; }

  // Once tiled: display 1's windows left then right, then display 2's.
  std::vector<double> tiled_left_to_right(pid_t wm) const {
    std::vector<double> ids;
    EXPECT_TRUE(soon([&] {
      std::vector<std::pair<double, double>> by_x;
      for (const ListedWindow& l : listed_windows(wm))
        if (l.pid != wm && l.frame.size() == 4 && l.frame[2] > 600 && l.frame[2] <= 720) by_x.emplace_back(l.frame[0], l.id);
      if (by_x.size() != 4) return false;
      std::sort(by_x.begin(), by_x.end());
      ids.clear();
      for (const auto& [x, id] : by_x) ids.push_back(id);
      return by_x[1].first < 1440 && by_x[2].first >= 1440;
    })) << "the four windows were not tiled two by two";
    return ids;
  }

  void run_ok(std::vector<std::string> args) const {
    velmora::Output out = cli(args);
    EXPECT_EQ(out.status.code, 0) << fmt::format("{}", fmt::join(args, " ")) << ": " << out.stderr_text;
  }

  // The user brings the leftmost window of display 1 to the front, as a
  // click on it would, and the window manager follows.
  void focus_leftmost(pid_t wm, const std::vector<double>& order) const {
    ask(wm, fmt::format(R"({{"id":6,"cmd":"raise","window":{}}})", order[0]));
    ask(wm, R"({"id":7,"cmd":"activate","pid":812})");
    ASSERT_TRUE(soon([&] { return focused(wm) == order[0] && reported_focus() == order[0]; }))
        << "focused " << focused(wm) << ", reported " << reported_focus();
  }
};

// Focus walks right across both displays, one window at a time, and back.
TEST_P(WmTwoDisplays, FocusCommandsActWhereTheFocusIs) {
  velmora::Child wm = start_wm();
  const std::vector<double> order = tiled_left_to_right(wm.pid());
  ASSERT_EQ(order.size(), 4u);
  focus_leftmost(wm.pid(), order);
  for (std::size_t i = 1; i < order.size(); ++i) {
    SCOPED_TRACE(fmt::format("focus right to window {}", order[i]));
    run_ok({"execute", "window", "focus", "right"});
    EXPECT_TRUE(soon([&] { return focused(wm.pid()) == order[i]; })) << "focused " << focused(wm.pid());
  }
  for (std::size_t i = order.size() - 1; i-- > 0;) {
    SCOPED_TRACE(fmt::format("focus left to window {}", order[i]));
    run_ok({"execute", "window", "focus", "left"});
    EXPECT_TRUE(soon([&] { return focused(wm.pid()) == order[i]; })) << "focused " << focused(wm.pid());
  }
  wm.stop();
}

// The mouse sent to display 2 takes the focus there; the next focus command
// goes on from the window it focused, on display 2.
TEST_P(WmTwoDisplays, MouseMovedToTheOtherDisplayTakesTheFocusThere) {
  velmora::Child wm = start_wm();
  const std::vector<double> order = tiled_left_to_right(wm.pid());
  ASSERT_EQ(order.size(), 4u);
  focus_leftmost(wm.pid(), order);
  run_ok({"execute", "display", "move-mouse", "--index", "1"});
  double there = 0;
  ASSERT_TRUE(soon([&] {
    there = focused(wm.pid());
    return there == order[2] || there == order[3];
  })) << "focused " << there;
  // quarn-cli names the same window as focused.
  EXPECT_TRUE(soon([&] { return reported_focus() == there; })) << reported_focus();
  run_ok({"execute", "window", "focus", there == order[2] ? "right" : "left"});
  const double next = there == order[2] ? order[3] : order[2];
  EXPECT_TRUE(soon([&] { return focused(wm.pid()) == next; })) << "focused " << focused(wm.pid());
  wm.stop();
}

INSTANTIATE_TEST_SUITE_P(Owners, WmTwoDisplays,
                         ::testing::Values(Owners{"OneApplicationOnBoth", 812}, Owners{"OneApplicationEach", 813}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace wm_focus_displays_test
