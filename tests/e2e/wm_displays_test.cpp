// VelmoraWM on two displays of different sizes, each with a window of the
// editor and one of the viewer, driven with quarn-cli as a person with a
// second monitor would: the scrolling layout's columns on each display with
// its own width ratio, a window of the other display moved to a workspace,
// a window focused by id while a sibling window of its application has the
// focus, and the per-display queries in the first moments after start; then
// displays stacked and three in a row, where hidden windows and scrolled-away
// columns keep off the neighbouring displays.
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "wm_e2e_fixture.hpp"

namespace wm_displays_test {

namespace {

using quarn_wm::model::CGRect;
using wm_e2e::kFirstDisplayUuid;
using wm_e2e::kSecondDisplayUuid;

constexpr double kOne = 40571, kTwo = 40572, kThree = 40573, kFour = 40574;
constexpr int kEditor = 812, kViewer = 813;

// A desktop of the displays given (their JSON objects) where the editor has
// "one" and "three" and the viewer "two" and "four", each 500 × 400 at the
// origin given for it, the editor in front.
std::string desktop_text(const std::string& displays, const std::array<std::pair<double, double>, 4>& at) {
  return fmt::format(R"({{
  "displays": [{}],
  "apps": [{{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}},
           {{"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}}],
  "windows": [{{"id": 40571, "pid": 812, "frame": [{}, {}, 500, 400], "title": "one"}},
              {{"id": 40572, "pid": 813, "frame": [{}, {}, 500, 400], "title": "two"}},
              {{"id": 40573, "pid": 812, "frame": [{}, {}, 500, 400], "title": "three"}},
              {{"id": 40574, "pid": 813, "frame": [{}, {}, 500, 400], "title": "four"}}],
  "frontPid": 812
}})",
                     displays, at[0].first, at[0].second, at[1].first, at[1].second, at[2].first, at[2].second,
                     at[3].first, at[3].second);
}

// Display 1 is 1440 × 900 at the origin, display 2 1920 × 1080 to its right.
// "one" and "two" are on display 1, "three" and "four" on display 2 (in
// front of "one").
std::string scenario_text() {
  return desktop_text(fmt::format(R"({{"id": 1, "uuid": "{}", "bounds": [0, 0, 1440, 900]}},
               {{"id": 2, "uuid": "{}", "bounds": [1440, 0, 1920, 1080]}})",
                                  kFirstDisplayUuid, kSecondDisplayUuid),
                      {{{100, 100}, {300, 200}, {1540, 100}, {1740, 200}}});
}

// The default configuration with the scrolling layout, its columns of the
// configured width ratio whatever the windows' own widths.
std::string scrolling_config_text() {
  std::string text = default_config_with("mode = \"traditional\"", "mode = \"scrolling\"");
  const std::string keep = "preserve_window_sizes = true";
  text.replace(text.find(keep), keep.size(), "preserve_window_sizes = false");
  return text;
}

class WmTwoSizedDisplays : public WmDisplaysTest {
 protected:
  std::string desk = scenario_text();
  const char* scenario() const override { return desk.c_str(); }

  // Each display's windows as quarn-cli lists them, by window-server id.
  bool listed_where_they_started() const {
    auto sorted = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    return sorted(listed_on(kFirstDisplayUuid)) == std::vector<double>{kOne, kTwo} &&
           sorted(listed_on(kSecondDisplayUuid)) == std::vector<double>{kThree, kFour};
  }

