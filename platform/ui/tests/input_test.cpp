// Event delivery driven through the control socket as a user would: routing
// through and under windows, the press's view keeping its drags, tracking
// areas, monitors, modal tracking, cursor rects, key events and popovers.
#include <gtest/gtest.h>

#include "control_client.hpp"
#include "platform/input/event_system.hpp"
#include "platform/testing/process_state.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/gesture.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/window.hpp"

namespace velmora::ui {
namespace {

using namespace eventtype;

// A view that writes what it receives to a shared log as "<name>:<what>".
class Recorder : public View {
 public:
  Recorder(std::string name, std::vector<std::string>* log, Rect frame) : View(frame), name_(std::move(name)), log_(log) {}
  void mouseDown(const Event& e) override { note("down", e); }
  void mouseUp(const Event& e) override { note("up", e); }
  void mouseDragged(const Event& e) override { note("dragged", e); }
  void rightMouseDown(const Event& e) override { note("rightDown", e); }
  void mouseMoved(const Event& e) override { note("moved", e); }
  void mouseEntered(const Event& e) override { note("entered", e); }
  void mouseExited(const Event& e) override { note("exited", e); }
  void keyDown(const Event& e) override { log_->push_back(fmt::format("{}:key{}", name_, e.keyCode)); }
  bool acceptsFirstResponder() const override { return true; }

 private:
  void note(const char* what, const Event&) { log_->push_back(name_ + ":" + what); }
  std::string name_;
  std::vector<std::string>* log_;
};

class InputTest : public testing::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    platform::input::EventSystem::shared().reset();
    Cursor::arrow().set();
  }
  void TearDown() override {
    resetMenusForTesting();
    platform::input::EventSystem::shared().reset();
    ControlTest::TearDown();
  }
  // A clean desktop and application between the cases of a table.
  void fresh() {
    resetMenusForTesting();
    log_.clear();
    windows_.clear();
    velmora::platform::testing::resetProcessState();
    Application::shared().resetForTesting();
    platform::input::EventSystem::shared().reset();
    Cursor::arrow().set();
  }
  std::string mouseLine(const char* action, double x, double y, int button = 0) {
    return fmt::format(R"({{"cmd":"mouse","action":"{}","x":{},"y":{},"button":{}}})", action, x, y, button);
  }
  // A window of ours; `frame` in screen coordinates (the display is 1440 × 900).
  std::shared_ptr<Window> window(Rect frame) {
    auto w = Window::make(frame, stylemask::borderless);
    w->orderFrontRegardless();
    windows_.push_back(w);
    return w;
  }
  std::shared_ptr<Recorder> recorder(const std::shared_ptr<Window>& w, std::string name, Rect frame) {
    auto r = std::make_shared<Recorder>(std::move(name), &log_, frame);
    w->contentView()->addSubview(r);
    return r;
  }
  // Pointer input at a global point (top-left origin, y down).
  json::Object mouse(const char* action, double x, double y, int button = 0) {
    return send(mouseLine(action, x, y, button));
  }
  int foreignWindow(platform::Rect frame) {
    platform::AppSpec app;
    app.pid = 4242;
    app.name = "Other";
    if (!platform::SimDesktop::shared().runningApplication(4242)) platform::SimDesktop::shared().launchApp(app);
    platform::WindowSpec spec;
    spec.pid = 4242;
    spec.frame = frame;
    return static_cast<int>(platform::SimDesktop::shared().openWindow(spec));
  }

  std::vector<std::string> log_;
  std::vector<std::shared_ptr<Window>> windows_;
};

