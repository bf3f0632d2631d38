#include "edge_switch/edge_switch.hpp"

#include <array>

namespace velmora::share {

namespace {

constexpr std::array<std::string_view, 5> kStateNames = {"disabled", "localActive", "edgeArmed", "remoteActive",
                                                         "returning"};
constexpr std::array<std::string_view, 4> kEdgeNames = {"left", "right", "top", "bottom"};
constexpr std::array<ScreenEdge, 4> kEdges = {ScreenEdge::left, ScreenEdge::right, ScreenEdge::top,
                                              ScreenEdge::bottom};
constexpr std::array<std::string_view, 9> kReasonNames = {
    "activation",          "edgeEntered",         "boundaryCrossed",   "emergencyReturn", "watchdogTimeout",
    "suppressionReleased", "externalControlTakeover", "remoteUnavailable", "deactivated"};

template <class E, size_t N>
std::optional<E> fromName(const std::array<std::string_view, N>& names, std::string_view raw) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == raw) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(HandoffState state) { return kStateNames[static_cast<size_t>(state)]; }
std::optional<HandoffState> handoffStateFrom(std::string_view raw) { return fromName<HandoffState>(kStateNames, raw); }
std::string_view rawValue(ScreenEdge edge) { return kEdgeNames[static_cast<size_t>(edge)]; }
std::optional<ScreenEdge> screenEdgeFrom(std::string_view raw) { return fromName<ScreenEdge>(kEdgeNames, raw); }
std::span<const ScreenEdge> allScreenEdges() { return kEdges; }
std::string_view rawValue(TransitionReason reason) { return kReasonNames[static_cast<size_t>(reason)]; }
std::optional<TransitionReason> transitionReasonFrom(std::string_view raw) {
  return fromName<TransitionReason>(kReasonNames, raw);
}

EdgeSwitchStateMachine::EdgeSwitchStateMachine(double returnHysteresis, bool isDiagnosticsEnabled)
    : returnHysteresis_(returnHysteresis), isDiagnosticsEnabled_(isDiagnosticsEnabled) {}

HandoffState EdgeSwitchStateMachine::state() {
  HandoffState s{};
  queue_.sync([&] { s = stateStorage_; });
  return s;
}

ScreenEdge EdgeSwitchStateMachine::entryEdge() {
  ScreenEdge e{};
  queue_.sync([&] { e = entryEdgeStorage_; });
  return e;
}

uint64_t EdgeSwitchStateMachine::latestSequence() {
  uint64_t n = 0;
  queue_.sync([&] { n = sequenceCounter_; });
  return n;
}

void EdgeSwitchStateMachine::setOnStateChange(StateChangeHandler handler) {
  std::lock_guard lock(onStateChange_->lock);
  onStateChange_->handler = std::move(handler);
}

EdgeSwitchStateMachine::StateChangeHandler EdgeSwitchStateMachine::onStateChange() const {
  std::lock_guard lock(onStateChange_->lock);
  return onStateChange_->handler;
}

void EdgeSwitchStateMachine::run(const std::function<void()>& body) {
  queue_.sync([&] {
    body();
    if (pendingTransitions_.empty()) return;
    std::vector<StateTransition> batch;
    batch.swap(pendingTransitions_);
    // Queued from inside the state queue, so the batches of successive
    // operations reach the callback queue in the order they were made.
    callbackQueue_.async([slot = onStateChange_, batch = std::move(batch)] {
      for (const auto& t : batch) {
        StateChangeHandler handler;
        {
          std::lock_guard lock(slot->lock);
          handler = slot->handler;
        }
        if (handler) handler(t);
      }
    });
  });
}

std::optional<StateTransition> EdgeSwitchStateMachine::transition(HandoffState to, TransitionReason reason) {
  if (to == stateStorage_) return std::nullopt;
  StateTransition t{++sequenceCounter_, stateStorage_, to, reason};
  pendingTransitions_.push_back(t);
  stateStorage_ = to;
  return t;
}

void EdgeSwitchStateMachine::resetAxis() {
  virtualAxisPosition_ = 0;
  hasReceivedFirstMove_ = false;
}

void EdgeSwitchStateMachine::activate() {
  run([&] {
    if (stateStorage_ == HandoffState::disabled) transition(HandoffState::localActive, TransitionReason::activation);
  });
}

std::optional<StateTransition> EdgeSwitchStateMachine::deactivate() {
  std::optional<StateTransition> made;
  run([&] {
    resetAxis();
    made = transition(HandoffState::disabled, TransitionReason::deactivated);
  });
  return made;
}

void EdgeSwitchStateMachine::pointerAtEdge(ScreenEdge edge) {
  run([&] {
    if (stateStorage_ == HandoffState::localActive) {
      transition(HandoffState::edgeArmed, TransitionReason::edgeEntered);
      entryEdgeStorage_ = edge;
      resetAxis();
      transition(HandoffState::remoteActive, TransitionReason::edgeEntered);
    } else if (stateStorage_ == HandoffState::edgeArmed) {
      entryEdgeStorage_ = edge;
      resetAxis();
    }
  });
}

void EdgeSwitchStateMachine::pointerMoved(double requestedDx, double requestedDy, double deliveredDx,
                                          double deliveredDy) {
  run([&] {
    if (stateStorage_ == HandoffState::remoteActive)
      applyReturnRule(requestedDx, requestedDy, deliveredDx, deliveredDy);
  });
}

void EdgeSwitchStateMachine::applyReturnRule(double requestedDx, double requestedDy, double deliveredDx,
                                             double deliveredDy) {
  if (requestedDx == 0 && requestedDy == 0 && deliveredDx == 0 && deliveredDy == 0) return;
  const double requested = androidDirectedDelta(entryEdgeStorage_, requestedDx, requestedDy);
  const double delivered = androidDirectedDelta(entryEdgeStorage_, deliveredDx, deliveredDy);
  // A push back towards the Mac counts as asked, even when the device's
  // pointer is pinned at its own edge; a move deeper counts only as far as
  // the device actually went, so pressing against its far edge piles up nothing.
  const double delta = requested < 0 ? requested : delivered;
  if (!hasReceivedFirstMove_) {
    hasReceivedFirstMove_ = true;
    virtualAxisPosition_ = delta >= 0 ? delta : 0;
    return;
  }
  virtualAxisPosition_ += delta;
  if (virtualAxisPosition_ <= -returnHysteresis_) {
    resetAxis();
    transition(HandoffState::returning, TransitionReason::boundaryCrossed);
    transition(HandoffState::localActive, TransitionReason::boundaryCrossed);
  }
}

void EdgeSwitchStateMachine::forceReturn(TransitionReason reason) {
  run([&] {
    if (stateStorage_ != HandoffState::edgeArmed && stateStorage_ != HandoffState::remoteActive) return;
    resetAxis();
    transition(HandoffState::returning, reason);
    transition(HandoffState::localActive, reason);
  });
}

void EdgeSwitchStateMachine::flushCallbacks() {
  // Whatever the state queue has already handed on is then on the callback
  // queue ahead of this marker.
  queue_.sync([] {});
  callbackQueue_.sync([] {});
}

double EdgeSwitchStateMachine::androidDirectedDelta(ScreenEdge entryEdge, double dx, double dy) {
  switch (entryEdge) {
    case ScreenEdge::left: return -dx;
    case ScreenEdge::right: return dx;
    case ScreenEdge::top: return -dy;
    case ScreenEdge::bottom: return dy;
  }
  return 0;
}

}  // namespace velmora::share
