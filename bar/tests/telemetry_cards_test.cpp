#include <gtest/gtest.h>

#include "cards/skeleton_card_view.hpp"
#include "cards/telemetry_cards.hpp"
#include "design/design_tokens.hpp"

namespace velmora::bar {
namespace telemetry_cards_test {
namespace {

TEST(TelemetryHoverCard, SizesColoursAndRows) {
  EXPECT_EQ(TelemetryHoverCardView::cardSize(0), (ui::Size{280, 88}));
  EXPECT_EQ(TelemetryHoverCardView::cardSize(1), (ui::Size{280, 106}));
  EXPECT_EQ(TelemetryHoverCardView::cardSize(3), (ui::Size{280, 150}));
  EXPECT_EQ(NetworkHoverCardView::cardSize(), (ui::Size{280, 180}));

  auto card = ui::make<TelemetryHoverCardView>("CPU");
  EXPECT_EQ(card->percentLabel()->stringValue(), "--%");
  EXPECT_EQ(card->gaugeColour(), DesignTokens::text());
  const std::pair<int, const ui::Color*> bands[] = {
      {49, &DesignTokens::text()}, {79, &DesignTokens::warning()}, {80, &DesignTokens::alert()}};
  for (auto [p, colour] : bands) {
    card->update(p, {});
    EXPECT_EQ(card->gaugeColour(), *colour) << p;
    EXPECT_EQ(card->percentLabel()->textColor(), *colour) << p;
  }

  std::vector<HoverCardRow> three = {{"person.fill", "사용자", "55%"},
                                     {"gearshape.fill", "시스템", "15%"},
                                     {"gauge", "부하 평균 1/5/15", "1.52 1.40 1.31"}};
  card->update(70, three);
  EXPECT_EQ(card->cardSize(), (ui::Size{280, 150}));
  ASSERT_EQ(card->rowValues().size(), 3u);
  EXPECT_EQ(card->rowValues()[2]->stringValue(), "1.52 1.40 1.31");
  EXPECT_EQ(card->accessibilityLabel(), "CPU 70% 사용자 55%, 시스템 15%, 부하 평균 1/5/15 1.52 1.40 1.31");
  auto keptIcon = card->iconViews()[0];
  auto keptImage = keptIcon->image();
  card->update(150, {three[0]});  // fewer rows drop their views; the same symbol keeps its image
  EXPECT_EQ(card->iconViews().size(), 1u);
  EXPECT_EQ(card->rowValues().size(), 1u);
  EXPECT_EQ(card->iconViews()[0], keptIcon);
  EXPECT_EQ(keptIcon->image(), keptImage);
  // The card surface's own views and title, then percent, gauge, one icon, one value.
  EXPECT_EQ(card->subviews().size(), ui::make<HoverCardSurface>("")->subviews().size() + 2u + 2u);

  card->setFrame({{0, 0}, card->cardSize()});
  card->layout();
  // Over 100 fills the whole track, which ends at the right padding.
  EXPECT_EQ(card->fill()->frame().width, card->track()->frame().width);
  EXPECT_EQ(card->track()->frame().maxX(), 280 - 14);
}

TEST(NetworkHoverCard, LiveAndOffline) {
  auto card = ui::make<NetworkHoverCardView>();
  card->update(true, 300'000, std::nullopt, {0, 0.5, 1});
  EXPECT_EQ(card->rxLabel()->stringValue(), "300.0KB/s");
  EXPECT_EQ(card->txLabel()->stringValue(), "--");
  EXPECT_EQ(card->txLabel()->textColor(), DesignTokens::text());
  EXPECT_EQ(card->graph()->points().size(), 3u);
  EXPECT_EQ(card->accessibilityLabel(), "네트워크 연결됨 수신 300.0KB/s 송신 --");

  card->update(false, 1000, 1000, {0, 1});
  EXPECT_EQ(card->rxLabel()->stringValue(), "  1.0KB/s");
  EXPECT_EQ(card->rxLabel()->textColor(), DesignTokens::textMuted());
  EXPECT_TRUE(card->graph()->points().empty());
  EXPECT_EQ(card->graph()->tint(), DesignTokens::textMuted());
  EXPECT_NE(card->accessibilityLabel().find("오프라인"), std::string::npos);
}

TEST(VolumeHoverCard, UpdatesQuietlyAndReportsDrags) {
  auto card = ui::make<VolumeHoverCardView>();
  EXPECT_EQ(VolumeHoverCardView::cardSize(), (ui::Size{280, 99}));
  EXPECT_EQ(card->titleLabel()->stringValue(), "볼륨");
  std::vector<std::pair<double, bool>> calls;
  card->onVolume = [&](double f, bool ended) { calls.emplace_back(f, ended); };

  card->update(0.5, "내장 스피커");
  EXPECT_EQ(card->slider()->doubleValue(), 50);
  EXPECT_TRUE(card->slider()->isEnabled());
  EXPECT_EQ(card->percentLabel()->stringValue(), "50%");
  EXPECT_EQ(card->deviceLabel()->stringValue(), "내장 스피커");
  card->update(std::nullopt, "HDMI");
  EXPECT_EQ(card->percentLabel()->stringValue(), "--");
  EXPECT_FALSE(card->slider()->isEnabled());
  EXPECT_EQ(card->deviceLabel()->stringValue(), "HDMI");
  EXPECT_TRUE(calls.empty());

  card->update(0.5, "내장 스피커");
  card->setFrame({{0, 0}, VolumeHoverCardView::cardSize()});
  card->layout();
  // The slider row under the title, the percent right of it, the device at the bottom.
  EXPECT_EQ(card->slider()->frame(), (ui::Rect{14, 37, 132, 20}));
  EXPECT_EQ(card->percentLabel()->frame(), (ui::Rect{150, 35, 44, 24}));
  EXPECT_EQ(card->deviceLabel()->frame(), (ui::Rect{14, 14, 252, 11}));
  EXPECT_EQ(card->titleLabel()->frame(), (ui::Rect{14, 69, 252, 16}));

  // A press at a quarter of the track moves the slider (an action), then the drag ends.
  ui::Event press;
  press.type = ui::eventtype::leftMouseDown;
  press.locationInWindow = {14 + 33, 47};
  card->slider()->mouseDown(press);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::pair{0.25, false}));
  EXPECT_EQ(calls[1], (std::pair{0.25, true}));
  EXPECT_EQ(card->percentLabel()->stringValue(), "25%");
}

TEST(HoverCardSurface, AnAppearanceChangeRecoloursTitleAndParts) {
  auto card = ui::make<TelemetryHoverCardView>("CPU");
  card->update(85, {});
  EXPECT_TRUE(card->isAccessibilityElement());
  EXPECT_EQ(card->layer()->cornerRadius(), DesignTokens::popupRadius);
  const ui::Appearance dark = ui::Appearance::dark();
  card->setAppearance(ui::Appearance::light());
  card->setAppearance(dark);
  EXPECT_EQ(card->titleLabel()->textColor(), DesignTokens::resolvedColor(DesignTokens::text(), dark));
  EXPECT_EQ(card->fill()->backgroundColor(), DesignTokens::cgColor(DesignTokens::alert(), dark));
}

TEST(NetworkGraph, AreaClosesAlongTheBottom) {
  auto graph = ui::make<NetworkGraphView>();
  graph->setFrame({0, 0, 106, 46});
  graph->setPoints({0, 1}, DesignTokens::text());
  graph->layout();
  const ui::Path& area = graph->fillLayer()->path();
  ASSERT_EQ(area.elements().size(), 5u);
  EXPECT_EQ(area.elements()[0].v[1], 40);  // 0 on the bottom of the flipped layer
  EXPECT_EQ(area.elements()[1].v[1], 0);   // 1 on the top
  EXPECT_EQ(area.elements()[2].v[1], 40);
  EXPECT_EQ(area.elements()[4].op, ui::Path::Op::close);
  EXPECT_TRUE(graph->fillLayer()->geometryFlipped());
  graph->setPoints({0.5}, DesignTokens::text());
  EXPECT_TRUE(graph->lineLayer()->path().empty());
}

}  // namespace
}  // namespace telemetry_cards_test
}  // namespace velmora::bar

