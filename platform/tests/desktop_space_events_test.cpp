// Space removal and moves, the active space, front-connection events, the
// active menu-bar display and posted events, as the window manager's
// main-thread actors see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace velmora::platform {
namespace {

struct Seen {
  uint32_t type;
  std::vector<uint8_t> payload;
};

void record(uint32_t type, void* data, size_t length, void* context) {
  auto* out = static_cast<std::vector<Seen>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->push_back({type, bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{}});
}

template <class T>
T read_at(const std::vector<uint8_t>& bytes, size_t offset) {
  T v{};
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

class DesktopSpaceEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.reset();
    ASSERT_EQ(d.wsRegisterConnectionNotifyProc(1, record, wsevent::all, &seen), 0);
    d.subscribeWorkspace([this](const WorkspaceEvent& e) { names.push_back(e.name); });
  }
  // (type, space, window) of every space-window event, in order.
  std::vector<std::tuple<uint32_t, uint64_t, uint32_t>> spaceWindowEvents() const {
    std::vector<std::tuple<uint32_t, uint64_t, uint32_t>> out;
    for (const auto& e : seen)
      if (e.type == wsevent::spaceWindowCreated || e.type == wsevent::spaceWindowDestroyed)
        out.emplace_back(e.type, read_at<uint64_t>(e.payload, 0), read_at<uint32_t>(e.payload, 8));
    return out;
  }
  bool fired(uint32_t type) const {
    for (const auto& e : seen)
      if (e.type == type) return true;
    return false;
  }
  SimDesktop d;
  std::vector<Seen> seen;
  std::vector<std::string> names;
};

TEST_F(DesktopSpaceEventsTest, RemovingASpaceMovesItsWindowsToTheFirstUserSpace) {
  const uint32_t display = d.displays()[0].id;
  const uint64_t first = d.displays()[0].spaces[0].id;
  const uint64_t second = d.addSpace(display, {});
  const uint64_t fullscreen = d.addSpace(display, {0, spacetype::fullscreen});
  WindowSpec w;
  w.pid = d.launchApp({});
  w.spaces = {second};
  const uint32_t id = d.openWindow(w);
  ASSERT_TRUE(d.switchSpace(display, second));
  seen.clear();
  names.clear();

  ASSERT_TRUE(d.removeSpace(second));
  using E = std::tuple<uint32_t, uint64_t, uint32_t>;
  EXPECT_EQ(spaceWindowEvents(), (std::vector<E>{{wsevent::spaceWindowDestroyed, second, id},
                                                 {wsevent::spaceWindowCreated, first, id}}));
  EXPECT_TRUE(fired(wsevent::spaceDestroyed));
  EXPECT_EQ(d.displays()[0].currentSpace, first);
  EXPECT_EQ(names, (std::vector<std::string>{"NSWorkspaceActiveSpaceDidChangeNotification"}));

  // The last user space stays; a fullscreen space is not a user space to fall back to.
  EXPECT_FALSE(d.removeSpace(first));
  EXPECT_TRUE(d.removeSpace(fullscreen));
  EXPECT_FALSE(d.removeSpace(fullscreen)) << "already gone";
}

TEST_F(DesktopSpaceEventsTest, MovingAWindowReportsTheSpacesItLeavesThenJoins) {
  const uint32_t display = d.displays()[0].id;
  const uint64_t a = d.displays()[0].spaces[0].id;
  const uint64_t b = d.addSpace(display, {});
  const uint64_t c = d.addSpace(display, {});
  WindowSpec w;
  w.pid = d.launchApp({});
  w.spaces = {a, b};
  const uint32_t id = d.openWindow(w);
  seen.clear();
  ASSERT_TRUE(d.moveWindowToSpaces(id, {b, c}));
  using E = std::tuple<uint32_t, uint64_t, uint32_t>;
  EXPECT_EQ(spaceWindowEvents(),
            (std::vector<E>{{wsevent::spaceWindowDestroyed, a, id}, {wsevent::spaceWindowCreated, c, id}}));
  EXPECT_FALSE(d.moveWindowToSpaces(99999, {a}));
}

