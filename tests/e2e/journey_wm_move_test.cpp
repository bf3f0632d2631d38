// A person moves the focused window with quarn-cli's `layout move-node` and
// with the key bindings that do the same ("Alt + Shift" with H, J, K, L), on
// two displays: within a display the window takes its neighbour's place; at
// the display's edge it goes to the other display, tiled there beside the
// window last focused on it, and comes back the same way. The focus stays on
// it throughout, also when it leaves its display empty. What they see is read from the desktop's windows and
// quarn-cli's `query windows` of each display.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "wm_e2e_fixture.hpp"

namespace journey_wm_move_test {

namespace {

using quarn_wm::model::CGRect;
using wm_e2e::kFirstDisplayUuid;
using wm_e2e::kSecondDisplayUuid;

constexpr double kOne = 40571, kTwo = 40572, kThree = 40573, kFour = 40574;
constexpr int kEditor = 812, kViewer = 813;

// How a step is given: quarn-cli or the key binding.
enum class Via { cli, keys };

// One move of the focused window and what the person sees afterwards: the
// rows of windows on each display, by the names the windows get once tiled.
struct Step {
  const char* direction;
  Via via;
  std::vector<std::vector<const char*>> first, second;
  const char* focus = nullptr;  // brought to the front first, moved from then on
};

struct Journey {
  const char* name;
  bool second_below;
  const char* moving;  // the window moved, of display 1
  std::vector<Step> steps;
};

class WmMoveJourney : public WmDisplaysTest, public ::testing::WithParamInterface<Journey> {
 protected:
  std::string desk = wm_e2e::two_display_scenario(GetParam().second_below);
  const char* scenario() const override { return desk.c_str(); }

  void move(pid_t wm, const Step& step) const {
    if (step.via == Via::cli) {
      execute({"layout", "move-node", step.direction});
      return;
    }
    using namespace key_code;
    const std::map<std::string, int> keys = {{"left", kH}, {"down", kJ}, {"up", kK}, {"right", kL}};
    const velmora::json::Value answer = type_chord(socket_of(wm), {kOption, kShift}, keys.at(step.direction));
    EXPECT_TRUE(answer.find("fate")) << velmora::json::write(answer);
  }
};

TEST_P(WmMoveJourney, TheFocusedWindowMovesWithinAndAcrossDisplays) {
  const Journey& journey = GetParam();
  velmora::Child wm = start_wm();
  const pid_t pid = wm.pid();
  std::map<std::string, CGRect> shown;
  ASSERT_TRUE(soon([&] { return (shown = displays()).size() == 2; })) << cli({"query", "displays"}).stdout_text;
  const CGRect first = shown[kFirstDisplayUuid], second = shown[kSecondDisplayUuid];

  // Each display tiles two windows side by side; they are named by place.
  std::map<std::string, double> name;
  ASSERT_TRUE(soon([&] {
    const auto windows = app_windows(pid);
    const Rows a = rows_on(windows, first), b = rows_on(windows, second);
    if (a.size() != 1 || a[0].size() != 2 || b.size() != 1 || b[0].size() != 2) return false;
    name = {{"a1", a[0][0]}, {"a2", a[0][1]}, {"b1", b[0][0]}, {"b2", b[0][1]}};
    return true;
  })) << describe(pid);
  std::vector<double> ids;
  for (const auto& [n, id] : name) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<double>{kOne, kTwo, kThree, kFour})) << describe(pid);

  // b1 focused once: a window coming over to display 2 lands beside it.
  bring_to_front(pid, name["b1"], kViewer);
  double moving = name[journey.moving];
  bring_to_front(pid, moving, kEditor);

