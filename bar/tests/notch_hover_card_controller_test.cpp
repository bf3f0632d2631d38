// The notch card's controller on the bar's real panels (one display with a
// notch) and a loop on a fake clock: attaching, the open line, the leave
// grace kept by entering the card, drags, reopening during a collapse,
// re-framing only past half a point, and a rebuild hiding the card.
#include <gtest/gtest.h>

#include <filesystem>

#include "bar_content_fixture.hpp"
#include "notch/notch_hover_card_controller.hpp"
#include "panel/bar_panel_controller.hpp"
#include "platform/desktop.hpp"
#include "platform/ui/notification.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bar {
namespace notch_hover_card_controller_test {

using namespace std::chrono_literals;
using Phase = NotchHoverCardMachine::Phase;

class CardControllerTest : public testing::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    platform::SimDesktop::shared().load(testing::oneNotchedDisplay());
    bar = BarPanelController::make({BarSettingsStore{tmp.path()}, BarAppearanceStore{tmp.path()}});
    bar->start();
    drain();
    // The bar's own card steps aside for one on the test's clock.
    if (bar->hoverCard()) bar->hoverCard()->shutdown();
    card = std::make_shared<NotchHoverCardController>(bar->moduleSet(), &loop);
    card->pointerLocation = [this] { return pointer; };
    card->reattach(bar->panels());
  }
  void TearDown() override {
    card->shutdown();
    bar->shutdown();
    drain();
    ContentTest::TearDown();
  }
  void drain() {
    RunLoop& main = ui::Application::shared().mainLoop();
    for (int i = 0; i < 3; ++i) {
      while (main.run_once(Nanos(0))) {
      }
      while (loop.run_once(Nanos(0))) {
      }
    }
  }
  void advance(Nanos d) {
    clock.advance(d);
    drain();
  }
  bool shown() const { return card->cardPanel() && card->cardPanel()->isVisible(); }
  std::string openNotch() {
    ::testing::internal::CaptureStderr();
    card->notchRelay()->mouseEntered({});
    return ::testing::internal::GetCapturedStderr();
  }

  velmora::testing::TempDir tmp;
  FakeClock clock;
  RunLoop loop{clock};
  std::shared_ptr<BarPanelController> bar;
  std::shared_ptr<NotchHoverCardController> card;
  ui::Point pointer{100, 100};
};

TEST_F(CardControllerTest, AttachesToTheNotchedPanelAndOpensOnHover) {
  ASSERT_TRUE(card->machine());
  EXPECT_EQ(card->monitorCount(), 2u);
  EXPECT_EQ(card->observerCount(), 3u);
  const auto& areas = bar->panels()[0]->contentView()->trackingAreas();
  auto notchArea = std::find_if(areas.begin(), areas.end(), [&](const ui::TrackingArea& a) {
    return a.hasOwner && a.owner.lock() == card->notchRelay();
  });
  ASSERT_NE(notchArea, areas.end());
  EXPECT_EQ(notchArea->rect, (ui::Rect{656, 0, 200, 38}));
  EXPECT_EQ(notchArea->options, 0x81u);

  const std::string line = openNotch();
  ASSERT_TRUE(shown());
  const ui::Rect f = card->cardPanel()->frame();
  EXPECT_DOUBLE_EQ(f.x + f.width / 2, 756);
  EXPECT_DOUBLE_EQ(f.maxY(), 982 - 38);
  EXPECT_EQ(line, "INFO HOVER_CARD_OPEN reason=hover frame=(" + std::to_string(int(f.x)) + "," +
                      std::to_string(int(f.y)) + ") " + std::to_string(int(f.width)) + "x" +
                      std::to_string(int(f.height)) + " notch=656..856\n");
  EXPECT_EQ(card->combinedRect(), (ui::Rect{f.x, f.y, f.width, 982 - f.y}));
  EXPECT_TRUE(card->hasProgressTimer());
  EXPECT_EQ(card->cardPanel()->level(), 3);
  EXPECT_EQ(card->cardPanel()->collectionBehavior(), 0x111u);
}

