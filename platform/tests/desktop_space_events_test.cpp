// Space removal and moves, the active space, front-connection events, the
// active menu-bar display and posted events, as the window manager's
// main-thread actors see them.
#include <gtest/gtest.h>

#include <cstring>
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
