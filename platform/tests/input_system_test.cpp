// The event system: tap order and verdicts, time-outs and notices, posting,
// hardware state, hot keys, delivery targets, cursor and session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/input/event_system.hpp"

namespace velmora::platform::input {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kKeys = maskBit(type::keyDown) | maskBit(type::keyUp) | maskBit(type::flagsChanged);
constexpr uint64_t kAll = ~uint64_t(0);

class InputSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scenario sc;
    for (int pid : {812, 813}) {
      AppSpec a;
      a.pid = pid;
      a.bundleId = "com.example.app" + std::to_string(pid);
      sc.apps.push_back(a);
    }
    sc.frontPid = 812;
    WindowSpec back;
    back.id = 10, back.pid = 812, back.frame = {0, 0, 800, 600};
    WindowSpec front;
    front.id = 11, front.pid = 813, front.frame = {500, 0, 400, 400};
    sc.windows = {back, front};
    desk.load(sc);
    desk.raiseWindow(11);
  }

  // Every callback of the taps below runs on this thread's loop, which
  // waitUntilIdle pumps.
  Tap tap(TapLocation loc, TapPlacement place, TapOptions opts, uint64_t mask, TapCallback cb) {
    Tap t = es.createTap(loc, place, opts, mask, std::move(cb));
    EXPECT_TRUE(t);
    if (t) {
      EXPECT_TRUE(t->addToRunLoop(RunLoop::current()));
    }
    return t;
  }
  void settle() {
    ASSERT_TRUE(es.waitUntilIdle(5s));
    while (RunLoop::current().run_once(Nanos(0))) {
    }
  }
  Delivery last() {
    auto all = es.recentDeliveries(1);
    EXPECT_FALSE(all.empty());
    return all.empty() ? Delivery{} : all.back();
  }
  Event keyEvent(uint16_t code, bool down) {
    auto e = es.createKeyboardEvent(nullptr, code, down);
    EXPECT_TRUE(e);
    return e.value_or(Event{});
  }

  SimDesktop desk;
  EventSystem es{desk};
  int self = static_cast<int>(::getpid());
};

TEST_F(InputSystemTest, TapsRunByPointHeadNewestFirstThenTail) {
  std::vector<std::string> seen;
  auto rec = [&](std::string name) {
    return [&seen, name](uint32_t, Event e) -> std::optional<Event> {
      seen.push_back(name);
      return e;
    };
  };
  using L = TapLocation;
  using P = TapPlacement;
  auto t1 = tap(L::annotatedSession, P::headInsert, TapOptions::defaultTap, kAll, rec("annotated"));
  auto t2 = tap(L::session, P::tailAppend, TapOptions::defaultTap, kAll, rec("session tail"));
  auto t3 = tap(L::session, P::headInsert, TapOptions::defaultTap, kAll, rec("session head"));
  auto t4 = tap(L::hid, P::tailAppend, TapOptions::defaultTap, kAll, rec("hid tail 1"));
  auto t5 = tap(L::hid, P::headInsert, TapOptions::listenOnly, kAll, rec("hid head 1"));
  auto t6 = tap(L::hid, P::tailAppend, TapOptions::defaultTap, kAll, rec("hid tail 2"));
  auto t7 = tap(L::hid, P::headInsert, TapOptions::defaultTap, kAll, rec("hid head 2"));

  struct Case {
    std::function<void()> send;
    std::vector<std::string> order;
  };
  std::vector<std::string> all{"hid head 2", "hid head 1", "hid tail 1", "hid tail 2", "session head", "session tail",
                               "annotated"};
  std::vector<std::string> fromSession{"session head", "session tail", "annotated"};
  std::vector<Case> cases{
      {[&] { es.hardwareKey(0, true); }, all},
      {[&] { es.post(TapLocation::hid, keyEvent(0, false)); }, all},
      {[&] { es.post(TapLocation::session, keyEvent(1, true)); }, fromSession},
      {[&] { es.postToPid(813, keyEvent(1, false)); }, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    seen.clear();
    cases[i].send();
    settle();
    EXPECT_EQ(seen, cases[i].order) << i;
  }
}

TEST_F(InputSystemTest, ActiveTapsChangeReplaceOrDropListenOnlyOnesCannot) {
  std::vector<uint64_t> flagsSeen;
  auto listen = tap(TapLocation::hid, TapPlacement::tailAppend, TapOptions::listenOnly, kKeys,
                    [&](uint32_t, Event e) -> std::optional<Event> {
                      e.setFlags(0xdead);  // a copy: ignored
                      return std::nullopt;  // and cannot drop
                    });
  auto change = tap(TapLocation::session, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                    [&](uint32_t, Event e) -> std::optional<Event> {
                      if (e.integerField(field::keyboardKeycode) == 2) return std::nullopt;
                      if (e.integerField(field::keyboardKeycode) == 3) {
                        Event other = Event::keyboard(9, e.type() == type::keyDown);
                        return other;
                      }
                      e.setFlags(e.flags() | flags::command);
                      return e;
                    });
  auto after = tap(TapLocation::session, TapPlacement::tailAppend, TapOptions::defaultTap, kKeys,
                   [&](uint32_t, Event e) -> std::optional<Event> {
                     flagsSeen.push_back(e.flags());
                     return e;
                   });
  es.hardwareKey(1, true);
  settle();
  EXPECT_EQ(last().fate, Fate::delivered);
  EXPECT_EQ(last().event->flags(), flags::command);
  EXPECT_EQ(flagsSeen, std::vector<uint64_t>{flags::command});

  es.hardwareKey(2, true);
  settle();
  EXPECT_EQ(last().fate, Fate::dropped);
  EXPECT_EQ(flagsSeen.size(), 1u);  // later taps never saw it
  EXPECT_TRUE(es.keyState(SourceState::hidSystem, 2));
  EXPECT_FALSE(es.keyState(SourceState::combinedSession, 2));

  es.hardwareKey(3, true);
  settle();
  EXPECT_EQ(last().event->integerField(field::keyboardKeycode), 9);
  EXPECT_EQ(last().to, 812);  // keys go to the front application
  EXPECT_TRUE(es.keyState(SourceState::combinedSession, 9));
  EXPECT_FALSE(es.keyState(SourceState::combinedSession, 3));
}

TEST_F(InputSystemTest, MaskAndEnableChooseWhichTapsSeeAnEvent) {
  int calls = 0;
  auto t = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, maskBit(type::keyUp),
               [&](uint32_t, Event e) -> std::optional<Event> {
                 ++calls;
                 return e;
               });
  es.hardwareKey(4, true);
  settle();
  EXPECT_EQ(calls, 0);
  es.hardwareKey(4, false);
  settle();
  EXPECT_EQ(calls, 1);
  t->enable(false);
  es.hardwareKey(4, false);
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(t->isEnabled());
}

