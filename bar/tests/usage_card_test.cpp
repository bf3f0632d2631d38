#include <gtest/gtest.h>

#include "design/design_tokens.hpp"
#include "usage/agy_usage_card.hpp"
#include "usage_test_support.hpp"

namespace velmora::bar::usage_test {
namespace usage_card_test {
namespace {

Reading window(double percent, std::optional<int64_t> minutes, std::optional<std::string> group = std::nullopt,
               std::optional<std::string> title = std::nullopt, bool known = true) {
  Reading r;
  r.percent = percent;
  r.windowMinutes = minutes;
  r.group = std::move(group);
  r.title = std::move(title);
  r.usageKnown = known;
  if (known) r.resetsAt = kNow + std::chrono::hours(2) + std::chrono::minutes(5);
  return r;
}

TEST(UsageCardModel, TitlesAndIconsOfWindowLengths) {
  const struct {
    std::optional<int64_t> minutes;
    const char* title;
    const char* icon;
  } cases[] = {
      {std::nullopt, "한도", "tag"}, {0, "한도", "tag"},       {-5, "한도", "tag"},
      {1, "1분", "clock"},           {30, "30분", "clock"},     {60, "1시간", "clock"},
      {90, "90분", "clock"},         {300, "5시간", "clock"},   {1439, "1439분", "clock"},
      {1440, "1일", "calendar"},     {1500, "25시간", "calendar"}, {10080, "주간", "calendar"},
      {43200, "30일", "calendar"},   {44640, "31일", "calendar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgyUsageCard::title(c.minutes), c.title) << c.minutes.value_or(-999);
    EXPECT_EQ(AgyUsageCard::icon(c.minutes), c.icon) << c.minutes.value_or(-999);
  }
  // The weekly and five-hour names win over the window's own title; a blank title falls back to the length.
  EXPECT_EQ(AgyUsageCard::title(window(1, 10080, std::nullopt, "Grok Bot")), "주간");
  EXPECT_EQ(AgyUsageCard::title(window(1, 300, std::nullopt, "Gemini Pro")), "5시간");
  EXPECT_EQ(AgyUsageCard::title(window(1, std::nullopt, std::nullopt, " AI Credits\n")), "AI Credits");
  EXPECT_EQ(AgyUsageCard::title(window(1, 90, std::nullopt, " \t")), "90분");
}

TEST(UsageCardModel, SectionsAppearOnlyForTwoDistinctGroups) {
  const struct {
    const char* name;
    std::vector<std::optional<std::string>> groups;
    std::vector<std::optional<std::string>> expected;
  } cases[] = {
      {"two groups", {"Gemini", "Gemini", "Claude/GPT", "Claude/GPT"}, {"Gemini", "Gemini", "Claude/GPT", "Claude/GPT"}},
      {"one group", {"Gemini", "Gemini", "Gemini"}, {std::nullopt, std::nullopt, std::nullopt}},
      {"no group", {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}},
      {"two groups and none", {"Gemini", std::nullopt, "Claude/GPT"}, {"Gemini", "기타", "Claude/GPT"}},
      {"one group and none", {"Gemini", std::nullopt}, {std::nullopt, std::nullopt}},
      {"case folds to one group", {"Gemini", "gemini"}, {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    std::vector<Reading> windows;
    for (const auto& g : c.groups) windows.push_back(window(10, 300, g));
    auto rows = AgyUsageCard::rows(windows, 0, kNow);
    ASSERT_EQ(rows.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].group, c.expected[i]) << c.name << " row " << i;
  }
}

TEST(UsageCardModel, RowsCarryPercentBandCountdownAndTheCurrentMark) {
  std::vector<Reading> windows = {window(64.88, 300), window(100, 10080), window(0, std::nullopt, std::nullopt, "Flash", false),
                                  window(-3, 60), window(130.2, 60)};
  auto rows = AgyUsageCard::rows(windows, 0, kNow);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (AgyUsageCardRow{std::nullopt, "clock", "5시간", 64, 0.64, Band::yellow, "2h5m", true}));
  EXPECT_EQ(rows[1], (AgyUsageCardRow{std::nullopt, "calendar", "주간", 100, 1.0, Band::red, "2h5m", false}));
  EXPECT_EQ(rows[2], (AgyUsageCardRow{std::nullopt, "tag", "Flash", std::nullopt, 0, std::nullopt, std::nullopt, false}));
  EXPECT_EQ(rows[3].percent, -3);
  EXPECT_EQ(rows[3].fraction, 0.0);
  EXPECT_EQ(rows[4].percent, 130);
  EXPECT_EQ(rows[4].fraction, 1.0);
  // A window of unknown usage is never the current row, even at the displayed index.
  EXPECT_FALSE(AgyUsageCard::rows(windows, 2, kNow)[2].isCurrent);
}

TEST(UsageCardModel, SectionTitlesAndAccessibility) {
  auto row = [](std::optional<std::string> group, std::string title, std::optional<int64_t> percent, bool current,
                std::optional<std::string> reset) {
    return AgyUsageCardRow{std::move(group), "clock", std::move(title), percent, 0, std::nullopt, std::move(reset), current};
  };
  std::vector<AgyUsageCardRow> rows = {row("Gemini", "5시간", 10, false, "1h"), row("gemini", "주간", 20, false, std::nullopt),
                                       row("Claude/GPT", "주간", 100, true, std::nullopt),
                                       row("Claude/GPT", "5시간", std::nullopt, false, std::nullopt),
                                       row("Gemini", "AI", 5, false, "3m")};
  EXPECT_EQ(AgyUsageCard::sectionTitles(rows), (std::vector<std::string>{"Gemini", "Claude/GPT", "Gemini"}));
  EXPECT_EQ(AgyUsageCard::accessibilityLabel(rows),
            "사용량 Gemini 5시간 10% 초기화까지 1h, gemini 주간 20%, Claude/GPT 주간 100% 표시 중, "
            "Claude/GPT 5시간 미적용, Gemini AI 5% 초기화까지 3m");
  EXPECT_EQ(AgyUsageCard::sectionTitles({row(std::nullopt, "a", 1, false, std::nullopt)}), std::vector<std::string>{});
  EXPECT_EQ(AgyUsageCard::accessibilityLabel({}), "사용량 ");
}

std::vector<AgyUsageCardRow> fourInTwoSections() {
  return AgyUsageCard::rows({window(40, 300, "Gemini"), window(60, 10080, "Gemini"), window(100, 300, "Claude/GPT"),
                             window(0, 10080, "Claude/GPT", std::nullopt, false)},
                            0, kNow);
}

TEST(UsageCardView, SizesFollowRowsSectionsAndFooter) {
  auto card = ui::make<AgyUsageCardView>("Antigravity");
  EXPECT_EQ(card->titleLabel()->stringValue(), "Antigravity");
  const struct {
    const char* name;
    std::vector<AgyUsageCardRow> rows;
    std::optional<std::string> footer;
    double height;
  } cases[] = {
      {"four rows in two sections with footer", fourInTwoSections(), "클릭으로 창 전환", 225},
      {"one row", AgyUsageCard::rows({window(42, 300)}, 0, kNow), std::nullopt, 76},
      {"no rows", {}, std::nullopt, 54},
      {"two rows without sections", AgyUsageCard::rows({window(1, 300), window(2, 10080)}, 0, kNow), std::nullopt, 106},
  };
  for (const auto& c : cases) {
    card->render(c.rows, c.footer);
    EXPECT_EQ(card->cardSize(), (ui::Size{280, c.height})) << c.name;
    EXPECT_EQ(card->footerLabel()->isHidden(), !c.footer) << c.name;
    // The laid-out rows fill exactly the height the size gives.
    card->setFrame({{0, 0}, card->cardSize()});
    card->layout();
    if (!c.rows.empty()) {
      double lowest = c.footer ? 14 + 11 + 10 : 14;
      EXPECT_EQ(card->nameLabels().back()->frame().minY(), lowest) << c.name;
    }
  }
}

TEST(UsageCardView, LayoutColumnsLabelsAndColours) {
  auto card = ui::make<AgyUsageCardView>("Antigravity");
  card->render(fourInTwoSections(), "클릭으로 창 전환");
  card->setFrame({{0, 0}, card->cardSize()});
  card->layout();
  ASSERT_EQ(card->sectionLabels().size(), 2u);
  EXPECT_EQ(card->sectionLabels()[0]->stringValue(), "Gemini");
  EXPECT_EQ(card->sectionLabels()[1]->stringValue(), "Claude/GPT");
  // Top down: padding, title, gap, section header and its gap, the first row.
  EXPECT_EQ(card->sectionLabels()[0]->frame(), (ui::Rect{14, 225 - 14 - 16 - 10 - 14, 252, 14}));
  EXPECT_EQ(card->nameLabels()[0]->frame().minY(), 225 - 14 - 16 - 10 - 18 - 22);
  EXPECT_EQ(card->nameLabels()[1]->frame().minY(), 225 - 14 - 16 - 10 - 18 - 22 - 8 - 22);
  EXPECT_EQ(card->sectionLabels()[1]->frame().maxY(), 225 - 14 - 16 - 10 - 18 - 52 - 10);
  EXPECT_EQ(card->footerLabel()->frame(), (ui::Rect{14, 14, 252, 11}));
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(card->currentDots()[i]->frame().minX(), 14);
    EXPECT_EQ(card->iconViews()[i]->frame().minX(), 23);
    EXPECT_EQ(card->nameLabels()[i]->frame().minX(), 43);
    EXPECT_EQ(card->trackLayers()[i]->frame().minX(), 87);
    EXPECT_EQ(card->percentLabels()[i]->frame().minX(), 175);
    EXPECT_EQ(card->resetLabels()[i]->frame().minX(), 220);
    EXPECT_EQ(card->fillLayers()[i]->frame().width, card->rows()[i].fraction * 84);
  }
  EXPECT_EQ(card->percentLabels()[0]->stringValue(), "40%");
  EXPECT_EQ(card->resetLabels()[0]->stringValue(), "2h5m");
  EXPECT_EQ(card->percentLabels()[3]->stringValue(), "--");
  EXPECT_EQ(card->resetLabels()[3]->stringValue(), "미적용");
  // Only the current row shows its dot and strong text.
  EXPECT_FALSE(card->currentDots()[0]->isHidden());
  EXPECT_TRUE(card->currentDots()[1]->isHidden());
  EXPECT_TRUE(card->currentDots()[3]->isHidden());
  const ui::Appearance& look = card->effectiveAppearance();
  EXPECT_EQ(card->nameLabels()[0]->textColor(), DesignTokens::resolvedColor(DesignTokens::text(), look));
  EXPECT_EQ(card->nameLabels()[1]->textColor(), DesignTokens::resolvedColor(DesignTokens::textMuted(), look));
  EXPECT_EQ(card->fillLayers()[0]->backgroundColor(), DesignTokens::cgColor(DesignTokens::success(), look));
  EXPECT_EQ(card->fillLayers()[1]->backgroundColor(), DesignTokens::cgColor(DesignTokens::warning(), look));
  EXPECT_EQ(card->fillLayers()[2]->backgroundColor(), DesignTokens::cgColor(DesignTokens::alert(), look));
  EXPECT_EQ(card->fillLayers()[3]->backgroundColor(), DesignTokens::cgColor(DesignTokens::textMuted(), look));
  EXPECT_EQ(card->accessibilityLabel(), AgyUsageCard::accessibilityLabel(card->rows()));
}

TEST(UsageCardView, RowViewsAreReusedWhenTheCountChanges) {
  auto card = ui::make<AgyUsageCardView>("Antigravity");
  const std::size_t bare = card->subviews().size();
  auto three = AgyUsageCard::rows({window(1, 300), window(2, 10080), window(3, std::nullopt)}, 0, kNow);
  card->render(three, std::nullopt);
  auto firstIcon = card->iconViews()[0];
  auto firstImage = firstIcon->image();
  card->render({three[2]}, std::nullopt);
  EXPECT_EQ(card->iconViews()[0], firstIcon);
  EXPECT_EQ(card->iconNames(), std::vector<std::string>{"tag"});
  card->render(three, std::nullopt);
  EXPECT_EQ(card->iconViews()[0], firstIcon);
  EXPECT_NE(firstIcon->image(), firstImage);  // reloaded for "clock" after showing "tag"
  EXPECT_EQ(card->iconNames(), (std::vector<std::string>{"clock", "calendar", "tag"}));
  EXPECT_EQ(card->nameLabels().size(), 3u);
  EXPECT_EQ(card->percentLabels().size(), 3u);
  EXPECT_EQ(card->resetLabels().size(), 3u);
  EXPECT_EQ(card->currentDots().size(), 3u);
  EXPECT_EQ(card->trackLayers().size(), 3u);
  EXPECT_EQ(card->fillLayers().size(), 3u);
  EXPECT_EQ(card->subviews().size(), bare + 3 * 5);
  // An unchanged symbol keeps its image.
  auto kept = card->iconViews()[1]->image();
  card->render(three, std::nullopt);
  EXPECT_EQ(card->iconViews()[1]->image(), kept);
}

}  // namespace
}  // namespace usage_card_test
}  // namespace velmora::bar::usage_test
