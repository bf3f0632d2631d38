#pragma once
// Decides, event by event, whether the Mac's captured input may go to the
// Android device, and turns delivery results into moves of the edge switch.
// No input captured under an earlier grant of control, for an earlier session
// or before a return to the Mac ever reaches the device: each return starts a
// new control epoch, each grant installs a new suppression generation, and
// the edge switch's reports are applied in sequence order only.
//
// enable, grantRemoteOwnership, returnNow, endControlEpoch and apply run on
// the main loop's thread; the capture's callbacks arrive on its threads and
// the edge switch's reports are moved onto the main loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "delivery/input_sender.hpp"
#include "edge_switch/edge_switch.hpp"
#include "input_capability/input_capability.hpp"
#include "input_capture/input_capture.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::share {

struct ControlState {
  enum class Case : uint8_t { arming, disabled, local, remote, returning };
  Case which = Case::disabled;
  ScreenEdge edge = ScreenEdge::left;  // arming only

  static ControlState of(Case c) { return {c, ScreenEdge::left}; }
  static ControlState arming(ScreenEdge e) { return {Case::arming, e}; }
  bool operator==(const ControlState& o) const {
    return which == o.which && (which != Case::arming || edge == o.edge);
  }
};

enum class EnableResult : uint8_t { enabled, alreadyEnabled, accessibilityMissing, inputMonitoringMissing, captureFailed };

SuppressionReleaseReason releaseReasonFor(TransitionReason reason);
TransitionReason returnReasonFor(SuppressionReleaseReason reason);

class ControlHandoffController : public std::enable_shared_from_this<ControlHandoffController> {
 public:
  struct Parts {
    std::shared_ptr<InputSender> sender;
    std::shared_ptr<InputCapture> capture;
    std::shared_ptr<EdgeSwitchStateMachine> switchMachine;
    std::shared_ptr<InputCapabilityController> capabilityController;
    std::function<bool()> captureStart;  // absent: the capture's startTrusted
    std::function<void()> captureStop;   // absent: the capture's stop
  };

  static std::shared_ptr<ControlHandoffController> create(Parts parts, RunLoop& mainLoop = RunLoop::current());
  ControlHandoffController(const ControlHandoffController&) = delete;
  ControlHandoffController& operator=(const ControlHandoffController&) = delete;

  std::function<void()> onRemoteUnavailable;
  std::function<void()> onRemoteEntryRequested;
  std::function<void(const ControlState&)> onStateChange;

  bool isEdgeSwitchEnabled() const;
  EnableResult enable();
  bool grantRemoteOwnership();
  void returnNow();
  void endControlEpoch(bool stopCapture);
  void apply(const PointerDeliveryResult& delivery, uint64_t controlEpoch);

  uint64_t controlEpoch() const;
  std::optional<uint64_t> activeSuppressionGeneration() const;
  uint64_t lastAppliedSequence() const { return transitionGate_.lastAppliedSequence; }

  // Applies one report of the edge switch (on the main loop).
  void applyTransition(const StateTransition& transition);

 private:
  ControlHandoffController(Parts parts, RunLoop& mainLoop);
  void wire();
  bool enabledLocked() const;
  void admitPointer(const input::SemanticPointerEvent& event, std::optional<uint64_t> generation);
  void admitKey(const input::SemanticKeyEvent& event, std::optional<uint64_t> generation);
  void remoteUnavailable();
  void onMain(std::function<void(ControlHandoffController&)> job);

  std::shared_ptr<InputCapture> capture_;
  std::shared_ptr<EdgeSwitchStateMachine> switchMachine_;
  std::shared_ptr<InputSender> sender_;
  std::shared_ptr<InputCapabilityController> capabilityController_;
  std::function<bool()> captureStart_;
  std::function<void()> captureStop_;
  RunLoop& mainLoop_;

  // Main loop only.
  TransitionSequenceGate transitionGate_;
  uint64_t currentSuppressionGeneration_ = 0;

  mutable std::mutex lifecycleLock_;
  bool edgeSwitchEnabled_ = false;
  bool lifecycleStarted_ = false;
  uint64_t controlEpoch_ = 0;
  std::optional<uint64_t> activeSuppressionGeneration_;
};

}  // namespace velmora::share
