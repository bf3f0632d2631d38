// The control handoff over a real sender (into a scripted session), a real
// capture on a private simulated desktop, the edge switch and a scripted
// permission system: enabling, entry and grant, and every way stale input or
// a stale report is kept from acting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "delivery/android_key_codes.hpp"
#include "delivery/control_handoff.hpp"
#include "fakes/control_desk.hpp"
#include "fakes/fake_session.hpp"
#include "helper_device.hpp"
#include "velmora/testing/settle.hpp"

namespace control_handoff_test {
using namespace velmora;
using namespace velmora::share;
using namespace velmora::share::testing;
using namespace std::chrono_literals;
namespace pi = velmora::platform::input;
namespace M = velmora::share::protocol::Messages;
using protocol::HelperCapabilities;
using protocol::MessageType;
using protocol::QzmFrame;
using input::SemanticKey;
using input::SemanticPointerEvent;
using S = ControlState::Case;
using R = PointerDeliveryResult;

namespace {

struct Rig : ControlDesk {
  RunLoop& main = RunLoop::current();
  std::shared_ptr<InputSender> sender;
  std::shared_ptr<InputCapture> capture;
  std::shared_ptr<EdgeSwitchStateMachine> machine = std::make_shared<EdgeSwitchStateMachine>(60, false);
  std::shared_ptr<ControlHandoffController> handoff;
  std::vector<ControlState> states;
  int entries = 0;

  explicit Rig(uint32_t helperCapabilities = HelperCapabilities::semanticPointerResult | HelperCapabilities::pointerPlace,
               std::function<bool()> captureStart = nullptr)
      : ControlDesk(helperCapabilities) {
    sender = InputSender::create(reference, 64, 0.75);
    InputCapture::Options o;
    o.externalControlClassifier = {static_cast<int32_t>(::getpid()), ExternalControlEventClassifier::defaultSources()};
    o.events = &es;
    o.clock = &clock;
    o.sourceDiagnostics = false;
    capture = InputCapture::create(std::move(o));
    capture->setAndroidEdge(ScreenEdge::left, 1);
    handoff = ControlHandoffController::create(
        {sender, capture, machine, InputCapabilityController::create(permissions, main), std::move(captureStart), {}},
        main);
    handoff->onStateChange = [this](const ControlState& s) { states.push_back(s); };
    handoff->onRemoteEntryRequested = [this] { ++entries; };
  }
  ~Rig() {
    handoff->endControlEpoch(true);
    settle();
  }

  // Lets every queue and the main loop run dry.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(es.waitUntilIdle(5s));
      sender->waitForDrain();
      machine->flushCallbacks();
      while (main.run_once(Nanos(0))) {
      }
    }
  }
  void moveTo(double x, double y) {
    es.hardwareMoveTo({x, y});
    settle();
  }
  // Enabled, the pointer at the left edge, remote ownership granted.
  void enterRemote(double y = 450) {
    if (!handoff->isEdgeSwitchEnabled()) {
      ASSERT_EQ(handoff->enable(), EnableResult::enabled);
    }
    moveTo(300, y);
    moveTo(1, y);
    ASSERT_EQ(machine->state(), HandoffState::remoteActive);
    ASSERT_TRUE(handoff->grantRemoteOwnership());
    settle();
  }
  std::vector<QzmFrame> requestsOf(MessageType type) {
    std::vector<QzmFrame> out;
    for (auto& f : session->requests())
      if (f.type == type) out.push_back(f);
    return out;
  }
  std::vector<protocol::Bytes> keysSent() {
    std::vector<protocol::Bytes> out;
    for (auto& f : session->sent())
      if (f.type == MessageType::keyEvent) out.push_back(f.payload);
    return out;
  }
};

protocol::Bytes keyFrame(SemanticKey key, bool down) {
  return M::keyEvent(AndroidKeyCodeMapper::keyCode(key), 0, down ? 0 : 1, 0);
}

}  // namespace

