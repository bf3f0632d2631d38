// The window manager's event tap and its synthetic-input helpers on the
// simulated desktop's event system.
#include <gtest/gtest.h>

#include "platform/input/event_system.hpp"
#include "sim_fixture.hpp"
#include "sys/event.hpp"
#include "sys/event_tap.hpp"

namespace quarn_wm::sys {
namespace event_tap_test {
namespace {

namespace in = velmora::platform::input;
using event_tap::EventTap;
using event_tap::EventTapState;
using namespace std::chrono_literals;

struct Counts {
  int callbacks = 0, reenabled = 0, recreate = 0, released = 0;
  std::vector<uint32_t> types;
};

std::optional<in::Event> countingCallback(uint32_t type, in::Event e, void* data) {
  auto* c = static_cast<Counts*>(data);
  ++c->callbacks;
  c->types.push_back(type);
  if (e.integerField(in::field::keyboardKeycode) == 2) return std::nullopt;
  return e;
}
void onReenabled(void* data) { ++static_cast<Counts*>(data)->reenabled; }
void onRecreate(void* data) { ++static_cast<Counts*>(data)->recreate; }
void onRelease(void* data) { ++static_cast<Counts*>(data)->released; }

class EventTapTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    es().reset();
  }
  void TearDown() override {
    es().reset();
    SimDesktopTest::TearDown();
  }
  static in::EventSystem& es() { return in::EventSystem::shared(); }
  std::optional<EventTap> make(Counts& c) {
    return EventTap::create(in::TapLocation::hid, in::TapOptions::defaultTap,
                            in::maskBit(in::type::keyDown) | in::maskBit(in::type::keyUp), countingCallback, &c,
                            onRelease, onReenabled, onRecreate);
  }
  void settle() {
    ASSERT_TRUE(es().waitUntilIdle(5s));
    while (velmora::RunLoop::current().run_once(velmora::Nanos(0))) {
    }
  }
};

TEST_F(EventTapTest, CallbackDecidesEachEventAndDropReleasesOnceWithoutRecreation) {
  Counts c;
  {
    auto tap = make(c);
    ASSERT_TRUE(tap);
    EXPECT_TRUE(tap->port()->isEnabled());
    es().hardwareKey(1, true);
    es().hardwareKey(2, true);
    settle();
    auto log = es().recentDeliveries(2);
    EXPECT_EQ(log[0].fate, in::Fate::delivered);
    EXPECT_EQ(log[1].fate, in::Fate::dropped);
    EXPECT_EQ(c.callbacks, 2);
  }
  EXPECT_EQ(c.released, 1);
  EXPECT_EQ(c.recreate, 0);
  EXPECT_TRUE(es().taps().empty());
  es().hardwareKey(2, false);
  settle();
  EXPECT_EQ(c.callbacks, 2);
}

TEST_F(EventTapTest, NoticeOnALiveTapReenablesItOnceWithoutTheCallback) {
  for (uint32_t notice : {in::type::tapDisabledByTimeout, in::type::tapDisabledByUserInput}) {
    Counts c;
    auto tap = make(c);
    ASSERT_TRUE(tap);
    es().sendTapNotice(tap->port(), notice);
    settle();
    EXPECT_EQ(c.reenabled, 1);
    EXPECT_EQ(c.recreate, 0);
    EXPECT_EQ(c.callbacks, 0);
    EXPECT_TRUE(tap->port()->isEnabled());
    EXPECT_EQ(sink->count("Event tap was disabled; re-enabling it"), notice == in::type::tapDisabledByTimeout ? 1 : 2);
  }
  auto& warned = sink->records;
  auto it = std::find_if(warned.begin(), warned.end(),
                         [](auto& r) { return r.message == "Event tap was disabled; re-enabling it"; });
  ASSERT_NE(it, warned.end());
  EXPECT_EQ(it->level, velmora::log::Level::Warn);
  EXPECT_EQ(it->fields.at(0).second, "timeout");
}

TEST_F(EventTapTest, ATapThatStaysOffOrWhosePortDiesAsksForRecreation) {
  Counts c;
  auto tap = make(c);
  ASSERT_TRUE(tap);
  es().refuseReenable(tap->port(), 1);
  es().sendTapNotice(tap->port(), in::type::tapDisabledByTimeout);
  settle();
  EXPECT_EQ(c.reenabled, 0);
  EXPECT_EQ(c.recreate, 1);
  EXPECT_EQ(sink->count("Event tap did not re-enable; scheduling tap recreation"), 1);

  es().killPort(tap->port());
  settle();
  EXPECT_EQ(c.recreate, 2);
  EXPECT_EQ(sink->count("Event tap Mach port was invalidated; scheduling tap recreation"), 1);
  tap.reset();
  EXPECT_EQ(c.recreate, 2);
  EXPECT_EQ(c.released, 1);
}

TEST_F(EventTapTest, ANoticeBeforeThePortIsKnownPassesAndDoesNothingElse) {
  Counts c;
  EventTapState state{countingCallback, &c, onRelease, onReenabled, onRecreate, nullptr};
  auto notice = in::Event::ofType(in::type::tapDisabledByTimeout);
  auto out = EventTap::trampoline(&state, in::type::tapDisabledByTimeout, notice);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, notice);
  EXPECT_EQ(c.reenabled + c.recreate + c.callbacks, 0);
  EXPECT_EQ(EventTap::trampoline(nullptr, in::type::keyDown, notice), notice);
  EventTapState empty;
  EXPECT_EQ(EventTap::trampoline(&empty, in::type::keyDown, notice), notice);
}