TEST_F(InputSystemTest, LateTapIsDisabledItsEventPassesAndItGetsTheTimeoutNotice) {
  // Long enough for the callback to start on a loaded machine; the callback
  // then answers only once the system has given up on it.
  es.setTapTimeout(250ms);
  std::vector<uint32_t> types;
  auto slow = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                  [&](uint32_t t, Event) -> std::optional<Event> {
                    types.push_back(t);
                    if (t == type::keyDown) {
                      EXPECT_TRUE(es.waitForTaps(
                          [](const std::vector<TapInfo>& taps) { return taps.size() == 1 && !taps[0].enabled; },
                          10s));
                    }
                    return std::nullopt;  // too late to drop anything
                  });
  es.hardwareKey(5, true);
  settle();
  EXPECT_EQ(last().fate, Fate::delivered);
  EXPECT_EQ(last().event->integerField(field::keyboardKeycode), 5);
  EXPECT_FALSE(slow->isEnabled());
  EXPECT_EQ(types, (std::vector<uint32_t>{type::keyDown, type::tapDisabledByTimeout}));
  slow->enable(true);
  EXPECT_TRUE(slow->isEnabled());
  // Back on time: a loaded machine can take longer than the short time-out to
  // run even the quick answer.
  es.setTapTimeout(10s);
  es.hardwareKey(5, false);
  settle();
  EXPECT_EQ(last().fate, Fate::dropped);
}

TEST_F(InputSystemTest, NoticesDisableTheTapAndReenablingCanBeRefused) {
  for (uint32_t notice : {type::tapDisabledByTimeout, type::tapDisabledByUserInput}) {
    std::vector<uint32_t> types;
    auto t = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, maskBit(type::keyDown),
                 [&](uint32_t ty, Event e) -> std::optional<Event> {
                   types.push_back(ty);
                   EXPECT_EQ(e.type(), ty);
                   return e;
                 });
    es.sendTapNotice(t, notice);
    settle();
    EXPECT_EQ(types, std::vector<uint32_t>{notice});
    EXPECT_FALSE(t->isEnabled());
    es.refuseReenable(t, 1);
    t->enable(true);
    EXPECT_FALSE(t->isEnabled());
    t->enable(true);
    EXPECT_TRUE(t->isEnabled());
  }
}

