// The capture on a private simulated desktop: edge detection with its
// cooldown and exit requirement, the conversion of swallowed input, the
// emergency combination, release clean-up, the watchdog, external takeover
// and the edge geometry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "helper_device.hpp"
#include "input_capture/input_capture.hpp"
#include "velmora/testing/settle.hpp"

namespace input_capture_test {
using namespace velmora;
using namespace velmora::share;
using velmora::share::testing::eventually;
using namespace std::chrono_literals;
namespace pi = velmora::platform::input;
using platform::Point;
using platform::Rect;
using Reason = SuppressionReleaseReason;

namespace {

constexpr int kRemoteDeskPid = 4242, kEditorPid = 4243;
constexpr uint32_t kMainDisplay = 1, kSideDisplay = 2;

std::string describe(const input::SemanticPointerEvent& e) {
  using P = input::SemanticPointerEvent;
  if (auto* m = std::get_if<P::Move>(&e.kind)) return "move " + std::to_string(m->dx) + " " + std::to_string(m->dy);
  if (auto* b = std::get_if<P::Button>(&e.kind))
    return "button " + std::to_string(b->button) + (b->down ? " down" : " up");
  if (auto* s = std::get_if<P::Scroll>(&e.kind))
    return "scroll " + std::to_string(int(s->horizontal)) + " " + std::to_string(int(s->vertical));
  return "place";
}

std::string describe(const input::SemanticKeyEvent& e) {
  return std::to_string(int(e.key)) + (e.transition == input::KeyTransition::down ? " down" : " up") + " m" +
         std::to_string(e.modifiers.rawValue) + " r" + std::to_string(e.repeatCount);
}

std::string key(input::SemanticKey k, const char* rest) { return "key " + std::to_string(int(k)) + " " + rest; }

struct Rig {
  platform::SimDesktop desk;
  pi::EventSystem es{desk};
  FakeClock clock;
  std::shared_ptr<InputCapture> capture;
  std::atomic<int> lookups{0};
  std::mutex m;
  std::vector<std::string> log;

  explicit Rig(InputCapture::Options o = {}) {
    platform::Scenario sc;
    sc.displays = {{.id = kMainDisplay, .bounds = {0, 0, 1440, 900}}, {.id = kSideDisplay, .bounds = {1440, 0, 1920, 1080}}};
    sc.apps = {{.pid = kRemoteDeskPid, .bundleId = "com.carriez.rustdesk", .name = "RustDesk"},
               {.pid = kEditorPid, .bundleId = "com.example.editor", .name = "Editor"}};
    desk.load(sc);
    o.externalControlClassifier = {static_cast<int32_t>(::getpid()), ExternalControlEventClassifier::defaultSources()};
    o.events = &es;
    o.clock = &clock;
    if (!o.sourceDiagnostics) o.sourceDiagnostics = false;
    platform::SimDesktop* d = &desk;
    o.sourceIdentityResolver = [this, d](int32_t pid) {
      ++lookups;
      return InputCapture::resolveProcessIdentity(*d, pid);
    };
    capture = InputCapture::create(std::move(o));
    capture->onPointerEventWithGeneration = [this](const input::SemanticPointerEvent& e, uint64_t g) {
      note(describe(e) + " g" + std::to_string(g));
    };
    capture->onKeyEventWithGeneration = [this](const input::SemanticKeyEvent& e, uint64_t g) {
      note("key " + describe(e) + " g" + std::to_string(g));
    };
    capture->onCleanupKeyEvent = [this](const input::SemanticKeyEvent& e) { note("cleanup " + describe(e)); };
    capture->onPointerStateReset = [this] { note("reset"); };
    capture->onScreenEdge = [this](ScreenEdge e) { note("edge " + std::string(rawValue(e))); };
    capture->onSuppressionReleased = [this](Reason r, uint64_t g) {
      note("released " + std::string(rawValue(r)) + " g" + std::to_string(g));
    };
    capture->setAndroidEdge(ScreenEdge::left, kMainDisplay);
  }
  ~Rig() { capture->stop(); }