namespace velmora::bar {
namespace telemetry_cards_test {
namespace {

TEST(SkeletonCard, BarsFollowTheHeight) {
  const std::pair<double, int> counts[] = {{0, 1}, {40, 1}, {88, 3}, {99, 3}, {106, 4}, {400, 4}};
  for (auto [h, n] : counts) EXPECT_EQ(SkeletonCardView::barCount(h), n) << h;

  auto card = ui::make<SkeletonCardView>();
  EXPECT_FALSE(card->isAccessibilityElement());
  EXPECT_EQ(card->layer()->cornerRadius(), DesignTokens::popupRadius);
  card->setFrame({0, 0, 280, 150});
  card->layout();
  ASSERT_EQ(card->bars().size(), 4u);
  EXPECT_EQ(card->bars()[1]->frame(), (ui::Rect{14, 150 - 14 - 12 - 20, 252 * 0.86, 12}));
  card->setFrame({0, 0, 280, 88});
  card->layout();
  ASSERT_EQ(card->bars().size(), 3u);
  if (DesignTokens::Animation::motionEnabled()) {
    EXPECT_TRUE(card->bars()[0]->animationForKey(SkeletonCardView::kPulseKey));
  }
}

}  // namespace
}  // namespace telemetry_cards_test
}  // namespace velmora::bar