// A window carried onto another display joins that display's current space;
// one on several spaces, one moved within its display and one whose centre
// lies on no display keep their spaces.
TEST_F(DesktopSpaceEventsTest, AFrameOnAnotherDisplayMovesTheWindowToItsSpace) {
  const DisplayState left = d.displays()[0];
  DisplaySpec spec;
  spec.bounds = {left.bounds.x + left.bounds.width, 0, 1280, 800};
  const uint32_t right = d.addDisplay(spec);
  const uint64_t home = left.currentSpace, there = d.display(right)->currentSpace;
  const uint64_t other = d.addSpace(left.id, {});
  const Rect onto{spec.bounds.x + 100, 100, 400, 300};
  struct Case {
    const char* name;
    std::vector<uint64_t> spaces;
    Rect frame;
    std::vector<uint64_t> after;
  };
  const std::vector<Case> cases = {
      {"onto the other display", {home}, onto, {there}},
      {"within its display", {home}, {500, 400, 400, 300}, {home}},
      {"on two spaces", {home, other}, onto, {home, other}},
      {"centre on no display", {home}, {-5000, -5000, 400, 300}, {home}},
  };
  using E = std::tuple<uint32_t, uint64_t, uint32_t>;
  for (const Case& c : cases) {
    WindowSpec w;
    w.pid = d.launchApp({});
    w.frame = {100, 100, 400, 300};
    w.spaces = c.spaces;
    const uint32_t id = d.openWindow(w);
    seen.clear();
    ASSERT_TRUE(d.setWindowFrame(id, c.frame)) << c.name;
    EXPECT_EQ(d.window(id)->spec.spaces, c.after) << c.name;
    const std::vector<E> reported = c.after == c.spaces ? std::vector<E>{}
                                                        : std::vector<E>{{wsevent::spaceWindowDestroyed, home, id},
                                                                         {wsevent::spaceWindowCreated, there, id}};
    EXPECT_EQ(spaceWindowEvents(), reported) << c.name;
  }
}

TEST_F(DesktopSpaceEventsTest, TheActiveSpaceIsTheMenuBarDisplaysCurrentOne) {
  const uint64_t mainSpace = d.displays()[0].currentSpace;
  EXPECT_EQ(d.cgsGetActiveSpace(1), mainSpace);
  DisplaySpec second;
  second.bounds = {1440, 0, 1920, 1080};
  const uint32_t other = d.addDisplay(second);
  const auto displays = d.displays();
  const auto& o = displays[1].id == other ? displays[1] : displays[0];
  names.clear();
  ASSERT_EQ(d.wsSetActiveMenuBarDisplayIdentifier(1, o.uuid, o.uuid), 0);
  EXPECT_EQ(d.cgsGetActiveSpace(1), o.currentSpace);
  EXPECT_EQ(names, (std::vector<std::string>{"NSWorkspaceActiveDisplayDidChangeNotification"}));
  names.clear();
  ASSERT_EQ(d.wsSetActiveMenuBarDisplayIdentifier(1, o.uuid, o.uuid), 0);
  EXPECT_TRUE(names.empty()) << "no change, no notification";
}

// The active menu bar is on the key window's display: however a window on
// the other display becomes key, or the key window gets there, the menu bar
// moves with one notification; a change that leaves the key window where it
// was leaves the menu bar alone.
TEST_F(DesktopSpaceEventsTest, TheActiveMenuBarFollowsTheKeyWindowsDisplay) {
  constexpr int kEditor = 700, kViewer = 701;
  constexpr uint32_t kLeft = 50, kRight = 51, kLeftToo = 52, kViewerRight = 60;
  Scenario sc;
  sc.displays = {DisplaySpec{.id = 1, .uuid = "D1", .bounds = {0, 0, 1440, 900}},
                 DisplaySpec{.id = 2, .uuid = "D2", .bounds = {1440, 0, 1440, 900}}};
  sc.apps = {AppSpec{.pid = kEditor}, AppSpec{.pid = kViewer}};
  sc.windows = {WindowSpec{.id = kLeft, .pid = kEditor, .frame = {100, 100, 400, 300}},
                WindowSpec{.id = kRight, .pid = kEditor, .frame = {1600, 100, 400, 300}},
                WindowSpec{.id = kLeftToo, .pid = kEditor, .frame = {600, 100, 400, 300}},
                WindowSpec{.id = kViewerRight, .pid = kViewer, .frame = {2000, 300, 400, 300}}};
  sc.frontPid = kEditor;  // its key window: the left one, on display 1
  const auto psn_of = [&](int pid) {
    Psn psn;
    EXPECT_EQ(d.getProcessForPid(pid, &psn), 0);
    return psn;
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* menuBar;  // where it is afterwards
  };
  const Case cases[] = {
      {"a window raised through the control socket", [&] { d.raiseWindow(kRight); }, "D2"},
      {"a window raised through accessibility",
       [&] { d.axPerformAction(d.axWindowElement(kRight), "AXRaise"); }, "D2"},
      {"a window focused through accessibility",
       [&] { d.axSetAttributeValue(d.axWindowElement(kRight), "AXFocused", AxValue(true)); }, "D2"},
      {"an application activated", [&] { d.activateApp(kViewer); }, "D2"},
      {"a window made key by the window server",
       [&] { d.setFrontProcessWithOptions(psn_of(kViewer), kViewerRight, 0); }, "D2"},
      {"the key window carried across", [&] { d.moveWindow(kLeft, {1700, 200}); }, "D2"},
      {"the key window closed, another becoming key",
       [&] {
         d.closeWindow(kLeft);
         d.closeWindow(kLeftToo);
       },
       "D2"},
      {"a window of the same display raised", [&] { d.raiseWindow(kLeftToo); }, "D1"},
      {"a window of an application behind raised", [&] { d.raiseWindow(kViewerRight); }, "D1"},
      {"the key window minimised", [&] { d.setWindowMinimized(kLeft, true); }, "D1"},
      {"the key window moved within its display", [&] { d.moveWindow(kLeft, {300, 400}); }, "D1"},
  };
  for (const Case& c : cases) {
    d.load(sc);
    ASSERT_EQ(d.wsCopyActiveMenuBarDisplayIdentifier(1), "D1") << c.name;
    names.clear();
    c.act();
    EXPECT_EQ(d.wsCopyActiveMenuBarDisplayIdentifier(1), c.menuBar) << c.name;
    const bool moved = std::string(c.menuBar) != "D1";
    EXPECT_EQ(std::count(names.begin(), names.end(), "NSWorkspaceActiveDisplayDidChangeNotification"), moved ? 1 : 0)
        << c.name;
  }
  // The active space is the one the menu bar's display shows.
  d.load(sc);
  d.raiseWindow(kRight);
  EXPECT_EQ(d.cgsGetActiveSpace(1), d.display(2)->currentSpace);
}