  void note(std::string s) {
    std::lock_guard g(m);
    log.push_back(std::move(s));
  }
  std::vector<std::string> take() {
    std::lock_guard g(m);
    auto out = log;
    log.clear();
    return out;
  }
  pi::Delivery settle() {
    EXPECT_TRUE(es.waitUntilIdle(5s));
    auto all = es.recentDeliveries(1);
    return all.empty() ? pi::Delivery{} : all.back();
  }
  pi::Delivery moveTo(double x, double y) {
    es.hardwareMoveTo({x, y});
    return settle();
  }
  pi::Delivery press(uint16_t code, bool down, uint64_t flags = 0, bool autorepeat = false) {
    es.hardwareKey(code, down, {.flags = flags, .autorepeat = autorepeat});
    return settle();
  }
  // An event that another process posted at the HID point.
  pi::Delivery postFrom(int pid, uint32_t type = pi::type::keyDown) {
    pi::Event e = type == pi::type::keyDown ? pi::Event::keyboard(0, true) : pi::Event::ofType(type, {700, 400});
    e.setIntegerField(pi::field::sourceUnixProcessId, pid);
    es.post(pi::TapLocation::hid, e);
    return settle();
  }
  Point cursor() const { return es.cursor().location; }
};

}  // namespace

TEST(InputCapture, TheEdgeFiresOnlyAtTheDisplaysAndroidEdge) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  struct Case {
    Point at;
    std::vector<std::string> expected;
  } cases[] = {
      {{1, 450}, {"edge left"}},  {{2, 450}, {"edge left"}}, {{3, 450}, {}},      {{700, 1}, {}},
      {{1439, 450}, {}},          {{1441, 5}, {}},           {{1, 899}, {"edge left"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rig.moveTo(c.at.x, c.at.y).fate, pi::Fate::delivered);
    EXPECT_EQ(rig.take(), c.expected) << c.at.x << "," << c.at.y;
  }
  rig.capture->setAndroidEdge(std::nullopt, kMainDisplay);
  rig.capture->setAndroidEdge(ScreenEdge::top, kSideDisplay);
  rig.moveTo(1, 450);
  rig.moveTo(2000, 0);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"edge top"}));
}

TEST(InputCapture, AfterARestoreTheEdgeWaitsForTheCooldownAndAnExit) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  rig.moveTo(500, 300);
  ASSERT_EQ(rig.capture->suppress(), 1u);
  rig.capture->release(Reason::normalReturn);
  rig.settle();
  EXPECT_EQ(rig.cursor(), (Point{2, 300}));
  // The restore told the system where the pointer went.
  auto recent = rig.es.recentDeliveries(4);
  bool posted = false;
  for (const auto& d : recent)
    posted |= d.origin == pi::Origin::postedHid && d.event && d.event->type() == pi::type::mouseMoved &&
              d.event->location() == Point{2, 300};
  EXPECT_TRUE(posted);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"released normalReturn g1"}));

  rig.moveTo(1, 300);
  rig.clock.advance(499ms);
  rig.moveTo(1, 300);
  EXPECT_TRUE(rig.take().empty());  // cooling down
  rig.clock.advance(1ms);
  rig.moveTo(1, 300);
  rig.moveTo(700, 1);  // the top edge is not the Android edge: that is an exit too
  rig.moveTo(1, 300);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"edge left"}));
}

TEST(InputCapture, AnExternalTakeoverPassesItsEventAndLeavesOnlyTheCooldown) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  rig.moveTo(600, 200);
  // While listening nobody is looked up and nothing changes.
  EXPECT_EQ(rig.postFrom(kRemoteDeskPid).fate, pi::Fate::delivered);
  EXPECT_EQ(rig.lookups.load(), 0);
  ASSERT_TRUE(rig.capture->suppress());
  // Our own events, events of no process and of an unrecognised program are swallowed.
  EXPECT_EQ(rig.postFrom(0).fate, pi::Fate::dropped);
  EXPECT_EQ(rig.lookups.load(), 0);
  EXPECT_EQ(rig.postFrom(static_cast<int>(::getpid()), pi::type::mouseMoved).fate, pi::Fate::dropped);
  EXPECT_EQ(rig.postFrom(kEditorPid).fate, pi::Fate::dropped);
  EXPECT_TRUE(rig.capture->isSuppressed());
  rig.take();

  const Point before = rig.cursor();
  auto taken = rig.postFrom(kRemoteDeskPid);
  EXPECT_EQ(taken.fate, pi::Fate::delivered);
  EXPECT_FALSE(rig.capture->isSuppressed());
  // The key the unrecognised senders left down on the device is let go first.
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"cleanup 0 up m0 r0", "reset", "released externalControl g1"}));
  EXPECT_EQ(rig.cursor(), before);  // left where the other program put it
  // Later events pass too, and the edge is back after the cooldown alone.
  EXPECT_EQ(rig.postFrom(kRemoteDeskPid).fate, pi::Fate::delivered);
  rig.clock.advance(500ms);
  rig.moveTo(1, 300);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"edge left"}));
  // Three processes looked up, once each.
  EXPECT_EQ(rig.lookups.load(), 3);
}

