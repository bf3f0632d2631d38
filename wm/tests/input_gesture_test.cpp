// Trackpad swipes: the two recognisers on synthetic frames, the reading of
// the digitizer collection that the simulated trackpad attaches to gesture
// events, and haptic clicks on the simulated actuators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/input/trackpad.hpp"
#include "sim_fixture.hpp"
#include "sys/gesture.hpp"
#include "sys/haptics.hpp"

namespace quarn_wm::sys::gesture {
namespace input_gesture_test {
namespace {

namespace in = velmora::platform::input;
using quarn_protocol::Command;
using quarn_protocol::LayoutCommand;

// What the recognisers produced.
struct Recorder {
  std::vector<Command> commands;
  std::vector<uint8_t> haptics;
  Outputs outputs() {
    return {[this](Command c) { commands.push_back(std::move(c)); },
            [this](uint8_t p) {
              haptics.push_back(p);
              return true;
            }};
  }
  // "next", "prev", "scroll" per command.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : commands) out.push_back(std::string(std::get<LayoutCommand>(c.value).name()));
    return out;
  }
};

WorkspaceSwipeSettings workspace_settings(size_t fingers = 3) {
  config::GestureSettings g;
  g.enabled = true;
  g.fingers = fingers;
  g.distance_pct = 0.1;
  g.swipe_vertical_tolerance = 0.2;
  return *WorkspaceSwipeSettings::from(g);
}

TEST(GestureSettingsTest, ValuesAreNormalised) {
  struct Case {
    double tolerance, distance;
    size_t fingers;
    double want_tolerance, want_distance;
    size_t want_fingers;
  } cases[] = {
      {40, 0.5, 3, 0.4, 0.5, 3},   // a percentage
      {250, 2, 4, 1.0, 1.0, 4},    // at most 1
      {-1, 0, 0, 0.0, 0.01, 1},    // negative, zero distance, no fingers
      {0.3, 0.005, 2, 0.3, 0.01, 2},
  };
  for (const auto& c : cases) {
    config::GestureSettings g;
    g.enabled = true;
    g.swipe_vertical_tolerance = c.tolerance;
    g.distance_pct = c.distance;
    g.fingers = c.fingers;
    auto s = WorkspaceSwipeSettings::from(g);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->tolerance, c.want_tolerance) << c.tolerance;
    EXPECT_DOUBLE_EQ(s->distance, c.want_distance) << c.distance;
    EXPECT_EQ(s->fingers, c.want_fingers);
  }
  config::GestureSettings off;
  EXPECT_FALSE(WorkspaceSwipeSettings::from(off));
  ScrollingGestureSettings sg;
  EXPECT_FALSE(ColumnSwipeSettings::from(sg, true));
  sg.enabled = true;
  sg.vertical_tolerance = 40;
  sg.fingers = 0;
  sg.distance_pct = 0;
  auto cs = ColumnSwipeSettings::from(sg, false);
  ASSERT_TRUE(cs);
  EXPECT_DOUBLE_EQ(cs->tolerance, 0.4);
  EXPECT_EQ(cs->fingers, 1u);
  EXPECT_DOUBLE_EQ(cs->step, 0.01);
  EXPECT_FALSE(cs->consume);
  // Skip argument: present and true only when skipping.
  config::GestureSettings skip;
  skip.enabled = true;
  skip.skip_empty = false;
  EXPECT_EQ(WorkspaceSwipeSettings::from(skip)->skip_empty, std::nullopt);
  skip.skip_empty = true;
  EXPECT_EQ(WorkspaceSwipeSettings::from(skip)->skip_empty, std::optional<bool>(true));
}

// One swipe as (finger count, centre x, centre y) frames.
struct Step {
  size_t n;
  double x, y;
};

TEST(WorkspaceSwipeTest, SwipesTable) {
  struct Case {
    const char* name;
    bool invert;
    std::vector<Step> steps;
    std::vector<std::string> want;
  } cases[] = {
      {"leftward goes to the next workspace", false, {{3, 0.5, 0.5}, {3, 0.35, 0.5}}, {"next_workspace"}},
      {"rightward goes to the previous one", false, {{3, 0.5, 0.5}, {3, 0.65, 0.5}}, {"prev_workspace"}},
      {"inverted leftward", true, {{3, 0.5, 0.5}, {3, 0.35, 0.5}}, {"prev_workspace"}},
      {"fires once per swipe", false, {{3, 0.5, 0.5}, {3, 0.35, 0.5}, {3, 0.1, 0.5}, {3, 0.0, 0.5}}, {"next_workspace"}},
      {"two fingers do nothing", false, {{2, 0.5, 0.5}, {2, 0.2, 0.5}}, {}},
      {"a fourth finger cancels", false, {{3, 0.5, 0.5}, {3, 0.45, 0.5}, {4, 0.4, 0.5}, {3, 0.2, 0.5}}, {}},
      {"too short", false, {{3, 0.5, 0.5}, {3, 0.45, 0.5}}, {}},
      {"too much vertical travel", false, {{3, 0.5, 0.5}, {3, 0.3, 0.8}}, {}},
      {"a new swipe after lifting", false,
       {{3, 0.5, 0.5}, {3, 0.35, 0.5}, {0, 0, 0}, {3, 0.5, 0.5}, {3, 0.65, 0.5}},
       {"next_workspace", "prev_workspace"}},
  };
  for (const auto& c : cases) {
    auto s = workspace_settings();
    s.invert_horizontal_swipe = c.invert;
    WorkspaceSwipe swipe(s);
    Recorder r;
    for (const auto& st : c.steps) swipe.on_frame(st.n, Point{st.x, st.y}, r.outputs());
    EXPECT_EQ(r.names(), c.want) << c.name;
  }
}

TEST(WorkspaceSwipeTest, SwallowsOnlyOnceHorizontalAndClicksWhenFiring) {
  auto s = workspace_settings();
  s.skip_empty = true;
  WorkspaceSwipe swipe(s);
  Recorder r;
  EXPECT_FALSE(swipe.on_frame(3, Point{0.5, 0.5}, r.outputs()));
  // Diagonal but within the tolerance and more horizontal than vertical.
  EXPECT_TRUE(swipe.on_frame(3, Point{0.45, 0.47}, r.outputs()));
  EXPECT_TRUE(swipe.on_frame(3, Point{0.35, 0.47}, r.outputs()));
  ASSERT_EQ(r.commands.size(), 1u);
  auto cmd = std::get<LayoutCommand>(r.commands[0].value);
  EXPECT_EQ(std::get<LayoutCommand::NextWorkspace>(cmd.value).skip_empty, std::optional<bool>(true));
  EXPECT_EQ(r.haptics, std::vector<uint8_t>{2});
  // Lifting answers for the last time, then starts over.
  EXPECT_TRUE(swipe.on_frame(0, std::nullopt, r.outputs()));
  EXPECT_FALSE(swipe.horizontal());

  // Vertical beyond the tolerance from the start: never swallowed.
  WorkspaceSwipe vertical(workspace_settings());
  EXPECT_FALSE(vertical.on_frame(3, Point{0.5, 0.2}, r.outputs()));
  EXPECT_FALSE(vertical.on_frame(3, Point{0.45, 0.6}, r.outputs()));
  EXPECT_FALSE(vertical.on_frame(0, std::nullopt, r.outputs()));

  // No haptics when switched off; the consume flag off never swallows.
  auto quiet = workspace_settings();
  quiet.haptics_enabled = false;
  quiet.consume_dock_swipe = false;
  WorkspaceSwipe q(quiet);
  Recorder r2;
  q.on_frame(3, Point{0.5, 0.5}, r2.outputs());
  EXPECT_FALSE(q.on_frame(3, Point{0.3, 0.5}, r2.outputs()));
  EXPECT_EQ(r2.commands.size(), 1u);
  EXPECT_TRUE(r2.haptics.empty());
}

// A frame of touches (id, x, y).
TouchFrame frame(std::initializer_list<Touch> touches) {
  TouchFrame f;
  for (const auto& t : touches) f.touches[f.stored++] = t;
  f.count = f.stored;
  return f;
}
TouchFrame three(double x, double y = 0.5, double spread = 0.05) {
  return frame({{1, x, y}, {2, x + spread, y}, {3, x + 2 * spread, y}});
}

ColumnSwipeSettings column_settings(double step = 0.08) {
  ScrollingGestureSettings g;
  g.enabled = true;
  g.fingers = 3;
  g.distance_pct = step;
  g.vertical_tolerance = 0.2;
  return *ColumnSwipeSettings::from(g, true);
}

TEST(ColumnSwipeTest, SteadySwipeScrollsByEachStepAndDropsTheRest) {
  ColumnSwipe swipe(column_settings(0.08));
  Recorder r;
  double x = 0.2;
  swipe.on_frame(three(x), r.outputs());
  // Ten moves of 0.0205: about 0.2 in all.
  for (int i = 0; i < 10; ++i) {
    x += 0.0205;
    EXPECT_TRUE(swipe.on_frame(three(x), r.outputs())) << i;
  }
  // Two steps of four moves each; the last two moves stay accumulated.
  ASSERT_EQ(r.commands.size(), 2u);
  for (const auto& c : r.commands)
    EXPECT_NEAR(std::get<LayoutCommand::ScrollStrip>(std::get<LayoutCommand>(c.value).value).delta, 0.082, 1e-9);
  EXPECT_NEAR(swipe.accumulated(), 0.041, 1e-9);
  // Lifting answers the last swallow and drops what was left.
  EXPECT_TRUE(swipe.on_frame(frame({}), r.outputs()));
  EXPECT_EQ(swipe.accumulated(), 0);
  EXPECT_EQ(swipe.phase(), ColumnSwipe::Phase::Idle);
  EXPECT_EQ(r.commands.size(), 2u);
}

TEST(ColumnSwipeTest, InvertedSwipeScrollsTheOtherWay) {
  auto s = column_settings(0.05);
  s.invert_horizontal = true;
  ColumnSwipe swipe(s);
  Recorder r;
  swipe.on_frame(three(0.2), r.outputs());
  swipe.on_frame(three(0.26), r.outputs());
  ASSERT_EQ(r.commands.size(), 1u);
  EXPECT_LT(std::get<LayoutCommand::ScrollStrip>(std::get<LayoutCommand>(r.commands[0].value).value).delta, 0);
}

TEST(ColumnSwipeTest, CancellationsTable) {
  struct Case {
    const char* name;
    std::vector<TouchFrame> frames;
  } cases[] = {
      {"first movement vertical, then horizontal",
       {three(0.2, 0.5), three(0.2, 0.55), three(0.3, 0.55), three(0.4, 0.55)}},
      {"a fourth finger moving as much",
       {frame({{1, 0.2, 0.5}, {2, 0.3, 0.5}, {3, 0.4, 0.5}, {4, 0.5, 0.9}}),
        frame({{1, 0.22, 0.5}, {2, 0.32, 0.5}, {3, 0.42, 0.5}, {4, 0.52, 0.9}}),
        frame({{1, 0.3, 0.5}, {2, 0.4, 0.5}, {3, 0.5, 0.5}, {4, 0.6, 0.9}})}},
      {"two fingers only", {frame({{1, 0.2, 0.5}, {2, 0.3, 0.5}}), frame({{1, 0.3, 0.5}, {2, 0.4, 0.5}})}},
  };
  for (const auto& c : cases) {
    ColumnSwipe swipe(column_settings(0.05));
    Recorder r;
    bool swallowed = false;
    for (const auto& f : c.frames) swallowed |= swipe.on_frame(f, r.outputs());
    EXPECT_FALSE(swallowed) << c.name;
    EXPECT_TRUE(r.commands.empty()) << c.name;
  }
}

TEST(ColumnSwipeTest, MissingTrackedFingerCancelsAndStaysCancelledUntilLifted) {
  ColumnSwipe swipe(column_settings(0.5));
  Recorder r;
  swipe.on_frame(three(0.2), r.outputs());
  EXPECT_TRUE(swipe.on_frame(three(0.25), r.outputs()));
  // Finger 3 lifts: the swipe ends, answering with the swallow it had.
  EXPECT_TRUE(swipe.on_frame(frame({{1, 0.3, 0.5}, {2, 0.35, 0.5}}), r.outputs()));
  EXPECT_EQ(swipe.phase(), ColumnSwipe::Phase::Cancelled);
  // It stays cancelled, passing everything, until all fingers are up.
  EXPECT_FALSE(swipe.on_frame(three(0.3), r.outputs()));
  EXPECT_FALSE(swipe.on_frame(three(0.4), r.outputs()));
  EXPECT_FALSE(swipe.on_frame(frame({}), r.outputs()));
  EXPECT_EQ(swipe.phase(), ColumnSwipe::Phase::Idle);
  swipe.on_frame(three(0.2), r.outputs());
  EXPECT_TRUE(swipe.on_frame(three(0.25), r.outputs()));
}

// ---- reading gesture events ---------------------------------------------------

class TouchReadingTest : public testing::SimDesktopTest {};

TEST_F(TouchReadingTest, FramesAreReadFromTheAttachedCollection) {
  in::GestureFrame f;
  f.touches = {{7, 0.2, 0.3}, {8, 0.4, 0.5, true, true}, {9, 0.6, 0.7, false}};
  in::Event e = in::gestureEvent(f);
  auto touches = read_touch_frame(e);
  ASSERT_TRUE(touches);
  // The resting finger and the one not touching are left out.
  ASSERT_EQ(touches->count, 1u);
  EXPECT_EQ(touches->touches[0].id, 7);
  EXPECT_DOUBLE_EQ(touches->touches[0].x, 0.2);
  EXPECT_EQ(read_moving_count(e), std::optional<size_t>(1));
  // The workspace swipe counts resting fingers and takes the mean as centre.
  auto w = read_workspace(e, true);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->count, 2u);
  ASSERT_TRUE(w->centre);
  EXPECT_DOUBLE_EQ(w->centre->x, 0.4);
  // A given centre is clamped.
  f.centre = velmora::platform::Point{1.5, -0.2};
  auto clamped = read_workspace(in::gestureEvent(f), true);
  EXPECT_EQ(clamped->centre, (Point{1.0, 0.0}));
  // No fingers: an empty frame, not an unreadable one.
  auto empty = read_touch_frame(in::gestureEvent({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0u);
}

TEST_F(TouchReadingTest, UnreadableEventsGiveNoFrame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  in::GestureFrame ok;
  ok.touches = {{1, 0.2, 0.3}};
  auto with = [&](auto change) {
    in::Event e = in::gestureEvent(ok);
    change(e);
    return e;
  };
  struct Case {
    const char* name;
    in::Event event;
  } cases[] = {
      {"phase field set", with([](in::Event& e) { e.setIntegerField(in::gesture_field::gesturePhase, 4); })},
      {"no HID event", in::Event::ofType(in::type::gesture)},
      {"not a collection", with([](in::Event& e) {
         in::HidEvent h = in::digitizerCollection({});
         h.setValue(in::hid::digitizerCollection, 0);
         in::attachHidEvent(e, h);
       })},
      {"not a digitizer event", with([](in::Event& e) {
         in::HidEvent h = in::digitizerCollection({});
         h.type = 3;
         in::attachHidEvent(e, h);
       })},
      {"17 children", with([](in::Event& e) {
         in::GestureFrame many;
         for (int i = 0; i < 17; ++i) many.touches.push_back({i, 0.1, 0.1});
         in::attachHidEvent(e, in::digitizerCollection(many));
       })},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read_touch_frame(c.event)) << c.name;
    EXPECT_FALSE(read_workspace(c.event, true)) << c.name;
  }
  // Copying the HID event fails.
  desk().failNext("CGEventCopyIOHIDEvent", 1);
  EXPECT_FALSE(read_touch_frame(in::gestureEvent(ok)));
  // A non-finite centre is unreadable only when the centre is needed.
  in::GestureFrame bad_centre = ok;
  bad_centre.centre = velmora::platform::Point{nan, 0.5};
  EXPECT_FALSE(read_workspace(in::gestureEvent(bad_centre), true));
  EXPECT_EQ(read_workspace(in::gestureEvent(bad_centre), false)->count, 1u);
  // A finger with a non-finite position is no touch.
  in::GestureFrame bad_touch;
  bad_touch.touches = {{1, nan, 0.5}, {2, 0.3, 0.5}};
  auto f = read_touch_frame(in::gestureEvent(bad_touch));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->count, 1u);
  EXPECT_EQ(f->touches[0].id, 2);
}

