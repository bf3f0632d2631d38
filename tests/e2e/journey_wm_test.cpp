// A person's jobs with VelmoraWM and quarn-cli on the simulated desktop:
// windows moved to another workspace with and without following them, and
// each layout system tiling windows as they open and close; what they see is read from the
// desktop's frames and quarn-cli's focus.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "wm_e2e_fixture.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"

namespace journey_wm_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
using quarn_wm::model::CGRect;
using wm_e2e::engine_frames;
using wm_e2e::frame_of;
using wm_e2e::sorted;
using wm_e2e::text_of;

constexpr const char* kUuid = "8E1F4C7A-0000-4000-8000-000000000001";
constexpr double kOne = 40571, kTwo = 40572, kThree = 40573;

// The desktop keeps whole points: a frame within a point of another is the same.
bool same(const CGRect& a, const CGRect& b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
         std::abs(a.height - b.height) <= 1;
}
bool same(const std::vector<CGRect>& a, const std::vector<CGRect>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const CGRect& x, const CGRect& y) {
           return same(x, y);
         });
}

// Whether a person sees `r` on the display [0, 0, 1440, 900]: more than the
// sliver of a window tucked into the corner.
bool on_display(const CGRect& r) {
  return std::min(1440.0, r.x + r.width) - std::max(0.0, r.x) > 2 && std::min(900.0, r.y + r.height) - std::max(0.0, r.y) > 2;
}

class WmJourney : public WmProcessTest {
 protected:
  const char* scenario() const override { return wm_e2e::kThreeWindowScenario; }

  // Window id -> frame, as the simulated desktop holds them.
  std::map<double, CGRect> frames(pid_t pid) const {
    std::map<double, CGRect> out;
    for (const ListedWindow& w : listed_windows(pid))
      if (w.frame.size() == 4) out[w.id] = CGRect{w.frame[0], w.frame[1], w.frame[2], w.frame[3]};
    return out;
  }
  // The frames a person sees on the display, sorted.
  std::vector<CGRect> visible(pid_t pid) const {
    std::vector<CGRect> out;
    for (const auto& [id, r] : frames(pid))
      if (on_display(r)) out.push_back(r);
    return sorted(out);
  }
  std::string describe(pid_t pid) const {
    std::string t;
    for (const auto& [id, r] : frames(pid)) t += fmt::format("{}: {}\n", id, text_of({r}));
    return t + "focused: " + std::to_string(focused());
  }

  // The window quarn-cli says has the focus; 0 without one.
  double focused() const {
    velmora::Output out = cli({"query", "windows"});
    auto list = json::parse(out.stdout_text);
    if (!list || !list->is_array()) return 0;
    for (const json::Value& w : list->as_array())
      if (w.find("is_focused") && w.find("is_focused")->as_bool()) return num(*w.find("window_server_id"));
    return 0;
  }