TEST(InputCapture, WithDiagnosticsOnSourcesAreLookedUpWhileListeningButNothingIsTakenOver) {
  std::atomic<int> reports{0};
  InputCapture::Options options;
  options.sourceDiagnostics = true;
  options.diagnosticsReporter = [&](const ExternalControlSourceDiagnostics::Key& k) {
    if (k.source.bundleIdentifier == "com.carriez.rustdesk") ++reports;
  };
  Rig rig(std::move(options));
  ASSERT_TRUE(rig.capture->startTrusted());
  EXPECT_EQ(rig.postFrom(kRemoteDeskPid).fate, pi::Fate::delivered);
  EXPECT_EQ(rig.postFrom(kRemoteDeskPid).fate, pi::Fate::delivered);
  EXPECT_EQ(rig.lookups.load(), 1);
  EXPECT_EQ(reports.load(), 1);  // once per key and second
  EXPECT_TRUE(rig.take().empty());
  // A move is recorded too, and still tests the edge.
  EXPECT_EQ(rig.postFrom(kRemoteDeskPid, pi::type::mouseMoved).fate, pi::Fate::delivered);
  EXPECT_EQ(reports.load(), 2);
  EXPECT_TRUE(rig.take().empty());
  rig.moveTo(1, 300);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"edge left"}));
  EXPECT_EQ(rig.lookups.load(), 1);
}

TEST(InputCapture, UnknownTypesPassAndUnknownKeysAreSwallowedWhileSuppressed) {
  Rig rig;
  ASSERT_TRUE(rig.capture->suppress());
  pi::Event gesture = pi::Event::ofType(pi::type::gesture, {10, 10});
  EXPECT_TRUE(rig.capture->handleTapEvent(pi::type::gesture, gesture));
  for (int64_t code : {52, 110, 127, 0xFFFF}) {
    pi::Event down = pi::Event::ofType(pi::type::keyDown);
    down.setIntegerField(pi::field::keyboardKeycode, code);
    EXPECT_FALSE(rig.capture->handleTapEvent(pi::type::keyDown, down)) << code;
  }
  EXPECT_TRUE(rig.take().empty());
}

TEST(InputCapture, SwallowedPointerInputIsHandedOnAndThePointerHeldAtTheEdge) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  rig.moveTo(1, 400);
  rig.take();
  ASSERT_EQ(rig.capture->suppress(), 1u);
  struct Case {
    std::function<void(pi::EventSystem&)> input;
    std::string expected;
  } cases[] = {
      {[](pi::EventSystem& es) { es.hardwareButton(0, true); }, "button 0 down g1"},
      {[](pi::EventSystem& es) { es.hardwareButton(0, false); }, "button 0 up g1"},
      {[](pi::EventSystem& es) { es.hardwareButton(1, true); }, "button 1 down g1"},
      {[](pi::EventSystem& es) { es.hardwareButton(1, false); }, "button 1 up g1"},
      {[](pi::EventSystem& es) { es.hardwareButton(2, true); }, "button 2 down g1"},
      {[](pi::EventSystem& es) { es.hardwareButton(2, false); }, "button 2 up g1"},
      {[](pi::EventSystem& es) { es.hardwareButton(5, true); }, "button 2 down g1"},
      {[](pi::EventSystem& es) { es.hardwareButton(5, false); }, "button 2 up g1"},
      {[](pi::EventSystem& es) { es.hardwareScroll(-1, 3); }, "scroll -1 3 g1"},
      {[](pi::EventSystem& es) { es.hardwareMoveBy(40, -30); }, "move 40 -30 g1"},
      {[](pi::EventSystem& es) { es.hardwareMoveBy(7, 2); }, "move 7 2 g1"},
  };
  for (const auto& c : cases) {
    c.input(rig.es);
    EXPECT_EQ(rig.settle().fate, pi::Fate::dropped) << c.expected;
    EXPECT_EQ(rig.take(), std::vector<std::string>{c.expected});
  }
  // Held just inside the Android edge, at the height of the last move.
  EXPECT_EQ(rig.cursor(), (Point{2, 372}));
}

