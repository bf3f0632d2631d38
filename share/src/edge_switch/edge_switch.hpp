#pragma once
// Who owns the keyboard and pointer: the Mac (local) or the Android device
// (remote). A small thread-safe state machine fed by the capture (the pointer
// reached the Android edge), by the helper (the remote pointer moved) and by
// whoever forces control home. Every change is numbered and reported in order
// on a callback queue of its own; consumers that re-dispatch the reports drop
// stale ones with a TransitionSequenceGate.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/serial_queue.hpp"

namespace velmora::share {

enum class HandoffState : uint8_t { disabled, localActive, edgeArmed, remoteActive, returning };

std::string_view rawValue(HandoffState state);
std::optional<HandoffState> handoffStateFrom(std::string_view raw);

// The side of a Mac display behind which the Android display lies.
enum class ScreenEdge : uint8_t { left, right, top, bottom };

std::string_view rawValue(ScreenEdge edge);
std::optional<ScreenEdge> screenEdgeFrom(std::string_view raw);
std::span<const ScreenEdge> allScreenEdges();

enum class TransitionReason : uint8_t {
  activation,
  edgeEntered,
  boundaryCrossed,
  emergencyReturn,
  watchdogTimeout,
  suppressionReleased,
  externalControlTakeover,
  remoteUnavailable,
  deactivated,
};

std::string_view rawValue(TransitionReason reason);
std::optional<TransitionReason> transitionReasonFrom(std::string_view raw);

struct StateTransition {
  uint64_t sequence = 0;
  HandoffState from = HandoffState::disabled;
  HandoffState to = HandoffState::disabled;
  TransitionReason reason = TransitionReason::activation;
  bool operator==(const StateTransition&) const = default;
};

// Applies reports in sequence order only: a report no newer than the last
// one applied is refused.
struct TransitionSequenceGate {
  uint64_t lastAppliedSequence = 0;

  bool shouldApply(const StateTransition& transition) {
    if (transition.sequence <= lastAppliedSequence) return false;
    lastAppliedSequence = transition.sequence;
    return true;
  }
  void advance(uint64_t sequence) { lastAppliedSequence = std::max(lastAppliedSequence, sequence); }
};

class EdgeSwitchStateMachine {
 public:
  using StateChangeHandler = std::function<void(const StateTransition&)>;

  static constexpr double kServiceReturnHysteresis = 60;

  explicit EdgeSwitchStateMachine(double returnHysteresis = kServiceReturnHysteresis,
                                  bool isDiagnosticsEnabled = false);
  EdgeSwitchStateMachine(const EdgeSwitchStateMachine&) = delete;
  EdgeSwitchStateMachine& operator=(const EdgeSwitchStateMachine&) = delete;

  HandoffState state();
  ScreenEdge entryEdge();
  uint64_t latestSequence();
  double returnHysteresis() const { return returnHysteresis_; }
  bool isDiagnosticsEnabled() const { return isDiagnosticsEnabled_; }

  // Set once, before use; read when each report is handed out.
  void setOnStateChange(StateChangeHandler handler);
  StateChangeHandler onStateChange() const;

  void activate();
  std::optional<StateTransition> deactivate();
  void pointerAtEdge(ScreenEdge edge);
  // Points in the Mac's global coordinates (y downwards): the move sent to
  // the device and the move the device reports it applied.
  void pointerMoved(double requestedDx, double requestedDy, double deliveredDx, double deliveredDy);
  void pointerMoved(double dx, double dy) { pointerMoved(dx, dy, dx, dy); }
  void forceReturn(TransitionReason reason);
  void emergencyReturn(TransitionReason reason) { forceReturn(reason); }

  // Blocks until every report queued so far has been handed out. Never from
  // inside the state-change handler.
  void flushCallbacks();

  // The part of a move that points into the device.
  static double androidDirectedDelta(ScreenEdge entryEdge, double dx, double dy);

 private:
  void run(const std::function<void()>& body);
  std::optional<StateTransition> transition(HandoffState to, TransitionReason reason);
  void resetAxis();
  void applyReturnRule(double requestedDx, double requestedDy, double deliveredDx, double deliveredDy);

  // Touched only on queue_.
  std::vector<StateTransition> pendingTransitions_;
  uint64_t sequenceCounter_ = 0;
  HandoffState stateStorage_ = HandoffState::disabled;
  ScreenEdge entryEdgeStorage_ = ScreenEdge::left;
  double virtualAxisPosition_ = 0;
  bool hasReceivedFirstMove_ = false;

  const double returnHysteresis_;
  const bool isDiagnosticsEnabled_;

  // Shared with the queued reports, which may still run while the machine goes.
  struct HandlerSlot {
    std::mutex lock;
    StateChangeHandler handler;
  };
  std::shared_ptr<HandlerSlot> onStateChange_ = std::make_shared<HandlerSlot>();

  // Declared last: their threads end before the fields above go.
  SerialQueue callbackQueue_{"tallyport.edge-switch-callbacks"};
  SerialQueue queue_{"tallyport.edge-switch"};
};

}  // namespace velmora::share
