// A person's jobs with VelmoraWM and quarn-cli on the simulated desktop:
// windows moved to another workspace with and without following them, each
// layout system tiling windows as they open and close, a window grown by a
// resize command, float and stack toggles with the stack line, hotkeys in two
// binding modes, a key binding written into config.toml while it
// runs, and save-and-exit followed by a restart that restores the layout on
// two displays; what they see is read from the desktop's frames and quarn-cli's
// focus.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
constexpr double kOne = 40571, kTwo = 40572, kThree = 40573, kFour = 40574;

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

  // Window id -> frame of the applications' windows, as the simulated
  // desktop holds them.
  std::map<double, CGRect> frames(pid_t pid) const {
    std::map<double, CGRect> out;
    for (const ListedWindow& w : listed_windows(pid))
      if (w.frame.size() == 4 && w.pid != pid) out[w.id] = CGRect{w.frame[0], w.frame[1], w.frame[2], w.frame[3]};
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

  // The windows on the display, left to right.
  std::vector<double> left_to_right(pid_t pid) const {
    std::vector<std::pair<double, double>> by_x;
    for (const auto& [id, r] : frames(pid))
      if (on_display(r)) by_x.emplace_back(r.x, id);
    std::sort(by_x.begin(), by_x.end());
    std::vector<double> ids;
    for (const auto& [x, id] : by_x) ids.push_back(id);
    return ids;
  }

  // The person brings `window` forward with quarn-cli; the window manager focuses it.
  void focus(pid_t pid, double window) const {
    double owner = 0;
    for (const ListedWindow& l : listed_windows(pid))
      if (l.id == window) owner = l.pid;
    execute({"window", "focus", "--window-server-id", fmt::format("{}", window), "--window-id",
             fmt::format(R"({{"pid":{},"idx":{}}})", owner, window)});
    EXPECT_TRUE(soon([&] { return focused() == window; })) << describe(pid);
  }

  // The binding mode quarn-cli says is in force.
  std::string binding_mode() const {
    auto mode = json::parse(cli({"query", "binding-mode"}).stdout_text);
    return mode && mode->is_string() ? mode->as_string() : "";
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

// The tiling with the default configuration, `count` windows on the display.
std::vector<CGRect> tiled(std::size_t count, const CGRect& display) {
  return engine_frames(quarn_wm::LayoutMode::traditional, count, display, kUuid);
}

// A grow command widens the focused window by five percent of the width the
// tiled windows share, taken from its neighbour alone; closing the third
// window gives its room to the two left in proportion to their sizes.
TEST_F(WmJourney, AResizeCommandGrowsAWindowAtItsNeighboursCostAndAClosedThirdKeepsTheProportion) {
  velmora::Child wm = start_wm();
  const CGRect display = screen();
  expect_tiled(wm.pid(), tiled(3, display), "tiled at start");
  const std::vector<double> order = left_to_right(wm.pid());
  ASSERT_EQ(order.size(), 3u) << describe(wm.pid());
  const double left = order[0], middle = order[1], right = order[2];
  const std::map<double, CGRect> before = frames(wm.pid());
  const double step = 0.05 * (before.at(left).width + before.at(middle).width + before.at(right).width);

  focus(wm.pid(), left);
  execute({"window", "resize-grow"});
  std::map<double, CGRect> grown;
  EXPECT_TRUE(soon([&] {
    grown = frames(wm.pid());
    return grown.size() == 3 && std::abs(grown[left].width - before.at(left).width - step) <= 1 &&
           std::abs(before.at(middle).width - grown[middle].width - step) <= 1 && same(grown[right], before.at(right));
  })) << describe(wm.pid()) << "\na step of " << step;
  // The neighbour moved over by the step; the gap between them stays.
  EXPECT_NEAR(grown[middle].x, before.at(middle).x + step, 1) << describe(wm.pid());
  EXPECT_EQ(focused(), left);

  ask(wm.pid(), fmt::format(R"({{"id":4,"cmd":"close","window":{}}})", right));
  const std::vector<CGRect> two = tiled(2, display);
  const double proportion = grown[left].width / grown[middle].width;
  std::map<double, CGRect> after;
  EXPECT_TRUE(soon([&] {
    after = frames(wm.pid());
    return after.size() == 2 && std::abs(after[left].x - two[0].x) <= 1 &&
           std::abs(after[middle].x + after[middle].width - two[1].x - two[1].width) <= 1 &&
           std::abs(after[left].width / after[middle].width - proportion) < 0.01;
  })) << describe(wm.pid()) << "\nexpected the proportion " << proportion << " across " << text_of(two);
  wm.stop();
}

// The default configuration with the stack line switched on.
class WmJourneyWithStackLine : public WmJourney {
 protected:
  void SetUp() override {
    WmJourney::SetUp();
    write_wm_config(home, default_config_with("[settings.ui.stack_line]\n# A line beside stacked windows with one "
                                              "segment per window.\nenabled = false",
                                              "[settings.ui.stack_line]\nenabled = true"));
  }
  // The window manager's own window beside a stack, when it shows one.
  std::optional<CGRect> stack_line(pid_t pid) const {
    for (const ListedWindow& l : listed_windows(pid))
      if (l.pid == pid && l.on_screen) return CGRect{l.frame[0], l.frame[1], l.frame[2], l.frame[3]};
    return std::nullopt;
  }
};

// A floated window leaves the tiling where it was and the other two fill the
// screen; floated back, the three share it again. Stacked, the windows take
// one frame with the stack line along it; unstacked, the tiling comes back
// and the line goes.
TEST_F(WmJourneyWithStackLine, FloatAndStackTogglesTakeWindowsOutOfTheTilingAndBack) {
  velmora::Child wm = start_wm();
  const CGRect display = screen();
  expect_tiled(wm.pid(), tiled(3, display), "tiled at start");
  EXPECT_FALSE(stack_line(wm.pid()));
  focus(wm.pid(), kOne);
  const CGRect was = frames(wm.pid())[kOne];

  execute({"window", "toggle-float"});
  const auto others = [&] {
    std::vector<CGRect> out;
    for (const auto& [id, r] : frames(wm.pid()))
      if (id != kOne) out.push_back(r);
    return sorted(out);
  };
  EXPECT_TRUE(soon([&] { return same(others(), tiled(2, display)); }))
      << describe(wm.pid()) << "\nexpected the others at " << text_of(tiled(2, display));
  EXPECT_TRUE(same(frames(wm.pid())[kOne], was)) << describe(wm.pid());
  EXPECT_EQ(focused(), kOne);

  execute({"window", "toggle-float"});
  expect_tiled(wm.pid(), tiled(3, display), "floated back");

  // Stacked, the windows hang one below the other in one column, the stack
  // line standing along the column's left edge from its top to its bottom.
  execute({"layout", "toggle-stack"});
  std::optional<CGRect> line;
  std::map<double, CGRect> f;
  EXPECT_TRUE(soon([&] {
    f = frames(wm.pid());
    line = stack_line(wm.pid());
    if (!line || f.size() != 3) return false;
    const CGRect &one = f[kOne], &two = f[kTwo], &three = f[kThree];
    const double top = std::min({one.y, two.y, three.y});
    const double bottom = std::max({one.y + one.height, two.y + two.height, three.y + three.height});
    return one.x == two.x && one.x == three.x && one.width == two.width && one.width == three.width &&
           one.y != two.y && one.y != three.y && two.y != three.y && one.width > display.width / 2 &&
           line->height > line->width && std::abs(line->x + line->width - one.x) <= 2 && line->y <= top + 1 &&
           line->y + line->height >= bottom - 1;
  })) << describe(wm.pid()) << "\nstack line " << (line ? text_of({*line}) : "none");

  execute({"layout", "toggle-stack"});
  expect_tiled(wm.pid(), tiled(3, display), "unstacked");
  EXPECT_TRUE(soon([&] { return !stack_line(wm.pid()); })) << text_of({*stack_line(wm.pid())});
  wm.stop();
}

// A second binding mode: "Alt + R" enters it, there "Alt + L" grows the
// focused window instead of moving the focus, and Escape leaves it.
class WmJourneyWithResizeMode : public WmJourney {
 protected:
  void SetUp() override {
    WmJourney::SetUp();
    write_wm_config(home, default_config_with("[keys]\n", "[keys]\n\"Alt + R\" = { binding_mode = \"resize\" }\n") +
                              "\n[binding_modes.resize]\n"
                              "\"Alt + L\" = { resize_window_grow = \"horizontal\" }\n"
                              "Escape = { binding_mode = \"default\" }\n");
  }
};

TEST_F(WmJourneyWithResizeMode, TheSameChordDoesEachBindingModesCommand) {
  using namespace key_code;
  velmora::Child wm = start_wm();
  const fs::path keyboard = socket_of(wm.pid());
  const CGRect display = screen();
  expect_tiled(wm.pid(), tiled(3, display), "tiled at start");
  const std::vector<double> order = left_to_right(wm.pid());
  ASSERT_EQ(order.size(), 3u) << describe(wm.pid());
  focus(wm.pid(), order[0]);
  EXPECT_EQ(binding_mode(), "default");

  // In the default mode the chord moves the focus right; nothing moves.
  type_chord(keyboard, {kOption}, kL);
  EXPECT_TRUE(soon([&] { return focused() == order[1]; })) << describe(wm.pid());
  const std::map<double, CGRect> before = frames(wm.pid());
  expect_tiled(wm.pid(), tiled(3, display), "after moving the focus");

  type_chord(keyboard, {kOption}, kR);
  EXPECT_TRUE(soon([&] { return binding_mode() == "resize"; }));

  // In the resize mode the same chord grows the focused window into its right neighbour.
  type_chord(keyboard, {kOption}, kL);
  const double step = 0.05 * (before.at(order[0]).width + before.at(order[1]).width + before.at(order[2]).width);
  std::map<double, CGRect> grown;
  EXPECT_TRUE(soon([&] {
    grown = frames(wm.pid());
    return grown.size() == 3 && std::abs(grown[order[1]].width - before.at(order[1]).width - step) <= 1 &&
           std::abs(before.at(order[2]).width - grown[order[2]].width - step) <= 1;
  })) << describe(wm.pid()) << "\na step of " << step;
  EXPECT_EQ(focused(), order[1]);

  type_chord(keyboard, {}, kEscape);
  EXPECT_TRUE(soon([&] { return binding_mode() == "default"; }));
  // Back in the default mode the chord moves the focus again, and the sizes stay.
  type_chord(keyboard, {kOption}, kL);
  EXPECT_TRUE(soon([&] { return focused() == order[2]; })) << describe(wm.pid());
  EXPECT_TRUE(same(sorted({frames(wm.pid())[order[0]], frames(wm.pid())[order[1]], frames(wm.pid())[order[2]]}),
                   sorted({grown[order[0]], grown[order[1]], grown[order[2]]})))
      << describe(wm.pid());
  wm.stop();
}

// A key binding written into config.toml while the window manager runs works
// at once, whether the file's other changes are applied at once or not.
TEST_F(WmJourney, AKeyBindingWrittenWhileRunningWorksWithoutARestart) {
  using namespace key_code;
  constexpr int kB = 11;
  const std::string on = "hot_reload = true";
  for (const bool hot_reload : {true, false}) {
    SCOPED_TRACE(hot_reload ? "hot_reload on" : "hot_reload off");
    const std::string start = default_config_with(on, hot_reload ? on : "hot_reload = false");
    write_wm_config(home, start);
    fs::remove(status / "status.json");
    velmora::Child wm = start_wm();
    const fs::path keyboard = socket_of(wm.pid());
    const CGRect display = screen();
    expect_tiled(wm.pid(), tiled(3, display), "tiled at start");
    // Unbound, the chord reaches the application in front.
    const json::Value passed = type_chord(keyboard, {kOption}, kB);
    const json::Value* fate = passed.find("fate");
    EXPECT_TRUE(fate && fate->is_string() && fate->as_string() == "delivered") << json::write(passed);

    std::string bound = start;
    bound.replace(bound.find("[keys]\n"), 7, "[keys]\n\"Alt + B\" = { set_workspace_layout = { mode = \"stack\" } }\n");
    write_wm_config(home, bound);
    const std::vector<CGRect> stacked = engine_frames(quarn_wm::LayoutMode::stack, 3, display, kUuid);
    EXPECT_TRUE(soon([&] {
      type_chord(keyboard, {kOption}, kB);
      return same(visible(wm.pid()), stacked);
    })) << describe(wm.pid()) << "\nexpected " << text_of(stacked);
    wm.stop();
  }
}

// A window moved to the second workspace of the left display and a window
// grown at its neighbour's cost, on the two displays side by side that the
// other journeys use, or with Viewer's window three moved onto the left one
// beside Editor's one and two, under the pointer at the start (the main
// display's centre).
struct RestoreCase {
  const char* name;
  bool three_on_the_left;
  double moved, grown, neighbour;
};

class WmTwoDisplayJourney : public WmJourney, public ::testing::WithParamInterface<RestoreCase> {
 protected:
  std::string desk = wm_e2e::two_display_scenario(false);
  const char* scenario() const override { return desk.c_str(); }

  void SetUp() override {
    if (GetParam().three_on_the_left) {
      const std::string right = "[1540, 100, 500, 400]";
      const auto at = desk.find(right);
      ASSERT_NE(at, std::string::npos) << desk;
      desk.replace(at, right.size(), "[400, 250, 500, 400]");
    }
    WmJourney::SetUp();
  }

  // The displays' frames as the window manager holds them, by UUID.
  std::map<std::string, CGRect> displays() const {
    std::map<std::string, CGRect> out;
    auto list = json::parse(cli({"query", "displays"}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& d : list->as_array())
        if (d.find("uuid") && d.find("frame")) out[d.find("uuid")->as_string()] = frame_of(*d.find("frame"));
    return out;
  }
  // Whether a person sees `r` on either display (side by side, 2880 × 900): more than a sliver of it.
  static bool shown(const CGRect& r) {
    return std::min(2880.0, r.x + r.width) - std::max(0.0, r.x) > 2 && std::min(900.0, r.y + r.height) - std::max(0.0, r.y) > 2;
  }
  // Whether the windows a person sees are tiled on each display as the layout
  // engine tiles that many, and `hidden` is not among them.
  bool displays_tiled(const std::map<double, CGRect>& f, const CGRect& left, const CGRect& right,
                      std::optional<double> hidden) const {
    std::vector<CGRect> on_left, on_right;
    for (const auto& [id, r] : f) {
      if (!shown(r)) continue;
      if (hidden && id == *hidden) return false;
      (r.x < right.x ? on_left : on_right).push_back(r);
    }
    using quarn_wm::LayoutMode;
    return f.size() == 4 && same(sorted(on_left), tiled(on_left.size(), left)) &&
           same(sorted(on_right), engine_frames(LayoutMode::traditional, on_right.size(), right,
                                                wm_e2e::kSecondDisplayUuid));
  }
};

// Save and exit, start again with the saved layout, and every window is back
// where it was, the moved one waiting on the second workspace; the keys go to
// a window the person sees, on the workspace shown when saving. The moved
// window is the front application's, or another application's that starts
// under the pointer (its activation would switch the display to its workspace).
TEST_P(WmTwoDisplayJourney, SaveAndExitThenARestartBringsBackTheLayout) {
  const RestoreCase& c = GetParam();
  velmora::Child wm = start_wm();
  std::map<std::string, CGRect> screens;
  ASSERT_TRUE(soon([&] { return (screens = displays()).size() == 2; }));
  const CGRect left = screens.at(wm_e2e::kFirstDisplayUuid), right = screens.at(wm_e2e::kSecondDisplayUuid);
  EXPECT_TRUE(soon([&] { return displays_tiled(frames(wm.pid()), left, right, std::nullopt); })) << describe(wm.pid());

  focus(wm.pid(), c.moved);
  execute({"workspace", "move-window", "1"});
  EXPECT_TRUE(soon([&] { return displays_tiled(frames(wm.pid()), left, right, c.moved); })) << describe(wm.pid());
  focus(wm.pid(), c.grown);
  execute({"window", "resize-grow"});
  std::map<double, CGRect> before;
  EXPECT_TRUE(soon([&] {
    before = frames(wm.pid());
    return before.size() == 4 && before[c.grown].width - before[c.neighbour].width > 20;
  })) << describe(wm.pid());

  velmora::Output saved = cli({"execute", "save-and-exit"});
  EXPECT_EQ(saved.status.code, 0) << saved.stderr_text;
  auto ended = wm.wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0) << ended->describe();

  fs::remove(status / "status.json");
  velmora::Child again = start_wm({"--restore"});
  std::map<double, CGRect> after;
  const auto back = [&] {
    after = frames(again.pid());
    if (after.size() != 4 || shown(after[c.moved])) return false;
    for (const auto& [id, r] : before)
      if (id != c.moved && !same(after[id], r)) return false;
    return true;
  };
  EXPECT_TRUE(soon(back)) << describe(again.pid()) << "\nbefore: "
                          << text_of({before[kOne], before[kTwo], before[kThree], before[kFour]});
  // The keys go to a window the person sees.
  EXPECT_TRUE(soon([&] {
    const double f = focused();
    return f != 0 && f != c.moved && shown(frames(again.pid())[f]);
  })) << describe(again.pid());
  EXPECT_EQ(active_workspace(), 0);
  EXPECT_TRUE(back()) << describe(again.pid());

  // The moved window waits on the second workspace, filling the display alone.
  focus(again.pid(), kOne);
  execute({"workspace", "switch", "1"});
  EXPECT_TRUE(soon([&] {
    after = frames(again.pid());
    for (const auto& [id, r] : before)
      if (id != c.moved && (r.x < right.x ? shown(after[id]) : !same(after[id], r))) return false;
    return same(after[c.moved], tiled(1, left)[0]);
  })) << describe(again.pid());
  again.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Owners, WmTwoDisplayJourney,
    ::testing::Values(
        RestoreCase{"TheFrontApplicationsWindow", false, kTwo, kThree, kFour},
        RestoreCase{"AnotherApplicationsWindow", true, kThree, kOne, kTwo}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace journey_wm_test