// Where each click lands, for the routing cases.
TEST_F(InputTest, ClicksGoToTheFrontmostWindowThatTakesThem) {
  struct Case {
    const char* what;
    bool panelIgnoresMouse;  // our panel above the window
    bool foreignOnTop;       // another program's window above both
    std::vector<std::string> expected;
    int to;  // the receiving pid: 0 ours
    bool foreignIgnoresMouse = false;
  } cases[] = {
      {"the panel takes it", false, false, {"panel:down", "panel:up"}, 0},
      {"through a panel that ignores the mouse", true, false, {"back:down", "back:up"}, 0},
      {"under a foreign window", false, true, {}, 4242},
      {"a foreign window above a see-through panel", true, true, {}, 4242},
      {"through a foreign window that ignores the mouse", false, true, {"panel:down", "panel:up"}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    auto back = window({100, 500, 200, 100});
    recorder(back, "back", {0, 0, 200, 100});
    auto panel = window({100, 500, 200, 100});
    recorder(panel, "panel", {0, 0, 200, 100});
    panel->setIgnoresMouseEvents(c.panelIgnoresMouse);
    if (c.foreignOnTop) {
      int foreign = foreignWindow({120, 320, 100, 50});
      platform::SimDesktop::shared().setWindowIgnoresMouseEvents(static_cast<uint32_t>(foreign), c.foreignIgnoresMouse);
    }
    auto down = mouse("down", 150, 350);
    mouse("up", 150, 350);
    EXPECT_EQ(log_, c.expected);
    EXPECT_EQ(down.find("to")->as_double(), c.to ? c.to : Application::shared().pid());
  }
}

TEST_F(InputTest, ThePressedViewKeepsTheDragsAndTheRelease) {
  auto w = window({100, 500, 200, 100});
  recorder(w, "a", {0, 0, 100, 100});
  recorder(w, "b", {100, 0, 100, 100});
  mouse("down", 150, 350);         // in a
  mouse("move", 250, 350);         // over b, button held: a drag
  mouse("move", 600, 600);         // off the window altogether
  mouse("up", 260, 350);           // released over b
  mouse("down", 260, 350);         // a new press goes where it lands
  EXPECT_EQ(log_, (std::vector<std::string>{"a:down", "a:dragged", "a:dragged", "a:up", "b:down"}));
  mouse("up", 260, 350);
}

TEST_F(InputTest, PostedHardwareEventsAreDeliveredToo) {
  auto w = window({100, 500, 200, 100});
  auto a = recorder(w, "a", {0, 0, 200, 100});
  w->makeKeyWindow();
  w->makeFirstResponder(a.get());
  platform::SimDesktop::shared().activateApp(Application::shared().pid());
  sendAll({R"({"cmd":"post","type":"leftMouseDown","x":150,"y":350})",
           R"({"cmd":"post","type":"leftMouseUp","x":150,"y":350})",
           R"({"cmd":"post","type":"keyDown","keyCode":49})"});
  EXPECT_EQ(log_, (std::vector<std::string>{"a:down", "a:up", "a:key49"}));
}

TEST_F(InputTest, RightClicksReachTheirOwnHandler) {
  auto w = window({100, 500, 200, 100});
  recorder(w, "a", {0, 0, 200, 100});
  mouse("down", 150, 350, 1);
  mouse("up", 150, 350, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"a:rightDown"}));
}

