#include "delivery/control_handoff.hpp"

namespace velmora::share {

using input::SemanticKeyEvent;
using input::SemanticPointerEvent;
using R = PointerDeliveryResult;

SuppressionReleaseReason releaseReasonFor(TransitionReason reason) {
  switch (reason) {
    case TransitionReason::activation:
    case TransitionReason::edgeEntered:
    case TransitionReason::boundaryCrossed:
    case TransitionReason::suppressionReleased: return SuppressionReleaseReason::normalReturn;
    case TransitionReason::emergencyReturn: return SuppressionReleaseReason::emergencyHotkey;
    case TransitionReason::watchdogTimeout: return SuppressionReleaseReason::watchdogTimeout;
    case TransitionReason::externalControlTakeover: return SuppressionReleaseReason::externalControl;
    case TransitionReason::remoteUnavailable: return SuppressionReleaseReason::remoteUnavailable;
    case TransitionReason::deactivated: return SuppressionReleaseReason::captureStopped;
  }
  return SuppressionReleaseReason::normalReturn;
}

TransitionReason returnReasonFor(SuppressionReleaseReason reason) {
  switch (reason) {
    case SuppressionReleaseReason::normalReturn: return TransitionReason::suppressionReleased;
    case SuppressionReleaseReason::watchdogTimeout: return TransitionReason::watchdogTimeout;
    case SuppressionReleaseReason::emergencyHotkey: return TransitionReason::emergencyReturn;
    case SuppressionReleaseReason::remoteUnavailable: return TransitionReason::remoteUnavailable;
    case SuppressionReleaseReason::captureStopped: return TransitionReason::deactivated;
    case SuppressionReleaseReason::externalControl: return TransitionReason::externalControlTakeover;
  }
  return TransitionReason::suppressionReleased;
}

std::shared_ptr<ControlHandoffController> ControlHandoffController::create(Parts parts, RunLoop& mainLoop) {
  auto controller = std::shared_ptr<ControlHandoffController>(new ControlHandoffController(std::move(parts), mainLoop));
  controller->wire();
  return controller;
}

ControlHandoffController::ControlHandoffController(Parts parts, RunLoop& mainLoop)
    : capture_(std::move(parts.capture)),
      switchMachine_(std::move(parts.switchMachine)),
      sender_(std::move(parts.sender)),
      capabilityController_(std::move(parts.capabilityController)),
      captureStart_(std::move(parts.captureStart)),
      captureStop_(std::move(parts.captureStop)),
      mainLoop_(mainLoop) {
  if (!captureStart_) {
    std::weak_ptr<InputCapture> capture = capture_;
    captureStart_ = [capture] {
      auto c = capture.lock();
      return c && c->startTrusted();
    };
  }
  if (!captureStop_) {
    std::weak_ptr<InputCapture> capture = capture_;
    captureStop_ = [capture] {
      if (auto c = capture.lock()) c->stop();
    };
  }
}

void ControlHandoffController::onMain(std::function<void(ControlHandoffController&)> job) {
  std::weak_ptr<ControlHandoffController> weak = weak_from_this();
  mainLoop_.post([weak, job = std::move(job)] {
    if (auto self = weak.lock()) job(*self);
  });
}

void ControlHandoffController::wire() {
  std::weak_ptr<ControlHandoffController> weak = weak_from_this();
  switchMachine_->setOnStateChange([weak](const StateTransition& t) {
    if (auto self = weak.lock()) self->onMain([t](ControlHandoffController& c) { c.applyTransition(t); });
  });
  capture_->onScreenEdge = [weak](ScreenEdge edge) {
    auto self = weak.lock();
    if (self && self->isEdgeSwitchEnabled() && self->sender_->hasLiveConnection())
      self->switchMachine_->pointerAtEdge(edge);
  };
  capture_->onPointerEvent = [weak](const SemanticPointerEvent& e) {
    if (auto self = weak.lock()) self->admitPointer(e, std::nullopt);
  };
  capture_->onPointerEventWithGeneration = [weak](const SemanticPointerEvent& e, uint64_t generation) {
    if (auto self = weak.lock()) self->admitPointer(e, generation);
  };
  capture_->onKeyEvent = [weak](const SemanticKeyEvent& e) {
    if (auto self = weak.lock()) self->admitKey(e, std::nullopt);
  };
  capture_->onKeyEventWithGeneration = [weak](const SemanticKeyEvent& e, uint64_t generation) {
    if (auto self = weak.lock()) self->admitKey(e, generation);
  };
  capture_->onCleanupKeyEvent = [weak](const SemanticKeyEvent& e) {
    // Key-ups made up at a release always go out, or the device keeps the key down.
    if (auto self = weak.lock()) self->sender_->enqueueKey(e);
  };
  capture_->onPointerStateReset = [weak] {
    if (auto self = weak.lock()) {
      self->sender_->cancelPendingPointerEvents();
      self->sender_->releaseRemotelyHeldButtons();
    }
  };
  capture_->onSuppressionReleased = [weak](SuppressionReleaseReason reason, uint64_t generation) {
    auto self = weak.lock();
    if (!self) return;
    self->onMain([reason, generation](ControlHandoffController& c) {
      if (generation == c.currentSuppressionGeneration_) c.switchMachine_->forceReturn(returnReasonFor(reason));
    });
  };
}

bool ControlHandoffController::enabledLocked() const {
  if (edgeSwitchEnabled_) return true;
  if (lifecycleStarted_) return false;
  return switchMachine_->state() != HandoffState::disabled;
}

bool ControlHandoffController::isEdgeSwitchEnabled() const {
  std::lock_guard lock(lifecycleLock_);
  return enabledLocked();
}

uint64_t ControlHandoffController::controlEpoch() const {
  std::lock_guard lock(lifecycleLock_);
  return controlEpoch_;
}

std::optional<uint64_t> ControlHandoffController::activeSuppressionGeneration() const {
  std::lock_guard lock(lifecycleLock_);
  return activeSuppressionGeneration_;
}

EnableResult ControlHandoffController::enable() {
  if (isEdgeSwitchEnabled()) return EnableResult::alreadyEnabled;
  if (!capabilityController_->refresh().accessibilityGranted) return EnableResult::accessibilityMissing;
  if (!captureStart_()) {
    return capabilityController_->refresh().inputMonitoringGranted ? EnableResult::captureFailed
                                                                   : EnableResult::inputMonitoringMissing;
  }
  {
    std::lock_guard lock(lifecycleLock_);
    edgeSwitchEnabled_ = true;
    lifecycleStarted_ = true;
  }
  switchMachine_->activate();
  return EnableResult::enabled;
}

void ControlHandoffController::admitPointer(const SemanticPointerEvent& event, std::optional<uint64_t> generation) {
  std::optional<PointerAdmissionOutcome> outcome;
  uint64_t epoch = 0;
  {
    std::lock_guard lock(lifecycleLock_);
    const bool admitted = generation ? edgeSwitchEnabled_ && activeSuppressionGeneration_ == generation
                                     : enabledLocked();
    if (!admitted) return;
    epoch = controlEpoch_;
    std::weak_ptr<ControlHandoffController> weak = weak_from_this();
    outcome = sender_->enqueuePointer(event, [weak, epoch](PointerDeliveryResult result) {
      if (auto self = weak.lock())
        self->onMain([result, epoch](ControlHandoffController& c) { c.apply(result, epoch); });
    });
  }
  if (outcome != PointerAdmissionOutcome::safetyRejected) return;
  onMain([epoch](ControlHandoffController& c) {
    if (c.controlEpoch() != epoch || !c.isEdgeSwitchEnabled()) return;
    c.sender_->cancelPendingPointerEvents();
    c.sender_->releaseRemotelyHeldButtons();
    c.switchMachine_->forceReturn(TransitionReason::remoteUnavailable);
  });
}

void ControlHandoffController::admitKey(const SemanticKeyEvent& event, std::optional<uint64_t> generation) {
  std::lock_guard lock(lifecycleLock_);
  const bool admitted = generation ? edgeSwitchEnabled_ && activeSuppressionGeneration_ == generation
                                   : enabledLocked();
  if (!admitted) return;
  const uint64_t epoch = controlEpoch_;
  std::weak_ptr<ControlHandoffController> weak = weak_from_this();
  sender_->enqueueKey(event, [weak, epoch] {
    auto self = weak.lock();
    if (!self) return false;
    {
      std::lock_guard lock(self->lifecycleLock_);
      if (self->controlEpoch_ != epoch || !self->enabledLocked()) return false;
    }
    // Typing on the device is activity too: without this, thirty seconds of
    // keys and no pointer would hand control back mid-word and the next keys
    // would land in the Mac's focused application.
    self->capture_->pokeWatchdog();
    return true;
  });
}

void ControlHandoffController::remoteUnavailable() {
  if (onRemoteUnavailable)
    onRemoteUnavailable();
  else
    switchMachine_->forceReturn(TransitionReason::remoteUnavailable);
}

void ControlHandoffController::apply(const PointerDeliveryResult& delivery, uint64_t epoch) {
  if (epoch != controlEpoch() || !isEdgeSwitchEnabled() || !capture_->isSuppressed()) return;
  switch (delivery.which) {
    case R::Case::deliveredMovement:
      capture_->pokeWatchdog();
      switchMachine_->pointerMoved(delivery.requestedDx, delivery.requestedDy, delivery.deliveredDx,
                                   delivery.deliveredDy);
      return;
    case R::Case::delivered:
      capture_->pokeWatchdog();
      return;
    case R::Case::cancelled:
      return;
    case R::Case::partiallyDeliveredMovement:
      switchMachine_->pointerMoved(delivery.requestedDx, delivery.requestedDy, delivery.deliveredDx,
                                   delivery.deliveredDy);
      sender_->cancelPendingPointerEvents();
      remoteUnavailable();
      return;
    case R::Case::failed:
      sender_->cancelPendingPointerEvents();
      remoteUnavailable();
      return;
  }
}

void ControlHandoffController::applyTransition(const StateTransition& t) {
  if (!transitionGate_.shouldApply(t)) return;
  const bool enabled = isEdgeSwitchEnabled();
  if (t.to == HandoffState::remoteActive && !enabled) return;
  if (onStateChange) {
    ControlState state;
    switch (t.to) {
      case HandoffState::disabled: state = ControlState::of(ControlState::Case::disabled); break;
      case HandoffState::localActive: state = ControlState::of(ControlState::Case::local); break;
      case HandoffState::edgeArmed: state = ControlState::arming(switchMachine_->entryEdge()); break;
      case HandoffState::remoteActive: state = ControlState::of(ControlState::Case::remote); break;
      case HandoffState::returning: state = ControlState::of(ControlState::Case::returning); break;
    }
    onStateChange(state);
  }
  switch (t.to) {
    case HandoffState::edgeArmed:
      return;
    case HandoffState::remoteActive:
      if (onRemoteEntryRequested) onRemoteEntryRequested();
      return;
    case HandoffState::disabled:
    case HandoffState::localActive:
    case HandoffState::returning: {
      {
        std::lock_guard lock(lifecycleLock_);
        ++controlEpoch_;
        activeSuppressionGeneration_.reset();
      }
      sender_->cancelPendingPointerEvents();
      sender_->releaseRemotelyHeldButtons();
      capture_->release(releaseReasonFor(t.reason));
      return;
    }
  }
}

bool ControlHandoffController::grantRemoteOwnership() {
  if (!isEdgeSwitchEnabled() || !sender_->hasLiveConnection() ||
      switchMachine_->state() != HandoffState::remoteActive || capture_->hasHeldPhysicalInputs())
    return false;
  std::optional<uint64_t> generation = capture_->suppress();
  if (!generation) return false;
  currentSuppressionGeneration_ = *generation;
  {
    std::lock_guard lock(lifecycleLock_);
    activeSuppressionGeneration_ = generation;
  }
  if (sender_->helperCapabilities().contains(protocol::HelperCapabilities::pointerPlace)) {
    if (auto crossing = capture_->androidEdgeCrossing()) {
      const Point f = DisplayEdgeResolver::androidEntryFractions(crossing->edge, crossing->frame, crossing->location);
      sender_->enqueuePointer(
          SemanticPointerEvent{SemanticPointerEvent::Place{static_cast<float>(f.x), static_cast<float>(f.y)}});
    }
  }
  return true;
}

void ControlHandoffController::returnNow() {
  {
    std::lock_guard lock(lifecycleLock_);
    ++controlEpoch_;
    activeSuppressionGeneration_.reset();
  }
  sender_->cancelPendingPointerEvents();
  capture_->prepareRemoteCleanup();
  sender_->waitForDrain();
  sender_->releaseRemotelyHeldButtonsAndWait();
  capture_->release(SuppressionReleaseReason::normalReturn);
  sender_->waitForDrain();
  switchMachine_->forceReturn(TransitionReason::emergencyReturn);
}

void ControlHandoffController::endControlEpoch(bool stopCapture) {
  {
    std::lock_guard lock(lifecycleLock_);
    edgeSwitchEnabled_ = false;
    lifecycleStarted_ = true;
    ++controlEpoch_;
    activeSuppressionGeneration_.reset();
    sender_->cancelPendingPointerEvents();
  }
  if (auto t = switchMachine_->deactivate())
    transitionGate_.advance(t->sequence - 1);
  else
    transitionGate_.advance(switchMachine_->latestSequence());
  capture_->prepareRemoteCleanup();
  sender_->waitForDrain();
  sender_->releaseRemotelyHeldButtonsAndWait();
  capture_->release(SuppressionReleaseReason::captureStopped);
  sender_->waitForDrain();
  if (stopCapture) captureStop_();
}

}  // namespace velmora::share
