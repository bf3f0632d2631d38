// A slider from the keyboard, the progress bar's range, a window's
// will-close notice and an event the program replays as the current one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/notification.hpp"
#include "platform/ui/window.hpp"
#include "ui_fixture.hpp"

namespace velmora::ui {
namespace controls_keys_test {

using ControlsKeysTest = testing::UiTest;

Event keyDownOf(uint16_t code) {
  Event e;
  e.type = eventtype::keyDown;
  e.keyCode = code;
  return e;
}

TEST_F(ControlsKeysTest, ArrowKeysStepASliderByATwentiethAndSendItsAction) {
  struct Case {
    uint16_t key;
    double start, after;
    int actions;
  };
  // right, up, left, down; a step stops at the ends; another key does nothing.
  const Case cases[] = {{124, 0.5, 0.55, 1}, {126, 0.5, 0.55, 1}, {123, 0.5, 0.45, 1},
                        {125, 0.02, 0, 1},   {124, 1, 1, 1},       {49, 0.5, 0.5, 0}};
  for (const Case& c : cases) {
    auto slider = make<Slider>();
    slider->setRange(0, 1);
    slider->setDoubleValue(c.start);
    int actions = 0;
    slider->setAction([&](Control&) { ++actions; });
    slider->keyDown(keyDownOf(c.key));
    EXPECT_NEAR(slider->doubleValue(), c.after, 1e-12) << c.key << " from " << c.start;
    EXPECT_EQ(actions, c.actions) << c.key;
  }
  auto slider = make<Slider>();
  EXPECT_TRUE(slider->acceptsFirstResponder());
  slider->setEnabled(false);
  EXPECT_FALSE(slider->acceptsFirstResponder());
  int actions = 0;
  slider->setAction([&](Control&) { ++actions; });
  slider->keyDown(keyDownOf(124));
  EXPECT_EQ(actions, 0) << "a disabled slider ignores the keys";
}

TEST_F(ControlsKeysTest, AProgressBarKeepsItsValueInItsRange) {
  auto bar = make<ProgressIndicator>();
  EXPECT_TRUE(bar->isIndeterminate());
  bar->setRange(0, 1);
  struct Case {
    double given, stored;
  };
  for (const Case& c : {Case{0.325, 0.325}, Case{1.5, 1}, Case{-1, 0}}) {
    bar->setDoubleValue(c.given);
    EXPECT_EQ(bar->doubleValue(), c.stored) << c.given;
  }
  bar->setDoubleValue(NAN);
  EXPECT_EQ(bar->doubleValue(), 0) << "not a number: kept";
  bar->setRange(0, 200);
  bar->setDoubleValue(50);
  EXPECT_EQ(bar->fraction(), 0.25);
}

TEST_F(ControlsKeysTest, ClosingAWindowTellsTheDefaultCentreOnceFirst) {
  auto window = Window::make({0, 0, 100, 100}, stylemask::borderless);
  window->orderFrontRegardless();
  std::vector<bool> closedWhenTold;
  auto& center = NotificationCenter::defaultCenter();
  uint64_t token = center.addObserver(kWindowWillCloseNotification, window.get(), NotificationQueue::posting,
                                      [&](const Notification&) {
                                        closedWhenTold.push_back(window->isClosed());
                                        window->close();  // closing again meanwhile posts nothing more
                                      });
  window->close();
  window->close();
  center.removeObserver(token);
  EXPECT_EQ(closedWhenTold, std::vector<bool>{false});
  EXPECT_TRUE(window->isClosed());
}

TEST_F(ControlsKeysTest, AReplayedEventIsTheCurrentOneWhileItsBodyRuns) {
  auto& app = Application::shared();
  EXPECT_FALSE(app.currentEvent());
  std::optional<int> seen;
  app.withCurrentEvent(keyDownOf(124), [&] { seen = app.currentEvent() ? app.currentEvent()->type : -1; });
  EXPECT_EQ(seen, eventtype::keyDown);
  EXPECT_FALSE(app.currentEvent()) << "the one before is back";
}

}  // namespace controls_keys_test
}  // namespace velmora::ui
