#pragma once
// Carries the Mac's keys and pointer into the current helper session: pointer
// events through a small bounded list of pending batches, delivered one
// request at a time with movements and scrolls merged while they wait; keys
// written without waiting on a queue of their own; and the buttons pressed on
// the device remembered so that they can be let go again.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "bridge/serial_queue.hpp"
#include "bridge/session_connection.hpp"
#include "bridge/telemetry.hpp"
#include "input_domain/input_events.hpp"
#include "protocol/messages.hpp"

namespace velmora::share {

struct SessionSnapshot {
  std::shared_ptr<SessionConnection> connection;
  uint64_t generation = 0;
  protocol::HelperCapabilities helperCapabilities;
};

// The slot of the current helper session; every set advances its generation.
class SessionReference {
 public:
  void set(std::shared_ptr<SessionConnection> session, protocol::HelperCapabilities capabilities);
  std::shared_ptr<SessionConnection> current() const;
  SessionSnapshot snapshot() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<SessionConnection> session_;
  uint64_t generation_ = 0;
  protocol::HelperCapabilities capabilities_;
};

enum class PointerAdmissionOutcome : uint8_t { acceptedAsNewBatch, coalescedIntoExistingBatch, shedLocally, safetyRejected };

struct PointerDeliveryResult {
  enum class Case : uint8_t { deliveredMovement, partiallyDeliveredMovement, delivered, cancelled, failed };
  Case which = Case::delivered;
  int32_t requestedDx = 0, requestedDy = 0, deliveredDx = 0, deliveredDy = 0;

  static PointerDeliveryResult of(Case c) { return {c, 0, 0, 0, 0}; }
  bool operator==(const PointerDeliveryResult&) const = default;
};

struct ButtonCleanupResult {
  int heldButtonCount = 0;
  int releasedButtonCount = 0;
  bool operator==(const ButtonCleanupResult&) const = default;
};

class InputSender : public std::enable_shared_from_this<InputSender> {
 public:
  using Completion = std::function<void(PointerDeliveryResult)>;

  static std::shared_ptr<InputSender> create(std::shared_ptr<SessionReference> session, int maxPendingPointerItems,
                                             double pointerRequestTimeout);
  ~InputSender();

  bool hasLiveConnection() const;
  protocol::HelperCapabilities helperCapabilities() const;
  void setOnDeliveryObservation(std::function<void(const RequestObservation&)> observer);

  PointerAdmissionOutcome enqueuePointer(input::SemanticPointerEvent event, Completion completion = nullptr);
  void enqueueKey(input::SemanticKeyEvent event, std::function<bool()> deliveryGuard = nullptr);

  void cancelPendingPointerEvents();
  void waitForDrain();
  void resetCapturedInputState();
  void releaseRemotelyHeldButtons();
  // Runs on the pointer queue only.
  std::optional<ButtonCleanupResult> releaseHeldButtonsForCurrentSession();
  void releaseRemotelyHeldButtonsAndWait();

  int maxPendingPointerItems() const { return maxPendingPointerItems_; }
  double pointerRequestTimeout() const { return pointerRequestTimeout_; }

 private:
  struct PendingPointerBatch {
    input::SemanticPointerEvent event;
    Completion completion;
    uint64_t pointerGeneration = 0;
    uint64_t sessionGeneration = 0;
  };

  InputSender(std::shared_ptr<SessionReference> session, int maxPendingPointerItems, double pointerRequestTimeout);
  void drain();
  PointerDeliveryResult deliver(const PendingPointerBatch& batch);
  void observe(RequestObservation::Kind kind, RequestObservation::Outcome::Case outcome, std::string text = {});

  std::shared_ptr<SessionReference> session_;
  SerialQueue pointerQueue_{"tallyport.pointer-delivery"};
  SerialQueue keyboardQueue_{"tallyport.keyboard-delivery"};

  std::mutex stateLock_;
  int maxPendingPointerItems_;
  double pointerRequestTimeout_;
  std::deque<PendingPointerBatch> pendingPointers_;
  bool pointerWorkerScheduled_ = false;
  uint64_t pointerGeneration_ = 0;

  // Touched only on the pointer queue.
  std::set<uint32_t> heldButtons_;
  std::optional<uint64_t> heldButtonsSessionGeneration_;

  std::mutex observerLock_;
  std::function<void(const RequestObservation&)> onDeliveryObservation_;
};

}  // namespace velmora::share