TEST(ControlHandoff, EnableTellsWhatIsMissing) {
  struct Case {
    bool trusted, listening, captureStarts;
    EnableResult expected;
    int starts;
  } cases[] = {
      {false, true, true, EnableResult::accessibilityMissing, 0},
      {true, false, false, EnableResult::inputMonitoringMissing, 1},
      {true, true, false, EnableResult::captureFailed, 1},
      {true, true, true, EnableResult::enabled, 1},
  };
  for (const auto& c : cases) {
    int starts = 0;
    Rig rig(HelperCapabilities::semanticPointerResult, [&] {
      ++starts;
      return c.captureStarts;
    });
    rig.permissions->trusted = c.trusted;
    rig.permissions->listening = c.listening;
    EXPECT_EQ(rig.handoff->enable(), c.expected);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(rig.handoff->isEdgeSwitchEnabled(), c.expected == EnableResult::enabled);
    if (c.expected == EnableResult::enabled) {
      EXPECT_EQ(rig.handoff->enable(), EnableResult::alreadyEnabled);
      EXPECT_EQ(starts, 1);
    }
  }
}

TEST(ControlHandoff, EntryAsksForOwnershipAndAGrantPlacesThePointerWhenTheHelperCan) {
  struct Case {
    uint32_t capabilities;
    size_t places;
  } cases[] = {{HelperCapabilities::semanticPointerResult | HelperCapabilities::pointerPlace, 1},
               {HelperCapabilities::semanticPointerResult, 0}};
  for (const auto& c : cases) {
    Rig rig(c.capabilities);
    ASSERT_EQ(rig.handoff->enable(), EnableResult::enabled);
    rig.moveTo(300, 225);
    EXPECT_FALSE(rig.handoff->grantRemoteOwnership());  // not remote yet
    rig.moveTo(1, 225);
    EXPECT_EQ(rig.states, (std::vector<ControlState>{ControlState::of(S::local), ControlState::arming(ScreenEdge::left),
                                                     ControlState::of(S::remote)}));
    EXPECT_EQ(rig.entries, 1);
    ASSERT_TRUE(rig.handoff->grantRemoteOwnership());
    EXPECT_TRUE(rig.capture->isSuppressed());
    EXPECT_EQ(rig.handoff->activeSuppressionGeneration(), 1u);
    rig.settle();
    auto places = rig.requestsOf(MessageType::pointerPlace);
    ASSERT_EQ(places.size(), c.places);
    if (c.places) {
      EXPECT_EQ(places[0].payload, M::pointerPlace(1, 0.25f));
    }
    EXPECT_FALSE(rig.handoff->grantRemoteOwnership());  // already suppressing
  }
}

TEST(ControlHandoff, NoEntryOrGrantWithoutALiveHelperOrWithInputHeld) {
  Rig rig;
  ASSERT_EQ(rig.handoff->enable(), EnableResult::enabled);
  rig.session->setConnected(false);
  rig.moveTo(300, 450);
  rig.moveTo(1, 450);
  EXPECT_EQ(rig.machine->state(), HandoffState::localActive);
  rig.session->setConnected(true);
  rig.moveTo(300, 450);
  rig.moveTo(1, 450);
  ASSERT_EQ(rig.machine->state(), HandoffState::remoteActive);
  rig.es.hardwareKey(0, true);
  rig.settle();
  EXPECT_FALSE(rig.handoff->grantRemoteOwnership());
  rig.es.hardwareKey(0, false);
  rig.settle();
  EXPECT_TRUE(rig.handoff->grantRemoteOwnership());
}

TEST(ControlHandoff, PushingThePointerBackPastTheEntryReturnsControl) {
  Rig rig;
  rig.enterRemote();
  rig.states.clear();
  for (int i = 0; i < 3; ++i) {
    rig.es.hardwareMoveBy(30, 0);
    rig.settle();
  }
  EXPECT_EQ(rig.requestsOf(MessageType::pointerMoveRel).size(), 3u);
  EXPECT_EQ(rig.states, (std::vector<ControlState>{ControlState::of(S::returning), ControlState::of(S::local)}));
  EXPECT_FALSE(rig.capture->isSuppressed());
  // Input after the return stays on the Mac.
  rig.es.hardwareKey(0, true);
  rig.settle();
  EXPECT_TRUE(rig.keysSent().empty());
}

