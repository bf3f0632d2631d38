// The simulated trackpad: attached digitizer collections, gesture and
// dock-swipe events through the event system, actuators, the scenario's
// trackpads and the gesture and haptics commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "control_client.hpp"
#include "platform/desktop_control.hpp"
#include "platform/desktop_scenario.hpp"
#include "platform/input/trackpad.hpp"
#include "platform/testing/process_state.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform::input {
namespace {

class TrackpadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora::platform::testing::resetProcessState();
    EventSystem::shared().reset();
    Trackpads::shared().reset();
  }
  void TearDown() override {
    Trackpads::shared().reset();
    EventSystem::shared().reset();
    velmora::platform::testing::resetProcessState();
  }
};

TEST_F(TrackpadTest, FramesCarryTheirCollectionThroughSerialisation) {
  GestureFrame f;
  f.touches = {{5, 0.25, 0.5}, {6, 0.75, 0.5, true, true}, {7, 0.5, 0.1, false}};
  Event e = gestureEvent(f, {10, 20});
  EXPECT_EQ(e.type(), type::gesture);
  EXPECT_EQ(e.integerField(gesture_field::gesturePhase), 0);
  auto back = deserialize(*serialize(e));
  ASSERT_TRUE(back) << back.error();
  auto hid = copyHidEvent(*back);
  ASSERT_TRUE(hid);
  EXPECT_EQ(hid->type, hid::kDigitizerEventType);
  EXPECT_EQ(hid->integerValue(hid::digitizerCollection), 1);
  // The centre is the touches' mean when none is given.
  EXPECT_DOUBLE_EQ(hid->floatValue(hid::digitizerX), 0.5);
  EXPECT_DOUBLE_EQ(hid->floatValue(hid::digitizerY), 1.1 / 3);
  ASSERT_EQ(hid->children.size(), 3u);
  const HidEvent& resting = hid->children[1];
  EXPECT_EQ(resting.integerValue(hid::digitizerIndex), 6);
  EXPECT_EQ(resting.integerValue(hid::digitizerEventMask), hid::kRestingMask);
  EXPECT_EQ(resting.integerValue(hid::digitizerTouch), 1);
  EXPECT_EQ(hid->children[2].integerValue(hid::digitizerTouch), 0);
  EXPECT_EQ(hid->children[0].integerValue(hid::digitizerCollection), 0);

  // Non-finite values and wide trees are built as asked.
  f.centre = Point{std::numeric_limits<double>::infinity(), 0.5};
  for (int i = 0; i < 20; ++i) f.touches.push_back({i + 10, 0.1, 0.1});
  auto wide = copyHidEvent(gestureEvent(f));
  ASSERT_TRUE(wide);
  EXPECT_TRUE(std::isinf(wide->floatValue(hid::digitizerX)));
  EXPECT_EQ(wide->children.size(), 23u);

  // No attached event, a failed copy, a damaged one: none.
  EXPECT_FALSE(copyHidEvent(Event::ofType(type::gesture)));
  SimDesktop::shared().failNext("CGEventCopyIOHIDEvent", 1);
  EXPECT_FALSE(copyHidEvent(e));
  EXPECT_TRUE(copyHidEvent(e));
  Event damaged = e;
  auto bytes = *damaged.rawField(kAttachedHidField);
  bytes.resize(bytes.size() - 3);
  damaged.setRawField(kAttachedHidField, bytes);
  EXPECT_FALSE(copyHidEvent(damaged));
  // A child count beyond what the bytes hold is refused, not allocated.
  std::vector<uint8_t> lying = {11, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  damaged.setRawField(kAttachedHidField, lying);
  EXPECT_FALSE(copyHidEvent(damaged));

  Event swipe = dockSwipeEvent({4, -0.75});
  EXPECT_EQ(swipe.type(), type::dockSwipe);
  EXPECT_EQ(swipe.integerField(gesture_field::hidType), 23);
  EXPECT_EQ(swipe.integerField(gesture_field::swipeMotion), 1);
  EXPECT_EQ(swipe.integerField(gesture_field::gesturePhase), 4);
  EXPECT_DOUBLE_EQ(swipe.doubleField(gesture_field::swipeProgress), -0.75);
}

TEST_F(TrackpadTest, ActuatorsAnswerAsTheScenarioSaysAndRecordActuations) {
  auto& pads = Trackpads::shared();
  // The built-in trackpad.
  EXPECT_EQ(pads.matchingServices(), std::vector<int64_t>{kBuiltInTrackpadId});
  pads.load(std::vector<TrackpadSpec>{{21, true}, {22, false}});
  EXPECT_EQ(pads.matchingServices(), (std::vector<int64_t>{21, 22}));
  EXPECT_EQ(pads.actuatorCreateFromDeviceId(22), 0u);
  EXPECT_EQ(pads.actuatorCreateFromDeviceId(99), 0u);
  uint64_t a = pads.actuatorCreateFromDeviceId(21);
  ASSERT_NE(a, 0u);
  EXPECT_FALSE(pads.actuatorIsOpen(a));
  EXPECT_EQ(pads.actuatorActuate(a, 1, 0, 0, 0), kActuatorNotOpen);
  EXPECT_TRUE(pads.actuations().empty());
  EXPECT_EQ(pads.actuatorOpen(a), 0);
  EXPECT_TRUE(pads.actuatorIsOpen(a));
  EXPECT_EQ(pads.actuatorActuate(a, 2, 0, 0, 0), 0);
  // Every call can be made to fail.
  SimDesktop::shared().failNext("MTActuatorIsOpen", 1);
  EXPECT_FALSE(pads.actuatorIsOpen(a));
  SimDesktop::shared().failNext("MTActuatorActuate", -3);
  EXPECT_EQ(pads.actuatorActuate(a, 0, 0, 0, 0), -3);
  SimDesktop::shared().failNext("MTActuatorCreateFromDeviceID", 1);
  EXPECT_EQ(pads.actuatorCreateFromDeviceId(21), 0u);
  SimDesktop::shared().failNext("IOServiceGetMatchingServices", 1);
  EXPECT_EQ(pads.matchingServices(), std::nullopt);
  EXPECT_EQ(pads.actuations(), (std::vector<Actuation>{{21, 2, 0, 0, 0, 0}, {21, 0, 0, 0, 0, -3}}));
  pads.actuatorRelease(a);
  EXPECT_FALSE(pads.actuatorIsOpen(a));
}

TEST_F(TrackpadTest, ScenarioTrackpadsAreReadWithTheirFieldsChecked) {
  const char* text = R"({"trackpads": [{"multitouchId": 7}, {"multitouchId": 8, "actuator": false}]})";
  ASSERT_TRUE(parseScenario(text));
  EXPECT_EQ(*scenarioTrackpads(text), (std::optional<std::vector<TrackpadSpec>>{{{7, true}, {8, false}}}));
  EXPECT_EQ(*scenarioTrackpads("{}"), std::optional<std::vector<TrackpadSpec>>{});
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"trackpads": {}})", "trackpads: expected an array"},
      {R"({"trackpads": [{}]})", "trackpads[0].multitouchId: required"},
      {R"({"trackpads": [{"multitouchId": "x"}]})", "trackpads[0].multitouchId: expected an integer"},
      {R"({"trackpads": [{"multitouchId": 1, "actuator": 1}]})", "trackpads[0].actuator: expected true or false"},
      {R"({"trackpads": [{"multitouchId": 1, "haptic": true}]})", "trackpads[0].haptic: unknown field"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseScenario(c.text).error(), c.error) << c.text;
    EXPECT_EQ(scenarioTrackpads(c.text).error(), c.error) << c.text;
  }
  // An empty list means no trackpad at all.
  Trackpads::shared().load(*scenarioTrackpads(R"({"trackpads": []})"));
  EXPECT_EQ(Trackpads::shared().matchingServices(), std::vector<int64_t>{});
}

