#include <gtest/gtest.h>

#include "cards/gauge_bar_view.hpp"
#include "cards/sparkline_view.hpp"
#include "design/design_tokens.hpp"

namespace velmora::bar {
namespace sparkline_gauge_test {
namespace {

std::vector<std::pair<double, double>> pointsOf(const ui::Path& p) {
  std::vector<std::pair<double, double>> out;
  for (const ui::Path::Element& e : p.elements()) out.emplace_back(e.v[0], e.v[1]);
  return out;
}

TEST(SparklinePath, Geometry) {
  struct Case {
    std::vector<double> points;
    double w, h;
    std::optional<std::vector<std::pair<double, double>>> want;
  };
  const Case cases[] = {
      {{0, 1}, 31, 10, {{{0, 10}, {31, 0}}}},  // a value of 1 on the top edge
      {{0.5, 0.25, 1}, 30, 8, {{{0, 4}, {15, 6}, {30, 0}}}},
      {{1}, 31, 10, std::nullopt},
      {{}, 31, 10, std::nullopt},
      {{0, 1}, 0, 10, std::nullopt},
      {{0, 1}, 31, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<ui::Path> p = SparklineView::path(c.points, c.w, c.h);
    ASSERT_EQ(p.has_value(), c.want.has_value());
    if (!p) continue;
    EXPECT_EQ(pointsOf(*p), *c.want);
    EXPECT_EQ(p->elements().front().op, ui::Path::Op::move);
  }
}

TEST(SparklineView, ShowsPointsAndTextOnEveryReplica) {
  auto item = ui::make<SparklineView>("", DesignTokens::text());
  EXPECT_TRUE(item->text() == "--");
  auto replica = item->makeReplica();
  item->setPoints({0, 2, 1}, DesignTokens::alert());
  item->setText("300.0KB/s");
  EXPECT_EQ(replica->points(), (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(replica->text(), "300.0KB/s");
  EXPECT_EQ(replica->label()->font(), ui::Font::monospacedDigitSystem(11, ui::weight::regular));
  EXPECT_EQ(replica->strokeTint(), DesignTokens::alert());
  EXPECT_EQ(replica->graphLayer()->path(), item->graphLayer()->path());
  EXPECT_TRUE(item->graphLayer()->geometryFlipped());
  // The graph is inset by the line's width: 31 x 10 inside 34 x 13.
  EXPECT_EQ(item->graphLayer()->path().bounds().size(), (ui::Size{31, 10}));
  item->setText("--");
  EXPECT_EQ(replica->text(), "--");
  replica.reset();
  EXPECT_EQ(item->liveReplicaCount(), 0u);
}

TEST(SparklineView, HoverReachesTheSourceWithTheReplicaAsAnchor) {
  auto item = ui::make<SparklineView>("", DesignTokens::text());
  auto replica = item->makeReplica();
  EXPECT_FALSE(replica->hoverTrackingWanted());
  std::vector<std::pair<bool, ui::View*>> calls;
  item->setOnHover([&](bool inside, ui::View& anchor) { calls.emplace_back(inside, &anchor); });
  EXPECT_TRUE(item->hoverTrackingWanted());
  EXPECT_TRUE(replica->hoverTrackingWanted());
  EXPECT_EQ(replica->trackingAreas().size(), 1u);

  replica->setFrame({0, 0, 80, 20});
  ui::Event e;
  replica->mouseEntered(e);
  const std::pair<ui::Point, bool> exits[] = {
      {{82.5, 10}, true}, {{83.5, 10}, false}, {{40, -3}, true}, {{40, 24}, false}};
  for (auto [at, inside] : exits) {
    e.locationInWindow = at;
    replica->mouseExited(e);
    EXPECT_EQ(calls.back(), (std::pair<bool, ui::View*>{inside, replica.get()})) << at.x << "," << at.y;
  }
  EXPECT_EQ(calls.front(), (std::pair<bool, ui::View*>{true, replica.get()}));

  item->setOnHover(nullptr);
  EXPECT_FALSE(replica->hoverTrackingWanted());
  EXPECT_TRUE(replica->trackingAreas().empty());
}

TEST(SparklineView, AnEmptySymbolTakesNoIconSpace) {
  auto item = ui::make<SparklineView>("", DesignTokens::text());
  auto replica = item->makeReplica();
  EXPECT_FALSE(item->iconShown());
  double bare = item->intrinsicContentSize().width;
  item->setSymbol("wifi", DesignTokens::accent());
  EXPECT_TRUE(item->iconShown());
  EXPECT_TRUE(replica->iconShown());
  EXPECT_EQ(replica->symbolTint(), DesignTokens::accent());
  EXPECT_DOUBLE_EQ(item->intrinsicContentSize().width - bare, DesignTokens::iconFont().pointSize + DesignTokens::insetFine);
  item->setSymbol("no.such.symbol.anywhere", DesignTokens::text());
  EXPECT_FALSE(replica->iconShown());
}

TEST(GaugeBarView, RedrawsOnlyOnAChange) {
  GaugeBarView gauge;
  gauge.setNeedsDisplay(false);
  struct Step {
    double fraction;
    ui::Color tint;
    bool redraw;
    double kept;
  };
  const Step steps[] = {
      {0.5, DesignTokens::text(), true, 0.5},     {0.5, DesignTokens::text(), false, 0.5},
      {0.5, DesignTokens::alert(), true, 0.5},    {1.7, DesignTokens::alert(), true, 1},
      {3.0, DesignTokens::alert(), false, 1},     {std::nan(""), DesignTokens::alert(), true, 0},
      {-1, DesignTokens::alert(), false, 0},
  };
  for (const Step& s : steps) {
    gauge.setGauge(s.fraction, s.tint);
    EXPECT_EQ(gauge.needsDisplay(), s.redraw) << s.fraction;
    EXPECT_EQ(gauge.fraction(), s.kept);
    gauge.setNeedsDisplay(false);
  }
}

}  // namespace
}  // namespace sparkline_gauge_test
}  // namespace velmora::bar