  // The workspaces of a display: for each, whether it is active and its windows' idx.
  std::vector<std::pair<bool, std::vector<double>>> workspaces_on(const std::string& uuid) const {
    std::vector<std::pair<bool, std::vector<double>>> out;
    auto list = velmora::json::parse(cli({"query", "workspaces", "--display", uuid}).stdout_text);
    if (list && list->is_array())
      for (const velmora::json::Value& w : list->as_array()) {
        out.emplace_back(w.find("is_active")->as_bool(), std::vector<double>{});
        for (const velmora::json::Value& win : w.find("windows")->as_array())
          out.back().second.push_back(num(*win.find("id")->find("idx")));
        std::sort(out.back().second.begin(), out.back().second.end());
      }
    return out;
  }
  std::string workspaces_text() const {
    std::string t;
    for (const char* uuid : {kFirstDisplayUuid, kSecondDisplayUuid})
      for (const auto& [active, windows] : workspaces_on(uuid)) t += fmt::format("{}{} ", active ? "*" : "", windows);
    return t;
  }
};

// The scrolling layout with the configuration's ratio (0.7) and a ratio of
// 0.4 for display 2: each display's columns are that share of its own width
// and lie on it; a column that would reach onto the other display is parked
// off both, and every window stays on the display it was on.
TEST_F(WmTwoSizedDisplays, ScrollingColumnsTakeEachDisplaysWidthAndStayOnIt) {
  std::string text = default_config_with("mode = \"traditional\"", "mode = \"scrolling\"");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"preserve_window_sizes = true", "preserve_window_sizes = false"},
           {"# [settings.layout.scrolling.per_display.37D8832A-2D66-02CA-B9F7-8F30A301B230]\n"
            "# column_width_ratio = 0.5\n",
            fmt::format("[settings.layout.scrolling.per_display.{}]\ncolumn_width_ratio = 0.4\n", kSecondDisplayUuid)}}) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  write_wm_config(home, text);
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  std::map<std::string, CGRect> shown;
  ASSERT_TRUE(soon([&] { return (shown = displays()).size() == 2; }));

  // Which column is scrolled into view depends on the order the windows are
  // found in; the widths and the display each lies on do not.
  struct Display {
    const char* uuid;
    double width;  // a column's width there
    std::size_t visible;  // columns wholly on it
  };
  const Display table[] = {
      // 1440 × 0.7; the other column peeks past its left edge, where there is
      // no display, or is parked when it would reach onto display 2.
      {kFirstDisplayUuid, 1008, 1},
      // 1920 × 0.4; both columns start on it, the second reaching past its
      // right edge, where there is no display.
      {kSecondDisplayUuid, 768, 2},
  };
  std::map<std::string, std::vector<CGRect>> seen;
  const auto as_configured = [&] {
    const auto windows = app_windows(pid);
    bool ok = listed_where_they_started();
    for (const Display& d : table) {
      const CGRect& screen = shown[d.uuid];
      auto& on = seen[d.uuid];
      on.clear();
      for (const auto& [r, id] : centred_on(windows, screen)) on.push_back(r);
      std::sort(on.begin(), on.end(), wm_e2e::rect_less);
      ok = ok && on.size() == d.visible;
      for (std::size_t i = 0; ok && i < on.size(); ++i)
        ok = on[i].width == d.width && on[i].height == screen.height && on[i].y == screen.y &&
             on[i].x >= screen.x && on[i].x + on[i].width <= screen.x + screen.width;
    }
    // No window of one display covers any part of the other.
    for (const auto& [id, r] : windows) {
      int touched = 0;
      for (const auto& [uuid, screen] : shown)
        touched += std::min(r.x + r.width, screen.x + screen.width) > std::max(r.x, screen.x) + 1 &&
                   std::min(r.y + r.height, screen.y + screen.height) > std::max(r.y, screen.y) + 1;
      ok = ok && touched <= 1;
    }
    return ok;
  };
  ASSERT_TRUE(soon(as_configured)) << fmt::format("display 1 {}\ndisplay 2 {}\n", wm_e2e::text_of(seen[kFirstDisplayUuid]),
                                                  wm_e2e::text_of(seen[kSecondDisplayUuid]))
                                   << describe(pid) << "\n"
                                   << workspaces_text();
  // Each of display 1's columns scrolled into view in turn: with the left
  // one in view the other would reach onto display 2.
  for (const auto& [window, app] : {std::pair{kOne, kEditor}, std::pair{kTwo, kViewer}, std::pair{kOne, kEditor}}) {
    SCOPED_TRACE(window);
    execute({"window", "focus", "--window-id", fmt::format(R"({{"pid":{},"idx":{}}})", app, window)});
    const bool settled = soon([&] {
      if (!as_configured() || seen[kFirstDisplayUuid].size() != 1) return false;
      const CGRect r = app_windows(pid)[window];
      return r.x == seen[kFirstDisplayUuid][0].x && r.y == seen[kFirstDisplayUuid][0].y;
    });
    EXPECT_TRUE(settled) << fmt::format("display 1 {}\ndisplay 2 {}\n", wm_e2e::text_of(seen[kFirstDisplayUuid]),
                                      wm_e2e::text_of(seen[kSecondDisplayUuid]))
                         << describe(pid) << "\n"
                         << workspaces_text();
  }
  wm.stop();
}