  // The index of the workspace quarn-cli says is active; -1 without one.
  double active_workspace() const {
    auto list = json::parse(cli({"query", "workspaces"}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& w : list->as_array())
        if (w.find("is_active") && w.find("is_active")->as_bool()) return num(*w.find("index"));
    return -1;
  }

  // The display's frame as the window manager holds it.
  CGRect screen() const {
    velmora::Output displays = cli({"query", "displays"});
    auto list = json::parse(displays.stdout_text);
    EXPECT_TRUE(list && list->is_array() && list->as_array().size() == 1) << displays.stdout_text;
    if (!list || !list->is_array() || list->as_array().empty()) return {};
    return frame_of(*list->as_array()[0].find("frame"));
  }

  void execute(std::vector<std::string> args) const {
    args.insert(args.begin(), "execute");
    velmora::Output out = cli(args);
    EXPECT_EQ(out.status.code, 0) << fmt::format("{}", fmt::join(args, " ")) << "\n" << out.stderr_text;
  }

  // Waits until the windows on the display are `want`.
  void expect_tiled(pid_t pid, const std::vector<CGRect>& want, const std::string& step) const {
    EXPECT_TRUE(soon([&] { return same(visible(pid), want); }))
        << step << "\n" << describe(pid) << "\nexpected " << text_of(want);
  }
};

TEST_F(WmJourney, AWindowMovedToAnotherWorkspaceLeavesTheScreenAndComesBackInItsPlace) {
  velmora::Child wm = start_wm();
  const CGRect display = screen();
  const auto tiled = [&](std::size_t n) { return engine_frames(quarn_wm::LayoutMode::traditional, n, display, kUuid); };
  expect_tiled(wm.pid(), tiled(3), "the scenario's windows tiled");
  execute({"window", "focus", "--window-server-id", "40571", "--window-id", R"({"pid":812,"idx":40571})"});
  ASSERT_TRUE(soon([&] { return focused() == kOne; })) << describe(wm.pid());
  const double first = kOne;

  // Without follow: the focused window leaves the screen, the other two
  // take its room, and the focus stays on this workspace.
  execute({"workspace", "move-window", "1"});
  EXPECT_TRUE(soon([&] { return !on_display(frames(wm.pid())[first]); })) << describe(wm.pid());
  expect_tiled(wm.pid(), tiled(2), "after moving a window away");
  EXPECT_EQ(active_workspace(), 0);
  EXPECT_TRUE(soon([&] {
    const double f = focused();
    return f != 0 && f != first;
  })) << describe(wm.pid());
  const double second = focused();
  const double third = first != kOne && second != kOne ? kOne : first != kTwo && second != kTwo ? kTwo : kThree;

  // With follow: the focused window goes along with the person, who now
  // sees the two windows moved there, and it keeps the focus.
  execute({"workspace", "move-window", "1", "--follow"});
  EXPECT_TRUE(soon([&] { return active_workspace() == 1; }));
  EXPECT_TRUE(soon([&] { return !on_display(frames(wm.pid())[third]); })) << describe(wm.pid());
  expect_tiled(wm.pid(), tiled(2), "on the second workspace");
  EXPECT_TRUE(soon([&] { return focused() == second; })) << describe(wm.pid());
  EXPECT_TRUE(on_display(frames(wm.pid())[first]));

  // Back on the first workspace, the window left there fills the screen.
  execute({"workspace", "switch", "0"});
  EXPECT_TRUE(soon([&] { return active_workspace() == 0; }));
  expect_tiled(wm.pid(), tiled(1), "back on the first workspace");
  EXPECT_TRUE(same(frames(wm.pid())[third], tiled(1)[0])) << describe(wm.pid());
  wm.stop();
}

// Each layout system tiles a window opening on the
// workspace in, and gives the room back when it closes. (The scrolling one
// places its strip by the focus, which the layout engine alone does not know.)
TEST_F(WmJourney, EachLayoutSystemTilesWindowsAsTheyOpenAndClose) {
  velmora::Child wm = start_wm();
  const CGRect display = screen();
  expect_tiled(wm.pid(), engine_frames(quarn_wm::LayoutMode::traditional, 3, display, kUuid), "tiled at start");
  // Where a new window goes in a binary split follows the focus, which the
  // layout engine alone does not know: there the four windows must share
  // the screen without overlapping.
  const auto share_the_screen = [&](const std::vector<CGRect>& seen) {
    double area = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      area += seen[i].width * seen[i].height;
      for (std::size_t j = i + 1; j < seen.size(); ++j)
        if (std::min(seen[i].x + seen[i].width, seen[j].x + seen[j].width) - std::max(seen[i].x, seen[j].x) > 1 &&
            std::min(seen[i].y + seen[i].height, seen[j].y + seen[j].height) - std::max(seen[i].y, seen[j].y) > 1)
          return false;
    }
    return std::abs(area - display.width * display.height) <= 4 * (display.width + display.height);
  };
  const struct {
    const char* name;
    quarn_wm::LayoutMode mode;
    bool placed_by_focus;
  } systems[] = {{"bsp", quarn_wm::LayoutMode::bsp, true},
                 {"stack", quarn_wm::LayoutMode::stack, false},
                 {"master_stack", quarn_wm::LayoutMode::master_stack, false},
                 {"traditional", quarn_wm::LayoutMode::traditional, false}};
  for (const auto& system : systems) {
    SCOPED_TRACE(system.name);
    execute({"workspace", "set-layout", system.name});
    const std::vector<CGRect> three = engine_frames(system.mode, 3, display, kUuid);
    expect_tiled(wm.pid(), three, "three windows");
    json::Value opened = ask(wm.pid(), R"({"id":3,"cmd":"open","pid":813,"frame":[50,60,300,200],"title":"four"})");
    ASSERT_TRUE(opened.find("window")) << json::write(opened);
    if (system.placed_by_focus) {
      EXPECT_TRUE(soon([&] {
        const std::vector<CGRect> seen = visible(wm.pid());
        return seen.size() == 4 && share_the_screen(seen);
      })) << describe(wm.pid());
    } else {
      expect_tiled(wm.pid(), engine_frames(system.mode, 4, display, kUuid), "a fourth window opened");
    }
    ask(wm.pid(), fmt::format(R"({{"id":4,"cmd":"close","window":{}}})", num(*opened.find("window"))));
    expect_tiled(wm.pid(), three, "the fourth window closed");
  }
  wm.stop();
}

}  // namespace

}  // namespace journey_wm_test
