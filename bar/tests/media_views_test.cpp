// The media views an item view hosts: the marquee plan and the inline
// play/pause and next buttons.
#include <gtest/gtest.h>

#include <limits>

#include "media/inline_media_controls_view.hpp"
#include "media/title_marquee_view.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace media_views_test {
namespace {

using testing::ViewTest;
using InlineControlsTest = ViewTest;

TEST(TitleMarqueePlan, OnlyForATitleWiderThanItsViewport) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double content, viewport, gap, speed;
    bool plan;
  } cases[] = {
      {120, 100, 24, 24, true},  {101, 100, 24, 24, false}, {101.5, 100, 24, 24, true},
      {120, 0, 24, 24, false},   {120, 100, 0, 24, false},  {120, 100, 24, 0, false},
      {inf, 100, 24, 24, false}, {120, 100, 24, std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    auto plan = TitleMarqueePlan::make(c.content, c.viewport, c.gap, c.speed);
    EXPECT_EQ(plan.has_value(), c.plan) << c.content << " " << c.viewport << " " << c.gap << " " << c.speed;
  }
  auto plan = TitleMarqueePlan::make(120, 100, 24, 24);
  EXPECT_EQ(plan->distance, 144);
  EXPECT_EQ(plan->duration, 6);
}

TEST_F(InlineControlsTest, TheGlyphShowsTheStateAtRestAndTheActionUnderThePointer) {
  struct Case {
    bool playing, hovered;
    const char* glyph;
    const char* tip;
    const char* label;
  } cases[] = {
      {true, false, "play.fill", "재생 중 · 클릭하여 일시정지", "일시정지"},
      {true, true, "pause.fill", "재생 중 · 클릭하여 일시정지", "일시정지"},
      {false, false, "pause.fill", "일시정지 · 클릭하여 재생", "재생"},
      {false, true, "play.fill", "일시정지 · 클릭하여 재생", "재생"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    auto v = ui::make<InlineMediaControlsView>();
    v->configure(c.playing, true);
    v->setHovered(c.hovered);
    EXPECT_EQ(v->toggle()->image()->symbolName(), c.glyph);
    EXPECT_EQ(v->toggle()->toolTip(), c.tip);
    EXPECT_EQ(v->toggle()->accessibilityLabel(), c.label);
    EXPECT_EQ(v->next()->isHidden(), !c.hovered);
  }
}

TEST_F(InlineControlsTest, ButtonsSitAtBothEndsAndCallTheirActions) {
  int toggles = 0, nexts = 0;
  auto v = ui::make<InlineMediaControlsView>();
  v->setOnToggle([&] { ++toggles; });
  v->setOnNext([&] { ++nexts; });
  v->configure(true, true);
  v->setHovered(true);
  v->setFrame({0, 0, 100, 28});
  v->layout();
  EXPECT_EQ(v->toggle()->frame(), (ui::Rect{-7.5, 0, 28, 28}));
  EXPECT_EQ(v->next()->frame(), (ui::Rect{79.5, 0, 28, 28}));
  EXPECT_EQ(v->hitTest({50, 14}), nullptr);  // the middle belongs to the host item
  v->toggle()->performClick();
  v->next()->performClick();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(nexts, 1);
  v->configure(true, false);  // disabled buttons do nothing
  v->toggle()->performClick();
  EXPECT_EQ(toggles, 1);
}

}  // namespace
}  // namespace media_views_test
}  // namespace velmora::bar