class TrackpadControlTest : public TrackpadTest {
 protected:
  void SetUp() override {
    TrackpadTest::SetUp();
    auto started = DesktopControl::start(dir.path().string(), "VelmoraWM", SimDesktop::shared());
    ASSERT_TRUE(started) << started.error();
    control = std::move(*started);
  }
  void TearDown() override {
    control.reset();
    TrackpadTest::TearDown();
  }
  velmora::testing::TempDir dir;
  std::unique_ptr<DesktopControl> control;
};

TEST_F(TrackpadControlTest, GestureCommandPostsTheFrameAndItsDockSwipe) {
  ControlClient c(control->path());
  auto reply = c.ask(
      R"({"id":1,"cmd":"gesture","touches":[{"id":1,"x":0.2,"y":0.5},{"id":2,"x":0.3,"y":0.5,"resting":true}],)"
      R"("centre":[0.25,0.5],"dockSwipe":{"phase":1,"progress":0.4}})");
  ASSERT_EQ(json::write(*reply.find("ok")), "true") << json::write(reply);
  ASSERT_EQ(reply.find("events")->as_array().size(), 2u);
  auto log = EventSystem::shared().recentDeliveries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].event->type(), type::gesture);
  auto hid = copyHidEvent(*log[0].event);
  ASSERT_TRUE(hid);
  EXPECT_DOUBLE_EQ(hid->floatValue(hid::digitizerX), 0.25);
  EXPECT_EQ(hid->children.size(), 2u);
  EXPECT_EQ(log[1].event->type(), type::dockSwipe);
  EXPECT_DOUBLE_EQ(log[1].event->doubleField(gesture_field::swipeProgress), 0.4);
  // Without a dock swipe: the frame alone.
  EXPECT_EQ(c.ask(R"({"cmd":"gesture","touches":[]})").find("events")->as_array().size(), 1u);
}