TEST(InputCapture, KeysWhileSuppressedFollowTheKeyboardRule) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  ASSERT_TRUE(rig.capture->suppress());
  namespace f = pi::flags;
  using K = input::SemanticKey;
  EXPECT_EQ(rig.press(56, true).fate, pi::Fate::dropped);  // Shift alone: nothing
  rig.press(0, true);
  rig.press(0, true, 0, true);
  rig.press(0, false);
  rig.press(56, false);
  EXPECT_EQ(rig.press(87, true).fate, pi::Fate::dropped);  // keypad 5 has no key
  rig.press(87, false);
  rig.press(7, true, f::command | f::alternate | f::shift);  // not the emergency combination
  rig.press(122, true, f::control | f::alphaShift);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{key(K::a, "down m1 r0 g1"), key(K::a, "down m1 r1 g1"),
                                                  key(K::a, "up m1 r0 g1"), key(K::x, "down m11 r0 g1"),
                                                  key(K::f1, "down m4 r0 g1")}));
  // Command-Shift-X (caps lock does not matter) ends it, after the keys still
  // down on the device are let go without modifiers.
  EXPECT_EQ(rig.press(7, true, f::command | f::shift | f::alphaShift).fate, pi::Fate::dropped);
  auto released = rig.take();
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0], "cleanup " + std::to_string(int(K::x)) + " up m0 r0");
  EXPECT_EQ(released[1], "cleanup " + std::to_string(int(K::f1)) + " up m0 r0");
  EXPECT_EQ(released[2], "released emergencyHotkey g1");
  EXPECT_FALSE(rig.capture->isSuppressed());
  // Listening again: keys pass.
  EXPECT_EQ(rig.press(0, true).fate, pi::Fate::delivered);
}

TEST(InputCapture, ReleaseAndCleanupLetGoOfTheirOwnSuppressionsKeysOnly) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  ASSERT_EQ(rig.capture->suppress(), 1u);
  EXPECT_FALSE(rig.capture->suppress());  // already on: the generation stays
  EXPECT_EQ(rig.capture->currentGeneration(), 1u);
  rig.press(0, true);
  rig.press(1, true);
  rig.press(1, false);
  rig.take();
  rig.capture->prepareRemoteCleanup();
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"cleanup 0 up m0 r0"}));
  EXPECT_TRUE(rig.capture->isSuppressed());
  rig.press(2, true);
  rig.capture->release(Reason::normalReturn);
  EXPECT_EQ(rig.take(),
            (std::vector<std::string>{"key 3 down m0 r0 g1", "cleanup 3 up m0 r0", "released normalReturn g1"}));
  rig.capture->release(Reason::normalReturn);  // nothing left to release
  EXPECT_TRUE(rig.take().empty());
  rig.press(2, false);
  ASSERT_EQ(rig.capture->suppress(), 2u);
  rig.capture->release(Reason::remoteUnavailable);
  EXPECT_EQ(rig.take(), (std::vector<std::string>{"released remoteUnavailable g2"}));
}

