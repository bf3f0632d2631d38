// The notch card's view with the fixed-advance measurer: which sections fold
// or hide, its size, the layout from the top, the progress bar, the
// utilities and the unfold and collapse of its sheet.
#include <gtest/gtest.h>

#include "modules/media_module.hpp"
#include "notch/notch_hover_card_view.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace notch_hover_card_view_test {

using F = CardFoldState;
using S = CardSection;

struct QuietMedia : MediaControlsControlling {
  bool canSendCommands() const override { return true; }
  bool isPlaying() const override { return true; }
  void sendPrevious() override {}
  void sendTogglePlay() override {}
  void sendNext() override {}
  void setVolume(double, bool) override {}
  std::optional<double> readVolume() const override { return 0.5; }
};

std::vector<FileStackEntry> stack(int n) {
  std::vector<FileStackEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({"/nowhere/f" + std::to_string(i), i});
  return out;
}

const QuarnWorkspaceList kTwo = {{1, "Main", true, {}}, {2, "Dev", false, {}}};

class CardViewTest : public testing::ViewTest {
 protected:
  std::shared_ptr<NotchHoverCardView> card(bool controls = true) {
    auto v = ui::make<NotchHoverCardView>();
    if (controls) v->attach(std::make_shared<QuietMedia>());
    return v;
  }
  static void place(NotchHoverCardView& v) {
    v.setFrame({0, 0, v.fittingWidth(), v.fittingHeight()});
    v.layoutSubtreeIfNeeded();
  }
  NowPlayingSnapshot song{"Song", true, std::pair{30.0, 120.0}};
  UtilsSectionSnapshot utils{true, true, false, "뽀모도로"};
};

TEST_F(CardViewTest, FoldsUtilitiesFirstThenTheStackToItsSummary) {
  struct Case {
    const char* name;
    int files;
    bool withUtils;
    CardFoldStates states;
    double height;
  } cases[] = {
      // 16 + 67 + 28 + 202 + 24 + 33 = 370: utilities go, 335 remains.
      {"eight rows", 8, true, {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::visible}, {S::utils, F::hidden}}, 335},
      {"ten rows fold", 10, true, {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::folded}, {S::utils, F::hidden}}, 16 + 67 + 28 + 20 + 22},
      {"no stack, no utilities", 0, false, {{S::media, F::visible}, {S::chips, F::visible}}, 16 + 67 + 28 + 11},
      {"two rows all shown", 2, true, {{S::media, F::visible}, {S::chips, F::visible}, {S::fileStack, F::visible}, {S::utils, F::visible}}, 16 + 67 + 28 + 46 + 24 + 33},
  };
  for (const Case& c : cases) {
    auto v = card();
    v->refresh(song, kTwo, stack(c.files), c.withUtils ? std::optional(utils) : std::nullopt);
    EXPECT_EQ(v->foldStates(), c.states) << c.name;
    EXPECT_DOUBLE_EQ(v->fittingHeight(), c.height) << c.name;
    place(*v);
    const bool folded = c.states.contains(S::fileStack) && c.states.at(S::fileStack) == F::folded;
    EXPECT_EQ(v->fileStackSummary()->isHidden(), !folded) << c.name;
    if (folded) {
      EXPECT_EQ(v->fileStackSummary()->fullText(), "스택 10") << c.name;
    }
    EXPECT_EQ(v->fileStackSection()->isHidden(), !(c.files > 0 && !folded)) << c.name;
    size_t shownDividers = 0;
    for (const auto& d : v->dividers()) shownDividers += !d->isHidden();
    EXPECT_EQ(shownDividers, v->foldStates().size() - 1 -
                                 (c.states.contains(S::utils) && c.states.at(S::utils) == F::hidden ? 1 : 0))
        << c.name;
  }
}

TEST_F(CardViewTest, WithoutASongTheChipsComeFirstWithNoDividerAbove) {
  auto v = card();
  v->refresh({"", false, std::nullopt}, kTwo, {}, std::nullopt);
  EXPECT_FALSE(v->isMediaSectionVisible());
  EXPECT_DOUBLE_EQ(v->fittingHeight(), 16 + 28);
  EXPECT_DOUBLE_EQ(v->fittingWidth(), DesignTokens::cardWidthMin);
  place(*v);
  EXPECT_TRUE(v->mediaItem()->isHidden());
  EXPECT_TRUE(v->mediaControls()->isHidden());
  EXPECT_TRUE(v->progressTrack()->isHidden());
  for (const auto& d : v->dividers()) EXPECT_TRUE(d->isHidden());
  EXPECT_DOUBLE_EQ(v->workspaceStrip()->frame().maxY(), 44 - 8) << "the strip starts at the top padding";
}

TEST_F(CardViewTest, ProgressFractionAndFill) {
  struct Case {
    std::optional<std::pair<double, double>> progress;
    double fraction;
    bool hiddenAtRefresh, hiddenAtLayout;
  } cases[] = {
      {std::pair{30.0, 120.0}, 0.25, false, false}, {std::pair{200.0, 100.0}, 1, false, false},
      {std::pair{-5.0, 100.0}, 0, false, true},     {std::pair{5.0, 0.0}, 0.25, true, false},
      {std::nullopt, 0.25, true, false},
  };
  for (const Case& c : cases) {
    auto v = card();
    v->refresh(song, kTwo, {}, std::nullopt);  // 0.25 first
    v->refresh({"Song", true, c.progress}, kTwo, {}, std::nullopt);
    EXPECT_DOUBLE_EQ(v->progressFraction(), c.fraction);
    EXPECT_EQ(v->isProgressHidden(), c.hiddenAtRefresh);
    place(*v);
    EXPECT_EQ(v->isProgressHidden(), c.hiddenAtLayout);
    EXPECT_DOUBLE_EQ(v->progressFill()->frame().width, (v->bounds().width - 16) * c.fraction);
  }
}