TEST(ControlHandoff, AKeyStillQueuedAtReturnNowIsNotWrittenButItsReleaseIs) {
  Rig rig;
  rig.enterRemote();
  // Hold the keyboard queue so the captured key waits behind it.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  rig.sender->enqueueKey({SemanticKey::z, {}, input::KeyTransition::down, 0}, [opened] {
    opened.wait();
    return false;
  });
  rig.es.hardwareKey(0, true);
  ASSERT_TRUE(rig.es.waitUntilIdle(5s));
  const uint64_t epoch = rig.handoff->controlEpoch();
  std::thread opener([&] {
    eventually([&] { return rig.handoff->controlEpoch() != epoch; });
    open.set_value();
  });
  rig.handoff->returnNow();
  opener.join();
  rig.settle();
  EXPECT_EQ(rig.keysSent(), (std::vector<protocol::Bytes>{keyFrame(SemanticKey::a, false)}));
  EXPECT_EQ(rig.machine->state(), HandoffState::localActive);
  EXPECT_FALSE(rig.capture->isSuppressed());
}

TEST(ControlHandoff, PointerEventsOfAnEarlierGrantAreDropped) {
  Rig rig;
  rig.enterRemote();
  rig.handoff->returnNow();
  rig.settle();
  rig.clock.advance(1s);
  rig.enterRemote(600);
  ASSERT_EQ(rig.handoff->activeSuppressionGeneration(), 2u);
  const size_t before = rig.requestsOf(MessageType::pointerMoveRel).size();
  rig.capture->onPointerEventWithGeneration(SemanticPointerEvent{SemanticPointerEvent::Move{5, 5}}, 1);
  rig.capture->onKeyEventWithGeneration({SemanticKey::b, {}, input::KeyTransition::down, 0}, 1);
  rig.settle();
  EXPECT_EQ(rig.requestsOf(MessageType::pointerMoveRel).size(), before);
  EXPECT_TRUE(rig.keysSent().empty());
  rig.capture->onPointerEventWithGeneration(SemanticPointerEvent{SemanticPointerEvent::Move{5, 5}}, 2);
  rig.settle();
  EXPECT_EQ(rig.requestsOf(MessageType::pointerMoveRel).size(), before + 1);
}

TEST(ControlHandoff, ReportsApplyInSequenceOrderAndADeactivationFencesEarlierOnes) {
  {
    Rig rig;
    rig.handoff->applyTransition({6, HandoffState::disabled, HandoffState::localActive, TransitionReason::activation});
    rig.handoff->applyTransition({5, HandoffState::localActive, HandoffState::disabled, TransitionReason::deactivated});
    EXPECT_EQ(rig.states, (std::vector<ControlState>{ControlState::of(S::local)}));
    EXPECT_EQ(rig.handoff->controlEpoch(), 1u);
  }
  Rig rig;
  ASSERT_EQ(rig.handoff->enable(), EnableResult::enabled);
  rig.machine->pointerAtEdge(ScreenEdge::left);
  rig.machine->flushCallbacks();  // reports 1 to 3 are on their way to the main loop
  rig.handoff->endControlEpoch(false);
  rig.settle();
  EXPECT_EQ(rig.states, (std::vector<ControlState>{ControlState::of(S::disabled)}));
  EXPECT_EQ(rig.entries, 0);
  EXPECT_FALSE(rig.handoff->isEdgeSwitchEnabled());
  // Ended: stays off whatever the machine does, until the next enable.
  rig.machine->activate();
  EXPECT_FALSE(rig.handoff->isEdgeSwitchEnabled());
}