// A menu bar moved to a display by hand stays there until the keyboard focus
// changes: the key window raised again keeps it, another key window takes it.
TEST_F(DesktopSpaceEventsTest, AMenuBarMovedByHandStaysUntilTheKeyWindowChanges) {
  Scenario sc;
  sc.displays = {DisplaySpec{.id = 1, .uuid = "D1", .bounds = {0, 0, 1440, 900}},
                 DisplaySpec{.id = 2, .uuid = "D2", .bounds = {1440, 0, 1440, 900}}};
  sc.apps = {AppSpec{.pid = 700}};
  sc.windows = {WindowSpec{.id = 50, .pid = 700, .frame = {100, 100, 400, 300}},
                WindowSpec{.id = 51, .pid = 700, .frame = {600, 100, 400, 300}}};
  d.load(sc);
  ASSERT_EQ(d.wsSetActiveMenuBarDisplayIdentifier(1, "D2", "D2"), 0);
  d.raiseWindow(50);
  d.moveWindow(50, {120, 140});
  EXPECT_EQ(d.wsCopyActiveMenuBarDisplayIdentifier(1), "D2") << "the same key window, on the same display";
  d.raiseWindow(51);
  EXPECT_EQ(d.wsCopyActiveMenuBarDisplayIdentifier(1), "D1") << "another window became key";
}

TEST_F(DesktopSpaceEventsTest, AFrontSwitchFiresBothFrontConnectionEventsBeside1508) {
  const int first = d.launchApp({});
  const int second = d.launchApp({});
  (void)first;
  seen.clear();
  Psn psn;
  ASSERT_EQ(d.getProcessForPid(second, &psn), 0);
  ASSERT_EQ(d.setFrontProcessWithOptions(psn, 0, 0), 0);
  EXPECT_TRUE(fired(wsevent::frontmostApplicationChanged));
  EXPECT_TRUE(fired(wsevent::spaceFrontConnectionChanged));
  EXPECT_TRUE(fired(wsevent::globalFrontConnectionChanged));
}

TEST_F(DesktopSpaceEventsTest, PostedEventsReachTheirCallbacksFromAnyThread) {
  std::thread([&] { d.postWindowServerEvent(1401, {1, 2, 3}); }).join();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().type, 1401u);
  EXPECT_EQ(seen.back().payload, (std::vector<uint8_t>{1, 2, 3}));

  std::vector<CarbonEvent> carbon;
  const std::pair<uint32_t, uint32_t> types[] = {{kCarbonClassApplication, kCarbonAppTerminated}};
  uint64_t ref = 0;
  ASSERT_EQ(d.carbonInstallHandler(d.carbonApplicationTarget(), types,
                                   [&](const CarbonEvent& e) {
                                     carbon.push_back(e);
                                     return 0;
                                   },
                                   &ref),
            0);
  const Psn gone{0, 4242};  // no process has it
  d.postCarbonApplicationEvent(kCarbonAppTerminated, gone);
  ASSERT_EQ(carbon.size(), 1u);
  EXPECT_EQ(carbon[0].psn, std::optional<Psn>(gone));
}

}  // namespace
}  // namespace velmora::platform