TEST_F(InputTest, TrackingAreasFollowThePointerFromTheLastLocation) {
  // `v` sticks out of its superview's right edge: its right half is clipped.
  constexpr uint32_t edges = tracking::mouseEnteredAndExited, always = tracking::activeAlways;
  struct Case {
    const char* what;
    uint32_t options;
    std::vector<std::string> inClippedPart, atTheEnd;
  } cases[] = {
      {"whole rect", edges | always, {"v:entered"}, {"v:entered", "v:exited"}},
      {"in the visible rect", edges | always | tracking::inVisibleRect, {}, {"v:entered", "v:exited"}},
      {"moves too", edges | tracking::mouseMoved | always, {"v:entered"},
       {"v:entered", "v:moved", "v:moved", "v:exited"}},
      {"active in the active application, which we are not", edges | tracking::activeInActiveApp, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    auto w = window({0, 500, 400, 100});
    platform::AppSpec other;
    other.pid = 4243;
    platform::SimDesktop::shared().launchApp(other);
    platform::SimDesktop::shared().activateApp(4243);
    auto clip = make<View>(Rect{0, 0, 200, 100});
    w->contentView()->addSubview(clip);
    auto v = std::make_shared<Recorder>("v", &log_, Rect{150, 0, 100, 100});
    clip->addSubview(v);
    v->addTrackingArea(v->bounds(), c.options);
    mouse("move", 10, 350);   // outside v
    mouse("move", 220, 350);  // in v's clipped part
    EXPECT_EQ(log_, c.inClippedPart);
    mouse("move", 160, 350);  // in v's visible part
    mouse("move", 170, 350);  // still there
    mouse("move", 10, 350);   // out
    EXPECT_EQ(log_, c.atTheEnd);
  }
}

TEST_F(InputTest, LeavingForAForeignWindowExitsAndDragsNeedTheirOption) {
  auto w = window({0, 500, 400, 100});
  auto plain = recorder(w, "plain", {0, 0, 200, 100});
  plain->addTrackingArea(plain->bounds(), tracking::mouseEnteredAndExited | tracking::activeAlways);
  auto dragging = recorder(w, "drag", {200, 0, 200, 100});
  dragging->addTrackingArea(dragging->bounds(), tracking::mouseEnteredAndExited | tracking::activeAlways |
                                                    tracking::enabledDuringMouseDrag);
  foreignWindow({0, 0, 400, 300});  // above ours, beside the area
  mouse("move", 50, 350);
  mouse("move", 50, 250);  // onto the foreign window: its event, our exit
  EXPECT_EQ(log_, (std::vector<std::string>{"plain:entered", "plain:exited"}));
  log_.clear();
  mouse("move", 50, 350);
  mouse("down", 50, 350);
  mouse("move", 250, 350);  // a drag from plain into drag
  mouse("up", 250, 350);
  EXPECT_EQ(log_, (std::vector<std::string>{"plain:entered", "plain:down", "plain:dragged", "drag:entered", "plain:up"}));
}

TEST_F(InputTest, MonitorsSeeTheTypesTheirMaskHolds) {
  auto w = window({100, 500, 200, 100});
  auto a = recorder(w, "a", {0, 0, 200, 100});
  w->makeKeyWindow();
  w->makeFirstResponder(a.get());
  platform::SimDesktop::shared().activateApp(Application::shared().pid());
  std::vector<std::string> seen;
  auto& app = Application::shared();
  app.addLocalMonitor(eventMask(leftMouseDown), [&](const Event& e) -> std::optional<Event> {
    seen.push_back(fmt::format("local:{}", e.type));
    return e;
  });
  app.addLocalMonitor(eventMask(keyDown), [&](const Event& e) -> std::optional<Event> {
    seen.push_back(fmt::format("eat:{}", e.keyCode));
    if (e.keyCode == 13) return std::nullopt;  // consumed: the view never sees it
    return e;
  });
  uint64_t global = app.addGlobalMonitor(eventMask(leftMouseDown) | eventMask(keyDown), [&](const Event& e) {
    seen.push_back(fmt::format("global:{}@{},{}", e.type, e.locationInWindow.x, e.locationInWindow.y));
  });
  mouse("down", 150, 350);
  mouse("up", 150, 350);
  send(R"({"cmd":"key","keyCode":13,"down":true})");
  send(R"({"cmd":"key","keyCode":0,"down":true})");
  foreignWindow({500, 100, 100, 100});
  mouse("down", 550, 150);  // another program's: the global monitor, in screen coordinates
  mouse("up", 550, 150);
  app.removeMonitor(global);
  mouse("down", 550, 150);
  mouse("up", 550, 150);
  EXPECT_EQ(seen, (std::vector<std::string>{"local:1", "eat:13", "eat:0", "global:1@550,750"}));
  EXPECT_EQ(log_, (std::vector<std::string>{"a:down", "a:up", "a:key0"}));
}

TEST_F(InputTest, KeysGoToTheKeyWindowsFirstResponder) {
  auto w = window({100, 500, 200, 100});
  auto a = recorder(w, "a", {0, 0, 100, 100});
  auto b = recorder(w, "b", {100, 0, 100, 100});
  send(R"({"cmd":"key","keyCode":1,"down":true})");  // no key window yet
  w->makeKeyWindow();
  ASSERT_TRUE(w->makeFirstResponder(b.get()));
  platform::SimDesktop::shared().activateApp(Application::shared().pid());
  send(R"({"cmd":"key","keyCode":2,"down":true})");
  w->orderOut();
  send(R"({"cmd":"key","keyCode":3,"down":true})");  // ordering out resigned it
  EXPECT_EQ(log_, (std::vector<std::string>{"b:key2"}));
  EXPECT_FALSE(w->isKeyWindow());
}

TEST_F(InputTest, ASliderTracksInANestedLoopUntilTheRelease) {
  auto w = window({100, 500, 200, 100});
  auto slider = make<Slider>();
  slider->setFrame({0, 0, 200, 100});
  slider->setRange(0, 100);
  std::vector<double> actions;
  std::vector<bool> tracking;
  slider->setAction([&](Control& c) {
    actions.push_back(static_cast<Slider&>(c).doubleValue());
    tracking.push_back(Application::shared().isTracking());
  });
  w->contentView()->addSubview(slider);
  recorder(window({400, 500, 100, 100}), "other", {0, 0, 100, 100});
  // 10 %, 50 %, over the other window (still the slider's: clamped), released at 90 %.
  sendAll({mouseLine("down", 120, 350), mouseLine("move", 200, 350), mouseLine("move", 450, 350),
           mouseLine("up", 280, 350)});
  EXPECT_FALSE(Application::shared().isTracking());
  EXPECT_EQ(actions, (std::vector<double>{90}));
  EXPECT_TRUE(log_.empty()) << log_.front();
  slider->setContinuous(true);
  actions.clear();
  tracking.clear();
  sendAll({mouseLine("down", 120, 350), mouseLine("move", 200, 350), mouseLine("up", 200, 350),
           mouseLine("down", 450, 350), mouseLine("up", 450, 350)});
  EXPECT_EQ(actions, (std::vector<double>{10, 50, 50}));
  EXPECT_EQ(tracking, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(log_, (std::vector<std::string>{"other:down", "other:up"})) << "delivery goes on after the release";
}

TEST_F(InputTest, AButtonActsOnlyWhenReleasedInside) {
  auto w = window({100, 500, 200, 100});
  auto button = make<Button>();
  button->setFrame({0, 0, 100, 100});
  int clicks = 0;
  button->setAction([&](Control&) { ++clicks; });
  w->contentView()->addSubview(button);
  sendAll({mouseLine("down", 150, 350), mouseLine("up", 150, 350)});
  EXPECT_EQ(clicks, 1);
  sendAll({mouseLine("down", 150, 350), mouseLine("move", 250, 350), mouseLine("up", 250, 350)});
  EXPECT_EQ(clicks, 1) << "dragged off before the release";
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(InputTest, CursorRectsSetTheCurrentCursor) {
  auto w = window({100, 500, 200, 100});
  auto v = recorder(w, "v", {0, 0, 200, 100});
  v->addCursorRect({0, 0, 100, 100}, Cursor::pointingHand());
  v->addCursorRect({100, 0, 100, 100}, Cursor::iBeam());
  mouse("move", 150, 350);
  EXPECT_EQ(Cursor::current().name(), "pointingHand");
  mouse("move", 250, 350);
  EXPECT_EQ(Cursor::current().name(), "IBeam");
  mouse("move", 600, 600);
  EXPECT_EQ(Cursor::current().name(), "arrow");
  EXPECT_EQ(Application::shared().mouseLocation(), (Point{600, 300}));
}

TEST_F(InputTest, ATransientPopoverClosesOnAPressOutsideIt) {
  auto w = window({100, 500, 200, 100});
  auto anchor = recorder(w, "anchor", {0, 0, 200, 100});
  auto popover = Popover::make();
  popover->setBehavior(PopoverBehavior::transient);
  popover->setContentSize({100, 50});
  popover->setContentView(std::make_shared<Recorder>("pop", &log_, Rect{0, 0, 100, 50}));
  int closed = 0;
  popover->setOnClose([&](Popover&) { ++closed; });
  popover->show(anchor->bounds(), *anchor, RectEdge::minY);
  ASSERT_TRUE(popover->isShown());
  // Below the window: screen y 450..500, x 150..250, global y 400..450.
  mouse("down", 200, 420);
  mouse("up", 200, 420);
  EXPECT_TRUE(popover->isShown());
  mouse("down", 150, 350);  // in the window that showed it
  mouse("up", 150, 350);
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"pop:down", "pop:up", "anchor:down", "anchor:up"}));
}

