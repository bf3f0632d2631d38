#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "design/design_tokens.hpp"
#include "modules/codex_usage_module.hpp"
#include "cards/chip_hover_card.hpp"
#include "platform/ui/window.hpp"
#include "usage/provider_icon.hpp"
#include "usage_fixtures.hpp"
#include "usage_test_support.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "view_fixture.hpp"

namespace velmora::bar::usage_test {
namespace usage_module_test {
namespace {

Reading reading(double percent, std::optional<int64_t> minutes = std::nullopt, std::optional<double> resetIn = {},
                std::optional<std::string> group = std::nullopt) {
  Reading r;
  r.percent = percent;
  r.windowMinutes = minutes;
  r.group = std::move(group);
  if (resetIn) r.resetsAt = kNow + std::chrono::seconds(int64_t(*resetIn));
  return r;
}

// The module on a private main loop, with a fake tool that tests can hold
// inside a run.
class UsageModule : public ::testing::Test {
 protected:
  std::shared_ptr<CodexUsageModule> make() {
    CodexUsageModule::Environment env;
    env.mainLoop = &loop_;
    env.now = [] { return kNow; };
    env.nativeQuery = [](const std::string&) { return std::nullopt; };
    env.query = [this](const std::string& p, QuerySession* s) {
      std::unique_lock<std::mutex> g(m_);
      calls_.push_back(p);
      ++runs_;
      cv_.notify_all();
      while (hold_ && !(s && s->cancelled())) cv_.wait_for(g, std::chrono::milliseconds(5));
      while (gated_ && permits_ == 0) cv_.wait_for(g, std::chrono::milliseconds(5));
      if (gated_) --permits_;
      return ProbeOutcome::valid(reading(percent_), {reading(percent_)});
    };
    env.queryClock = queryClock_;
    env.chipLine = [this](const std::string& line) { lines_.push_back(line); };
    return std::make_shared<CodexUsageModule>(env);
  }
  // Runs the main loop until `done` or a generous deadline.
  void pump(const std::function<bool()>& done, int rounds = 400) {
    for (int i = 0; i < rounds && !done(); ++i) loop_.run_once(std::chrono::milliseconds(10));
  }
  void waitForRuns(int n) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::seconds(10), [&] { return runs_ >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m_);
    hold_ = false;
    cv_.notify_all();
  }
  // Lets one gated run finish.
  void permit() {
    std::lock_guard<std::mutex> g(m_);
    ++permits_;
    cv_.notify_all();
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }

  RunLoop loop_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  int runs_ = 0;
  bool hold_ = false;
  bool gated_ = false;  // each run waits for a permit
  int permits_ = 0;
  FakeClock* queryClock_ = nullptr;
  double percent_ = 42;
  std::vector<std::string> lines_;
};

TEST_F(UsageModule, RenderTable) {
  auto m = make();
  const struct {
    double percent;
    bool shown;
    const char* text;
    const ui::Color* colour;
  } cases[] = {
      {49.9, true, "49%", &DesignTokens::textMuted()}, {50, true, "50%", &DesignTokens::warning()},
      {79.9, true, "79%", &DesignTokens::warning()},   {80, true, "80%", &DesignTokens::alert()},
      {100, true, "100%", &DesignTokens::alert()},     {0, true, "0%", &DesignTokens::textMuted()},
      {101, false, "", nullptr},                        {-0.5, false, "", nullptr},
      {std::nan(""), false, "", nullptr},
  };
  for (const auto& c : cases) {
    m->applyReadings(std::vector<std::pair<std::string, Reading>>{{"zai", reading(c.percent, 300, 7500)}}, kNow);
    auto& item = *m->item("zai");
    EXPECT_EQ(!item.isHidden(), c.shown) << c.percent;
    EXPECT_EQ(!m->pod()->isHidden(), c.shown) << c.percent;
    if (!c.shown) {
      EXPECT_EQ(item.captionText(), std::nullopt);
      continue;
    }
    EXPECT_EQ(item.fullText(), c.text);
    const ui::Appearance& look = item.effectiveAppearance();
    EXPECT_EQ(DesignTokens::resolvedColor(item.resolvedTextColor(), look), DesignTokens::resolvedColor(*c.colour, look))
        << c.percent;
    EXPECT_EQ(item.captionText(), "2h5m");
    EXPECT_EQ(item.labelFont(), DesignTokens::Usage::percentFont());
    EXPECT_TRUE(item.toolTip().starts_with("Z.ai · 5시간 토큰 창 " + std::string(c.text).substr(0, std::string(c.text).size() - 1) +
                                           "% 소진 (코딩플랜; BYOK 과금 미반영) · 초기화까지 2h5m · 초기화 "))
        << item.toolTip();
    EXPECT_EQ(item.accessibilityLabel(), item.toolTip());
    EXPECT_TRUE(m->item("codex")->isHidden());
  }
  // Without a reset time: no caption and the number font.
  m->applyReadings({{"codex", 42.0}, {"zai", 54.7}});
  EXPECT_EQ(m->item("codex")->captionText(), std::nullopt);
  EXPECT_EQ(m->item("codex")->labelFont(), DesignTokens::numFont());
  EXPECT_EQ(m->item("codex")->toolTip(), "Codex · 사용 한도 소진율 42% 소진");
  EXPECT_EQ(lines_.back(), "USAGE_CHIP codex=42.0% zai=54.7%");
  m->applyReadings(std::vector<std::pair<std::string, double>>{});
  EXPECT_EQ(lines_.back(), "USAGE_CHIP ");
  EXPECT_TRUE(m->pod()->isHidden());
}

TEST_F(UsageModule, ScopeLabels) {
  const struct {
    const char* provider;
    Reading r;
    const char* label;
  } cases[] = {
      {"cursor", reading(12.9, 10080), "주간 공유 풀 12% 소진 (glm 포함 Cursor 과금)"},
      {"cursor", reading(12.9), "사용 한도 12% 소진"},
      {"zai", reading(54.7, 300), "5시간 토큰 창 54% 소진 (코딩플랜; BYOK 과금 미반영)"},
      {"zai", reading(54.7, 43200), "플랜 창 54% 소진"},
      {"antigravity", reading(89, 10080), "Gemini 주간 창 89% 소진"},
      {"antigravity", reading(5, 60, {}, " Claude/GPT "), "Claude/GPT 사용 한도 5% 소진"},
      {"codex", reading(3), "사용 한도 소진율 3% 소진"},
  };
  for (const auto& c : cases) EXPECT_EQ(CodexUsageModule::scopeLabel(c.provider, c.r), c.label) << c.label;
  Reading unknown = reading(0, 300, {}, "Claude/GPT");
  unknown.usageKnown = false;
  EXPECT_EQ(CodexUsageModule::scopeLabel("antigravity", unknown), "Claude/GPT 5시간 창 미적용");
  Reading titled = reading(7);
  titled.title = "AI Credits";
  EXPECT_EQ(CodexUsageModule::scopeLabel("antigravity", titled), "AI Credits 7% 소진");
}

// The module over the real tool run: a tool that outlives its alarm is ended
// at the time-out and its item hidden; nothing waits past it.
TEST(UsageModuleToolRun, AToolThatNeverEndsHidesItsItemAtTheTimeOut) {
  velmora::testing::TempDir dir;
  const auto tool = dir.path() / "codexbar";
  std::ofstream(tool) << "#!/bin/sh\ntrap '' ALRM\nexec /bin/sleep 30\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "";
  ::setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);

