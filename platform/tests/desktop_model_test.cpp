#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace velmora::platform {
namespace {

class DesktopModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.reset();
    token = d.subscribeWorkspace([this](const WorkspaceEvent& e) { events.push_back(e.name); });
  }
  SimDesktop d;  // a private desktop: the shared one is the programs'
  uint64_t token = 0;
  std::vector<std::string> events;
};

TEST_F(DesktopModelTest, DefaultDesktopHasOneDisplayAndNoApplications) {
  auto displays = d.displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_TRUE(displays[0].main);
  EXPECT_EQ(displays[0].bounds, (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(displays[0].visibleFrame, (Rect{0, 24, 1440, 812}));
  EXPECT_EQ(displays[0].uuid.size(), 36u);
  for (char c : displays[0].uuid) EXPECT_FALSE(c >= 'a' && c <= 'z');
  EXPECT_EQ(displays[0].spaces.size(), 1u);
  EXPECT_TRUE(d.apps().empty());
  EXPECT_TRUE(d.windows().empty());  // desktop windows are not listed
  EXPECT_TRUE(d.accessibilityTrusted());
  EXPECT_TRUE(d.inputMonitoringGranted());
}

TEST_F(DesktopModelTest, ApplicationLifecycleFiresWorkspaceNotifications) {
  int a = d.launchApp({.bundleId = "com.example.a"});
  int b = d.launchApp({.bundleId = "com.example.b", .finishedLaunching = false});
  EXPECT_NE(a, b);
  d.activateApp(a);
  d.activateApp(b);
  d.finishLaunching(b);
  d.quitApp(b);
  EXPECT_EQ(d.frontPid(), a);  // the next regular application comes forward
  EXPECT_EQ(events, (std::vector<std::string>{
                        "NSWorkspaceWillLaunchApplicationNotification", "NSWorkspaceDidLaunchApplicationNotification",
                        "NSWorkspaceWillLaunchApplicationNotification", "NSWorkspaceDidActivateApplicationNotification",
                        "NSWorkspaceDidDeactivateApplicationNotification", "NSWorkspaceDidActivateApplicationNotification",
                        "NSWorkspaceDidLaunchApplicationNotification", "NSWorkspaceDidTerminateApplicationNotification",
                        "NSWorkspaceDidActivateApplicationNotification"}));
}

TEST_F(DesktopModelTest, WindowsNeedARunningOwnerAndCloseWithIt) {
  EXPECT_EQ(d.openWindow({.pid = 4242}), 0u);
  int a = d.launchApp({});
  uint32_t w1 = d.openWindow({.pid = a});
  uint32_t w2 = d.openWindow({.pid = a, .level = 3});
  EXPECT_EQ(d.openWindow({.id = w1, .pid = a}), 0u);  // ids are unique
  auto ws = d.windows();
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[0].spec.id, w2);  // higher level in front
  d.raiseWindow(w1);
  EXPECT_EQ(d.windows()[0].spec.id, w2);
  d.quitApp(a);
  EXPECT_TRUE(d.windows().empty());
}

// The window server orders a window out while it is minimised or its
// application is hidden, also for an application hidden from the start.
TEST_F(DesktopModelTest, MinimisedAndHiddenWindowsAreOrderedOut) {
  const int a = d.launchApp({});
  const int hidden = d.launchApp({.hidden = true});
  const uint32_t w = d.openWindow({.pid = a}), m = d.openWindow({.pid = a}), h = d.openWindow({.pid = hidden});
  d.setWindowMinimized(m, true);
  auto ordered_in = [&](uint32_t id) {
    bool in = false;
    EXPECT_EQ(d.wsWindowIsOrderedIn(0, id, &in), 0);
    return in;
  };
  EXPECT_TRUE(ordered_in(w));
  EXPECT_FALSE(ordered_in(m));
  EXPECT_FALSE(ordered_in(h));
  d.setAppHidden(a, true);
  EXPECT_FALSE(ordered_in(w));
  d.setAppHidden(a, false);
  d.setAppHidden(hidden, false);
  EXPECT_TRUE(ordered_in(w));
  EXPECT_TRUE(ordered_in(h));
}

// A window restored from minimise comes back in front of the window raised
// while it was away.
TEST_F(DesktopModelTest, ARestoredWindowComesBackInFront) {
  const int a = d.launchApp({}), b = d.launchApp({});
  const uint32_t restored = d.openWindow({.pid = a}), other = d.openWindow({.pid = b});
  d.setWindowMinimized(restored, true);
  d.raiseWindow(other);
  d.setWindowMinimized(restored, false);
  ASSERT_EQ(d.windows().size(), 2u);
  EXPECT_EQ(d.windows()[0].spec.id, restored);
}

// A hidden application is never the active one: hiding the front
// application brings the next shown one forward (none when all are hidden),
// activating a hidden one shows it with its windows, and a desktop starts
// with a shown application in front whatever its scenario names.
TEST_F(DesktopModelTest, AHiddenApplicationIsNeverFrontmost) {
  const int a = d.launchApp({}), b = d.launchApp({});
  const uint32_t w = d.openWindow({.pid = a});
  d.activateApp(a);
  d.setAppHidden(a, true);
  EXPECT_EQ(d.frontPid(), b);
  d.setAppHidden(b, true);
  EXPECT_EQ(d.frontPid(), 0);
  d.activateApp(a);
  EXPECT_EQ(d.frontPid(), a);
  bool in = false;
  EXPECT_EQ(d.wsWindowIsOrderedIn(0, w, &in), 0);
  EXPECT_TRUE(in);
  for (const RunningApp& r : d.apps()) EXPECT_EQ(r.hidden, r.pid == b) << r.pid;
  // The front application quitting brings the next one shown forward,
  // passing over the hidden one launched before it.
  const int c = d.launchApp({});
  d.activateApp(a);
  d.quitApp(a);
  EXPECT_EQ(d.frontPid(), c);
  d.quitApp(c);
  EXPECT_EQ(d.frontPid(), 0);
  for (const RunningApp& r : d.apps()) EXPECT_TRUE(r.hidden) << r.pid;

  for (int named : {0, 900}) {
    d.load({.apps = {{.pid = 900, .hidden = true}, {.pid = 901}}, .frontPid = named});
    EXPECT_EQ(d.frontPid(), 901) << "scenario naming " << named;
  }
}

// The write log is a test's record: nothing is kept until one asks, and a
// new scenario stops it again.
TEST_F(DesktopModelTest, AccessibilityWritesAreRecordedOnlyWhileAsked) {
  int a = d.launchApp({});
  uint32_t w = d.openWindow({.pid = a});
  AxElement e = d.axWindowElement(w);
  ASSERT_EQ(d.axSetAttributeValue(e, "AXPosition", AxValue(Point{10, 20})), 0);
  EXPECT_TRUE(d.axWriteLog().empty());
  d.recordAxWrites(true);
  ASSERT_EQ(d.axSetAttributeValue(e, "AXSize", AxValue(Size{300, 200})), 0);
  auto log = d.axWriteLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].pid, a);
  EXPECT_EQ(log[0].windowId, w);
  EXPECT_EQ(log[0].name, "AXSize");
  d.reset();
  a = d.launchApp({});
  e = d.axWindowElement(d.openWindow({.pid = a}));
  ASSERT_EQ(d.axSetAttributeValue(e, "AXSize", AxValue(Size{300, 200})), 0);
  EXPECT_TRUE(d.axWriteLog().empty());
}