// Presses and releases carry the desktop's click count to the views.
TEST_F(InputTest, QuickPressesInOnePlaceCountAsOneClickOfTwo) {
  struct Counter : View {
    using View::View;
    std::vector<int> downs, ups;
    void mouseDown(const Event& e) override { downs.push_back(e.clickCount); }
    void mouseUp(const Event& e) override { ups.push_back(e.clickCount); }
  };
  auto w = window({100, 500, 200, 100});
  auto v = std::make_shared<Counter>(Rect{0, 0, 200, 100});
  w->contentView()->addSubview(v);
  // The desktop's default interval is half a second: these come at once.
  sendAll({mouseLine("down", 150, 350), mouseLine("up", 150, 350), mouseLine("down", 151, 351),
           mouseLine("up", 151, 351), mouseLine("down", 190, 350), mouseLine("up", 190, 350)});
  EXPECT_EQ(v->downs, (std::vector<int>{1, 2, 1})) << "the third press is 40 points away";
  EXPECT_EQ(v->ups, (std::vector<int>{1, 2, 1}));
}

TEST_F(InputTest, AClickGestureRecognizerFiresOnAClickNotOnADrag) {
  auto w = window({100, 500, 200, 100});
  auto outer = recorder(w, "outer", {0, 0, 200, 100});
  auto inner = std::make_shared<Recorder>("inner", &log_, Rect{0, 0, 100, 100});
  outer->addSubview(inner);
  int clicks = 0, doubles = 0;
  auto click = ClickGestureRecognizer::make([&](GestureRecognizer& r) {
    ++clicks;
    EXPECT_EQ(r.view(), outer.get());
    EXPECT_EQ(r.locationInView(outer.get()), (Point{52, 50}));
  });
  outer->addGestureRecognizer(click);
  auto twice = ClickGestureRecognizer::make([&](GestureRecognizer&) { ++doubles; });
  twice->setNumberOfClicksRequired(2);
  inner->addGestureRecognizer(twice);
  // A press in the inner view: the outer view's recogniser sees it too.
  sendAll({mouseLine("down", 150, 350), mouseLine("move", 152, 350), mouseLine("up", 152, 350)});
  EXPECT_EQ(clicks, 1) << "a small wobble is still a click";
  EXPECT_EQ(doubles, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"inner:down", "inner:dragged", "inner:up"})) << "the view gets its events";
  sendAll({mouseLine("down", 152, 350), mouseLine("up", 152, 350)});
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(doubles, 1) << "the second press came at once in the same place";
  // A drag away and back fails it, even released where it began.
  sendAll({mouseLine("down", 120, 380), mouseLine("move", 180, 380), mouseLine("move", 120, 380),
           mouseLine("up", 120, 380)});
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(click->state(), GestureRecognizer::State::failed);
  // The right button is not its button; a disabled one does nothing; a removed one neither.
  sendAll({mouseLine("down", 250, 380, 1), mouseLine("up", 250, 380, 1)});
  click->setEnabled(false);
  sendAll({mouseLine("down", 250, 380), mouseLine("up", 250, 380)});
  click->setEnabled(true);
  outer->removeGestureRecognizer(click);
  EXPECT_EQ(click->view(), nullptr);
  sendAll({mouseLine("down", 250, 380), mouseLine("up", 250, 380)});
  EXPECT_EQ(clicks, 2);
}