// `workspace move-window` for a window of the display without the focus
// moves it between the workspaces of its own display; a window or a
// workspace that is not there is refused with an error naming it.
TEST_F(WmTwoSizedDisplays, MoveWindowFindsTheWindowOnTheOtherDisplayOrSaysWhatIsMissing) {
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  ASSERT_TRUE(soon([&] { return listed_where_they_started(); })) << describe(pid);
  bring_to_front(pid, kOne, kEditor);

  execute({"workspace", "move-window", "2", "40573"});
  using Workspaces = std::vector<std::pair<bool, std::vector<double>>>;
  const Workspaces first = {{true, {kOne, kTwo}}, {false, {}}, {false, {}}, {false, {}}};
  const Workspaces second = {{true, {kFour}}, {false, {}}, {false, {kThree}}, {false, {}}};
  EXPECT_TRUE(soon([&] { return workspaces_on(kFirstDisplayUuid) == first && workspaces_on(kSecondDisplayUuid) == second; }))
      << workspaces_text();
  // Off display 2 now, and on neither display.
  EXPECT_TRUE(soon([&] {
    const auto windows = app_windows(pid);
    return centred_on(windows, displays()[kSecondDisplayUuid]).size() == 1 &&
           centred_on(windows, displays()[kFirstDisplayUuid]).size() == 2;
  })) << describe(pid);

  struct Refused {
    std::vector<std::string> args;
    const char* error;
  };
  for (const Refused& c : {Refused{{"execute", "workspace", "move-window", "1", "99999"}, "Window not found: 99999"},
                           Refused{{"execute", "workspace", "move-window", "9", "40574"}, "Workspace not found: 9"}}) {
    const velmora::Output out = cli(c.args);
    EXPECT_EQ(out.status.code, 1) << out.stdout_text;
    EXPECT_NE(out.stderr_text.find(c.error), std::string::npos) << out.stderr_text;
    EXPECT_EQ(out.stdout_text.find("Command executed successfully"), std::string::npos) << out.stdout_text;
  }
  EXPECT_EQ(workspaces_on(kSecondDisplayUuid), second) << "nothing moved";
  wm.stop();
}

// Focusing a window by id makes it the one the person types into, also when
// a sibling window of its application, on the other display, holds the focus.
TEST_F(WmTwoSizedDisplays, FocusByIdReachesAWindowWhoseSiblingHoldsTheFocus) {
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  ASSERT_TRUE(soon([&] { return listed_where_they_started(); })) << describe(pid);
  // The editor's "three" on display 2 is in front of its "one" from the start.
  const auto focus = [&](double window, int app) {
    execute({"window", "focus", "--window-id", fmt::format(R"({{"pid":{},"idx":{}}})", app, window)});
    EXPECT_TRUE(soon([&] { return focused_on(pid, window); })) << "focus " << window << "\n" << describe(pid);
  };
  focus(kOne, kEditor);
  focus(kThree, kEditor);
  focus(kOne, kEditor);
  // "three" brought to the front by the person, then "one" by id again.
  bring_to_front(pid, kThree, kEditor);
  focus(kOne, kEditor);
  focus(kFour, kViewer);
  focus(kTwo, kViewer);
  wm.stop();
}

// From its first answer on, VelmoraWM answers the per-display queries for
// both displays, never "Display not found".
TEST_F(WmTwoSizedDisplays, PerDisplayQueriesAreAnsweredFromTheFirstAnswerOn) {
  auto wm = spawn_wm();
  ASSERT_TRUE(wm);
  std::vector<std::string> answers;
  int answered = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answered < 6 && std::chrono::steady_clock::now() < deadline) {
    for (const char* uuid : {kSecondDisplayUuid, kFirstDisplayUuid}) {
      const velmora::Output out = cli({"query", answered % 2 ? "workspaces" : "windows", "--display", uuid});
      const std::string text = out.stdout_text + out.stderr_text;
      if (text.find("Display not found") != std::string::npos) answers.push_back(text);
      if (out.status.code == 0) ++answered;
    }
  }
  EXPECT_GE(answered, 6);
  EXPECT_TRUE(answers.empty()) << fmt::format("{}", answers);
  wm->stop();
}