TEST_F(TrackpadControlTest, BadMembersNameTheFieldAndPostNothing) {
  ControlClient c(control->path());
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"cmd":"gesture"})", "touches: required"},
      {R"({"cmd":"gesture","touches":{}})", "touches: expected an array"},
      {R"({"cmd":"gesture","touches":[{"x":1,"y":1}]})", "touches[0].id: required"},
      {R"({"cmd":"gesture","touches":[{"id":1.5,"x":1,"y":1}]})", "touches[0].id: expected an integer"},
      {R"({"cmd":"gesture","touches":[{"id":1,"x":"a","y":1}]})", "touches[0].x: expected a number"},
      {R"({"cmd":"gesture","touches":[{"id":1,"x":1,"y":1,"touching":0}]})",
       "touches[0].touching: expected true or false"},
      {R"({"cmd":"gesture","touches":[],"centre":[1]})", "centre: expected an array of 2 numbers [x, y]"},
      {R"({"cmd":"gesture","touches":[],"dockSwipe":{"progress":1}})", "dockSwipe.phase: required"},
      {R"({"cmd":"gesture","touches":[],"dockSwipe":{"phase":1,"progress":true}})",
       "dockSwipe.progress: expected a number"},
      {R"({"cmd":"gesture","touches":[],"swipe":1})", "swipe: unknown field"},
      {R"({"cmd":"haptics","all":true})", "all: unknown field"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(json::write(c.ask(k.line)), fmt::format(R"({{"ok":false,"error":"{}"}})", k.error)) << k.line;
  EXPECT_TRUE(EventSystem::shared().recentDeliveries().empty());
}

TEST_F(TrackpadControlTest, HapticsCommandListsTheActuations) {
  auto& pads = Trackpads::shared();
  uint64_t a = pads.actuatorCreateFromDeviceId(kBuiltInTrackpadId);
  ASSERT_EQ(pads.actuatorOpen(a), 0);
  pads.actuatorActuate(a, 2, 0, 0, 0);
  ControlClient c(control->path());
  auto reply = c.ask(R"({"cmd":"haptics"})");
  ASSERT_EQ(json::write(*reply.find("ok")), "true") << json::write(reply);
  const auto& list = reply.find("actuations")->as_array();
  ASSERT_EQ(list.size(), 1u);
  int64_t id = 0, pattern = -1, result = -1;
  ASSERT_TRUE(list[0].find("multitouchId")->get_i64(&id));
  ASSERT_TRUE(list[0].find("actuationId")->get_i64(&pattern));
  ASSERT_TRUE(list[0].find("result")->get_i64(&result));
  EXPECT_EQ(id, kBuiltInTrackpadId);
  EXPECT_EQ(pattern, 2);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace velmora::platform::input