  const auto rows = [&](const std::vector<std::vector<const char*>>& names) {
    Rows out;
    for (const auto& row : names) {
      out.emplace_back();
      for (const char* n : row) out.back().push_back(name.at(n));
    }
    return out;
  };
  for (const Step& step : journey.steps) {
    SCOPED_TRACE(fmt::format("move {} by {}", step.direction, step.via == Via::cli ? "quarn-cli" : "keys"));
    if (step.focus) bring_to_front(pid, moving = name.at(step.focus), kEditor);
    move(pid, step);
    const Rows want_first = rows(step.first), want_second = rows(step.second);
    Rows seen_first, seen_second;
    ASSERT_TRUE(soon([&] {
      const auto windows = app_windows(pid);
      seen_first = rows_on(windows, first);
      seen_second = rows_on(windows, second);
      return seen_first == want_first && seen_second == want_second &&
             (want_first.empty() || tiled_on(windows, first)) && (want_second.empty() || tiled_on(windows, second));
    })) << fmt::format("display 1 {} (want {}), display 2 {} (want {})\n", seen_first, want_first, seen_second,
                       want_second)
        << describe(pid);
    // The person types into it, and quarn-cli lists it on the display it
    // shows on, focused, and only there.
    bool on_second = false;
    for (const auto& row : want_second) on_second |= std::find(row.begin(), row.end(), moving) != row.end();
    const char* shown_on = on_second ? kSecondDisplayUuid : kFirstDisplayUuid;
    EXPECT_TRUE(soon([&] { return key_window(pid).second == moving && reported_focus_on(shown_on) == moving; }))
        << describe(pid);
    // The current display went along: the plain query speaks of it.
    EXPECT_TRUE(soon([&] { return focused_on(pid, moving); })) << describe(pid);
    const std::vector<double> there = listed_on(shown_on);
    const std::vector<double> other = listed_on(on_second ? kFirstDisplayUuid : kSecondDisplayUuid);
    EXPECT_NE(std::find(there.begin(), there.end(), moving), there.end()) << fmt::format("{}", there);
    EXPECT_EQ(std::find(other.begin(), other.end(), moving), other.end()) << fmt::format("{}", other);
  }
  wm.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Displays, WmMoveJourney,
    ::testing::Values(
        // Display 2 to the right: a1 swaps places with a2 and back, then
        // crosses right into display 2 beside b1, walks to its left edge and
        // crosses back, landing beside a2.
        Journey{"SideBySide",
                false,
                "a1",
                {{"right", Via::cli, {{"a2", "a1"}}, {{"b1", "b2"}}},
                 {"left", Via::keys, {{"a1", "a2"}}, {{"b1", "b2"}}},
                 {"right", Via::keys, {{"a2", "a1"}}, {{"b1", "b2"}}},
                 {"right", Via::cli, {{"a2"}}, {{"b1", "a1", "b2"}}},
                 {"left", Via::keys, {{"a2"}}, {{"a1", "b1", "b2"}}},
                 {"left", Via::cli, {{"a2", "a1"}}, {{"b1", "b2"}}}}},
        // Display 2 below: a2 moved down stacks display 1's windows in a
        // column, swaps places up and back, crosses down from the column's
        // foot into display 2, goes above its row there and crosses back up.
        Journey{"OneBelowTheOther",
                true,
                "a2",
                {{"down", Via::cli, {{"a1"}, {"a2"}}, {{"b1", "b2"}}},
                 {"up", Via::keys, {{"a2"}, {"a1"}}, {{"b1", "b2"}}},
                 {"down", Via::keys, {{"a1"}, {"a2"}}, {{"b1", "b2"}}},
                 {"down", Via::cli, {{"a1"}}, {{"b1", "a2", "b2"}}},
                 {"up", Via::keys, {{"a1"}}, {{"a2"}, {"b1", "b2"}}},
                 {"up", Via::cli, {{"a1"}, {"a2"}}, {{"b1", "b2"}}}}},
        // Display 2 to the right: a1 crosses over, then a2, the last window
        // of display 1, leaves it empty and keeps the focus; at display 2's
        // right edge it wraps round to display 1 and fills it again.
        Journey{"LastWindowLeavesItsDisplayEmpty",
                false,
                "a1",
                {{"right", Via::keys, {{"a2", "a1"}}, {{"b1", "b2"}}},
                 {"right", Via::cli, {{"a2"}}, {{"b1", "a1", "b2"}}},
                 {"right", Via::keys, {}, {{"b1", "a1", "a2", "b2"}}, "a2"},
                 {"right", Via::cli, {}, {{"b1", "a1", "b2", "a2"}}},
                 {"right", Via::keys, {{"a2"}}, {{"b1", "a1", "b2"}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace journey_wm_move_test