// Display 2 (1920 × 1080) lies below display 1 (1440 × 900) and reaches
// past it on both sides. "one" and "two" are on display 1, "three" and
// "four" on display 2.
std::string stacked_scenario_text() {
  return desktop_text(fmt::format(R"({{"id": 1, "uuid": "{}", "bounds": [0, 0, 1440, 900]}},
               {{"id": 2, "uuid": "{}", "bounds": [-240, 900, 1920, 1080]}})",
                                  kFirstDisplayUuid, kSecondDisplayUuid),
                      {{{100, 25}, {300, 200}, {100, 1000}, {700, 1100}}});
}

class WmArrangedDisplays : public WmDisplaysTest {
 protected:
  // The window server's space of each application window, by id.
  std::map<double, std::vector<double>> spaces_of(pid_t wm) const {
    std::map<double, std::vector<double>> out;
    velmora::json::Value answer = ask(wm, R"({"id":1,"cmd":"windows"})");
    if (const velmora::json::Value* list = answer.find("windows"))
      for (const velmora::json::Value& w : list->as_array()) {
        if (num(*w.find("pid")) == wm || num(*w.find("level")) != 0) continue;
        auto& spaces = out[num(*w.find("id"))];
        for (const auto& sp : w.find("spaces")->as_array()) spaces.push_back(num(sp));
      }
    return out;
  }
};

class WmStackedDisplays : public WmArrangedDisplays {
 protected:
  std::string desk = stacked_scenario_text();
  const char* scenario() const override { return desk.c_str(); }
  const CGRect first{0, 0, 1440, 900}, second{-240, 900, 1920, 1080};  // the displays' bounds
};

// Each display's workspace switched away in turn, in the scrolling layout:
// the windows of the hidden workspace are parked at their own display's
// edge, none covering any part of the other display, and the window server
// keeps every window on the space it was on; switched back, display 2's
// windows are on it again.
TEST_F(WmStackedDisplays, HiddenWindowsStayOffTheOtherDisplay) {
  write_wm_config(home, default_config_with("mode = \"traditional\"", "mode = \"scrolling\""));
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  ASSERT_TRUE(soon([&] { return displays().size() == 2 && listed_on(kSecondDisplayUuid).size() == 2; })) << describe(pid);
  const std::map<double, std::vector<double>> spaces = spaces_of(pid);
  const std::map<double, CGRect> bounds_of = {{kOne, first}, {kTwo, first}, {kThree, second}, {kFour, second}};
  std::string seen;
  // Every window stays on its window-server space; a parked one (listed on
  // neither display) covers no more than a point of the other display, a
  // shown one has its centre on its own display.
  const auto each_on_its_own = [&](const std::vector<double>& shown) {
    const auto windows = app_windows(pid);
    seen = describe(pid);
    bool ok = windows.size() == 4 && spaces_of(pid) == spaces;
    for (const auto& [id, r] : windows) {
      const CGRect& own = bounds_of.at(id);
      const CGRect& other = own == first ? second : first;
      if (std::find(shown.begin(), shown.end(), id) != shown.end())
        ok = ok && centred_on({{id, r}}, own).size() == 1;
      else
        ok = ok && !(std::min(r.x + r.width, other.x + other.width) > std::max(r.x, other.x) + 1 &&
                     std::min(r.y + r.height, other.y + other.height) > std::max(r.y, other.y) + 1);
    }
    return ok;
  };
  struct Step {
    std::pair<double, int> focus;  // a window of the display whose workspace is switched
    const char* workspace;
    std::vector<double> first_lists, second_lists;  // what quarn-cli lists on each display afterwards
  };
  const Step steps[] = {
      {{kOne, kEditor}, "1", {}, {kThree, kFour}},
      {{kThree, kEditor}, "1", {}, {}},
      {{kThree, kEditor}, "0", {}, {kThree, kFour}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "switch to " << step.workspace << " beside " << step.focus.first);
    const std::vector<double> before = listed_on(step.focus.first == kOne ? kFirstDisplayUuid : kSecondDisplayUuid);
    if (!before.empty())
      execute({"window", "focus", "--window-id", fmt::format(R"({{"pid":{},"idx":{}}})", step.focus.second, step.focus.first)});
    else
      execute({"display", "focus", "--uuid", step.focus.first == kOne ? kFirstDisplayUuid : kSecondDisplayUuid});
    execute({"workspace", "switch", step.workspace});
    const auto sorted = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    std::vector<double> shown = step.first_lists;
    shown.insert(shown.end(), step.second_lists.begin(), step.second_lists.end());
    EXPECT_TRUE(soon([&] {
      return sorted(listed_on(kFirstDisplayUuid)) == step.first_lists &&
             sorted(listed_on(kSecondDisplayUuid)) == step.second_lists && each_on_its_own(shown);
    })) << seen;
  }
  wm.stop();
}