TEST_F(InputSystemTest, PortDeathCallsTheInvalidationCallbackOnce) {
  int invalidated = 0;
  auto killed = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                    [](uint32_t, Event e) -> std::optional<Event> { return e; });
  killed->setInvalidationCallback([&] { ++invalidated; });
  es.killPort(killed);
  EXPECT_EQ(invalidated, 0);  // runs on the tap's loop
  settle();
  EXPECT_EQ(invalidated, 1);
  EXPECT_FALSE(killed->isValid());
  es.killPort(killed);
  killed->invalidate();
  settle();
  EXPECT_EQ(invalidated, 1);

  int own = 0;
  auto dropped = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                     [](uint32_t, Event) -> std::optional<Event> { return std::nullopt; });
  dropped->setInvalidationCallback([&] { ++own; });
  dropped->invalidate();
  EXPECT_EQ(own, 1);
  es.hardwareKey(6, true);  // a dead tap drops nothing
  settle();
  EXPECT_EQ(last().fate, Fate::delivered);
  // Removed without a callback: nothing is called.
  auto quiet = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                   [](uint32_t, Event e) -> std::optional<Event> { return e; });
  quiet->setInvalidationCallback([&] { ++own; });
  quiet->setInvalidationCallback(nullptr);
  quiet->invalidate();
  quiet.reset();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(es.taps().size(), 0u);
}

TEST_F(InputSystemTest, TapsNeedTheirPermissionAndLoseItWhenWithdrawn) {
  desk.setAccessibilityTrusted(false);
  auto cb = [](uint32_t, Event e) -> std::optional<Event> { return e; };
  EXPECT_FALSE(es.createTap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys, cb));
  EXPECT_TRUE(es.createTap(TapLocation::hid, TapPlacement::headInsert, TapOptions::listenOnly, kKeys, cb));
  desk.setAccessibilityTrusted(true);
  desk.setInputMonitoring(false);
  EXPECT_FALSE(es.createTap(TapLocation::hid, TapPlacement::headInsert, TapOptions::listenOnly, kKeys, cb));
  EXPECT_FALSE(es.preflightListenEventAccess());
  EXPECT_FALSE(es.requestListenEventAccess());
  EXPECT_EQ(es.listenAccessRequests(), 1);
  es.setPermissions(std::nullopt, true);

  std::vector<uint32_t> activeSaw, listenSaw;
  auto active = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                    [&](uint32_t t, Event e) -> std::optional<Event> {
                      activeSaw.push_back(t);
                      return e;
                    });
  auto listen = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::listenOnly, kKeys,
                    [&](uint32_t t, Event e) -> std::optional<Event> {
                      listenSaw.push_back(t);
                      return e;
                    });
  es.setPermissions(false, std::nullopt);
  es.hardwareKey(7, true);
  settle();
  EXPECT_EQ(activeSaw, std::vector<uint32_t>{type::tapDisabledByUserInput});
  EXPECT_EQ(listenSaw, std::vector<uint32_t>{type::keyDown});
  EXPECT_FALSE(active->isEnabled());
  EXPECT_TRUE(listen->isEnabled());
}

TEST_F(InputSystemTest, PostFromACallbackIsQueuedBehindTheEventInHand) {
  auto t = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
               [&](uint32_t, Event e) -> std::optional<Event> {
                 if (e.integerField(field::sourceUserData) == 0) {
                   Event mine = keyEvent(40, e.type() == type::keyDown);
                   mine.setIntegerField(field::sourceUserData, 0x51);
                   es.post(TapLocation::hid, mine);
                   return std::nullopt;
                 }
                 return e;
               });
  es.hardwareKey(8, true);
  settle();
  auto log = es.recentDeliveries(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].fate, Fate::dropped);
  EXPECT_EQ(log[1].fate, Fate::delivered);
  EXPECT_EQ(log[1].origin, Origin::postedHid);
  EXPECT_EQ(log[1].event->integerField(field::keyboardKeycode), 40);
  EXPECT_EQ(log[1].event->integerField(field::sourceUnixProcessId), self);
  EXPECT_LT(log[0].serial, log[1].serial);
}

