// The bar panel: its frame on a screen, the notch it measures, the window it
// is and the lines that describe it.
#include <gtest/gtest.h>

#include "panel/bar_content_view.hpp"
#include "panel/bar_panel.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace bar_panel_test {
namespace {

using PanelTest = testing::ViewTest;
using BarPanelGeometry::notchGeometry;

TEST(BarPanelGeometry, FrameHangsFromTheScreensTopEdge) {
  EXPECT_EQ(BarPanelGeometry::frame(0, 1512, 982, 10), (ui::Rect{0, 934, 1512, 38}));
  EXPECT_EQ(BarPanelGeometry::frame(0, 1512, 982, 0), (ui::Rect{0, 944, 1512, 38}));
  EXPECT_EQ(BarPanelGeometry::frame(1512, 2560, 1440), (ui::Rect{1512, 1402, 2560, 38}));
}

TEST(BarPanelGeometry, NotchComesFromTheTopAreasOrTheFallbackWidth) {
  const ui::Rect left{0, 950, 656, 32}, right{856, 950, 656, 32};
  struct Case {
    const char* name;
    double width, inset;
    std::optional<ui::Rect> auxLeft, auxRight;
    double minX;
    std::optional<std::pair<double, double>> range;
    bool measured;
  } cases[] = {
      {"fallback", 1512, 32, {}, {}, 0, {{656, 856}}, false},
      {"no inset, no areas", 1512, 0, {}, {}, 0, {}, false},
      {"measured", 1512, 0, left, right, 0, {{656, 856}}, true},
      {"measured on a screen to the right", 1512, 0, left.offsetBy(1512, 0), right.offsetBy(1512, 0), 1512,
       {{656, 856}}, true},
      {"touching areas fall back", 1512, 32, left, ui::Rect{656, 950, 856, 32}, 0, {{656, 856}}, false},
      {"touching areas without inset", 1512, 0, left, ui::Rect{656, 950, 856, 32}, 0, {}, false},
      {"right area beyond the screen", 1512, 32, left, ui::Rect{1600, 950, 10, 32}, 0, {{656, 856}}, false},
      {"screen no wider than the notch", 200, 32, {}, {}, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = notchGeometry(c.width, c.inset, c.auxLeft, c.auxRight, c.minX);
    ASSERT_EQ(g.has_value(), c.range.has_value());
    if (!g) continue;
    EXPECT_EQ(g->range.lower, c.range->first);
    EXPECT_EQ(g->range.upper, c.range->second);
    EXPECT_EQ(g->isMeasured, c.measured);
  }
}

TEST(BarPanelSpec, DescriptionLines) {
  EXPECT_EQ(BarPanelSpec::descriptionLines(),
            (std::vector<std::string>{
                "panel styleMask=nonactivatingPanel+borderless level=3(public floating, system overlays above)",
                "panel collectionBehavior=canJoinAllSpaces+fullScreenAuxiliary+stationary",
                "panel isOpaque=false backgroundColor=clear ignoresMouseEvents=false"}));
  EXPECT_EQ(BarPanelSpec::styleMask, 128u);
  EXPECT_EQ(BarPanelSpec::collectionBehavior, 273u);
}

ui::Screen notchedScreen() {
  ui::Screen s;
  s.screenNumber = 1;
  s.frame = {0, 0, 1512, 982};
  s.safeAreaInsets.top = 32;
  return s;
}

TEST_F(PanelTest, NewPanelIsAFloatingClearStripWithAPlaceholderThatKnowsTheNotch) {
  auto panel = BarPanel::make(notchedScreen(), 10);
  EXPECT_EQ(panel->frame(), (ui::Rect{0, 934, 1512, 38}));
  EXPECT_EQ(panel->level(), 3);
  EXPECT_EQ(panel->title(), "Velmora 상단 바");
  EXPECT_EQ(panel->collectionBehavior(), 273u);
  EXPECT_EQ(panel->styleMask(), 128u);
  EXPECT_FALSE(panel->isOpaque());
  EXPECT_EQ(panel->backgroundColor(), ui::Color::clear());
  EXPECT_FALSE(panel->hasShadow());
  EXPECT_FALSE(panel->ignoresMouseEvents());
  EXPECT_TRUE(panel->acceptsMouseMovedEvents());
  EXPECT_FALSE(panel->isMovable());
  BarContentView* content = panel->barContent();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->moduleSet(), nullptr);
  ASSERT_TRUE(content->notchRange());
  EXPECT_EQ(content->notchRange()->lower, 656);
  EXPECT_EQ(content->notchTopInset(), 32);
  content->layoutSubtreeIfNeeded();
  EXPECT_EQ(content->layoutDescription(), "layout leftIsland(656..656) HIDDEN rightIsland(856..856) HIDDEN");
}

TEST_F(PanelTest, RepositionMovesToTheNewScreenAndForgetsItsNotch) {
  auto panel = BarPanel::make(notchedScreen());
  ui::Screen plain;
  plain.screenNumber = 2;
  plain.frame = {1512, 0, 2560, 1440};
  panel->reposition(plain);
  EXPECT_EQ(panel->frame(), (ui::Rect{1512, 1402, 2560, 38}));
  EXPECT_EQ(panel->attachedScreen(), plain);
  EXPECT_FALSE(panel->barContent()->notchRange());
  EXPECT_FALSE(panel->barContent()->notchTopInset());
}

TEST_F(PanelTest, ConstrainingLeavesAnyFrameAlone) {
  auto panel = BarPanel::make(notchedScreen());
  for (ui::Rect r : {ui::Rect{0, 960, 1512, 38}, ui::Rect{-300, 2000, 1512, 38}})
    EXPECT_EQ(panel->constrainFrameRect(r, notchedScreen()), r);
}

}  // namespace
}  // namespace bar_panel_test
}  // namespace velmora::bar
