#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/title_marquee_view.hpp"
#include "platform/ui/window.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace title_marquee_test {
namespace {

// Every character is 5 points wide at 10 pt (the fixture's measurer).
const ui::Font kFont = ui::Font::system(10);
std::string wide(double points) { return std::string(size_t(points / 5), 'a'); }

class TitleMarqueeTest : public testing::ViewTest {
 public:
  void SetUp() override {
    ViewTest::SetUp();
    window = ui::Window::make({0, 0, 400, 40}, 0);
    host = ui::make<ui::View>();
    host->setFrame({0, 0, 400, 40});
    window->setContentView(host);
    view = ui::make<TitleMarqueeView>();
    view->setFrame({0, 0, 180, 20});
    host->addSubview(view);
    window->orderFrontRegardless();
  }
  void drain() {
    while (RunLoop::current().run_once(Nanos(0))) {
    }
  }
  std::shared_ptr<ui::BasicAnimation> scroll() const {
    return std::dynamic_pointer_cast<ui::BasicAnimation>(view->content()->animationForKey(TitleMarqueeView::kAnimationName));
  }
  std::shared_ptr<ui::BasicAnimation> edge() const {
    return std::dynamic_pointer_cast<ui::BasicAnimation>(
        view->fade()->animationForKey(TitleMarqueeView::kEdgeAnimationName));
  }
  void show(double width) { view->configure(wide(width), kFont, ui::Color::black(), true); }

  std::shared_ptr<ui::Window> window;
  ui::ViewRef host;
  std::shared_ptr<TitleMarqueeView> view;
};

TEST_F(TitleMarqueeTest, AWideTitleLoopsAfterItsHold) {
  show(200);
  auto a = scroll();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->keyPath, "transform.translation.x");
  EXPECT_EQ(std::get<double>(a->fromValue), 0.0);
  EXPECT_EQ(std::get<double>(a->toValue), -228.0);
  EXPECT_DOUBLE_EQ(a->duration, 9.5);
  EXPECT_EQ(a->timingFunction, ui::TimingFunction::linear);
  EXPECT_EQ(a->repeatCount, ui::Animation::forever);
  EXPECT_EQ(a->fillMode, ui::FillMode::backwards);
  EXPECT_NEAR(a->beginTime, ui::currentMediaTime() + 2.0, 0.5);
  auto e = edge();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->keyPath, "colors");
  EXPECT_EQ(std::get<std::vector<ui::Color>>(e->fromValue), TitleMarqueeView::maskColors(false));
  EXPECT_EQ(std::get<std::vector<ui::Color>>(e->toValue), TitleMarqueeView::maskColors(true));
  EXPECT_DOUBLE_EQ(e->duration, 0.15);
  EXPECT_EQ(e->beginTime, a->beginTime);
  EXPECT_EQ(view->fade()->colors(), TitleMarqueeView::maskColors(true));

  // Strip: period = 200 + 4 + 24; the second copy a period to the right.
  EXPECT_EQ(view->first()->frame().x, 2);
  EXPECT_EQ(view->second()->frame().x, 230);
  EXPECT_EQ(view->content()->frame().width, 428);
}

TEST_F(TitleMarqueeTest, OnlyATitleMoreThanAPointWiderThanItsRoomScrolls) {
  struct Case {
    double width;
    bool scrolls;
  };
  for (const auto& c : {Case{200, true}, Case{180, true}, Case{175, false}, Case{40, false}}) {
    show(c.width);
    EXPECT_EQ(view->isScrolling(), c.scrolls) << c.width;
    EXPECT_EQ(bool(scroll()), c.scrolls) << c.width;
    if (!c.scrolls) {
      EXPECT_EQ(view->fade()->colors(), TitleMarqueeView::maskColors(false)) << c.width;
    }
  }
}

TEST_F(TitleMarqueeTest, TheSameConfigurationKeepsTheRunningLoop) {
  show(200);
  auto a = scroll();
  show(200);
  view->setTextColor(ui::Color::srgb(1, 0, 0));
  EXPECT_EQ(scroll(), a) << "the loop keeps its phase";
  show(250);
  EXPECT_NE(scroll(), a) << "a new width makes a new loop";
  EXPECT_EQ(view->first()->foregroundColor(), ui::Color::black());
}

