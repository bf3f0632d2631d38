// The simulated Dock: completed Dock swipes among the delivered events move
// the display under the pointer to the neighbouring user space.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/desktop_scenario.hpp"
#include "platform/dock.hpp"
#include "platform/input/event_system.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using input::Event;

class DockSwipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scenario sc;
    DisplaySpec a;
    a.id = 1, a.bounds = {0, 0, 1000, 800};
    a.spaces = {{1}, {2, spacetype::fullscreen}, {3}, {4}};
    a.currentSpace = 3;
    DisplaySpec b;
    b.id = 2, b.bounds = {1000, 0, 1000, 800};
    b.spaces = {{10}, {11}};
    sc.displays = {a, b};
    desk.load(sc);
    es.reset();
    es.warpCursor({500, 400});
  }
  static Event swipe(int64_t phase, std::function<void(Event&)> direction) {
    Event e = Event::ofType(input::type::dockSwipe);
    e.setIntegerField(110, 23);
    e.setIntegerField(123, 1);
    e.setIntegerField(132, phase);
    if (direction) direction(e);
    return e;
  }
  // A whole gesture as the posting API delivers it: began, then ended.
  void gesture(const std::function<void(Event&)>& direction, input::TapLocation at = input::TapLocation::session) {
    es.post(at, swipe(1, direction));
    es.post(at, swipe(4, direction));
    ASSERT_TRUE(es.waitUntilIdle(2s));
  }
  uint64_t current(uint32_t display) { return desk.display(display)->currentSpace; }

  SimDesktop desk;
  input::EventSystem es{desk};
};

std::function<void(Event&)> integer(uint32_t f, int64_t v) {
  return [=](Event& e) { e.setIntegerField(f, v); };
}
std::function<void(Event&)> progress(double v) {
  return [=](Event& e) { e.setDoubleField(124, v); };
}
std::function<void(Event&)> block(uint8_t code) {
  return [=](Event& e) {
    std::vector<uint8_t> b(68, 0);
    b[56] = code;
    e.setRawField(4205, b);
    e.setDoubleField(124, code == 8 ? 1e-15 : -1e-15);  // the sign alone would say the other way
  };
}

TEST_F(DockSwipeTest, DirectionComesFromTheFieldTheBlockOrTheSignOfTheProgress) {
  struct Case {
    const char* what;
    std::function<void(Event&)> direction;
    uint64_t after;
  };
  const Case cases[] = {
      {"field 115 = 4 goes right", integer(115, 4), 4},
      {"field 115 = 8 goes left, past the fullscreen space", integer(115, 8), 1},
      {"block offset 56 = 4", block(4), 4},
      {"block offset 56 = 8", block(8), 1},
      {"positive progress", progress(2.25), 4},
      {"negative progress", progress(-2.25), 1},
      {"no direction at all", nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(desk.switchSpace(1, 3));
    gesture(c.direction);
    EXPECT_EQ(current(1), c.after);
  }
}

TEST_F(DockSwipeTest, OnlyABeganAndEndedDockSwipeUnderThePointerSwitchesAndNotPastTheEnds) {
  es.post(input::TapLocation::session, swipe(4, integer(115, 4)));  // ended without beginning
  ASSERT_TRUE(es.waitUntilIdle(2s));
  EXPECT_EQ(current(1), 3u);
  Event other = swipe(1, integer(115, 4));
  other.setIntegerField(110, 8);  // not a Dock swipe
  es.post(input::TapLocation::session, other);
  other.setIntegerField(132, 4);
  es.post(input::TapLocation::session, other);
  ASSERT_TRUE(es.waitUntilIdle(2s));
  EXPECT_EQ(current(1), 3u);

  gesture(integer(115, 4));
  gesture(integer(115, 4));  // already the last space
  EXPECT_EQ(current(1), 4u);

  ASSERT_EQ(es.warpCursor({1500, 400}), 0);
  gesture(integer(115, 4), input::TapLocation::hid);
  EXPECT_EQ(current(2), 11u);
  EXPECT_EQ(current(1), 4u);
}

TEST_F(DockSwipeTest, ASwitchFiresTheUsualNotifications) {
  std::vector<std::string> names;
  desk.subscribeWorkspace([&](const WorkspaceEvent& e) { names.push_back(e.name); });
  gesture(integer(115, 8));
  EXPECT_EQ(names, (std::vector<std::string>{"NSWorkspaceActiveSpaceDidChangeNotification"}));
}

TEST(OsVersionScenario, DefaultsTo15AndRefusesWhatIsNoMajorVersion) {
  EXPECT_EQ(parseScenario("{}")->osVersion, 15);
  auto sc = parseScenario(R"({"osVersion": 27})");
  ASSERT_TRUE(sc) << sc.error();
  SimDesktop desk;
  desk.load(*sc);
  EXPECT_EQ(desk.processInfoOsMajorVersion(), 27);
  for (const char* bad : {R"({"osVersion": 0})", R"({"osVersion": "27"})", R"({"osVersion": 2.5})"}) {
    auto r = parseScenario(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().rfind("osVersion: ", 0), 0u) << r.error();
  }
}

}  // namespace
}  // namespace velmora::platform