TEST_F(InputSystemTest, PostsToAPidSkipTapsAndKeepAGivenSourcePid) {
  int calls = 0;
  auto t = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kAll,
               [&](uint32_t, Event) -> std::optional<Event> {
                 ++calls;
                 return std::nullopt;
               });
  Event w = keyEvent(13, true);
  es.postToPid(813, w);
  Event given = keyEvent(13, false);
  given.setIntegerField(field::sourceUnixProcessId, 33231);
  es.postToPid(813, given);
  settle();
  auto log = es.recentDeliveries(2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log[0].to, 813);
  EXPECT_EQ(log[0].origin, Origin::postedToPid);
  EXPECT_EQ(log[0].event->integerField(field::sourceUnixProcessId), self);
  EXPECT_EQ(log[1].event->integerField(field::sourceUnixProcessId), 33231);
  EXPECT_TRUE(es.keyState(SourceState::combinedSession, 13) == false);
}

TEST_F(InputSystemTest, ModifierKeysGiveFlagsChangedWithGenericAndDeviceBits) {
  struct Step {
    uint16_t code;
    bool down;
    std::optional<uint64_t> flags;  // the event's; none: no event
    std::optional<uint64_t> state;  // the HID state's, when not the event's
  };
  std::vector<Step> steps{
      {56, true, 0x20002, {}},         // left shift
      {60, true, 0x20006, {}},         // right shift too
      {56, false, 0x20004, {}},        // right shift left
      {60, false, 0, {}},              //
      {59, true, 0x40001, {}},         // left control
      {62, true, 0x42001, {}},         // right control
      {59, false, 0x42000, {}},        //
      {62, false, 0, {}},              //
      {58, true, 0x80020, {}},         // left option
      {61, true, 0x80060, {}},         //
      {58, false, 0x80040, {}},        //
      {61, false, 0, {}},              //
      {55, true, 0x100008, {}},        // left command
      {54, true, 0x100018, {}},        //
      {55, false, 0x100010, {}},       //
      {54, false, 0, {}},              //
      {63, true, 0x800000, {}},        // fn
      {63, false, 0, {}},              //
      {57, true, 0x10000, {}},         // caps lock latches on the press
      {57, false, 0, 0x10000},         // its release tells the key is up; the latch stays
      {56, true, 0x30002, {}},         // the latch stays in the flags
      {56, false, 0x10000, {}},        //
      {57, true, 0x10000, 0},          // the next press: the key is down, the latch goes
      {57, false, 0, {}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    es.hardwareKey(steps[i].code, steps[i].down);
    settle();
    Delivery d = last();
    if (!steps[i].flags) {
      EXPECT_EQ(d.fate, Fate::none) << i;
      EXPECT_FALSE(d.event) << i;
      continue;
    }
    ASSERT_TRUE(d.event) << i;
    EXPECT_EQ(d.event->type(), type::flagsChanged) << i;
    EXPECT_EQ(d.event->flags(), *steps[i].flags) << i;
    EXPECT_EQ(d.event->integerField(field::keyboardKeycode), steps[i].code) << i;
    EXPECT_EQ(es.flagsState(SourceState::hidSystem), steps[i].state.value_or(*steps[i].flags)) << i;
  }
  // An ordinary key carries the held modifiers, the extra flags and the repeat mark.
  es.hardwareKey(55, true);
  es.hardwareKey(0, true, HardwareKey{flags::numericPad, true, 321});
  settle();
  Delivery d = last();
  EXPECT_EQ(d.event->type(), type::keyDown);
  EXPECT_EQ(d.event->flags(), flags::command | flags::leftCommand | flags::numericPad);
  EXPECT_EQ(d.event->integerField(field::keyboardAutorepeat), 1);
  EXPECT_EQ(d.event->integerField(field::sourceUnixProcessId), 321);
}

// A tap that turns Right Command into Control, as a remapper does: it
// swallows the key's own flag changes and posts Control's at the HID level.
// Later keys and clicks carry the posted modifiers, the key's release ends
// them, and a modifier pressed meanwhile adds its own and leaves them.
TEST_F(InputSystemTest, PostedFlagChangesStandInLaterHardwareEventsUntilTheKeyChanges) {
  auto remap = tap(TapLocation::session, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                   [&](uint32_t t, Event e) -> std::optional<Event> {
                     if (t != type::flagsChanged || e.integerField(field::keyboardKeycode) != 54 ||
                         e.integerField(field::sourceUserData) == 7)
                       return e;
                     auto posted = es.createKeyboardEvent(nullptr, 59, true);
                     posted->setType(type::flagsChanged);
                     const bool down = (e.flags() & flags::command) != 0;
                     posted->setFlags(down ? (e.flags() & ~flags::command) | flags::control
                                           : e.flags() & ~flags::control);
                     posted->setIntegerField(field::sourceUserData, 7);
                     es.post(TapLocation::hid, *posted);
                     return std::nullopt;
                   });
  auto keyFlags = [&](uint16_t code) {
    es.hardwareKey(code, true);
    settle();
    const uint64_t f = last().event->flags();
    es.hardwareKey(code, false);
    settle();
    return f;
  };
  const uint64_t rightCommandAsControl = flags::control | flags::rightCommand;
  es.hardwareKey(54, true);
  settle();
  EXPECT_EQ(last().event->flags(), rightCommandAsControl) << "the posted change is the last delivered";
  EXPECT_EQ(keyFlags(0), rightCommandAsControl);
  es.hardwareButton(button::left, true, Point{10, 10});
  settle();
  EXPECT_EQ(last().event->flags(), rightCommandAsControl);
  es.hardwareButton(button::left, false, Point{10, 10});
  // An unremapped Shift adds its bits and takes none of the posted ones away.
  es.hardwareKey(56, true);
  settle();
  EXPECT_EQ(last().event->flags(), rightCommandAsControl | flags::shift | flags::leftShift);
  es.hardwareKey(56, false);
  settle();
  EXPECT_EQ(keyFlags(0), rightCommandAsControl);
  // The physical state is still the key's own.
  EXPECT_EQ(es.flagsState(SourceState::hidSystem), flags::command | flags::rightCommand);

  es.hardwareKey(54, false);
  settle();
  EXPECT_EQ(last().event->flags(), 0u);
  EXPECT_EQ(keyFlags(0), 0u);
  // Without a post the key is Command again.
  remap.reset();
  es.hardwareKey(54, true);
  settle();
  EXPECT_EQ(keyFlags(0), flags::command | flags::rightCommand);
  es.hardwareKey(54, false);
  settle();
  EXPECT_EQ(keyFlags(0), 0u);
}

TEST_F(InputSystemTest, HidStateIsHardwareOnlyCombinedStateIsWhatWasDelivered) {
  auto drop = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, maskBit(type::rightMouseDown),
                  [](uint32_t, Event) -> std::optional<Event> { return std::nullopt; });
  es.hardwareButton(button::right, true, Point{10, 10});
  auto posted = es.createMouseEvent(nullptr, type::leftMouseDown, {20, 20}, button::left);
  ASSERT_TRUE(posted);
  es.post(TapLocation::session, *posted);
  Event flagsEvent = keyEvent(56, true);
  flagsEvent.setType(type::flagsChanged);
  flagsEvent.setFlags(0x20002);
  es.post(TapLocation::hid, flagsEvent);
  settle();
  struct Case {
    SourceState state;
    bool right, left;
    uint64_t flags;
    bool shift;
  };
  for (Case c : {Case{SourceState::hidSystem, true, false, 0, false},
                 Case{SourceState::combinedSession, false, true, 0x20002, true},
                 Case{SourceState::privateState, false, false, 0, false}}) {
    EXPECT_EQ(es.buttonState(c.state, button::right), c.right);
    EXPECT_EQ(es.buttonState(c.state, button::left), c.left);
    EXPECT_EQ(es.flagsState(c.state), c.flags);
    EXPECT_EQ(es.keyState(c.state, 56), c.shift);
  }
}