TEST(InputCapture, CommandShiftXWhileListeningGoesToTheHotKeyAndChangesNothing) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  EXPECT_TRUE(rig.capture->hasEmergencyHotKey());
  namespace f = pi::flags;
  EXPECT_EQ(rig.press(7, true, f::command | f::shift).fate, pi::Fate::hotKey);
  rig.press(7, false, f::command | f::shift);
  EXPECT_TRUE(rig.take().empty());
  EXPECT_FALSE(rig.capture->isSuppressed());
  // Stopping gives the combination back.
  rig.capture->stop();
  EXPECT_TRUE(rig.es.taps().empty());
  uint64_t ref = 0;
  EXPECT_EQ(rig.es.registerHotKey(7, pi::carbonmod::cmdKey | pi::carbonmod::shiftKey, 1, 1, {}, [](uint32_t, uint32_t) {},
                                  &ref),
            0);
  // Taken by someone else: the capture starts without it.
  Rig other;
  uint64_t taken = 0;
  ASSERT_EQ(other.es.registerHotKey(7, pi::carbonmod::cmdKey | pi::carbonmod::shiftKey, 1, 1, {},
                                    [](uint32_t, uint32_t) {}, &taken),
            0);
  EXPECT_TRUE(other.capture->startTrusted());
  EXPECT_FALSE(other.capture->hasEmergencyHotKey());
}

TEST(InputCapture, TheWatchdogEndsAQuietSuppressionAndOnlyItsOwn) {
  InputCapture::Options options;
  options.suppressionTimeout = 30;
  Rig rig(std::move(options));
  ASSERT_TRUE(rig.capture->startTrusted());
  auto releasedWith = [&](const std::string& line) {
    return eventually([&] {
      std::lock_guard g(rig.m);
      return !rig.log.empty() && rig.log.back() == line;
    });
  };
  // Generation 1 ends at 20 s, before its watchdog is due; generation 2's own
  // watchdog ends it 30 s after it began, not at 30 s.
  ASSERT_EQ(rig.capture->suppress(), 1u);
  rig.clock.advance(20s);
  rig.capture->release(Reason::normalReturn);
  ASSERT_EQ(rig.capture->suppress(), 2u);
  rig.clock.advance(15s);
  ASSERT_TRUE(velmora::testing::settle(rig.clock));
  EXPECT_TRUE(rig.capture->isSuppressed());
  // A poke pushes the deadline out.
  rig.capture->pokeWatchdog();
  rig.clock.advance(29s);
  ASSERT_TRUE(velmora::testing::settle(rig.clock));
  EXPECT_TRUE(rig.capture->isSuppressed());
  rig.clock.advance(1s);
  EXPECT_TRUE(releasedWith("released watchdogTimeout g2"));
  EXPECT_FALSE(rig.capture->isSuppressed());
}

TEST(InputCapture, StartNeedsTrustAndTheTapIsRestoredAfterTheSystemDisablesIt) {
  Rig rig;
  rig.es.setPermissions(false, std::nullopt);
  const int prompts = rig.desk.trustPromptCount();
  EXPECT_FALSE(rig.capture->start());
  EXPECT_EQ(rig.desk.trustPromptCount(), prompts + 1);
  EXPECT_FALSE(rig.capture->startTrusted());
  rig.es.setPermissions(true, std::nullopt);
  ASSERT_TRUE(rig.capture->start());
  EXPECT_TRUE(rig.capture->start());  // once only
  ASSERT_EQ(rig.es.taps().size(), 1u);
  EXPECT_EQ(rig.es.taps()[0].mask, kCaptureEventMask);
  EXPECT_EQ(rig.es.taps()[0].location, pi::TapLocation::hid);
  ASSERT_TRUE(rig.capture->suppress());
  rig.es.sendTapNotice(rig.capture->tapPort(), pi::type::tapDisabledByTimeout);
  EXPECT_TRUE(eventually([&] { return rig.capture->tapPort()->isEnabled(); }));
  EXPECT_TRUE(rig.capture->isSuppressed());
  rig.capture->stop();
  EXPECT_EQ(rig.take().back(), "released captureStopped g1");
}

TEST(InputCapture, ACaptureThreadThatSticksIsPassedByTheSystemAndComesBack) {
  std::atomic<bool> stall{true};
  InputCapture::Options options;
  options.beforeSuppressedEventEmission = [&] {
    if (stall.exchange(false)) std::this_thread::sleep_for(300ms);
  };
  Rig rig(std::move(options));
  rig.es.setTapTimeout(50ms);
  ASSERT_TRUE(rig.capture->startTrusted());
  ASSERT_TRUE(rig.capture->suppress());
  EXPECT_EQ(rig.press(0, true).fate, pi::Fate::delivered);  // the system let it pass
  EXPECT_TRUE(eventually([&] { return rig.capture->tapPort()->isEnabled(); }));
  EXPECT_EQ(rig.press(1, true).fate, pi::Fate::dropped);
}

