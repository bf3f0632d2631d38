// Usage readings, bands, providers, the tool's command line, captions, group
// tags and the choice of the shown window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "usage/codex_usage_display.hpp"

namespace velmora::bar {
namespace usage_vocabulary_test {
namespace {

namespace U = CodexUsageDisplay;
using U::Band;
using U::ProbeOutcome;
using U::Reading;
using Strings = std::vector<std::string>;

Instant at(const char* text) { return *U::parseResetTime(text); }
const Instant kNow = at("2026-11-11T00:00:00Z");
Instant ahead(double seconds) {
  return kNow + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
}

Reading reading(double percent, std::optional<int64_t> minutes = std::nullopt,
                std::optional<std::string> group = std::nullopt, bool known = true,
                std::optional<std::string> title = std::nullopt) {
  return Reading{percent, std::nullopt, minutes, std::nullopt, group, title, known};
}

TEST(UsageVocabulary, BandsAreInclusiveAtTheirLowerEdge) {
  const std::vector<std::pair<double, Band>> cases = {
      {0, Band::green},    {49.99, Band::green}, {50, Band::yellow}, {79.99, Band::yellow},
      {80, Band::red},     {100, Band::red},     {std::nan(""), Band::green}};
  for (auto [percent, expected] : cases) EXPECT_EQ(U::band(percent), expected) << percent;
}

TEST(UsageVocabulary, LabelsRoundDown) {
  EXPECT_EQ(U::label("zai", 54.7), "zai 54%");
  EXPECT_EQ(U::label("codex", 0), "codex 0%");
  EXPECT_EQ(U::label("codex", 99.9), "codex 99%");
}

TEST(UsageVocabulary, SourcesAndProvidersCompareAsTheRulesSay) {
  EXPECT_EQ(U::sourceArgs("codex"), (Strings{"--source", "cli"}));
  EXPECT_EQ(U::sourceArgs("antigravity"), (Strings{"--source", "cli"}));
  EXPECT_EQ(U::sourceArgs("cursor"), (Strings{"--source", "web"}));
  EXPECT_EQ(U::sourceArgs("Cursor"), (Strings{"--source", "api"}));  // exact comparison
  EXPECT_EQ(U::sourceArgs("gemini"), (Strings{"--source", "api"}));

  EXPECT_EQ(U::resolveProviders({"Cursor", "codex", "xyz", "CODEX"}), (Strings{"codex", "cursor"}));
  EXPECT_EQ(U::resolveProviders({"gemini", "nope", "cursor", "cursor", "zai", "antigravity"}),
            (Strings{"cursor", "zai", "gemini", "antigravity"}));
  EXPECT_EQ(U::resolveProviders({"cursor"}), Strings{"cursor"});
  EXPECT_TRUE(U::resolveProviders({}).empty());
}

TEST(UsageVocabulary, QueryArgumentsRunTheToolUnderAnAlarm) {
  EXPECT_EQ(U::queryArguments("/opt/homebrew/bin/codexbar", "antigravity", 40),
            (Strings{"-e", "alarm shift @ARGV; exec @ARGV", "40", "/opt/homebrew/bin/codexbar", "usage", "--provider",
                     "antigravity", "--source", "cli", "--format", "json"}));
}

TEST(UsageVocabulary, AggregateKeepsValidOutcomesWithAtLeastOneWindow) {
  const Reading r = reading(54.7), a = reading(95), w1 = reading(30, 10080), w2 = reading(95, 300);
  const auto out = U::aggregate({{"codex", ProbeOutcome::timeout()},
                                 {"zai", ProbeOutcome::valid(r, {})},
                                 {"gemini", ProbeOutcome::invalid()},
                                 {"antigravity", ProbeOutcome::valid(a, {w1, w2})}});
  EXPECT_EQ(out, (std::vector<U::ProviderUsage>{{"zai", r, {r}}, {"antigravity", a, {w1, w2}}}));
  EXPECT_NE(ProbeOutcome::valid(r, {}), ProbeOutcome::valid(r, {r}));
  EXPECT_EQ(ProbeOutcome::timeout(), ProbeOutcome::timeout());
  EXPECT_NE(ProbeOutcome::timeout(), ProbeOutcome::invalid());
}

TEST(UsageVocabulary, SelectionKeys) {
  Reading r = reading(1, 300, "Gemini");
  EXPECT_EQ(r.selectionKey(), "Gemini:300:");
  EXPECT_EQ(reading(1, std::nullopt, std::nullopt, true, "AI Credits").selectionKey(), ":none:AI Credits");
  r.id = "";
  EXPECT_EQ(r.selectionKey(), "Gemini:300:");  // an empty id is no id
  r.id = "gpro-w";
  EXPECT_EQ(r.selectionKey(), "gpro-w");
}

TEST(UsageCaptions, CountdownsBySecondsAhead) {
  const std::vector<std::pair<double, std::string>> cases = {
      {7500, "2h5m"}, {7440, "2h4m"}, {294, "5m"},   {60, "1m"},    {1, "1m"},       {3600, "1h0m"},
      {7200, "2h0m"}, {86400, "1d0h"}, {90000, "1d1h"}, {0, "갱신"}, {-60, "갱신"}};
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(U::resetCaption(ahead(seconds), kNow), expected) << seconds;
  EXPECT_EQ(U::resetCaption(std::nullopt, kNow), std::nullopt);
}

TEST(UsageCaptions, ChipCaptionsCarryTheGroupTagOnlyWithSeveralGroups) {
  Reading cg = reading(100, 10080, "Claude/GPT");
  cg.resetsAt = ahead(4 * 86400 + 12 * 3600);
  EXPECT_EQ(U::chipCaption(cg, true, kNow), "C/G 4d12h");
  EXPECT_EQ(U::chipCaption(cg, false, kNow), "4d12h");
  const Reading gem = reading(10, 300, "Gemini");
  EXPECT_EQ(U::chipCaption(gem, true, kNow), "Gem");
  EXPECT_EQ(U::chipCaption(gem, false, kNow), std::nullopt);
  EXPECT_EQ(U::chipCaption(reading(10), true, kNow), std::nullopt);  // no group, no reset
}

TEST(UsageCaptions, ResetDescriptionsUseTheGivenDateText) {
  const U::DateFormatter date = [](Instant) { return std::string("26. 11. 11. 오전 2:05"); };
  EXPECT_EQ(U::resetDescription(ahead(7500), kNow, date), "초기화까지 2h5m · 초기화 26. 11. 11. 오전 2:05");
  EXPECT_EQ(U::resetDescription(ahead(-60), kNow, date), "초기화 시각 경과 · 사용량 갱신 대기 · 26. 11. 11. 오전 2:05");
  EXPECT_EQ(U::resetDescription(std::nullopt, kNow, date), std::nullopt);
}

TEST(UsageCaptions, ShortGroupTags) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"Gemini", "Gem"},         {"Claude/GPT", "C/G"},   {"Gemini Pro", "GPro"},  {"Gemini Flash", "GFl"},
      {"GEMINI", "Gem"},         {"MCP", "MCP"},          {"Bonus Credits", "Bon"}, {" \n", std::nullopt},
      {std::nullopt, std::nullopt}, {"Foo / bar", "F/B"}, {"a//b/c", "A/B"},       {" / ", "/"},
      {"  Teams\t", "Tea"}, {"Team", "Team"},       {"한국어 모델", "한국어"}, {"모델", "모델"}};
  for (const auto& [group, tag] : cases) EXPECT_EQ(U::shortGroupTag(group), tag) << group.value_or("<none>");
}