TEST_F(InputSystemTest, SystemHotKeysTakeTheirKeyDownAfterTheTaps) {
  std::vector<std::pair<uint32_t, uint32_t>> fired;
  std::vector<std::function<void()>> queued;
  Executor later = [&](std::function<void()> f) { queued.push_back(std::move(f)); };
  uint64_t ref = 0;
  uint32_t mods = carbonmod::cmdKey | carbonmod::shiftKey;
  EXPECT_EQ(es.registerHotKey(7, mods, 0x414D5058u, 1, later, [&](uint32_t s, uint32_t id) { fired.push_back({s, id}); },
                              &ref),
            0);
  uint64_t other = 0;
  EXPECT_EQ(es.registerHotKey(7, mods, 0x5A5A5A5Au, 2, {}, [](uint32_t, uint32_t) {}, &other), kHotKeyExistsErr);
  desk.failNext("RegisterEventHotKey", -50);
  EXPECT_EQ(es.registerHotKey(8, mods, 0x5A5A5A5Au, 3, {}, [](uint32_t, uint32_t) {}, &other), -50);

  int tapSaw = 0;
  auto t = tap(TapLocation::hid, TapPlacement::headInsert, TapOptions::listenOnly, kKeys,
               [&](uint32_t ty, Event e) -> std::optional<Event> {
                 tapSaw += ty == type::keyDown;
                 return e;
               });
  es.hardwareKey(55, true);
  es.hardwareKey(56, true);
  es.hardwareKey(7, true);
  settle();
  EXPECT_EQ(last().fate, Fate::hotKey);
  EXPECT_EQ(tapSaw, 1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(fired.empty());
  queued[0]();
  EXPECT_EQ(fired, (std::vector<std::pair<uint32_t, uint32_t>>{{0x414D5058u, 1}}));
  es.hardwareKey(7, false);
  settle();
  EXPECT_EQ(last().fate, Fate::delivered);
  // With another modifier held it is an ordinary key.
  es.hardwareKey(58, true);
  es.hardwareKey(7, true);
  settle();
  EXPECT_EQ(last().fate, Fate::delivered);
  EXPECT_EQ(es.unregisterHotKey(ref), 0);
  EXPECT_NE(es.unregisterHotKey(ref), 0);
}

TEST_F(InputSystemTest, PointerEventsGoToTheTopmostWindowThatTakesThem) {
  struct Step {
    std::function<void()> act;
    uint32_t type;
    int to;
  };
  std::vector<Step> steps{
      {[&] { es.hardwareMoveTo({600, 100}); }, type::mouseMoved, 813},         // front window
      {[&] { es.hardwareMoveTo({100, 100}); }, type::mouseMoved, 812},         // only the back one
      {[&] { es.hardwareMoveTo({1000, 800}); }, type::mouseMoved, 0},          // the desktop
      {[&] { es.setWindowIgnoresMouse(11, true); }, 0, 0},
      {[&] { es.hardwareButton(button::left, true, Point{600, 100}); }, type::leftMouseDown, 812},  // through it
      {[&] { es.setWindowIgnoresMouse(11, false); }, 0, 0},
      {[&] { es.hardwareMoveTo({650, 120}); }, type::leftMouseDragged, 812},   // the press's window keeps it
      {[&] { es.hardwareButton(button::left, false); }, type::leftMouseUp, 812},
      {[&] { es.hardwareMoveTo({600, 100}); }, type::mouseMoved, 813},
      {[&] { es.hardwareScroll(-1, 3); }, type::scrollWheel, 813},
      {[&] { es.hardwareButton(button::center, true); }, type::otherMouseDown, 813},
      {[&] { es.hardwareMoveBy(5, 0); }, type::otherMouseDragged, 813},
      {[&] { es.hardwareButton(button::center, false); }, type::otherMouseUp, 813},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    if (!steps[i].type) continue;
    settle();
    Delivery d = last();
    ASSERT_TRUE(d.event) << i;
    EXPECT_EQ(d.event->type(), steps[i].type) << i;
    EXPECT_EQ(d.to, steps[i].to) << i;
  }
  auto d = es.recentDeliveries(4);
  EXPECT_EQ(d[0].event->integerField(field::scrollDeltaAxis1), 3);
  EXPECT_EQ(d[0].event->integerField(field::scrollDeltaAxis2), -1);
  EXPECT_EQ(d[1].event->integerField(field::mouseButtonNumber), 2);
  EXPECT_EQ(d[2].event->integerField(field::mouseDeltaX), 5);
  EXPECT_EQ(d[2].event->location(), (Point{605, 100}));
}

TEST_F(InputSystemTest, AnotherProgramsWindowThatIgnoresTheMouseLetsThePointerThrough) {
  // Window 11 of pid 813 lies over 812's window 10; it is not this process's.
  for (auto [ignores, to] : {std::pair{true, 812}, {false, 813}}) {
    ASSERT_TRUE(desk.setWindowIgnoresMouseEvents(11, ignores));
    es.hardwareButton(button::left, true, Point{600, 100});
    settle();
    EXPECT_EQ(last().to, to) << ignores;
    es.hardwareButton(button::left, false);
    settle();
  }
}

// Presses of one button close enough in time and place count up; anything
// else starts again at one. The release carries its press's count.
TEST(InputClickCount, FollowsTheDesktopsDoubleClickIntervalAndDistance) {
  FakeClock clock;
  SimDesktop desk;
  Scenario sc;
  sc.doubleClickInterval = 0.3;
  sc.doubleClickDistance = 5;
  desk.load(sc);
  EventSystem es{desk, clock};
  struct Press {
    std::chrono::milliseconds after;  // since the previous press
    Point at;
    uint32_t button;
    int64_t count;
  };
  const std::vector<Press> presses{
      {0ms, {100, 100}, button::left, 1},   {200ms, {100, 100}, button::left, 2},
      {300ms, {103, 104}, button::left, 3},  // 5 points away, exactly the interval
      {301ms, {103, 104}, button::left, 1},  // too late
      {100ms, {103, 110}, button::left, 1},  // too far
      {100ms, {103, 110}, button::right, 1}, // another button
      {100ms, {103, 110}, button::left, 1},  // the right button came between
      {100ms, {103, 110}, button::left, 2},
  };
  for (size_t i = 0; i < presses.size(); ++i) {
    clock.advance(presses[i].after);
    es.hardwareButton(presses[i].button, true, presses[i].at);
    es.hardwareButton(presses[i].button, false);
    ASSERT_TRUE(es.waitUntilIdle(5s));
    auto d = es.recentDeliveries(2);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].event->integerField(field::mouseClickState), presses[i].count) << "press " << i;
    EXPECT_EQ(d[1].event->integerField(field::mouseClickState), presses[i].count) << "release " << i;
  }
}