TEST(InputCapture, HeldInputsAndTheCrossingPoint) {
  Rig rig;
  ASSERT_TRUE(rig.capture->startTrusted());
  EXPECT_FALSE(rig.capture->hasHeldPhysicalInputs());
  rig.press(0, true);
  EXPECT_TRUE(rig.capture->hasHeldPhysicalInputs());
  rig.press(0, false);
  EXPECT_FALSE(rig.capture->hasHeldPhysicalInputs());
  rig.es.hardwareButton(4, true);
  rig.settle();
  EXPECT_TRUE(rig.capture->hasHeldPhysicalInputs());
  rig.es.hardwareButton(4, false);
  rig.settle();

  rig.moveTo(1, 450);
  EXPECT_EQ(rig.capture->androidEdgeCrossing(),
            (InputCapture::EdgeCrossing{ScreenEdge::left, Rect{0, 0, 1440, 900}, Point{1, 450}}));
  rig.moveTo(1500, 450);
  EXPECT_FALSE(rig.capture->androidEdgeCrossing());
}

TEST(DisplayEdgeResolver, EdgesAndEntryFractions) {
  const Rect frame{0, 0, 1440, 900};
  struct EdgeCase {
    Point at;
    std::optional<ScreenEdge> edge;
  } edges[] = {{{2, 2}, ScreenEdge::left},     {{1438, 0}, ScreenEdge::right}, {{700, 2}, ScreenEdge::top},
               {{700, 898}, ScreenEdge::bottom}, {{3, 3}, std::nullopt},      {{1437, 897}, std::nullopt}};
  for (const auto& c : edges) EXPECT_EQ(DisplayEdgeResolver::edge(c.at, frame, 2), c.edge) << c.at.x << "," << c.at.y;

  struct FractionCase {
    ScreenEdge edge;
    Rect frame;
    Point at, expected;
  } fractions[] = {
      {ScreenEdge::left, frame, {0, 450}, {1, 0.5}},
      {ScreenEdge::top, frame, {700, -5}, {700.0 / 1440, 1}},
      {ScreenEdge::right, {1440, 0, 1920, 1080}, {3359, 1200}, {0, 1}},
      {ScreenEdge::bottom, {1440, 0, 1920, 1080}, {1000, 1079}, {0, 0}},
      {ScreenEdge::left, {0, 0, 1, 0.5}, {0, 0}, {1, 1}},
  };
  for (const auto& c : fractions)
    EXPECT_EQ(DisplayEdgeResolver::androidEntryFractions(c.edge, c.frame, c.at), c.expected);
}

TEST(KeyCodeMapper, EachSemanticKeyHasOneCodeAndTheRestHaveNone) {
  std::vector<int> owners(75, 0);
  int mapped = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    auto k = KeyCodeMapper::semanticKey(static_cast<uint16_t>(code));
    if (!k) continue;
    ++mapped;
    ++owners[static_cast<size_t>(*k)];
    EXPECT_EQ(KeyCodeMapper::virtualKey(*k), code);
  }
  EXPECT_EQ(mapped, 75);
  for (int n : owners) EXPECT_EQ(n, 1);
  using K = input::SemanticKey;
  struct Case {
    uint16_t code;
    std::optional<K> key;
  } cases[] = {{0, K::a},       {10, std::nullopt}, {22, K::digit6}, {52, std::nullopt}, {54, std::nullopt},
               {57, K::capsLock}, {87, std::nullopt}, {114, K::insert}, {126, K::arrowUp},  {127, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(KeyCodeMapper::semanticKey(c.code), c.key) << c.code;

  namespace f = pi::flags;
  EXPECT_EQ(KeyCodeMapper::semanticModifiers(f::shift | f::alternate | f::control | f::command | f::alphaShift |
                                             f::secondaryFn | f::numericPad)
                .rawValue,
            15);
  EXPECT_EQ(KeyCodeMapper::semanticModifiers(f::leftShift | f::rightCommand).rawValue, 0);
}
}  // namespace input_capture_test
