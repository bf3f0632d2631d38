// The monitor map's rules over plain records: window records from window
// rows, which windows count, the display of a window, one entry per
// application, short names, the label and tool tip, and the module's
// presentation and life.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/monitor_map_module.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace monitor_map_test {
namespace {

namespace wl = ui::windowlist;
using MonitorMapTest = testing::ViewTest;

MonitorWindowSample window(std::string app, ui::Rect bounds) { return {std::move(app), 0, true, 1.0, bounds}; }

// Two displays side by side, in window coordinates.
const std::vector<MonitorDisplay> kTwo = {{1, {0, 0, 1000, 800}}, {2, {1000, 0, 1000, 800}}};

TEST(MonitorMapMachine, TheDisplayOfAWindow) {
  struct Case {
    const char* what;
    ui::Rect bounds;
    std::optional<int> want;
  } cases[] = {
      {"inside the first", {100, 100, 300, 300}, 1},
      {"centred on the shared edge", {900, 100, 200, 200}, 2},
      {"centred on the top edge", {100, -100, 200, 200}, 1},
      {"below both, more over the second", {800, 900, 600, 100}, 2},
      {"below both, equal overlaps", {900, 900, 200, 100}, 1},
      {"overlapping none", {3000, 900, 100, 100}, 1},
      {"left of both", {-500, 100, 100, 100}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorMapMachine::displayIndex(c.bounds, kTwo), c.want) << c.what;
  EXPECT_EQ(MonitorMapMachine::displayIndex({0, 0, 10, 10}, {}), std::nullopt);
}

TEST(MonitorMapMachine, EachFilterExcludesAWindowOnItsOwn) {
  const MonitorWindowSample ok = window("Safari", {0, 0, 1, 1});
  EXPECT_TRUE(MonitorMapMachine::isEligible(ok));
  struct Case {
    const char* what;
    MonitorWindowSample sample;
  } cases[] = {
      {"layer", {"Safari", 3, true, 1.0, {0, 0, 100, 100}}},
      {"off screen", {"Safari", 0, false, 1.0, {0, 0, 100, 100}}},
      {"opacity", {"Safari", 0, true, 0.01, {0, 0, 100, 100}}},
      {"width", {"Safari", 0, true, 1.0, {0, 0, 0.5, 100}}},
      {"height", {"Safari", 0, true, 1.0, {0, 0, 100, 0.9}}},
      {"owner", {"Dock", 0, true, 1.0, {0, 0, 100, 100}}},
      {"owner", {"VelmoraBar", 0, true, 1.0, {0, 0, 100, 100}}},
  };
  for (const Case& c : cases) EXPECT_FALSE(MonitorMapMachine::isEligible(c.sample)) << c.what;
  EXPECT_EQ(MonitorMapSpec::excludedProcesses().size(), 12u);
}

TEST(MonitorWindowSample, FromAWindowRow) {
  const ui::WindowBounds b = {{"X", 10}, {"Y", 20}, {"Width", 300}, {"Height", 200}};
  struct Case {
    const char* what;
    ui::WindowInfo row;
    std::optional<MonitorWindowSample> want;
  } cases[] = {
      {"full",
       {{wl::kOwnerName, std::string("Safari")}, {wl::kBounds, b}, {wl::kLayer, int64_t(0)}, {wl::kIsOnscreen, true},
        {wl::kAlpha, 0.5}},
       MonitorWindowSample{"Safari", 0, true, 0.5, {10, 20, 300, 200}}},
      {"defaults", {{wl::kOwnerName, std::string("Code")}, {wl::kBounds, b}},
       MonitorWindowSample{"Code", 0, false, 1.0, {10, 20, 300, 200}}},
      {"mistyped fields default",
       {{wl::kOwnerName, std::string("Code")}, {wl::kBounds, b}, {wl::kLayer, std::string("25")},
        {wl::kIsOnscreen, int64_t(1)}, {wl::kAlpha, std::string("0")}},
       MonitorWindowSample{"Code", 0, false, 1.0, {10, 20, 300, 200}}},
      {"no owner", {{wl::kBounds, b}}, std::nullopt},
      {"empty owner", {{wl::kOwnerName, std::string()}, {wl::kBounds, b}}, std::nullopt},
      {"owner no text", {{wl::kOwnerName, int64_t(4)}, {wl::kBounds, b}}, std::nullopt},
      {"no bounds", {{wl::kOwnerName, std::string("Code")}}, std::nullopt},
      {"bounds without a height",
       {{wl::kOwnerName, std::string("Code")}, {wl::kBounds, ui::WindowBounds{{"X", 1}, {"Y", 1}, {"Width", 1}}}},
       std::nullopt},
      {"bounds no dictionary", {{wl::kOwnerName, std::string("Code")}, {wl::kBounds, 5.0}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorWindowSample::fromWindowInfo(c.row), c.want) << c.what;
}

TEST(MonitorDisplay, SortedLeftToRightInWindowCoordinates) {
  // The main screen (origin 0,0) listed second; a taller screen to its left
  // and one above it.
  const std::vector<ui::Rect> frames = {{-1920, -200, 1920, 1200}, {0, 0, 1512, 982}, {0, 982, 1512, 900}};
  EXPECT_EQ(MonitorDisplay::current(frames),
            (std::vector<MonitorDisplay>{{1, {-1920, -18, 1920, 1200}}, {2, {0, 0, 1512, 982}}, {3, {0, -900, 1512, 900}}}));
  EXPECT_TRUE(MonitorDisplay::current(std::vector<ui::Rect>{}).empty());
}

TEST(MonitorMapMachine, OneEntryPerApplicationByItsFrontmostWindow) {
  const std::vector<MonitorWindowSample> windows = {
      window("Dock", {0, 700, 1000, 100}),  window("Safari", {1200, 100, 400, 400}),
      window("Code", {100, 100, 400, 400}), window("Safari", {100, 100, 400, 400}),
      {"Slack", 0, false, 1.0, {100, 100, 400, 400}},
  };
  EXPECT_EQ(MonitorMapMachine::build(windows, kTwo),
            (std::vector<MonitorMapEntry>{{"Safari", 2}, {"Code", 1}}));
  EXPECT_TRUE(MonitorMapMachine::build(windows, {}).empty());
}

TEST(MonitorMapMachine, ShortNames) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Safari", "Safari"},          {"Google Chrome", "Chrome"},     {"Visual Studio Code", "Code"},
      {"Photoshop2024Beta", "Photosho"}, {"  Mail  ", "Mail"},        {"   ", "   "},
      {"카카오톡", "카카오톡"},        {"가나다라마바사아자차", "가나다라마바사아"}, {"Tab\tName", "Tab\tName"},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorMapMachine::shortAppName(c.name), c.want) << c.name;
}

TEST(MonitorMapMachine, LabelAndToolTip) {
  using E = std::vector<MonitorMapEntry>;
  using T = std::optional<std::pair<std::string, int>>;
  const E six = {{"Safari", 1}, {"Visual Studio Code", 1}, {"Slack", 1}, {"Mail", 1}, {"Notes", 1}, {"Music", 1}};
  EXPECT_EQ(MonitorMapMachine::label(six), T({"Safari +5", 5}));
  EXPECT_EQ(MonitorMapMachine::detailLabel(six, 4), T({"D1 Safari·Code·Slack·Mail +2", 2}));
  const E three = {{"Safari", 1}, {"Google Chrome", 2}, {"Code", 1}};
  EXPECT_EQ(MonitorMapMachine::label(three), T({"Safari +2", 2}));
  EXPECT_EQ(MonitorMapMachine::detailLabel(three, 4), T({"D1 Safari·Code D2 Chrome", 0}));
  EXPECT_EQ(MonitorMapMachine::detailLabel(three, 0), T({"+3", 3}));
  const E second = {{"Code", 2}};
  EXPECT_EQ(MonitorMapMachine::label(second), T({"Code", 0}));
  EXPECT_EQ(MonitorMapMachine::detailLabel(second, 4), T({"D2 Code", 0})) << "a display without apps has no part";
  EXPECT_EQ(MonitorMapMachine::label({}), std::nullopt);
  EXPECT_EQ(MonitorMapMachine::detailLabel({}, 4), std::nullopt);
}

TEST_F(MonitorMapTest, TheModuleShowsTheMapAndHidesWhenEmpty) {
  auto module = std::make_shared<MonitorMapModule>();
  EXPECT_TRUE(module->pod()->isHidden());
  EXPECT_EQ(module->item()->iconView()->image()->symbolName(), "display.2");
  const std::vector<MonitorWindowSample> windows = {window("Safari", {100, 100, 400, 400}),
                                                    window("Google Chrome", {1100, 100, 400, 400}),
                                                    window("Code", {200, 200, 400, 400})};
  module->refresh(windows, kTwo);
  EXPECT_FALSE(module->pod()->isHidden());
  EXPECT_EQ(module->item()->fullText(), "Safari +2");
  EXPECT_EQ(module->pod()->toolTip(), "D1 Safari·Code D2 Chrome");
  EXPECT_EQ(module->statusLine(), std::string(kMonitorMapStatusHead) + "3/4");

  module->refresh({}, kTwo);
  EXPECT_TRUE(module->pod()->isHidden());
  EXPECT_EQ(module->item()->fullText(), "");
  EXPECT_EQ(module->pod()->toolTip(), "");
  EXPECT_TRUE(module->entries().empty());
  module->refresh(windows, {});
  EXPECT_TRUE(module->pod()->isHidden()) << "no display: nothing to show";
  EXPECT_EQ(module->statusLine(), std::string(kMonitorMapStatusHead) + "0/4");
}

TEST_F(MonitorMapTest, StartTwiceMakesOneTimerAndFourObservers) {
  auto module = std::make_shared<MonitorMapModule>();
  module->start();
  module->start();
  EXPECT_TRUE(module->hasTimer());
  EXPECT_EQ(module->observerCount(), 4u);
  module->stop();
  EXPECT_FALSE(module->hasTimer());
  EXPECT_EQ(module->observerCount(), 0u);
}

}  // namespace
}  // namespace monitor_map_test
}  // namespace velmora::bar