TEST_F(InputSystemTest, CursorFollowsHardwareWhileAssociatedAndWarpsWithoutEvents) {
  es.hardwareMoveTo({300, 200});
  settle();
  EXPECT_EQ(es.cursor().location, (Point{300, 200}));
  size_t before = es.recentDeliveries().size();
  EXPECT_EQ(es.warpCursor({50, 60}), 0);
  settle();
  EXPECT_EQ(es.recentDeliveries().size(), before);
  EXPECT_EQ(es.cursor().location, (Point{50, 60}));
  ASSERT_EQ(es.associateMouseAndCursor(false), 0);
  es.hardwareMoveBy(10, -5);
  settle();
  EXPECT_EQ(es.cursor().location, (Point{50, 60}));
  EXPECT_EQ(last().event->integerField(field::mouseDeltaX), 10);
  EXPECT_EQ(last().event->integerField(field::mouseDeltaY), -5);
  es.associateMouseAndCursor(true);
  es.hardwareMoveTo({-500, 5000});  // kept on the displays
  settle();
  EXPECT_EQ(es.cursor().location, (Point{0, 899}));
  auto made = es.createEvent(nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->location(), (Point{0, 899}));

  EXPECT_EQ(es.hideCursor(), 0);
  EXPECT_EQ(es.hideCursor(), 0);
  EXPECT_EQ(es.cursor().hideCount, 2);
  EXPECT_EQ(es.showCursor(), 0);
  EXPECT_EQ(es.cursor().hideCount, 1);

  struct Fail {
    const char* call;
    std::function<int32_t()> run;
  };
  for (const Fail& f : std::vector<Fail>{{"CGWarpMouseCursorPosition", [&] { return es.warpCursor({1, 1}); }},
                                         {"CGAssociateMouseAndMouseCursorPosition",
                                          [&] { return es.associateMouseAndCursor(false); }},
                                         {"CGDisplayHideCursor", [&] { return es.hideCursor(); }},
                                         {"CGDisplayShowCursor", [&] { return es.showCursor(); }}}) {
    desk.failNext(f.call, kCgErrorFailure);
    EXPECT_EQ(f.run(), kCgErrorFailure) << f.call;
  }
  EXPECT_EQ(es.cursor().hideCount, 1);
  EXPECT_TRUE(es.cursor().associated);
}