TEST_F(EventTapTest, FailedCreationsKeepTheUserData) {
  for (const char* call : {"CGEventTapCreate", "CFMachPortCreateRunLoopSource"}) {
    Counts c;
    desk().failNext(call, in::kCgErrorFailure);
    EXPECT_FALSE(make(c)) << call;
    EXPECT_EQ(c.released, 0) << call;
    EXPECT_TRUE(es().taps().empty()) << call;
  }
  Counts c;
  desk().setAccessibilityTrusted(false);
  EXPECT_FALSE(make(c));
}

TEST_F(EventTapTest, CommandWGoesDownThenUpToTheProcessWithTheMarker) {
  Counts c;
  auto tap = make(c);  // posts to a process pass no tap
  ASSERT_TRUE(event::post_command_w(812));
  settle();
  auto log = es().recentDeliveries(2);
  ASSERT_EQ(log.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(log[i].to, 812);
    EXPECT_EQ(log[i].origin, in::Origin::postedToPid);
    EXPECT_EQ(log[i].event->type(), i == 0 ? in::type::keyDown : in::type::keyUp);
    EXPECT_EQ(log[i].event->integerField(in::field::keyboardKeycode), 0x0D);
    EXPECT_EQ(log[i].event->flags(), in::flags::command);
    EXPECT_EQ(log[i].event->integerField(in::field::sourceUserData), event::kSyntheticEventMarker);
  }
  EXPECT_EQ(c.callbacks, 0);
  // The key down, or only the key up, cannot be made: nothing is posted.
  for (const char* which : {"", "keyUp"}) {
    desk().failNext("CGEventCreateKeyboardEvent", in::kCgErrorFailure, 1, which);
    EXPECT_FALSE(event::post_command_w(812)) << which;
  }
  settle();
  EXPECT_EQ(es().recentDeliveries().size(), 2u);
}

TEST_F(EventTapTest, MouseStateIsDownWhileEitherButtonIsHeld) {
  struct Step {
    uint32_t button;
    bool down;
    event::MouseState state;
  };
  for (Step s : {Step{in::button::right, true, event::MouseState::Down},
                 Step{in::button::left, true, event::MouseState::Down},
                 Step{in::button::right, false, event::MouseState::Down},
                 Step{in::button::left, false, event::MouseState::Up},
                 Step{in::button::center, true, event::MouseState::Up}}) {
    es().hardwareButton(s.button, s.down);
    EXPECT_EQ(event::get_mouse_state(), s.state);
  }
}

}  // namespace
}  // namespace event_tap_test
}  // namespace quarn_wm::sys