TEST_F(CardViewTest, WidthIsClampedAndCountsTheShownUtilities) {
  auto v = card(false);
  v->refresh({std::string(200, 'a'), true, std::nullopt}, kTwo, {}, std::nullopt);
  EXPECT_DOUBLE_EQ(v->fittingWidth(), DesignTokens::cardWidthMax);
  EXPECT_DOUBLE_EQ(v->mediaFullHeight(), 35);
  EXPECT_DOUBLE_EQ(v->mediaCompactHeight(), 26);
  auto u = card(false);
  UtilsSectionSnapshot hiddenEngine{false, false, false, "12:05"};
  u->refresh({"", false, std::nullopt}, {}, {}, hiddenEngine);
  EXPECT_TRUE(u->engineItem()->isHidden());
  EXPECT_EQ(u->pomodoroItem()->fullText(), "12:05");
  place(*u);
  EXPECT_DOUBLE_EQ(u->captureItem()->frame().x, 0) << "the hidden engine item takes no room";
  EXPECT_DOUBLE_EQ(u->pomodoroItem()->frame().x, u->captureItem()->fittingWidth() + 8);
  UtilsSectionSnapshot idle{true, false, false, "뽀모도로"};
  u->refresh({"", false, std::nullopt}, {}, {}, idle);
  EXPECT_EQ(u->engineItem()->toolTip(), "활성 배경화면 없음");
  EXPECT_EQ(u->engineItem()->labelColor(), DesignTokens::textMuted());
  UtilsSectionSnapshot paused{true, true, true, "뽀모도로"};
  u->refresh({"", false, std::nullopt}, {}, {}, paused);
  EXPECT_EQ(u->engineItem()->fullText(), "배경화면 재개");
  EXPECT_EQ(u->engineItem()->toolTip(), "");
}

// The card shown in a window and pressed as a user would: a click on each
// utility reaches its action, a press dragged 10 points reaches none.
TEST_F(CardViewTest, UtilityClicksReachTheirActionsNotDragsAndAttachMakesOneControlsRow) {
  auto v = card();
  v->attach(std::make_shared<QuietMedia>());
  size_t controls = 0;
  for (const auto& s : v->sheet()->subviews()) controls += dynamic_cast<MediaControlsView*>(s.get()) != nullptr;
  EXPECT_EQ(controls, 1u);
  std::vector<std::string> clicked;
  v->onEngineToggle = [&] { clicked.push_back("engine"); };
  v->onCapture = [&] { clicked.push_back("capture"); };
  v->onPomodoroToggle = [&] { clicked.push_back("pomodoro"); };
  v->refresh(song, kTwo, {}, utils);
  platform::input::EventSystem::shared().reset();
  auto window = ui::Window::make({400, 300, v->fittingWidth(), v->fittingHeight()}, ui::stylemask::borderless);
  window->contentView()->addSubview(v);
  place(*v);
  window->orderFrontRegardless();
  for (auto* item : {v->engineItem().get(), v->captureItem().get(), v->pomodoroItem().get()}) {
    ASSERT_FALSE(item->isHidden());
    const ui::Point at = middleOnDesktop(*item);
    pressAndRelease(at, {at.x + 10, at.y});
    pressAndRelease(at, at);
  }
  EXPECT_EQ(clicked, (std::vector<std::string>{"engine", "capture", "pomodoro"}));
  window->close();
}

TEST_F(CardViewTest, UnfoldAndCollapseThroughTheTransactionLog) {
  for (bool reduce : {false, true}) {
    ui::Application::shared().setReduceMotion(reduce);
    auto v = card();
    v->refresh(song, kTwo, {}, utils);
    v->setFrame({0, 0, 300, 200});
    flush();
    ui::TransactionLog::clear();
    v->prepareUnfold();
    EXPECT_EQ(v->sheet()->frame(), (ui::Rect{0, 200, 300, 0}));
    EXPECT_EQ(v->sheet()->layer()->opacity(), 0);
    v->performUnfold();
    flush();
    EXPECT_EQ(v->sheet()->frame(), (ui::Rect{0, 0, 300, 200}));
    const auto keys = v->sheet()->layer()->animationKeys();
    if (reduce) {
      EXPECT_TRUE(keys.empty());
    } else {
      EXPECT_EQ(keys, (std::vector<std::string>{"position", "bounds"}));
      for (const char* key : {"position", "bounds"}) {
        EXPECT_DOUBLE_EQ(v->sheet()->layer()->animationForKey(key)->duration, 0.15);
        EXPECT_EQ(v->sheet()->layer()->animationForKey(key)->timingFunction, ui::TimingFunction::easeInEaseOut);
      }
    }
    EXPECT_EQ(v->sheet()->layer()->opacity(), 1);
    // The completion comes after the test, from the loop's timer: it holds
    // nothing of this frame.
    v->performCollapse([] {});
    EXPECT_TRUE(v->sheet()->layer()->animationKeys().empty());
    flush();
    EXPECT_EQ(v->sheet()->frame(), (ui::Rect{0, 200, 300, 0}));
    EXPECT_EQ(v->sheet()->layer()->opacity(), 0);
    v->cancelCollapse();
    EXPECT_EQ(v->sheet()->frame(), (ui::Rect{0, 0, 300, 200}));
    EXPECT_EQ(v->sheet()->layer()->opacity(), 1);
  }
}

}  // namespace notch_hover_card_view_test
}  // namespace velmora::bar