TEST_F(InputSystemTest, SourcesMarkTheirEventsAndCreationsFailByName) {
  auto src = es.createSource(SourceState::hidSystem);
  ASSERT_TRUE(src);
  src->userData = 0x51524E57;
  src->keyboardType = 59;
  auto key = es.createKeyboardEvent(&*src, 13, true);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->integerField(field::sourceUserData), 0x51524E57);
  EXPECT_EQ(key->integerField(field::keyboardType), 59);
  EXPECT_EQ(key->type(), type::keyDown);
  auto scroll = es.createScrollWheelEvent(&*src, 3, -2);
  EXPECT_EQ(scroll->integerField(field::scrollDeltaAxis1), 3);
  EXPECT_EQ(scroll->integerField(field::sourceUserData), 0x51524E57);

  struct Fail {
    const char* call;
    std::function<bool()> made;
  };
  for (const Fail& f : std::vector<Fail>{
           {"CGEventCreate", [&] { return bool(es.createEvent(nullptr)); }},
           {"CGEventCreateKeyboardEvent", [&] { return bool(es.createKeyboardEvent(nullptr, 1, true)); }},
           {"CGEventCreateMouseEvent", [&] { return bool(es.createMouseEvent(nullptr, 5, {}, 0)); }},
           {"CGEventCreateScrollWheelEvent", [&] { return bool(es.createScrollWheelEvent(nullptr, 1, 0)); }},
           {"CGEventCreateCopy", [&] { return bool(es.copyEvent(*key)); }},
           {"CGEventCreateData", [&] { return bool(es.createData(*key)); }},
           {"CGEventCreateFromData", [&] { return bool(es.createFromData(*es.createData(*key))); }},
           {"CGEventSourceCreate", [&] { return bool(es.createSource(SourceState::privateState)); }},
           {"CGEventTapCreate",
            [&] {
              return bool(es.createTap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                                       [](uint32_t, Event e) -> std::optional<Event> { return e; }));
            }},
       }) {
    EXPECT_TRUE(f.made()) << f.call;
    desk.failNext(f.call, kCgErrorFailure);
    EXPECT_FALSE(f.made()) << f.call;
    EXPECT_TRUE(f.made()) << f.call;
  }
  auto t = es.createTap(TapLocation::hid, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                        [](uint32_t, Event e) -> std::optional<Event> { return e; });
  desk.failNext("CFMachPortCreateRunLoopSource", kCgErrorFailure);
  EXPECT_FALSE(t->addToRunLoop(RunLoop::current()));
  EXPECT_TRUE(t->addToRunLoop(RunLoop::current()));
  EXPECT_FALSE(t->addToRunLoop(RunLoop::current()));  // already on a loop
}