TEST(UsageSelection, AutomaticChoicePinsAndClicks) {
  const std::vector<Reading> windows = {reading(40, 10080), reading(70, 300), reading(0, 60, std::nullopt, false)};
  AgyWindowSelection s{windows};
  EXPECT_EQ(s.selectableIndices(), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(s.autoIndex(), 1u);
  EXPECT_EQ(s.displayed()->percent, 70);

  s.hovering = true;
  AgyWindowSelection once = s.advanced();
  EXPECT_EQ(once.pinnedId, windows[0].selectionKey());
  EXPECT_EQ(once.displayed()->percent, 40);
  EXPECT_TRUE(once.hovering);
  AgyWindowSelection twice = once.advanced();
  EXPECT_EQ(twice.pinnedId, windows[1].selectionKey());
  EXPECT_EQ(twice.advanced().displayed()->percent, 40);  // the unknown window is never shown by a click

  // A pin that matches no selectable window falls back to the automatic choice.
  AgyWindowSelection stale{windows, windows[2].selectionKey()};
  EXPECT_EQ(stale.baseIndex(), stale.autoIndex());
  stale.pinnedId = "gone";
  EXPECT_EQ(stale.displayed()->percent, 70);
}

TEST(UsageSelection, FewWindowsAndGroups) {
  const AgyWindowSelection one{{reading(30, 10080)}, "x"};
  EXPECT_EQ(one.advanced(), one);
  EXPECT_EQ(AgyWindowSelection{}.displayed(), std::nullopt);
  const AgyWindowSelection unknown{{reading(0, 300, std::nullopt, false), reading(0, 60, std::nullopt, false)}};
  EXPECT_EQ(unknown.autoIndex(), 0u);
  EXPECT_EQ(unknown.baseIndex(), 0u);
  EXPECT_EQ(unknown.displayed(), unknown.windows[0]);
  EXPECT_EQ(unknown.advanced(), unknown);

  EXPECT_FALSE((AgyWindowSelection{{reading(1, 1, "Gemini"), reading(2, 2, "gemini"), reading(3)}}).hasMultipleGroups());
  EXPECT_TRUE((AgyWindowSelection{{reading(1, 1, "Gemini"), reading(2, 2, "Claude/GPT")}}).hasMultipleGroups());
}

}  // namespace
}  // namespace usage_vocabulary_test
}  // namespace velmora::bar
