#include "delivery/input_sender.hpp"

#include <algorithm>
#include <limits>
#include <variant>
#include <utility>

#include "delivery/android_key_codes.hpp"

namespace velmora::share {
namespace {

using input::SemanticPointerEvent;
using protocol::MessageType;
using Case = RequestObservation::Outcome::Case;
using Kind = RequestObservation::Kind;

int32_t saturatingSum(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + int64_t{b};
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The merged event of the newest pending one and a new one, when the two merge.
std::optional<SemanticPointerEvent> merged(const SemanticPointerEvent& pending, const SemanticPointerEvent& next) {
  if (const auto* a = std::get_if<SemanticPointerEvent::Move>(&pending.kind))
    if (const auto* b = std::get_if<SemanticPointerEvent::Move>(&next.kind))
      return SemanticPointerEvent{SemanticPointerEvent::Move{saturatingSum(a->dx, b->dx), saturatingSum(a->dy, b->dy)}};
  if (const auto* a = std::get_if<SemanticPointerEvent::Scroll>(&pending.kind))
    if (const auto* b = std::get_if<SemanticPointerEvent::Scroll>(&next.kind))
      return SemanticPointerEvent{
          SemanticPointerEvent::Scroll{a->horizontal + b->horizontal, a->vertical + b->vertical}};
  return std::nullopt;
}

struct PointerRequest {
  MessageType type;
  Kind kind;
  protocol::Bytes payload;
};

PointerRequest requestFor(const SemanticPointerEvent& event) {
  namespace M = protocol::Messages;
  return std::visit(
      [](const auto& e) -> PointerRequest {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SemanticPointerEvent::Move>)
          return {MessageType::pointerMoveRel, Kind::pointerMoveRel, M::pointerMoveRel(e.dx, e.dy)};
        else if constexpr (std::is_same_v<E, SemanticPointerEvent::Button>)
          return {MessageType::pointerButton, Kind::pointerButton, M::pointerButton(e.button, e.down)};
        else if constexpr (std::is_same_v<E, SemanticPointerEvent::Scroll>)
          return {MessageType::pointerScroll, Kind::pointerScroll, M::pointerScroll(e.horizontal, e.vertical)};
        else
          return {MessageType::pointerPlace, Kind::pointerPlace, M::pointerPlace(e.u, e.v)};
      },
      event.kind);
}

}  // namespace

void SessionReference::set(std::shared_ptr<SessionConnection> session, protocol::HelperCapabilities capabilities) {
  std::lock_guard guard(lock_);
  capabilities_ = session ? capabilities : protocol::HelperCapabilities{};
  session_ = std::move(session);
  ++generation_;
}

std::shared_ptr<SessionConnection> SessionReference::current() const {
  std::lock_guard guard(lock_);
  return session_;
}

SessionSnapshot SessionReference::snapshot() const {
  std::lock_guard guard(lock_);
  return {session_, generation_, capabilities_};
}

std::shared_ptr<InputSender> InputSender::create(std::shared_ptr<SessionReference> session,
                                                 int maxPendingPointerItems, double pointerRequestTimeout) {
  return std::shared_ptr<InputSender>(new InputSender(std::move(session), maxPendingPointerItems, pointerRequestTimeout));
}

InputSender::InputSender(std::shared_ptr<SessionReference> session, int maxPendingPointerItems,
                         double pointerRequestTimeout)
    : session_(std::move(session)),
      maxPendingPointerItems_(std::max(maxPendingPointerItems, 1)),
      pointerRequestTimeout_(std::max(pointerRequestTimeout, 0.05)) {}

InputSender::~InputSender() = default;

bool InputSender::hasLiveConnection() const {
  auto current = session_->current();
  return current && current->isConnected();
}

protocol::HelperCapabilities InputSender::helperCapabilities() const { return session_->snapshot().helperCapabilities; }

void InputSender::setOnDeliveryObservation(std::function<void(const RequestObservation&)> observer) {
  std::lock_guard guard(observerLock_);
  onDeliveryObservation_ = std::move(observer);
}

PointerAdmissionOutcome InputSender::enqueuePointer(SemanticPointerEvent event, Completion completion) {
  const uint64_t sessionGeneration = session_->snapshot().generation;
  PointerAdmissionOutcome outcome;
  bool schedule = false;
  {
    std::lock_guard guard(stateLock_);
    std::optional<SemanticPointerEvent> merge;
    if (!pendingPointers_.empty() && pendingPointers_.back().sessionGeneration == sessionGeneration)
      merge = merged(pendingPointers_.back().event, event);
    if (merge) {
      pendingPointers_.back().event = *merge;
      outcome = PointerAdmissionOutcome::coalescedIntoExistingBatch;
    } else if (pendingPointers_.size() < static_cast<size_t>(maxPendingPointerItems_)) {
      pendingPointers_.push_back({std::move(event), std::move(completion), pointerGeneration_, sessionGeneration});
      outcome = PointerAdmissionOutcome::acceptedAsNewBatch;
    } else {
      const bool motion = std::holds_alternative<SemanticPointerEvent::Move>(event.kind) ||
                          std::holds_alternative<SemanticPointerEvent::Scroll>(event.kind);
      outcome = motion ? PointerAdmissionOutcome::shedLocally : PointerAdmissionOutcome::safetyRejected;
    }
    if (!pointerWorkerScheduled_ && !pendingPointers_.empty()) schedule = pointerWorkerScheduled_ = true;
  }
  if (schedule) {
    std::weak_ptr<InputSender> weak = weak_from_this();
    pointerQueue_.async([weak] {
      if (auto self = weak.lock()) self->drain();
    });
  }
  return outcome;
}

void InputSender::drain() {
  for (;;) {
    std::optional<PendingPointerBatch> taken;
    {
      std::lock_guard guard(stateLock_);
      if (pendingPointers_.empty()) {
        pointerWorkerScheduled_ = false;
        return;
      }
      taken.emplace(std::move(pendingPointers_.front()));
      pendingPointers_.pop_front();
    }
    PendingPointerBatch& batch = *taken;
    PointerDeliveryResult result = deliver(batch);
    bool current;
    {
      std::lock_guard guard(stateLock_);
      current = pointerGeneration_ == batch.pointerGeneration;
    }
    if (!current) result = PointerDeliveryResult::of(PointerDeliveryResult::Case::cancelled);
    if (batch.completion) batch.completion(result);
  }
}

void InputSender::observe(Kind kind, Case outcome, std::string text) {
  std::function<void(const RequestObservation&)> observer;
  {
    std::lock_guard guard(observerLock_);
    observer = onDeliveryObservation_;
  }
  if (!observer) return;
  RequestObservation::Outcome o = outcome == Case::otherFailure
                                      ? RequestObservation::Outcome::otherFailure(kind, std::move(text))
                                      : RequestObservation::Outcome::failure(outcome, kind);
  observer(RequestObservation{kind, std::move(o)});
}

PointerDeliveryResult InputSender::deliver(const PendingPointerBatch& batch) {
  using R = PointerDeliveryResult;
  const SessionSnapshot snapshot = session_->snapshot();
  if (snapshot.generation != batch.sessionGeneration || !snapshot.connection) return R::of(R::Case::cancelled);
  PointerRequest request = requestFor(batch.event);
  auto reply = snapshot.connection->requestBlocking(request.type, std::move(request.payload), pointerRequestTimeout_);
  if (!reply) {
    if (reply.error().decoding())
      observe(request.kind, Case::malformedResponse);
    else if (!reply.error().connection())
      observe(request.kind, Case::otherFailure, reply.error().description());
    return R::of(R::Case::failed);
  }
  if (session_->snapshot().generation != batch.sessionGeneration) return R::of(R::Case::cancelled);
  if (reply->type != MessageType::pointerResult) {
    observe(request.kind, Case::unexpectedResponse);
    return R::of(R::Case::failed);
  }
  auto decoded = protocol::Messages::decodePointerResult(reply->payload);
  if (!decoded) {
    observe(request.kind, Case::malformedResponse);
    return R::of(R::Case::failed);
  }
  const auto* move = std::get_if<SemanticPointerEvent::Move>(&batch.event.kind);
  switch (decoded->status) {
    case protocol::PointerDeliveryStatus::delivered:
      if (const auto* button = std::get_if<SemanticPointerEvent::Button>(&batch.event.kind)) {
        if (heldButtonsSessionGeneration_ != batch.sessionGeneration) {
          heldButtons_.clear();
          heldButtonsSessionGeneration_ = batch.sessionGeneration;
        }
        if (button->down)
          heldButtons_.insert(button->button);
        else
          heldButtons_.erase(button->button);
      }
      if (move) return {R::Case::deliveredMovement, move->dx, move->dy, decoded->deliveredDx, decoded->deliveredDy};
      return R::of(R::Case::delivered);
    case protocol::PointerDeliveryStatus::failed:
      observe(request.kind, Case::helperReportedFailure);
      return R::of(R::Case::failed);
    case protocol::PointerDeliveryStatus::partiallyDelivered:
      if (move) {
        observe(request.kind, Case::partialDelivery);
        return {R::Case::partiallyDeliveredMovement, move->dx, move->dy, decoded->deliveredDx, decoded->deliveredDy};
      }
      observe(request.kind, Case::helperReportedFailure);
      return R::of(R::Case::failed);
  }
  return R::of(R::Case::failed);
}

void InputSender::enqueueKey(input::SemanticKeyEvent event, std::function<bool()> deliveryGuard) {
  const SessionSnapshot taken = session_->snapshot();
  std::weak_ptr<InputSender> weak = weak_from_this();
  keyboardQueue_.async([weak, event, taken, guard = std::move(deliveryGuard)] {
    auto self = weak.lock();
    if (!self) return;
    if (guard && !guard()) return;
    if (self->session_->snapshot().generation != taken.generation || !taken.connection) return;
    const uint8_t action = event.transition == input::KeyTransition::down ? 0 : 1;
    auto payload = protocol::Messages::keyEvent(AndroidKeyCodeMapper::keyCode(event.key),
                                                AndroidKeyCodeMapper::metaState(event.modifiers), action,
                                                event.repeatCount);
    (void)taken.connection->send({MessageType::keyEvent, 1, std::move(payload)});
  });
}

void InputSender::cancelPendingPointerEvents() {
  std::deque<PendingPointerBatch> taken;
  {
    std::lock_guard guard(stateLock_);
    ++pointerGeneration_;
    taken.swap(pendingPointers_);
  }
  for (auto& batch : taken)
    if (batch.completion) batch.completion(PointerDeliveryResult::of(PointerDeliveryResult::Case::cancelled));
}

void InputSender::waitForDrain() {
  keyboardQueue_.sync([] {});
  pointerQueue_.sync([] {});
}

void InputSender::resetCapturedInputState() {
  cancelPendingPointerEvents();
  releaseRemotelyHeldButtons();
}

void InputSender::releaseRemotelyHeldButtons() {
  std::weak_ptr<InputSender> weak = weak_from_this();
  keyboardQueue_.async([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->pointerQueue_.async([weak] {
      if (auto sender = weak.lock()) (void)sender->releaseHeldButtonsForCurrentSession();
    });
  });
}

std::optional<ButtonCleanupResult> InputSender::releaseHeldButtonsForCurrentSession() {
  const SessionSnapshot snapshot = session_->snapshot();
  const std::set<uint32_t> held = std::exchange(heldButtons_, {});
  const auto tag = std::exchange(heldButtonsSessionGeneration_, std::nullopt);
  if (tag != snapshot.generation || !snapshot.connection || held.empty()) return std::nullopt;
  ButtonCleanupResult result{static_cast<int>(held.size()), 0};
  for (uint32_t button : held)
    if (snapshot.connection->send({MessageType::pointerButton, 0, protocol::Messages::pointerButton(button, false)}))
      ++result.releasedButtonCount;
  return result;
}

void InputSender::releaseRemotelyHeldButtonsAndWait() {
  keyboardQueue_.sync([] {});
  pointerQueue_.sync([this] { (void)releaseHeldButtonsForCurrentSession(); });
}

}  // namespace velmora::share