TEST_F(CardControllerTest, EnteringTheCardKeepsItAndTheGraceClosesItOutside) {
  openNotch();
  card->notchRelay()->mouseExited({});
  EXPECT_TRUE(card->hasGraceTimer());
  card->cardRelay()->mouseEntered({});
  EXPECT_FALSE(card->hasGraceTimer());
  advance(1s);
  EXPECT_TRUE(shown());
  // Inside when it fires: stays open, and no new grace starts.
  pointer = {756, card->cardPanel()->frame().midY()};
  card->cardRelay()->mouseExited({});
  advance(250ms);
  EXPECT_TRUE(shown());
  EXPECT_FALSE(card->hasGraceTimer());
  EXPECT_EQ(card->machine()->phase(), Phase::open);
  pointer = {100, 100};
  card->notchRelay()->mouseExited({});
  ::testing::internal::CaptureStderr();
  advance(249ms);
  EXPECT_TRUE(card->hasGraceTimer());
  advance(1ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "INFO HOVER_CARD_CLOSE reason=grace\n");
  EXPECT_EQ(card->machine()->phase(), Phase::closed);
  EXPECT_FALSE(card->hasProgressTimer());
}

TEST_F(CardControllerTest, ReopeningDuringTheCollapseKeepsTheCard) {
  openNotch();
  card->notchRelay()->mouseExited({});
  // The grace fires on the card's loop; the collapse's end is still to come.
  ::testing::internal::CaptureStderr();
  clock.advance(250ms);
  while (loop.run_once(Nanos(0))) {
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "INFO HOVER_CARD_CLOSE reason=grace\n");
  ASSERT_TRUE(card->isClosing());
  ASSERT_TRUE(shown());
  const std::string again = openNotch();
  EXPECT_EQ(again, "") << "a visible card is refreshed, not opened anew";
  EXPECT_FALSE(card->isClosing());
  drain();
  advance(1s);
  EXPECT_TRUE(shown()) << "the old collapse's end does not hide the reopened card";
  EXPECT_EQ(card->cardPanel()->cardView()->sheet()->layer()->opacity(), 1);
}

TEST_F(CardControllerTest, AFileDragOpensTheCardAndItsExitStartsTheGrace) {
  auto& center = ui::NotificationCenter::defaultCenter();
  ::testing::internal::CaptureStderr();
  center.post(kFileStackDragEnteredNotification);
  drain();
  // The drain also runs what other code left on the main loop, and that may
  // log too: the card's own line is looked for among the captured lines.
  const std::string log = "\n" + ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("\nINFO HOVER_CARD_OPEN reason=filestack-drag frame=("), std::string::npos) << log;
  center.post(kFileStackDragExitedNotification);
  drain();
  EXPECT_TRUE(card->hasGraceTimer());
}

TEST_F(CardControllerTest, ReframesOnlyPastHalfAPointAndARebuildHidesTheCard) {
  openNotch();
  const ui::Rect before = card->cardPanel()->frame();
  // A stack of two files makes the card taller.
  auto& stack = *bar->moduleSet()->fileStack;
  stack.drop({tmp.path().string()});
  drain();
  const ui::Rect taller = card->cardPanel()->frame();
  EXPECT_GT(taller.height, before.height + 0.5);
  EXPECT_DOUBLE_EQ(taller.maxY(), before.maxY());
  // A panel that is half a point off its content's height is left alone.
  card->cardPanel()->setFrame({taller.x, taller.y, taller.width, taller.height + 0.5}, false);
  ui::NotificationCenter::defaultCenter().post(kFileStackChangedNotification);
  drain();
  EXPECT_DOUBLE_EQ(card->cardPanel()->frame().height, taller.height + 0.5);
  stack.remove(tmp.path().string());

  card->reattach(bar->panels());
  EXPECT_FALSE(shown());
  ASSERT_TRUE(card->machine());
  EXPECT_EQ(card->machine()->phase(), Phase::closed);
  EXPECT_TRUE(card->combinedRect().isEmpty());
}

TEST_F(CardControllerTest, StaysDetachedWithoutANotch) {
  card->reattach({});
  EXPECT_FALSE(card->machine());
  EXPECT_EQ(card->monitorCount(), 0u);
  EXPECT_EQ(openNotch(), "");
}

}  // namespace notch_hover_card_controller_test
}  // namespace velmora::bar
