// VelmoraWM on two displays of different sizes, each with a window of the
// editor and one of the viewer, driven with quarn-cli as a person with a
// second monitor would: the scrolling layout's columns on each display with
// its own width ratio, a window of the other display moved to a workspace,
// a window focused by id while a sibling window of its application has the
// focus, and the per-display queries in the first moments after start.
#include <chrono>
#include <map>
#include <string>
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

// Display 1 is 1440 × 900 at the origin, display 2 1920 × 1080 to its right.
// The editor has "one" on display 1 and "three" on display 2 (in front of
// "one"); the viewer "two" and "four".
std::string scenario_text() {
  return fmt::format(R"({{
  "displays": [{{"id": 1, "uuid": "{0}", "bounds": [0, 0, 1440, 900]}},
               {{"id": 2, "uuid": "{1}", "bounds": [1440, 0, 1920, 1080]}}],
  "apps": [{{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}},
           {{"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}}],
  "windows": [{{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"}},
              {{"id": 40572, "pid": 813, "frame": [300, 200, 500, 400], "title": "two"}},
              {{"id": 40573, "pid": 812, "frame": [1540, 100, 500, 400], "title": "three"}},
              {{"id": 40574, "pid": 813, "frame": [1740, 200, 500, 400], "title": "four"}}],
  "frontPid": 812
}})",
                     kFirstDisplayUuid, kSecondDisplayUuid);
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

}  // namespace
}  // namespace wm_displays_test