TEST_F(InputSystemTest, MonitorsSeeOtherProcessesDeliveriesAndMayConsumeTheirOwn) {
  std::vector<int> global;
  uint64_t g = es.addGlobalMonitor(maskBit(type::keyDown), [&](const Delivery& d) { global.push_back(d.to); });
  int localCalls = 0;
  uint64_t l = es.addLocalMonitor(kKeys, [&](Event e) -> std::optional<Event> {
    ++localCalls;
    if (e.integerField(field::keyboardKeycode) == 1) return std::nullopt;
    return e;
  });
  es.hardwareKey(0, true);  // to the front application
  es.postToPid(self, keyEvent(1, true));
  es.postToPid(self, keyEvent(2, true));
  es.hardwareKey(0, false);  // not in the global mask
  settle();
  EXPECT_EQ(global, std::vector<int>{812});
  EXPECT_EQ(localCalls, 2);
  auto log = es.recentDeliveries(4);
  EXPECT_EQ(log[1].fate, Fate::consumed);
  EXPECT_EQ(log[2].fate, Fate::delivered);
  es.removeMonitor(g);
  es.removeMonitor(l);
  es.hardwareKey(0, true);
  settle();
  EXPECT_EQ(global.size(), 1u);
}

TEST_F(InputSystemTest, SessionChangesFireTheirNotifications) {
  std::vector<std::string> names;
  desk.subscribeWorkspace([&](const WorkspaceEvent& e) { names.push_back(e.name); });
  es.sleep();
  EXPECT_TRUE(es.asleep());
  es.wake();
  es.lockScreen();
  EXPECT_TRUE(es.screenLocked());
  es.unlockScreen();
  es.resignSession();
  EXPECT_FALSE(es.sessionActive());
  es.becomeSession();
  WorkspaceEvent custom{"com.example.custom", 812};
  custom.userInfo["key"] = std::string("value");
  es.postNotification(custom);
  EXPECT_EQ(names, (std::vector<std::string>{kWillSleepNotification, kDidWakeNotification,
                                             kScreenLockedNotification, kScreenUnlockedNotification,
                                             kSessionResignedNotification, kSessionBecameNotification,
                                             "com.example.custom"}));
  EXPECT_FALSE(es.asleep());
  EXPECT_FALSE(es.screenLocked());
  EXPECT_TRUE(es.sessionActive());
}

TEST_F(InputSystemTest, TapOnAnotherThreadAnswersAndWaitIdleNeedsNoLoop) {
  std::atomic<bool> ready{false};
  RunLoop* loop = nullptr;
  Tap t;
  std::thread th([&] {
    RunLoop own;
    loop = &own;
    t = es.createTap(TapLocation::session, TapPlacement::headInsert, TapOptions::defaultTap, kKeys,
                     [](uint32_t, Event e) -> std::optional<Event> {
                       e.setIntegerField(field::sourceUserData, 7);
                       return e;
                     });
    t->addToRunLoop(own);
    ready = true;
    own.run();
    t.reset();
  });
  while (!ready) std::this_thread::yield();
  std::thread poster([&] {
    es.hardwareKey(3, true);
    EXPECT_TRUE(es.waitUntilIdle(5s));
  });
  poster.join();
  EXPECT_EQ(last().event->integerField(field::sourceUserData), 7);
  loop->stop();
  th.join();
}

}  // namespace
}  // namespace velmora::platform::input