TEST_F(TitleMarqueeTest, HidingClosingAndReduceMotionStopTheLoop) {
  struct Case {
    const char* name;
    std::function<void(TitleMarqueeTest&)> stop, resume;
  };
  const Case cases[] = {
      {"hidden", [](TitleMarqueeTest& t) { t.view->setHidden(true); },
       [](TitleMarqueeTest& t) { t.view->setHidden(false); }},
      {"ancestor hidden", [](TitleMarqueeTest& t) { t.host->setHidden(true); t.view->refreshAnimation(true); },
       [](TitleMarqueeTest& t) { t.host->setHidden(false); t.view->refreshAnimation(true); }},
      {"window closing", [](TitleMarqueeTest& t) { t.view->windowWillClose(); t.view->refreshAnimation(true); },
       [](TitleMarqueeTest& t) { t.view->viewDidMoveToWindow(); }},
      {"reduce motion",
       [](TitleMarqueeTest& t) {
         ui::Application::shared().setReduceMotion(true);
         t.drain();
       },
       [](TitleMarqueeTest& t) {
         ui::Application::shared().setReduceMotion(false);
         t.drain();
       }},
      {"motion not allowed", [](TitleMarqueeTest& t) { t.view->refreshAnimation(false); },
       [](TitleMarqueeTest& t) { t.view->refreshAnimation(true); }},
  };
  for (const auto& c : cases) {
    show(200);
    ASSERT_TRUE(view->isScrolling()) << c.name;
    c.stop(*this);
    EXPECT_FALSE(view->isScrolling()) << c.name;
    EXPECT_FALSE(scroll()) << c.name;
    EXPECT_FALSE(edge()) << c.name;
    EXPECT_EQ(view->fade()->colors(), TitleMarqueeView::maskColors(false)) << c.name;
    c.resume(*this);
    EXPECT_TRUE(view->isScrolling()) << c.name;
  }
}

TEST_F(TitleMarqueeTest, ATitleScrollsFromFourPointsPastItsRoomPlusOne) {
  // At 2 pt every character is 1 point wide; the content is the text plus 4.
  struct Case {
    size_t width;
    bool scrolls;
  };
  for (const Case& c : {Case{182, true}, Case{178, true}, Case{177, false}, Case{176, false}}) {
    view->configure(std::string(c.width, 'a'), ui::Font::system(2), ui::Color::black(), true);
    EXPECT_EQ(view->isScrolling(), c.scrolls) << c.width;
  }
}

TEST_F(TitleMarqueeTest, ClosingTheWindowStopsTheLoopUntilTheViewMovesIntoAWindowAgain) {
  show(200);
  ASSERT_TRUE(view->isScrolling());
  window->close();
  drain();
  EXPECT_FALSE(view->isScrolling());
  EXPECT_FALSE(scroll());
  EXPECT_EQ(view->fade()->colors(), TitleMarqueeView::maskColors(false));

  // Another window's closing is none of its business.
  auto other = ui::Window::make({0, 100, 100, 40}, 0);
  auto next = ui::Window::make({0, 0, 400, 40}, 0);
  next->setContentView(host);
  next->orderFrontRegardless();
  view->viewDidMoveToWindow();
  EXPECT_TRUE(view->isScrolling()) << "a window of its own again";
  other->orderFrontRegardless();
  other->close();
  drain();
  EXPECT_TRUE(view->isScrolling());
  next->close();
}

TEST_F(TitleMarqueeTest, TheFadeIsEightPointsOfTheViewportAtMostHalf) {
  struct Case {
    double viewport, f;
  };
  for (const auto& c : {Case{180, 8.0 / 180}, Case{10, 0.5}, Case{1, 0.5}}) {
    view->setFrame({0, 0, c.viewport, 20});
    show(200);
    auto loc = view->fade()->locations();
    ASSERT_EQ(loc.size(), 4u);
    EXPECT_DOUBLE_EQ(loc[1], c.f) << c.viewport;
    EXPECT_DOUBLE_EQ(loc[2], 1 - c.f) << c.viewport;
  }
}

}  // namespace
}  // namespace title_marquee_test
}  // namespace velmora::bar