  RunLoop loop;
  CodexUsageModule::Environment env;
  env.mainLoop = &loop;
  env.now = [] { return kNow; };
  env.nativeQuery = [](const std::string&) { return std::nullopt; };
  env.chipLine = [](const std::string&) {};
  auto m = std::make_shared<CodexUsageModule>(env);
  m->configure({"gemini"});
  m->applyReadings({{"gemini", 42.0}});
  ASSERT_FALSE(m->item("gemini")->isHidden());
  const auto started = std::chrono::steady_clock::now();
  m->start();
  for (int i = 0; i < 1500 && !m->item("gemini")->isHidden(); ++i) loop.run_once(std::chrono::milliseconds(10));
  const auto took = std::chrono::steady_clock::now() - started;
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_TRUE(m->item("gemini")->isHidden());
  EXPECT_TRUE(m->pod()->isHidden());
  // gemini's alarm is 4 s, the bound 2 s more.
  EXPECT_GE(took, std::chrono::seconds(4) + UsageQuery::kRunMargin);
  EXPECT_LT(took, std::chrono::seconds(4) + UsageQuery::kRunMargin + std::chrono::seconds(3));
  m->stop();
}

TEST_F(UsageModule, StartQueriesAtOnceAndOnlyOnce) {
  auto m = make();
  m->configure({"codex", "zai"});
  m->start();
  EXPECT_EQ(m->generation(), 1u);
  pump([&] { return !m->item("zai")->isHidden(); });
  EXPECT_EQ(m->item("codex")->fullText(), "42%");
  EXPECT_EQ(lines_, std::vector<std::string>{"USAGE_CHIP codex=42.0% zai=42.0%"});
  m->start();
  EXPECT_EQ(m->generation(), 1u);
  {
    std::lock_guard<std::mutex> g(m_);
    EXPECT_EQ(calls_, (std::vector<std::string>{"codex", "zai"}));
  }
  m->stop();
  EXPECT_TRUE(m->pod()->isHidden());
}

TEST_F(UsageModule, StopDuringARunDropsItsResults) {
  auto m = make();
  m->configure({"codex"});
  hold_ = true;
  m->start();
  waitForRuns(1);
  m->stop();  // the held run sees its session cancelled
  EXPECT_EQ(m->generation(), 2u);
  hold_ = true;
  percent_ = 77;
  m->start();
  EXPECT_EQ(m->generation(), 3u);
  waitForRuns(2);
  pump([] { return false; }, 20);  // the first run's hand-over, if any, would land here
  EXPECT_TRUE(m->pod()->isHidden());
  EXPECT_TRUE(lines_.empty());
  release();
  pump([&] { return !m->item("codex")->isHidden(); });
  EXPECT_EQ(m->item("codex")->fullText(), "77%");
  EXPECT_EQ(lines_, std::vector<std::string>{"USAGE_CHIP codex=77.0%"});
}

TEST_F(UsageModule, ConfigureQueriesANewListAtOnce) {
  auto m = make();
  m->configure({"codex", "zai", "cursor", "antigravity"});  // the defaults, in another order
  m->start();
  waitForRuns(4);
  pump([&] { return !lines_.empty(); });
  m->configure({"antigravity", "cursor", "zai", "codex"});  // the same list: nothing queued
  m->configure({"gemini"});
  waitForRuns(5);
  pump([&] { return lines_.size() >= 2; });
  EXPECT_EQ(lines_.back(), "USAGE_CHIP gemini=42.0%");
  EXPECT_TRUE(m->item("codex")->isHidden());
  m->configure({});
  EXPECT_TRUE(m->pod()->isHidden());
  EXPECT_EQ(m->providers(), std::vector<std::string>{});
  pump([] { return false; }, 20);
  std::lock_guard<std::mutex> g(m_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"codex", "cursor", "zai", "antigravity", "gemini"}));
}

TEST_F(UsageModule, TicksThatFallDueDuringARefreshComeOnceAfterIt) {
  FakeClock clock;
  queryClock_ = &clock;
  gated_ = true;
  auto m = make();
  m->configure({"codex"});
  m->start();
  waitForRuns(1);  // the first tick, at once
  clock.advance(std::chrono::seconds(3 * UsageQuery::cadenceSeconds));  // three ticks fall due meanwhile
  permit();
  waitForRuns(2);  // one of them comes after the refresh
  permit();
  // The next one falls due only at the cadence after the first: a refresh
  // queued by a new list runs before it.
  clock.advance(std::chrono::seconds(UsageQuery::cadenceSeconds - 1));
  m->configure({"zai"});
  waitForRuns(3);
  permit();
  clock.advance(std::chrono::seconds(1));
  waitForRuns(4);
  permit();
  EXPECT_EQ(calls(), (std::vector<std::string>{"codex", "codex", "zai", "zai"}));
  m->stop();
}

TEST_F(UsageModule, ItemsAreButtonsWithProviderIcons) {
  auto m = make();
  m->start();
  m->applyReadings({{"antigravity", 10.0}});
  EXPECT_EQ(m->item("antigravity")->accessibilityRole(), "AXButton");
  // A found icon is cached and tinted like a symbol.
  for (const std::string& p : U::kProviders) {
    auto icon = ProviderIcon::image(p);
    EXPECT_EQ(icon, ProviderIcon::image(p)) << p;
    if (icon) {
      EXPECT_TRUE(icon->isTemplate()) << p;
    }
  }
  EXPECT_EQ(ProviderIcon::name("zai"), "Z.ai");
  EXPECT_EQ(ProviderIcon::name("nope"), "nope");
  m->stop();
}

