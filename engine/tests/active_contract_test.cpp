#include "active_contract.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace active_contract_test {
namespace {

TEST(ActiveContract, MinimalDocumentTakesEveryDefault) {
  auto c = ActiveContract::parse(R"({"spec":0.2,"active":"none"})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->active, "none");
  EXPECT_EQ(c->displayMode, DisplayMode::clone);
  EXPECT_FALSE(c->paused);
  EXPECT_EQ(c->volume, 0);
  EXPECT_EQ(c->playbackRate, 1);
  EXPECT_EQ(c->fpsLimit, 0);
  EXPECT_FALSE(c->gravity);
  EXPECT_EQ(c->rules, PerformanceRules{});
  EXPECT_TRUE(c->displays.empty());
}

TEST(ActiveContract, RejectionsAndTheirTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"spec":0.2,"active":"relative/path"})", "invalid"},
      {R"({"spec":0.2,"active":""})", "invalid"},
      {R"({"spec":0.2})", "invalid"},
      {R"({"spec":0.2,"active":7})", "invalid"},
      {R"({"spec":"0.2","active":"none"})", "invalid"},
      {R"({"spec":0.3,"active":"none"})", "invalid"},
      {R"({"active":"none"})", "invalid"},
      {R"({"spec":0.2,"active":"/a\u0000b"})", "invalid"},
      {R"([1,2])", "invalid"},
      {R"({"spec":0.2,"active":"none")", "EOF while parsing an object at line 1 column 27"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ActiveContract::parse(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ActiveContract, SpecAcceptsEverySpellingOfPointTwo) {
  for (const char* spec : {"0.2", "0.20", "2e-1"}) {
    SCOPED_TRACE(spec);
    EXPECT_TRUE(ActiveContract::parse(std::string(R"({"active":"none","spec":)") + spec + "}"));
  }
}

TEST(ActiveContract, ValuesAreCoercedAndClamped) {
  struct Case {
    const char* members;
    bool paused;
    double volume, rate;
    int fps;
  } cases[] = {
      {R"("paused":1)", true, 0, 1, 0},
      {R"("paused":2)", false, 0, 1, 0},
      {R"("paused":"true")", false, 0, 1, 0},
      {R"("volume":true)", false, 1, 1, 0},
      {R"("volume":-3)", false, 0, 1, 0},
      {R"("volume":7)", false, 1, 1, 0},
      {R"("volume":"0.5")", false, 0, 1, 0},
      {R"("playbackRate":0.1)", false, 0, 0.25, 0},
      {R"("playbackRate":9)", false, 0, 2, 0},
      {R"("fpsLimit":500)", false, 0, 1, 120},
      {R"("fpsLimit":-5)", false, 0, 1, 0},
      {R"("fpsLimit":59.9)", false, 0, 1, 59},
      {R"("fpsLimit":1e300)", false, 0, 1, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    auto r = ActiveContract::parse(std::string(R"({"spec":0.2,"active":"none",)") + c.members + "}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->paused, c.paused);
    EXPECT_EQ(r->volume, c.volume);
    EXPECT_EQ(r->playbackRate, c.rate);
    EXPECT_EQ(r->fpsLimit, c.fps);
  }
}

TEST(ActiveContract, DisplayModeIsCaseSensitive) {
  EXPECT_EQ(parseDisplayMode("perDisplay"), DisplayMode::perDisplay);
  EXPECT_EQ(parseDisplayMode("span"), DisplayMode::span);
  EXPECT_EQ(parseDisplayMode("PerDisplay"), DisplayMode::clone);
  EXPECT_EQ(parseDisplayMode(std::nullopt), DisplayMode::clone);
}

TEST(ActiveContract, PerDisplayEntries) {
  // One entry that is not an object drops them all.
  auto all = ActiveContract::parse(R"({"spec":0.2,"active":"none","displays":{"A":{"active":"/p"},"B":3}})");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->displays.empty());

  // A bad path drops that entry only; identifiers keep their case.
  auto some = ActiveContract::parse(
      R"({"spec":0.2,"active":"none","displays":{"ab-1":{"active":"/p","fpsLimit":30.5},"B":{"active":"x"}}})");
  ASSERT_TRUE(some);
  ASSERT_EQ(some->displays.size(), 1u);
  const DisplaySlotContract& slot = some->displays.at("ab-1");
  EXPECT_EQ(slot.active, "/p");
  EXPECT_EQ(slot.fpsLimit, 30);
  EXPECT_FALSE(slot.volume);  // absent, not 0
  EXPECT_FALSE(slot.playbackRate);
}

TEST(ActiveContract, RulesAreReadAndPropertiesKeptWhole) {
  auto c = ActiveContract::parse(
      R"({"spec":0.2,"active":"none","rules":{"onBattery":"pause","pauseOnBattery":true},"properties":{"a":[1]}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->rules.onBattery, BatteryAction::pause);
  EXPECT_EQ(c->rules.onFullscreen, RuleAction::pause);
  EXPECT_TRUE(c->properties.contains("a"));
  auto other = ActiveContract::parse(R"({"spec":0.2,"active":"none","rules":[1]})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->rules, PerformanceRules{});
}

TEST(ActiveJSONWatchPolicy, FallbackWaitsForTheWatcherToBeQuiet) {
  EXPECT_TRUE(ActiveJSONWatchPolicy::fallbackTickDue(0, 100));
  EXPECT_FALSE(ActiveJSONWatchPolicy::fallbackTickDue(99, 100.5));
  EXPECT_TRUE(ActiveJSONWatchPolicy::fallbackTickDue(98, 100));
}

}  // namespace
}  // namespace active_contract_test
}  // namespace velmora::engine