// Display 2 (1280 × 800) between displays 1 and 3 (1440 × 900 each), which
// reach lower than it; "one" and "two" are on display 2, "three" on display
// 1 and "four" on display 3.
constexpr const char* kThirdDisplayUuid = "8E1F4C7A-0000-4000-8000-000000000003";
std::string row_scenario_text() {
  return desktop_text(fmt::format(R"({{"id": 1, "uuid": "{}", "bounds": [0, 0, 1440, 900]}},
               {{"id": 2, "uuid": "{}", "bounds": [1440, 0, 1280, 800]}},
               {{"id": 3, "uuid": "{}", "bounds": [2720, 0, 1440, 900]}})",
                                  kFirstDisplayUuid, kSecondDisplayUuid, kThirdDisplayUuid),
                      {{{1500, 100}, {1700, 200}, {100, 100}, {2800, 100}}});
}

class WmDisplaysInARow : public WmArrangedDisplays {
 protected:
  std::string desk = row_scenario_text();
  const char* scenario() const override { return desk.c_str(); }
};

// The scrolling layout on the middle display, each of its two columns
// focused in turn: the one in view fills display 2's height, the other,
// scrolled away to the right or the left, hangs below display 2's bottom
// edge, covering nothing of displays 1 and 3, and the window server keeps
// every window on its space.
TEST_F(WmDisplaysInARow, ScrolledAwayColumnsOfTheMiddleDisplayStayOffItsNeighbours) {
  write_wm_config(home, scrolling_config_text());
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  ASSERT_TRUE(soon([&] { return displays().size() == 3 && listed_on(kSecondDisplayUuid).size() == 2; })) << describe(pid);
  const std::map<double, std::vector<double>> spaces = spaces_of(pid);
  const CGRect middle = displays()[kSecondDisplayUuid];  // below the menu bar
  const CGRect neighbours[] = {{0, 0, 1440, 900}, {2720, 0, 1440, 900}};
  for (const auto& [shown, hidden, app] : {std::tuple{kOne, kTwo, kEditor}, std::tuple{kTwo, kOne, kViewer}}) {
    SCOPED_TRACE(shown);
    execute({"window", "focus", "--window-id", fmt::format(R"({{"pid":{},"idx":{}}})", app, shown)});
    std::string seen;
    const bool settled = soon([&] {
      auto windows = app_windows(pid);
      seen = describe(pid);
      const CGRect in_view = windows[shown], away = windows[hidden];
      bool ok = spaces_of(pid) == spaces && in_view.x >= middle.x && in_view.x + in_view.width <= middle.x + middle.width &&
                in_view.y == middle.y && in_view.height == middle.height && away.y == middle.y + middle.height - 1;
      for (const CGRect& n : neighbours)
        ok = ok && !(std::min(away.x + away.width, n.x + n.width) > std::max(away.x, n.x) &&
                     std::min(away.y + away.height, n.y + n.height) > std::max(away.y, n.y));
      return ok;
    });
    EXPECT_TRUE(settled) << seen;
  }
  wm.stop();
}

// resize-by as its help gives it, with a negative amount after --amount:
// the focused column of display 1 narrows by a tenth of the screen.
TEST_F(WmTwoSizedDisplays, ResizeByANegativeAmountNarrowsTheColumn) {
  write_wm_config(home, scrolling_config_text());
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  ASSERT_TRUE(soon([&] { return listed_where_they_started(); })) << describe(pid);
  execute({"window", "focus", "--window-id", fmt::format(R"({{"pid":{},"idx":{}}})", kEditor, kOne)});
  ASSERT_TRUE(soon([&] { return app_windows(pid)[kOne].width == 1008; })) << describe(pid);  // 1440 × 0.7
  const velmora::Output out = cli({"execute", "window", "resize-by", "--amount", "-0.10"});
  EXPECT_EQ(out.status.code, 0) << out.stderr_text;
  EXPECT_TRUE(soon([&] { return app_windows(pid)[kOne].width == 864; })) << describe(pid);  // 1440 × 0.6
  wm.stop();
}

}  // namespace
}  // namespace wm_displays_test