TEST(ControlHandoff, DeliveryResultsActOnlyInTheirOwnEpochWhileSuppressed) {
  Rig rig;
  int unavailable = 0;
  rig.enterRemote();
  uint64_t epoch = rig.handoff->controlEpoch();
  // Cancelled: nothing. A delivered movement moves the machine.
  rig.handoff->apply(R::of(R::Case::cancelled), epoch);
  rig.handoff->apply({R::Case::deliveredMovement, 10, 0, 10, 0}, epoch);
  rig.handoff->apply({R::Case::deliveredMovement, 59, 0, 59, 0}, epoch);
  EXPECT_EQ(rig.machine->state(), HandoffState::remoteActive);
  // A result of an older epoch does nothing.
  rig.handoff->apply({R::Case::deliveredMovement, 1, 0, 1, 0}, epoch - 1);
  rig.handoff->apply(R::of(R::Case::failed), epoch - 1);
  EXPECT_EQ(rig.machine->state(), HandoffState::remoteActive);
  rig.handoff->apply({R::Case::deliveredMovement, 1, 0, 1, 0}, epoch);
  rig.settle();
  EXPECT_EQ(rig.machine->state(), HandoffState::localActive);

  // A failure reported after a return has no effect; in the current epoch
  // it ends remote control through the slot.
  rig.handoff->onRemoteUnavailable = [&] { ++unavailable; };
  rig.clock.advance(1s);
  rig.enterRemote();
  epoch = rig.handoff->controlEpoch();
  rig.handoff->apply({R::Case::partiallyDeliveredMovement, 4, 0, 1, 0}, epoch);
  EXPECT_EQ(unavailable, 1);
  rig.handoff->returnNow();
  rig.settle();
  rig.handoff->apply(R::of(R::Case::failed), epoch);
  rig.handoff->apply(R::of(R::Case::failed), rig.handoff->controlEpoch());  // not suppressed
  EXPECT_EQ(unavailable, 1);
}

TEST(ControlHandoff, AFailureWithoutTheSlotReturnsAsRemoteUnavailable) {
  Rig rig;
  rig.enterRemote();
  rig.states.clear();
  rig.handoff->apply(R::of(R::Case::failed), rig.handoff->controlEpoch());
  rig.settle();
  EXPECT_EQ(rig.states, (std::vector<ControlState>{ControlState::of(S::returning), ControlState::of(S::local)}));
  EXPECT_FALSE(rig.capture->isSuppressed());
}

TEST(ControlHandoff, OnlyTheActiveSuppressionsReleaseForcesAReturn) {
  Rig rig;
  rig.enterRemote();
  rig.capture->onSuppressionReleased(SuppressionReleaseReason::watchdogTimeout, 7);
  rig.settle();
  EXPECT_EQ(rig.machine->state(), HandoffState::remoteActive);
  rig.states.clear();
  // Command-Shift-X: the capture releases its own generation.
  rig.es.hardwareKey(7, true, {.flags = pi::flags::command | pi::flags::shift});
  rig.settle();
  EXPECT_EQ(rig.states, (std::vector<ControlState>{ControlState::of(S::returning), ControlState::of(S::local)}));
  EXPECT_FALSE(rig.capture->isSuppressed());
}

TEST(ControlHandoff, TypingOnTheDeviceKeepsTheWatchdogAwayButSilenceDoesNot) {
  Rig rig;
  rig.enterRemote();
  // Thirty seconds of typing and no pointer: still the device's.
  for (int i = 0; i < 3; ++i) {
    rig.clock.advance(12s);
    rig.es.hardwareKey(0, true);
    rig.es.hardwareKey(0, false);
    rig.settle();
  }
  ASSERT_TRUE(velmora::testing::settle(rig.clock));
  rig.settle();
  EXPECT_TRUE(rig.capture->isSuppressed());
  EXPECT_EQ(rig.keysSent().size(), 6u);
  // Thirty quiet seconds after the last key hand control back.
  rig.clock.advance(29s);
  ASSERT_TRUE(velmora::testing::settle(rig.clock));
  EXPECT_TRUE(rig.capture->isSuppressed());
  rig.clock.advance(1s);
  EXPECT_TRUE(eventually([&] { return !rig.capture->isSuppressed(); }));
  // The machine hears of the release after the capture lifts it.
  EXPECT_TRUE(eventually([&] {
    rig.settle();
    return rig.machine->state() == HandoffState::localActive;
  })) << static_cast<int>(rig.machine->state());
  // Keys typed now stay on the Mac.
  rig.es.hardwareKey(0, true);
  rig.settle();
  EXPECT_EQ(rig.keysSent().size(), 6u);
}
}  // namespace control_handoff_test
