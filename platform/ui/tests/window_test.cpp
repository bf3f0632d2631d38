// Windows on the simulated desktop (registration, order-in, the values that
// follow into the model), screens fed from the displays, coordinate
// conversions, the layout pass and appearance callbacks.
#include <gtest/gtest.h>

#include "platform/ui/controls.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "ui_fixture.hpp"

namespace velmora::ui {
namespace {

using platform::SimDesktop;
using testing::drain;
using testing::UiTest;
using testing::withFakeLoop;

class WindowTest : public UiTest {
 protected:
  // A notched 1512 × 982 main display and a second one to its right.
  void loadTwoDisplays() {
    platform::Scenario sc;
    platform::DisplaySpec notched;
    notched.id = 1;
    notched.bounds = {0, 0, 1512, 982};
    notched.main = true;
    notched.notchHeight = 32;
    notched.notchWidth = 200;
    notched.scale = 2;
    platform::DisplaySpec side;
    side.id = 2;
    side.bounds = {1512, -200, 1920, 1080};
    sc.displays = {notched, side};
    SimDesktop::shared().load(sc);
  }
};

TEST_F(WindowTest, ScreensComeFromTheDisplaysWithYUp) {
  loadTwoDisplays();
  auto screens = Screen::screens();
  ASSERT_EQ(screens.size(), 2u);
  const Screen& main = screens[0];
  EXPECT_TRUE(main.isMain);
  EXPECT_EQ(main.screenNumber, 1u);
  EXPECT_EQ(main.frame, Rect(0, 0, 1512, 982));
  EXPECT_EQ(main.safeAreaInsets.top, 32);
  EXPECT_EQ(main.backingScaleFactor, 2);
  EXPECT_EQ(main.auxiliaryTopLeftArea, Rect(0, 950, 656, 32));
  EXPECT_EQ(main.auxiliaryTopRightArea, Rect(856, 950, 656, 32));
  EXPECT_EQ(main.visibleFrame, Rect(0, 64, 1512, 982 - 32 - 64)) << "less menu bar (the notch) and Dock";
  const Screen& side = screens[1];
  // Global y -200 … 880 lies 102 below the main display's bottom edge at 982.
  EXPECT_EQ(side.frame, Rect(1512, 102, 1920, 1080));
  EXPECT_FALSE(side.auxiliaryTopLeftArea);
  EXPECT_EQ(side.safeAreaInsets.top, 0);
  EXPECT_EQ(side.backingScaleFactor, 1);
  EXPECT_EQ(side.uuid, SimDesktop::shared().display(2)->uuid);
  EXPECT_EQ(Screen::withNumber(2)->frame, side.frame);
}

TEST_F(WindowTest, GlobalAndScreenRectanglesConvertBothWays) {
  loadTwoDisplays();
  const struct {
    Rect global, screen;
  } cases[] = {
      {{0, 0, 1512, 38}, {0, 944, 1512, 38}},
      {{100, 900, 50, 82}, {100, 0, 50, 82}},
      {{1600, -200, 10, 10}, {1600, 1172, 10, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screenRectFromGlobal(c.global), c.screen);
    EXPECT_EQ(globalRectFromScreen(c.screen), c.global);
  }
}

TEST_F(WindowTest, ScreenParameterChangesReachObserversOnTheMainLoop) {
  withFakeLoop([](FakeClock&, RunLoop& loop) {
    int calls = 0;
    uint64_t token = Screen::observeParameters([&] { ++calls; });
    ASSERT_NE(token, 0u);
    platform::DisplaySpec d;
    d.bounds = {1440, 0, 800, 600};
    SimDesktop::shared().addDisplay(d);
    EXPECT_EQ(calls, 0) << "delivered on the loop, not inside the change";
    drain(loop);
    EXPECT_EQ(calls, 1);
    Screen::removeObserver(token);
    SimDesktop::shared().removeDisplay(Screen::screens().back().screenNumber);
    drain(loop);
    EXPECT_EQ(calls, 1);
  });
}

TEST_F(WindowTest, FirstOrderInMakesTheModelWindowAndItsValuesFollow) {
  loadTwoDisplays();
  auto& app = Application::shared();
  app.setActivationPolicy(ActivationPolicy::accessory);
  app.registerProcess("VelmoraBar", "dev.example.bar");
  auto running = SimDesktop::shared().runningApplication(app.pid());
  ASSERT_TRUE(running);
  EXPECT_EQ(running->name, "VelmoraBar");
  EXPECT_EQ(running->activationPolicy, platform::policy::accessory);

  auto panel = Panel::make({0, 944, 1512, 38}, stylemask::nonactivatingPanel);
  panel->setLevel(level::floating);
  panel->setCollectionBehavior(behavior::canJoinAllSpaces | behavior::stationary | behavior::fullScreenAuxiliary);
  panel->setTitle("bar");
  EXPECT_EQ(panel->windowNumber(), 0u);
  EXPECT_EQ(panel->collectionBehavior(), 273u);

  panel->orderFrontRegardless();
  uint32_t n = panel->windowNumber();
  ASSERT_NE(n, 0u);
  EXPECT_EQ(app.windowWithNumber(n), panel);
  auto w = SimDesktop::shared().window(n);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->spec.pid, app.pid());
  EXPECT_EQ(w->spec.frame, (platform::Rect{0, 0, 1512, 38}));
  EXPECT_EQ(w->spec.level, 3);
  EXPECT_EQ(w->spec.title, "bar");
  EXPECT_EQ(w->spec.spaces.size(), 2u) << "one space on each display";
  EXPECT_TRUE(w->onScreen);

  panel->setFrame({10, 900, 200, 38});
  panel->setAlphaValue(0.5);
  panel->setIgnoresMouseEvents(true);
  panel->setTitle("Velmora 상단 바");
  w = SimDesktop::shared().window(n);
  EXPECT_EQ(w->spec.frame, (platform::Rect{10, 44, 200, 38}));
  EXPECT_FLOAT_EQ(w->spec.alpha, 0.5f);
  EXPECT_TRUE(w->spec.ignoresMouseEvents);
  EXPECT_EQ(w->spec.title, "Velmora 상단 바");

  panel->orderOut();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(SimDesktop::shared().window(n)->onScreen);
  panel->orderFrontRegardless();
  EXPECT_EQ(panel->windowNumber(), n) << "the same model window comes back";
  EXPECT_TRUE(SimDesktop::shared().window(n)->onScreen);
  panel->close();
  EXPECT_FALSE(SimDesktop::shared().window(n));
  EXPECT_EQ(app.windowWithNumber(n), nullptr);
  panel->orderFrontRegardless();
  EXPECT_FALSE(SimDesktop::shared().window(n)) << "a closed window stays closed";
}

TEST_F(WindowTest, OrderingInRegistersAnUnregisteredProcess) {
  auto w = Window::make({0, 0, 100, 100}, stylemask::borderless);
  w->orderFrontRegardless();
  EXPECT_TRUE(Application::shared().isRegistered());
  EXPECT_NE(w->windowNumber(), 0u);
}

TEST_F(WindowTest, OnlyATitledWindowIsConstrainedBelowTheScreenTop) {
  struct Probe : Window {
    using Window::Window;
  };
  auto titled = std::make_shared<Probe>(Rect{0, 880, 300, 100}, stylemask::titled);
  auto bare = std::make_shared<Probe>(Rect{0, 880, 300, 100}, stylemask::borderless);
  auto screen = Screen::mainScreen();
  EXPECT_EQ(titled->constrainFrameRect(titled->frame(), screen).maxY(), screen->visibleFrame.maxY());
  EXPECT_EQ(bare->constrainFrameRect(bare->frame(), screen), bare->frame());
}

TEST_F(WindowTest, ViewCoordinatesConvertThroughTheTree) {
  auto w = Window::make({100, 200, 400, 300}, stylemask::borderless);
  auto outer = make<View>(Rect{10, 20, 200, 100});
  auto inner = make<View>(Rect{5, 6, 50, 40});
  w->contentView()->addSubview(outer);
  outer->addSubview(inner);
  EXPECT_EQ(inner->convertPointTo({1, 2}, nullptr), (Point{16, 28}));
  EXPECT_EQ(inner->convertPointFrom({16, 28}, nullptr), (Point{1, 2}));
  EXPECT_EQ(outer->convertRectFrom({5, 6, 1, 1}, inner.get()), (Rect{10, 12, 1, 1}));
  EXPECT_EQ(w->convertRectToScreen(inner->convertRectTo(inner->bounds(), nullptr)), (Rect{115, 226, 50, 40}));
  EXPECT_EQ(inner->window(), w.get());
  inner->removeFromSuperview();
  EXPECT_EQ(inner->window(), nullptr);
}

TEST_F(WindowTest, HitTestingFindsTheFrontmostVisibleViewUnderThePoint) {
  auto root = make<View>(Rect{0, 0, 100, 100});
  auto back = make<View>(Rect{0, 0, 60, 60});
  auto front = make<View>(Rect{40, 40, 60, 60});
  root->addSubview(back);
  root->addSubview(front);
  const struct {
    Point p;
    View* expected;
  } cases[] = {{{10, 10}, back.get()}, {{50, 50}, front.get()}, {{90, 10}, root.get()}, {{100, 50}, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(root->hitTest(c.p), c.expected) << c.p.x << "," << c.p.y;
  front->setHidden(true);
  EXPECT_EQ(root->hitTest({50, 50}), back.get());
}

TEST_F(WindowTest, SubviewOrderFollowsThePlacement) {
  auto root = make<View>();
  auto a = make<View>(), b = make<View>(), c = make<View>();
  root->addSubview(a);
  root->addSubview(b, WindowOrderingMode::below, a.get());
  root->addSubview(c, WindowOrderingMode::above, b.get());
  ASSERT_EQ(root->subviews().size(), 3u);
  EXPECT_EQ(root->subviews()[0], b);
  EXPECT_EQ(root->subviews()[1], c);
  EXPECT_EQ(root->subviews()[2], a);
  root->addSubview(root);  // a view cannot hold itself
  a->addSubview(root);     // nor an ancestor
  EXPECT_EQ(root->superview(), nullptr);
}

struct CountingView : View {
  int layouts = 0, appearanceChanges = 0;
  std::vector<std::string> seen;
  void layout() override { ++layouts; }
  void viewDidChangeEffectiveAppearance() override {
    ++appearanceChanges;
    seen.push_back(currentDrawingAppearance().name());
  }
};

TEST_F(WindowTest, LayoutRunsAtTheEndOfTheLoopTurnOncePerRequest) {
  withFakeLoop([](FakeClock&, RunLoop& loop) {
    auto w = Window::make({0, 0, 100, 100}, stylemask::borderless);
    auto v = make<CountingView>();
    w->contentView()->addSubview(v);
    drain(loop);
    int base = v->layouts;
    v->setNeedsLayout();
    v->setNeedsLayout();
    EXPECT_EQ(v->layouts, base);
    drain(loop);
    EXPECT_EQ(v->layouts, base + 1);
    v->setFrameSize({20, 20});  // a new size asks for layout
    drain(loop);
    EXPECT_EQ(v->layouts, base + 2);
    v->setFrameOrigin({5, 5});  // a move does not
    drain(loop);
    EXPECT_EQ(v->layouts, base + 2);
  });
}

TEST_F(WindowTest, AppearanceChangesReachTheViewsWhoseEffectiveAppearanceChanges) {
  auto& app = Application::shared();
  auto w = Window::make({0, 0, 100, 100}, stylemask::borderless);
  w->orderFrontRegardless();
  auto follows = make<CountingView>();
  auto pinned = make<CountingView>();
  pinned->setAppearance(Appearance::light());
  auto underPinned = make<CountingView>();
  w->contentView()->addSubview(follows);
  w->contentView()->addSubview(pinned);
  pinned->addSubview(underPinned);
  EXPECT_EQ(follows->effectiveAppearance(), Appearance::light());

  app.setSystemAppearance(Appearance::dark());
  EXPECT_EQ(follows->appearanceChanges, 1);
  EXPECT_EQ(follows->seen, std::vector<std::string>{Appearance::darkAqua}) << "resolved in the new appearance";
  EXPECT_EQ(pinned->appearanceChanges, 0);
  EXPECT_EQ(underPinned->appearanceChanges, 0);
  app.setSystemAppearance(Appearance::dark());  // unchanged
  EXPECT_EQ(follows->appearanceChanges, 1);

  w->setAppearance(Appearance::light());
  EXPECT_EQ(follows->appearanceChanges, 2);
  app.setAppearance(Appearance::dark());
  EXPECT_EQ(follows->appearanceChanges, 2) << "the window's own appearance wins";
  EXPECT_TRUE(Appearance::dark().bestMatch({Appearance::aqua, Appearance::darkAqua}) == Appearance::darkAqua);
  EXPECT_TRUE(Appearance::named(Appearance::vibrantDark)->bestMatch({Appearance::aqua, Appearance::darkAqua}) ==
              Appearance::darkAqua);
  EXPECT_FALSE(Appearance::light().bestMatch({Appearance::darkAqua}));
  EXPECT_FALSE(Appearance::named("NSAppearanceNameNoSuch"));
}

TEST_F(WindowTest, DynamicColoursResolveInTheDrawingAppearance) {
  Color accent = Color::dynamic("accent", [](const Appearance& a) {
    return a.isDark() ? *Color::hex("#6CB6FF") : *Color::hex("#1458A6");
  });
  Rgba dark, light;
  performAsCurrentDrawingAppearance(Appearance::dark(), [&] { dark = accent.components(); });
  performAsCurrentDrawingAppearance(Appearance::light(), [&] { light = accent.components(); });
  EXPECT_EQ(dark, (Rgba{0x6C / 255.0, 0xB6 / 255.0, 1, 1}));
  EXPECT_EQ(light, (Rgba{0x14 / 255.0, 0x58 / 255.0, 0xA6 / 255.0, 1}));
  EXPECT_EQ(currentDrawingAppearance(), Appearance::light()) << "restored after the call";
  // A layer keeps the colour fixed for the appearance it was set in.
  auto layer = Layer::make();
  performAsCurrentDrawingAppearance(Appearance::dark(), [&] { layer->setBackgroundColor(accent); });
  EXPECT_FALSE(layer->backgroundColor()->isDynamic());
  EXPECT_EQ(layer->backgroundColor()->components(), dark);
  const struct {
    const char* text;
    bool ok;
  } hex[] = {{"#FF7B72", true}, {"ff7b72", true}, {"#FF7B7280", true}, {"#FF7B7", false}, {"#GG0000", false}, {"", false}};
  for (const auto& c : hex) EXPECT_EQ(Color::hex(c.text).has_value(), c.ok) << c.text;
}

}  // namespace
}  // namespace velmora::ui