// A status item with a menu, pressed as a user would: the menu pops up below
// it as a window of rows; a click on a row chooses it, a row with a submenu
// opens it beside; the arrow keys and Return choose too; a press elsewhere
// or Escape closes it without choosing.
TEST_F(InputTest, AStatusItemsMenuOpensOnAPressAndItsItemsAreChosenByPointerOrKey) {
  struct Delegate : MenuDelegate {
    std::vector<std::string>* log;
    void menuWillOpen(Menu& m) override { log->push_back("open " + m.title()); }
    void menuDidClose(Menu& m) override { log->push_back("close " + m.title()); }
  } delegate;
  delegate.log = &log_;
  auto menu = Menu::make("Quarn");
  menu->setDelegate(&delegate);
  auto chosen = [&](const std::string& name) {
    return MenuItem::make(name, [this, name](MenuItem&) { log_.push_back("chose " + name); });
  };
  menu->addItem(chosen("Tiling"));
  menu->addItem(MenuItem::separator());
  auto off = chosen("Off");
  off->setEnabled(false);
  menu->addItem(off);
  auto layout = MenuItem::make("Layout");
  auto sub = Menu::make("Layout");
  sub->setDelegate(&delegate);
  sub->addItem(chosen("BSP"));
  sub->addItem(chosen("Stack"));
  layout->setSubmenu(sub);
  menu->addItem(layout);
  menu->addItem(chosen("Quit"));
  auto item = StatusBar::system().statusItem(StatusItem::variableLength);
  item->button()->setTitle("Q");
  item->setMenu(menu);
  StatusBar::system().layout();
  const Rect button = item->window()->frame();  // screen coordinates, y up, on a 1440 × 900 display
  const Point buttonAt{button.midX(), 900 - button.midY()};
  auto press = [&](Point at) { sendAll({mouseLine("down", at.x, at.y), mouseLine("up", at.x, at.y)}); };
  // The menu's window, found on the desktop, and the global centre of a row.
  auto menuWindow = [&](const std::string& title) -> std::shared_ptr<Window> {
    for (const auto& w : platform::SimDesktop::shared().windows())
      if (w.onScreen && w.spec.title == title && w.spec.pid == Application::shared().pid())
        if (auto mine = Application::shared().windowWithNumber(w.spec.id); mine && mine->level() == level::popUpMenu)
          return mine;
    return nullptr;
  };
  auto rowAt = [&](const std::shared_ptr<Window>& w, const std::string& name) -> Point {
    for (const auto& row : w->contentView()->subviews())
      if (row->identifier() == name) {
        Rect r = w->convertRectToScreen(row->frame());
        return {r.midX(), 900 - r.midY()};
      }
    ADD_FAILURE() << "no row " << name;
    return {};
  };
  auto key = [&](int code) {
    send(fmt::format(R"({{"cmd":"key","keyCode":{},"down":true}})", code));
    send(fmt::format(R"({{"cmd":"key","keyCode":{},"down":false}})", code));
  };

  press(buttonAt);
  auto shown = menuWindow("Quarn");
  ASSERT_TRUE(shown) << "the press opens the menu";
  EXPECT_TRUE(menu->isOpen());
  EXPECT_LE(shown->frame().maxY(), button.minY()) << "below the status item";
  press(rowAt(shown, "Off"));
  EXPECT_TRUE(menu->isOpen()) << "a disabled row chooses nothing";
  press(rowAt(shown, "Layout"));
  auto layoutWindow = menuWindow("Layout");
  ASSERT_TRUE(layoutWindow) << "the submenu opens beside its row";
  // Beside it: to the left here, as the item sits at the screen's right end.
  EXPECT_EQ(layoutWindow->frame().maxX(), shown->frame().x);
  EXPECT_LE(layoutWindow->frame().maxY(), shown->frame().maxY());
  press(rowAt(layoutWindow, "Stack"));
  EXPECT_FALSE(menu->isOpen());
  EXPECT_FALSE(menuWindow("Quarn"));
  EXPECT_FALSE(menuWindow("Layout"));
  EXPECT_EQ(log_, (std::vector<std::string>{"open Quarn", "open Layout", "close Layout", "close Quarn", "chose Stack"}));

  // By key: down skips the separator and the disabled item to Layout, right
  // opens it with its first item highlighted, down, Return.
  log_.clear();
  press(buttonAt);
  key(125), key(125), key(124), key(125), key(36);
  EXPECT_EQ(log_, (std::vector<std::string>{"open Quarn", "open Layout", "close Layout", "close Quarn", "chose Stack"}));
  log_.clear();
  press(buttonAt);
  key(126), key(36);  // up from nothing: the last item
  EXPECT_EQ(log_, (std::vector<std::string>{"open Quarn", "close Quarn", "chose Quit"}));

  // Closed without choosing: Escape, a press elsewhere, a second press on the item.
  for (int way = 0; way < 3; ++way) {
    log_.clear();
    press(buttonAt);
    ASSERT_TRUE(menu->isOpen()) << way;
    if (way == 0) key(53);
    if (way == 1) press({200, 600});
    if (way == 2) press(buttonAt);
    EXPECT_FALSE(menu->isOpen()) << way;
    EXPECT_EQ(log_, (std::vector<std::string>{"open Quarn", "close Quarn"})) << way;
  }
  // Keys go to the front application again once the menu is closed.
  auto after = send(R"({"cmd":"key","keyCode":1,"down":true})");
  EXPECT_NE(after.find("to")->as_double(), Application::shared().pid());
}

}  // namespace
}  // namespace velmora::ui