// ---- haptics -------------------------------------------------------------------

class HapticsTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    in::Trackpads::shared().reset();
  }
  void TearDown() override {
    in::Trackpads::shared().reset();
    SimDesktopTest::TearDown();
  }
};

TEST_F(HapticsTest, ActuationsReachEveryOpenActuator) {
  in::Trackpads::shared().load(std::vector<in::TrackpadSpec>{{11, true}, {12, false}, {13, true}});
  // The first actuator does not open.
  desk().failNext("MTActuatorOpen", -1, 1);
  auto opened = haptics::Actuators::open_all();
  // The failure hits 11; 12 has no actuator; 13 is kept.
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened.actuate(1));
  auto done = in::Trackpads::shared().actuations();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].multitouchId, 13);
  EXPECT_EQ(done[0].actuationId, 1);
  // A refused actuation answers false but is recorded.
  desk().failNext("MTActuatorActuate", -5, 1);
  EXPECT_FALSE(opened.actuate(2));
  EXPECT_EQ(in::Trackpads::shared().actuations().back().result, -5);
}

TEST_F(HapticsTest, NoActuatorAnswersFalse) {
  in::Trackpads::shared().load(std::vector<in::TrackpadSpec>{{11, false}});
  auto none = haptics::Actuators::open_all();
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.actuate(0));
  in::Trackpads::shared().load(std::nullopt);
  desk().failNext("IOServiceGetMatchingServices", 1);
  EXPECT_TRUE(haptics::Actuators::open_all().empty());
  EXPECT_TRUE(in::Trackpads::shared().actuations().empty());
}

TEST_F(HapticsTest, ProcessWideActuatorsUseTheBuiltInTrackpad) {
  EXPECT_TRUE(haptics::perform_haptic(2));
  auto done = in::Trackpads::shared().actuations();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].multitouchId, in::kBuiltInTrackpadId);
  EXPECT_EQ(done[0].actuationId, 2);
}

}  // namespace
}  // namespace input_gesture_test
}  // namespace quarn_wm::sys::gesture
