// Input delivery into a scripted session: admission, merging, the strictly
// serial drain, cancellation, session replacement, held buttons and keys.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <future>
#include <mutex>

#include "delivery/input_sender.hpp"
#include "fakes/fake_session.hpp"
#include "helper_device.hpp"

namespace input_sender_test {
using namespace velmora::share;
using namespace velmora::share::testing;
using velmora::share::input::SemanticPointerEvent;
using velmora::share::protocol::MessageType;
using velmora::share::protocol::QzmFrame;
namespace M = velmora::share::protocol::Messages;
using R = PointerDeliveryResult;
using Admission = PointerAdmissionOutcome;
using Kind = RequestObservation::Kind;
using Case = RequestObservation::Outcome::Case;

namespace {

SemanticPointerEvent move(int32_t dx, int32_t dy) { return {SemanticPointerEvent::Move{dx, dy}}; }
SemanticPointerEvent button(uint32_t b, bool down) { return {SemanticPointerEvent::Button{b, down}}; }
SemanticPointerEvent scroll(float h, float v) { return {SemanticPointerEvent::Scroll{h, v}}; }
SemanticPointerEvent place(float u, float v) { return {SemanticPointerEvent::Place{u, v}}; }

// Collects completions and observations from the delivery threads.
struct Results {
  std::mutex m;
  std::vector<std::pair<int, R>> completed;
  std::vector<RequestObservation> observed;
  InputSender::Completion tag(int n) {
    return [this, n](R r) {
      std::lock_guard g(m);
      completed.push_back({n, r});
    };
  }
  std::vector<std::pair<int, R>> done() {
    std::lock_guard g(m);
    return completed;
  }
};

struct Rig {
  std::shared_ptr<SessionReference> reference = std::make_shared<SessionReference>();
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  Results results;
  std::shared_ptr<InputSender> sender;
  explicit Rig(int maxPending = 64) {
    session->setConnected(true);
    reference->set(session, {7});
    sender = InputSender::create(reference, maxPending, 0.75);
    sender->setOnDeliveryObservation([this](const RequestObservation& o) {
      std::lock_guard g(results.m);
      results.observed.push_back(o);
    });
  }
  // Puts a move of (1, 0) in flight, held by the session until released.
  bool holdOneInFlight(InputSender::Completion completion = nullptr) {
    session->hold();
    sender->enqueuePointer(move(1, 0), std::move(completion));
    return session->waitForRequests(1);
  }
};

QzmFrame frame(MessageType type, protocol::Bytes payload) { return {type, 0, std::move(payload)}; }

std::vector<QzmFrame> withoutIds(std::vector<QzmFrame> frames) {
  for (auto& f : frames) f.requestId = 0;
  return frames;
}

}  // namespace

TEST(InputSender, MergesWaitingMotionWithSaturationWhileOneRequestIsInFlight) {
  Rig rig;
  rig.session->hold();
  EXPECT_EQ(rig.sender->enqueuePointer(move(1, 1), rig.results.tag(1)), Admission::acceptedAsNewBatch);
  ASSERT_TRUE(rig.session->waitForRequests(1));
  EXPECT_EQ(rig.sender->enqueuePointer(move(3, 4), rig.results.tag(2)), Admission::acceptedAsNewBatch);
  EXPECT_EQ(rig.sender->enqueuePointer(move(-1, 2), rig.results.tag(3)), Admission::coalescedIntoExistingBatch);
  EXPECT_EQ(rig.sender->enqueuePointer(scroll(1, 2), rig.results.tag(4)), Admission::acceptedAsNewBatch);
  EXPECT_EQ(rig.sender->enqueuePointer(scroll(0.5f, -1), rig.results.tag(5)), Admission::coalescedIntoExistingBatch);
  EXPECT_EQ(rig.sender->enqueuePointer(move(INT32_MAX, INT32_MIN), rig.results.tag(6)), Admission::acceptedAsNewBatch);
  EXPECT_EQ(rig.sender->enqueuePointer(move(5, -5), rig.results.tag(7)), Admission::coalescedIntoExistingBatch);
  EXPECT_EQ(rig.sender->enqueuePointer(button(1, true), rig.results.tag(8)), Admission::acceptedAsNewBatch);
  EXPECT_EQ(rig.sender->enqueuePointer(button(1, false), rig.results.tag(9)), Admission::acceptedAsNewBatch);
  rig.session->release();
  rig.sender->waitForDrain();

  EXPECT_EQ(withoutIds(rig.session->requests()),
            (std::vector<QzmFrame>{frame(MessageType::pointerMoveRel, M::pointerMoveRel(1, 1)),
                                   frame(MessageType::pointerMoveRel, M::pointerMoveRel(2, 6)),
                                   frame(MessageType::pointerScroll, M::pointerScroll(1.5f, 1)),
                                   frame(MessageType::pointerMoveRel, M::pointerMoveRel(INT32_MAX, INT32_MIN)),
                                   frame(MessageType::pointerButton, M::pointerButton(1, true)),
                                   frame(MessageType::pointerButton, M::pointerButton(1, false))}));
  EXPECT_EQ(rig.results.done(),
            (std::vector<std::pair<int, R>>{{1, {R::Case::deliveredMovement, 1, 1, 1, 1}},
                                            {2, {R::Case::deliveredMovement, 2, 6, 2, 6}},
                                            {4, R::of(R::Case::delivered)},
                                            {6, {R::Case::deliveredMovement, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}},
                                            {8, R::of(R::Case::delivered)},
                                            {9, R::of(R::Case::delivered)}}));
}

TEST(InputSender, AFullQueueShedsMotionAndRejectsTheRest) {
  Rig rig;
  ASSERT_TRUE(rig.holdOneInFlight());
  for (int i = 0; i < 64; ++i) ASSERT_EQ(rig.sender->enqueuePointer(button(1, i % 2 == 0)), Admission::acceptedAsNewBatch);
  std::atomic<int> calls{0};
  auto counted = [&](R) { ++calls; };
  EXPECT_EQ(rig.sender->enqueuePointer(move(1, 1), counted), Admission::shedLocally);
  EXPECT_EQ(rig.sender->enqueuePointer(scroll(1, 1), counted), Admission::shedLocally);
  EXPECT_EQ(rig.sender->enqueuePointer(button(2, true), counted), Admission::safetyRejected);
  EXPECT_EQ(rig.sender->enqueuePointer(place(0.5f, 0.5f), counted), Admission::safetyRejected);
  rig.session->release();
  rig.sender->waitForDrain();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(rig.session->requests().size(), 65u);
}

TEST(InputSender, LimitsAreClamped) {
  for (int limit : {0, -3}) {
    Rig rig(limit);
    EXPECT_EQ(rig.sender->maxPendingPointerItems(), 1);
    ASSERT_TRUE(rig.holdOneInFlight());
    EXPECT_EQ(rig.sender->enqueuePointer(button(1, true)), Admission::acceptedAsNewBatch);
    EXPECT_EQ(rig.sender->enqueuePointer(button(1, false)), Admission::safetyRejected);
    rig.session->release();
    rig.sender->waitForDrain();
  }
  auto reference = std::make_shared<SessionReference>();
  EXPECT_EQ(InputSender::create(reference, 64, 0.01)->pointerRequestTimeout(), 0.05);
  EXPECT_EQ(InputSender::create(reference, 64, 0.75)->pointerRequestTimeout(), 0.75);
}

TEST(InputSender, CancellationEndsWaitingBatchesAtOnceAndTheInFlightOneOnItsReply) {
  Rig rig;
  ASSERT_TRUE(rig.holdOneInFlight(rig.results.tag(1)));
  rig.sender->enqueuePointer(button(1, true), rig.results.tag(2));
  rig.sender->enqueuePointer(button(1, false), rig.results.tag(3));
  rig.sender->cancelPendingPointerEvents();
  EXPECT_EQ(rig.results.done(), (std::vector<std::pair<int, R>>{{2, R::of(R::Case::cancelled)},
                                                                {3, R::of(R::Case::cancelled)}}));
  rig.session->release();
  rig.sender->waitForDrain();
  EXPECT_EQ(rig.results.done().back(), (std::pair<int, R>{1, R::of(R::Case::cancelled)}));
  EXPECT_EQ(rig.session->requests().size(), 1u);
  // Later input is delivered again.
  rig.sender->enqueuePointer(move(2, 2), rig.results.tag(4));
  rig.sender->waitForDrain();
  EXPECT_EQ(rig.results.done().back(), (std::pair<int, R>{4, {R::Case::deliveredMovement, 2, 2, 2, 2}}));
}

TEST(InputSender, AReplacedSessionCancelsQueuedMovesAndDropsQueuedKeys) {
  Rig rig;
  ASSERT_TRUE(rig.holdOneInFlight(rig.results.tag(1)));
  rig.sender->enqueuePointer(button(1, true), rig.results.tag(2));

  // A key held up on the keyboard queue by its guard, and one behind it.
  std::promise<void> open;
  auto gate = open.get_future().share();
  rig.sender->enqueueKey({input::SemanticKey::a, {}, input::KeyTransition::down, 0}, [gate] {
    gate.wait();
    return true;
  });
  rig.sender->enqueueKey({input::SemanticKey::b, {}, input::KeyTransition::down, 0});

  auto newer = std::make_shared<FakeSession>();
  newer->setConnected(true);
  rig.reference->set(newer, {7});
  open.set_value();
  rig.session->release();
  rig.sender->waitForDrain();

  EXPECT_EQ(rig.results.done(), (std::vector<std::pair<int, R>>{{1, R::of(R::Case::cancelled)},
                                                                {2, R::of(R::Case::cancelled)}}));
  EXPECT_EQ(rig.session->requests().size(), 1u);
  EXPECT_TRUE(rig.session->sent().empty());
  EXPECT_TRUE(newer->requests().empty());
  EXPECT_TRUE(newer->sent().empty());

  // Keys for the current session go out in order, with request id 1 and no wait.
  rig.sender->enqueueKey({input::SemanticKey::a, {input::InputModifiers::shift}, input::KeyTransition::down, 0});
  rig.sender->enqueueKey({input::SemanticKey::a, {input::InputModifiers::shift}, input::KeyTransition::up, 2});
  rig.sender->enqueueKey({input::SemanticKey::enter, {}, input::KeyTransition::down, 0}, [] { return false; });  // refused by its guard
  rig.sender->waitForDrain();
  EXPECT_EQ(newer->sent(), (std::vector<QzmFrame>{{MessageType::keyEvent, 1, M::keyEvent(29, 0x1, 0, 0)},
                                                  {MessageType::keyEvent, 1, M::keyEvent(29, 0x1, 1, 2)}}));
}

TEST(InputSender, ReleasesHeldButtonsInAscendingOrderOnlyIntoTheirOwnSession) {
  Rig rig;
  rig.sender->enqueuePointer(button(3, true));
  rig.sender->enqueuePointer(button(1, true));
  rig.sender->enqueuePointer(button(5, true));
  rig.sender->enqueuePointer(button(5, false));
  rig.sender->waitForDrain();
  EXPECT_EQ(rig.sender->releaseHeldButtonsForCurrentSession(), (ButtonCleanupResult{2, 2}));
  EXPECT_EQ(rig.session->sent(), (std::vector<QzmFrame>{{MessageType::pointerButton, 0, M::pointerButton(1, false)},
                                                        {MessageType::pointerButton, 0, M::pointerButton(3, false)}}));
  EXPECT_EQ(rig.sender->releaseHeldButtonsForCurrentSession(), std::nullopt);

  // Failed sends are counted out.
  rig.sender->enqueuePointer(button(2, true));
  rig.sender->waitForDrain();
  rig.session->setSendFails(true);
  EXPECT_EQ(rig.sender->releaseHeldButtonsForCurrentSession(), (ButtonCleanupResult{1, 0}));

  // Buttons held under one session are never released into the next one.
  rig.session->setSendFails(false);
  rig.sender->enqueuePointer(button(4, true));
  rig.sender->waitForDrain();
  auto newer = std::make_shared<FakeSession>();
  rig.reference->set(newer, {});
  rig.sender->releaseRemotelyHeldButtonsAndWait();
  EXPECT_TRUE(newer->sent().empty());
  EXPECT_EQ(rig.sender->releaseHeldButtonsForCurrentSession(), std::nullopt);

  // The asynchronous release follows the work queued before it.
  rig.sender->enqueuePointer(button(6, true));
  rig.sender->waitForDrain();
  rig.sender->resetCapturedInputState();
  ASSERT_TRUE(eventually([&] { return newer->sent().size() == 1; }));
  EXPECT_EQ(newer->sent()[0], (QzmFrame{MessageType::pointerButton, 0, M::pointerButton(6, false)}));
}

TEST(InputSender, MapsRepliesToResultsAndObservations) {
  using Reply = FakeSession::Reply;
  auto status = [](protocol::PointerDeliveryStatus s, int32_t dx, int32_t dy) -> Reply {
    return [=](const QzmFrame& q) -> SessionResult<QzmFrame> {
      return QzmFrame{MessageType::pointerResult, q.requestId, M::pointerResult(s, dx, dy)};
    };
  };
  auto error = [](SessionError e) -> Reply {
    return [e](const QzmFrame&) -> SessionResult<QzmFrame> { return std::unexpected(e); };
  };
  using S = protocol::PointerDeliveryStatus;
  struct Row {
    const char* name;
    SemanticPointerEvent event;
    Reply reply;
    R result;
    std::vector<RequestObservation> observed;
  } rows[] = {
      {"delivered move", move(5, 5), status(S::delivered, 3, 3), {R::Case::deliveredMovement, 5, 5, 3, 3}, {}},
      {"partial move", move(8, -8), status(S::partiallyDelivered, 4, -4), {R::Case::partiallyDeliveredMovement, 8, -8, 4, -4},
       {{Kind::pointerMoveRel, RequestObservation::Outcome::failure(Case::partialDelivery, Kind::pointerMoveRel)}}},
      {"partial scroll", scroll(1, 1), status(S::partiallyDelivered, 0, 0), R::of(R::Case::failed),
       {{Kind::pointerScroll, RequestObservation::Outcome::failure(Case::helperReportedFailure, Kind::pointerScroll)}}},
      {"failed place", place(0.5f, 0.5f), status(S::failed, 0, 0), R::of(R::Case::failed),
       {{Kind::pointerPlace, RequestObservation::Outcome::failure(Case::helperReportedFailure, Kind::pointerPlace)}}},
      {"pong", button(1, true),
       [](const QzmFrame& q) -> SessionResult<QzmFrame> { return QzmFrame{MessageType::pong, q.requestId, {}}; },
       R::of(R::Case::failed),
       {{Kind::pointerButton, RequestObservation::Outcome::failure(Case::unexpectedResponse, Kind::pointerButton)}}},
      {"short payload", move(1, 1),
       [](const QzmFrame& q) -> SessionResult<QzmFrame> { return QzmFrame{MessageType::pointerResult, q.requestId, {0}}; },
       R::of(R::Case::failed),
       {{Kind::pointerMoveRel, RequestObservation::Outcome::failure(Case::malformedResponse, Kind::pointerMoveRel)}}},
      {"bad status", move(1, 1),
       [](const QzmFrame& q) -> SessionResult<QzmFrame> {
         return QzmFrame{MessageType::pointerResult, q.requestId, {9, 0, 0, 0, 0, 0, 0, 0, 0}};
       },
       R::of(R::Case::failed),
       {{Kind::pointerMoveRel, RequestObservation::Outcome::failure(Case::malformedResponse, Kind::pointerMoveRel)}}},
      {"time-out", move(1, 1), error(ConnectionError::with(ConnectionError::Kind::timeout, "t")), R::of(R::Case::failed), {}},
      {"undecodable", move(1, 1), error(protocol::DecodeError::invalidPointerDelivery()), R::of(R::Case::failed),
       {{Kind::pointerMoveRel, RequestObservation::Outcome::failure(Case::malformedResponse, Kind::pointerMoveRel)}}},
      {"other", scroll(1, 0), error(OtherSessionFailure{"disk on fire"}), R::of(R::Case::failed),
       {{Kind::pointerScroll, RequestObservation::Outcome::otherFailure(Kind::pointerScroll, "disk on fire")}}},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    Rig rig;
    rig.session->setReply(r.reply);
    rig.sender->enqueuePointer(r.event, rig.results.tag(1));
    rig.sender->waitForDrain();
    EXPECT_EQ(rig.results.done(), (std::vector<std::pair<int, R>>{{1, r.result}}));
    std::lock_guard g(rig.results.m);
    EXPECT_EQ(rig.results.observed, r.observed);
  }

  Rig empty;
  empty.reference->set(nullptr, {7});
  EXPECT_FALSE(empty.sender->hasLiveConnection());
  EXPECT_EQ(empty.sender->helperCapabilities().rawValue, 0u);
  empty.sender->enqueuePointer(move(1, 1), empty.results.tag(1));
  empty.sender->waitForDrain();
  EXPECT_EQ(empty.results.done(), (std::vector<std::pair<int, R>>{{1, R::of(R::Case::cancelled)}}));
}

TEST(SessionReference, EverySetAdvancesTheGeneration) {
  SessionReference ref;
  EXPECT_EQ(ref.snapshot().generation, 0u);
  ref.set(nullptr, {7});
  ref.set(nullptr, {7});
  EXPECT_EQ(ref.snapshot().generation, 2u);
  EXPECT_EQ(ref.snapshot().helperCapabilities.rawValue, 0u);
  auto s = std::make_shared<FakeSession>();
  ref.set(s, {5});
  EXPECT_EQ(ref.current(), s);
  EXPECT_EQ(ref.snapshot().helperCapabilities.rawValue, 5u);
  EXPECT_EQ(ref.snapshot().generation, 3u);
}
}  // namespace input_sender_test
