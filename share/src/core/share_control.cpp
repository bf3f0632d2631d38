#include "core/share_control.hpp"

#include <unistd.h>

#include "input_capture/input_capture.hpp"

namespace velmora::share {

void observePlaceFailure(InputSender& sender, std::function<void()> emit) {
  sender.setOnDeliveryObservation([emit = std::move(emit)](const RequestObservation& observation) {
    if (observation.kind == RequestObservation::Kind::pointerPlace &&
        observation.outcome.which == RequestObservation::Outcome::Case::helperReportedFailure && emit)
      emit();
  });
}

std::shared_ptr<NativeShareControl> NativeShareControl::create(std::shared_ptr<SessionReference> reference,
                                                               std::function<void()> emit, Environment environment) {
  auto control = std::shared_ptr<NativeShareControl>(new NativeShareControl());
  control->sender_ = InputSender::create(std::move(reference), kMaxPendingPointerItems, kPointerRequestTimeout);
  observePlaceFailure(*control->sender_, std::move(emit));

  InputCapture::Options options;
  options.externalControlClassifier = {static_cast<int32_t>(::getpid()),
                                       ExternalControlEventClassifier::defaultSources()};
  options.events = environment.events;
  options.clock = environment.clock;
  options.sourceDiagnostics = environment.sourceDiagnostics;
  control->capture_ = InputCapture::create(std::move(options));

  control->switchMachine_ = std::make_shared<EdgeSwitchStateMachine>(kReturnHysteresis, false);
  auto capabilities = environment.capabilities;
  if (!capabilities) {
    capabilities = environment.events ? std::make_shared<SystemInputCapabilitySystem>(*environment.events)
                                      : std::make_shared<SystemInputCapabilitySystem>();
  }
  // The handoff's default capture actions are the capture's own start and
  // stop, called where the handoff runs: on the main loop.
  control->handoff_ = ControlHandoffController::create(
      {control->sender_, control->capture_, control->switchMachine_, InputCapabilityController::create(capabilities),
       {}, {}});
  control->wire();
  return control;
}

NativeShareControl::~NativeShareControl() {
  if (!stopped_) handoff_->endControlEpoch(true);
}

void NativeShareControl::wire() {
  std::weak_ptr<NativeShareControl> weak = weak_from_this();
  handoff_->onRemoteEntryRequested = [weak] {
    if (auto self = weak.lock(); self && self->onEntry) self->onEntry();
  };
  handoff_->onRemoteUnavailable = [weak] {
    if (auto self = weak.lock(); self && self->onUnavailable) self->onUnavailable();
  };
  handoff_->onStateChange = [weak](const ControlState& state) {
    using C = ControlState::Case;
    if (state.which != C::disabled && state.which != C::local && state.which != C::returning) return;
    if (auto self = weak.lock(); self && self->onLocal) self->onLocal();
  };
}

bool NativeShareControl::held() const { return capture_->hasHeldPhysicalInputs(); }

std::optional<ShareError> NativeShareControl::enable(const ShareCommand& command) {
  auto edge = command.edge ? screenEdgeFrom(*command.edge) : std::nullopt;
  if (!edge || !command.displayId) return ShareError::invalidCommand;
  capture_->setAndroidEdge(*edge, *command.displayId);
  switch (handoff_->enable()) {
    case EnableResult::enabled:
    case EnableResult::alreadyEnabled: return std::nullopt;
    case EnableResult::accessibilityMissing: return ShareError::accessibilityRequired;
    case EnableResult::inputMonitoringMissing: return ShareError::inputMonitoringRequired;
    case EnableResult::captureFailed: return ShareError::captureUnavailable;
  }
  return ShareError::captureUnavailable;
}

bool NativeShareControl::grant() { return handoff_->grantRemoteOwnership(); }

void NativeShareControl::returnNow() { handoff_->returnNow(); }

void NativeShareControl::stop() {
  if (stopped_) return;
  stopped_ = true;
  handoff_->endControlEpoch(true);
}

}  // namespace velmora::share