// The module's items in a bar window, the shared hover card on a loop of a
// fake clock with the pointer the test's, and Antigravity's four windows in
// two groups.
class UsageHover : public testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ChipHoverCard::Environment card;
    card.loop = &loop_;
    card.pointer = [this] { return pointer_; };
    card.trace = [](std::string_view) {};
    ChipHoverCard::setSharedForTesting(std::make_unique<ChipHoverCard>(card));
    CodexUsageModule::Environment env;
    env.mainLoop = &loop_;
    env.now = [] { return kT2; };
    env.chipLine = [](const std::string&) {};
    env.nativeQuery = [](const std::string&) { return std::nullopt; };
    env.query = [](const std::string&, QuerySession*) { return ProbeOutcome::invalid(); };
    module_ = std::make_shared<CodexUsageModule>(env);
    module_->start();
    module_->stop();  // the handlers are in place; no query runs
    window_ = ui::Window::make({0, 900, 1512, 38}, 0);
    window_->setContentView(ui::make<ui::View>());
    window_->contentView()->addSubview(module_->pod());
    const std::string doc = usage_fixtures::kDoc11;
    windows_ = U::windowsFrom(doc, "antigravity");
    module_->applyReadings({{"codex", reading(12), {}}, {"antigravity", *U::readingFrom(doc, "antigravity"), windows_}},
                           kT2);
  }
  void TearDown() override {
    module_.reset();
    ChipHoverCard::setSharedForTesting(nullptr);
    ViewTest::TearDown();
  }
  ModuleItemView& item(const std::string& p) { return *module_->item(p); }
  void hover(const std::string& p, bool inside) {
    module_->pod()->setFrame({600, 5, 120, 28});
    module_->pod()->layoutSubtreeIfNeeded();
    ModuleItemView& v = item(p);
    const ui::Rect r = window_->convertRectToScreen(v.convertRectTo(v.bounds(), nullptr));
    pointer_ = inside ? ui::Point{r.midX(), r.midY()} : ui::Point{5, 5};
    v.onHover()(inside, v);
    for (int i = 0; i < 30; ++i) {
      time_.advance(std::chrono::milliseconds(10));
      loop_.run_once(Nanos(0));
    }
  }
  void click() { item("antigravity").onActivate()(item("antigravity")); }

  static inline const Instant kT2 = *U::parseResetTime("2026-11-29T13:23:00Z");
  FakeClock time_;
  RunLoop loop_{time_};
  ui::Point pointer_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<CodexUsageModule> module_;
  std::vector<Reading> windows_;
};

TEST_F(UsageHover, TheAntigravityItemShowsItsWindowWithAGroupTagAndEachClickMovesOn) {
  const struct {
    const char* text;
    const char* caption;
    std::size_t current;  // the card row marked as shown
  } steps[] = {
      {"100%", "C/G 4d12h", 2},  // the automatic window: the fullest
      {"64%", "Gem 3d23h", 0},
      {"39%", "Gem 4h10m", 1},
      {"100%", "C/G 4d12h", 2},  // wrapped around
  };
  hover("antigravity", true);
  auto card = module_->usageCard();
  ASSERT_TRUE(card);
  EXPECT_TRUE(ChipHoverCard::shared().isShowing(card.get()));
  EXPECT_EQ(card->titleLabel()->stringValue(), "Antigravity");
  EXPECT_EQ(card->footerLabel()->stringValue(), "클릭으로 창 전환");
  EXPECT_EQ(card->sectionTitles(), (std::vector<std::string>{"Gemini", "Claude/GPT"}));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    if (i) click();
    SCOPED_TRACE(i);
    EXPECT_EQ(item("antigravity").fullText(), steps[i].text);  // hovering never changes the bar text
    EXPECT_EQ(item("antigravity").captionText(), steps[i].caption);
    EXPECT_TRUE(module_->agySelection().hovering);
    ASSERT_EQ(card->rows().size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(card->rows()[r].isCurrent, r == steps[i].current) << r;
    EXPECT_EQ(item("antigravity").toolTip(), CodexUsageModule::multiWindowToolTip("antigravity", module_->agySelection(), kT2));
  }
  hover("antigravity", false);
  EXPECT_FALSE(module_->agySelection().hovering);
  EXPECT_FALSE(ChipHoverCard::shared().isShown());
}

TEST_F(UsageHover, AnotherItemsCardHasItsOneRowAndNoFooter) {
  hover("codex", true);
  auto card = module_->usageCard();
  ASSERT_TRUE(card);
  EXPECT_TRUE(ChipHoverCard::shared().isShowing(card.get()));
  EXPECT_EQ(card->titleLabel()->stringValue(), "Codex");
  ASSERT_EQ(card->rows().size(), 1u);
  EXPECT_EQ(card->rows()[0].percent, 12);
  EXPECT_TRUE(card->rows()[0].isCurrent);
  EXPECT_TRUE(card->footerLabel()->isHidden());
  EXPECT_EQ(card->cardSize().height, 76);
  // A new reading updates the open card in place.
  module_->applyReadings({{"codex", reading(55), {}}}, kT2);
  EXPECT_EQ(module_->usageCard(), card);
  EXPECT_EQ(card->rows()[0].percent, 55);
  // Hiding the module closes it.
  module_->hide();
  for (int i = 0; i < 30; ++i) {
    time_.advance(std::chrono::milliseconds(10));
    loop_.run_once(Nanos(0));
  }
  EXPECT_FALSE(ChipHoverCard::shared().isShown());
}

}  // namespace
}  // namespace usage_module_test
}  // namespace velmora::bar::usage_test