TEST_F(DesktopModelTest, RemovingADisplayGathersItsWindowsOnTheMain) {
  uint32_t second = d.addDisplay({.bounds = {1440, 0, 1920, 1080}});
  int a = d.launchApp({});
  uint32_t w = d.openWindow({.pid = a, .frame = {1500, 100, 400, 300}});
  uint64_t space = d.display(second)->currentSpace;
  EXPECT_EQ(d.window(w)->spec.spaces, std::vector<uint64_t>{space});
  events.clear();
  ASSERT_TRUE(d.removeDisplay(second));
  EXPECT_EQ(d.window(w)->spec.frame, (Rect{60, 100, 400, 300}));
  EXPECT_EQ(d.window(w)->spec.spaces, std::vector<uint64_t>{d.displays()[0].currentSpace});
  EXPECT_EQ(events.back(), "NSApplicationDidChangeScreenParametersNotification");
  EXPECT_FALSE(d.removeDisplay(second));
}

TEST_F(DesktopModelTest, DisplaysAtAPointFollowTheHalfOpenBounds) {
  uint32_t main = d.displays()[0].id;
  uint32_t second = d.addDisplay({.bounds = {1440, 0, 1920, 1080}});
  struct Case {
    Point at;
    std::vector<uint32_t> ids;
  } cases[] = {
      {{0, 0}, {main}},          {{1439.5, 899}, {main}}, {{1440, 0}, {second}},
      {{1440, 900}, {second}},   {{-1, 10}, {}},          {{100, 900}, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> ids{99};
    EXPECT_EQ(d.cgGetDisplaysWithPoint(c.at, 8, &ids), 0);
    EXPECT_EQ(ids, c.ids) << c.at.x << "," << c.at.y;
  }
  std::vector<uint32_t> none;
  EXPECT_EQ(d.cgGetDisplaysWithPoint({0, 0}, 0, &none), 0);
  EXPECT_TRUE(none.empty());
  d.failNext("CGGetDisplaysWithPoint", 1001);
  EXPECT_EQ(d.cgGetDisplaysWithPoint({0, 0}, 8, &none), 1001);
}

TEST_F(DesktopModelTest, RunningApplicationCarriesItsExecutablePath) {
  int a = d.launchApp({.bundleId = "com.example.a", .executablePath = "/Applications/A.app/Contents/MacOS/A"});
  int b = d.launchApp({.name = "B"});
  EXPECT_EQ(d.runningApplication(a)->executablePath, "/Applications/A.app/Contents/MacOS/A");
  EXPECT_FALSE(d.runningApplication(b)->executablePath);
  EXPECT_FALSE(d.runningApplication(99999));
}

TEST_F(DesktopModelTest, FailureInjectionOnceOrNTimesAndByDetail) {
  std::vector<uint32_t> ids;
  d.failNext("CGGetActiveDisplayList", 1001, 2);
  EXPECT_EQ(d.cgGetActiveDisplayList(32, &ids), 1001);
  EXPECT_EQ(d.cgGetActiveDisplayList(32, &ids), 1001);
  EXPECT_EQ(d.cgGetActiveDisplayList(32, &ids), 0);
  EXPECT_EQ(ids.size(), 1u);
  int a = d.launchApp({.name = "A"});
  AxElement app = d.axCreateApplication(a);
  d.failNext("AXUIElementCopyAttributeValue", -25204, 1, "AXTitle");
  AxValue v;
  EXPECT_EQ(d.axCopyAttributeValue(app, "AXRole", &v), 0);
  EXPECT_EQ(d.axCopyAttributeValue(app, "AXTitle", &v), -25204);
  EXPECT_EQ(d.axCopyAttributeValue(app, "AXTitle", &v), 0);
  EXPECT_EQ(*v.get<std::string>(), "A");
}

TEST_F(DesktopModelTest, AppKitScreensAreFlippedWithTheMainFirst) {
  d.addDisplay({.bounds = {-1920, -180, 1920, 1080}, .name = "Left"});
  auto screens = d.nsScreens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(screens[1].frame, (Rect{-1920, 0, 1920, 1080}));
  EXPECT_EQ(screens[1].name, "Left");
}

}  // namespace
}  // namespace velmora::platform
