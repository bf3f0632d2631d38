#pragma once
// The service's one contact with the Mac's physical keyboard and pointer: an
// active event tap at the HID point, on a thread of its own. Listening, every
// event passes and pointer moves are watched for the display edge behind
// which the Android display lies. Suppressed, every key and pointer event is
// swallowed and handed on as a device-neutral event tagged with the
// suppression's generation, while the Mac's pointer is held at the edge.
// Suppression ends through release: the controller's order, the watchdog,
// Command-Shift-X, another remote-control program sending input, or a stop;
// each release lets go of the keys held on the device and puts the pointer
// back just inside the edge.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "bridge/serial_queue.hpp"
#include "edge_switch/edge_switch.hpp"
#include "input_capture/display_edge.hpp"
#include "input_capture/external_control.hpp"
#include "input_domain/input_events.hpp"
#include "platform/input/event_system.hpp"

namespace velmora::share {

// The event types the tap asks for.
inline constexpr uint64_t kCaptureEventMask = [] {
  namespace t = platform::input::type;
  uint64_t m = 0;
  for (uint32_t type : {t::mouseMoved, t::leftMouseDragged, t::rightMouseDragged, t::otherMouseDragged,
                        t::leftMouseDown, t::leftMouseUp, t::rightMouseDown, t::rightMouseUp, t::otherMouseDown,
                        t::otherMouseUp, t::scrollWheel, t::keyDown, t::keyUp, t::flagsChanged})
    m |= platform::input::maskBit(type);
  return m;
}();

// Command-Shift-X, taken system-wide while a capture runs.
inline constexpr uint16_t kEmergencyKeyCode = 7;
inline constexpr uint32_t kEmergencyHotKeySignature = 0x414D5058;  // 'AMPX'
inline constexpr uint32_t kEmergencyHotKeyId = 1;

class InputCapture : public std::enable_shared_from_this<InputCapture> {
 public:
  enum class Mode : uint8_t { listening, suppressed };

  struct EdgeCrossing {
    ScreenEdge edge = ScreenEdge::left;
    Rect frame;
    Point location;
    bool operator==(const EdgeCrossing&) const = default;
  };

  static constexpr double kDefaultSuppressionTimeout = 30;
  static constexpr double suppressionTimeoutDefault() { return kDefaultSuppressionTimeout; }
  static constexpr Nanos kEdgeCooldown = std::chrono::milliseconds(500);
  static constexpr double kPointerRestoreInset = 2;

  struct Options {
    ExternalControlEventClassifier externalControlClassifier;
    SourceIdentityResolver sourceIdentityResolver;  // empty: the running-application lookup
    std::function<void()> pointerRestoreOverride;
    std::optional<double> suppressionTimeout;  // seconds; absent: 30
    std::function<void()> beforeSuppressedEventEmission;
    // The event system (and its desktop) to tap: the process's when absent.
    platform::input::EventSystem* events = nullptr;
    // Time of the watchdog, the edge cooldown and the identity cache.
    Clock* clock = nullptr;
    // Source diagnostics: TALLYPORT_DIAG_EVENT_SOURCE when absent.
    std::optional<bool> sourceDiagnostics;
    ExternalControlSourceDiagnostics::Reporter diagnosticsReporter;
  };

  static std::shared_ptr<InputCapture> create(Options options);
  static std::shared_ptr<InputCapture> create(ExternalControlEventClassifier classifier,
                                              SourceIdentityResolver resolver = {});
  ~InputCapture();
  InputCapture(const InputCapture&) = delete;
  InputCapture& operator=(const InputCapture&) = delete;

  // Set once by the owner before start; read without the lock.
  std::function<void(const input::SemanticPointerEvent&)> onPointerEvent;
  std::function<void(const input::SemanticPointerEvent&, uint64_t)> onPointerEventWithGeneration;
  std::function<void(const input::SemanticKeyEvent&)> onKeyEvent;
  std::function<void(const input::SemanticKeyEvent&, uint64_t)> onKeyEventWithGeneration;
  std::function<void(const input::SemanticKeyEvent&)> onCleanupKeyEvent;
  std::function<void()> onPointerStateReset;
  std::function<void(ScreenEdge)> onScreenEdge;
  std::function<void(SuppressionReleaseReason, uint64_t)> onSuppressionReleased;

  Mode mode() const;
  bool isSuppressed() const { return mode() == Mode::suppressed; }
  double suppressionTimeout() const { return suppressionTimeout_; }

  // With Accessibility trust, installs the tap; without, shows the prompt.
  bool start();
  bool startTrusted();
  void stop();

  std::optional<uint64_t> suppress();
  void release(SuppressionReleaseReason reason);
  void pokeWatchdog();
  void prepareRemoteCleanup();
  bool hasHeldPhysicalInputs() const;
  void setAndroidEdge(std::optional<ScreenEdge> edge, uint32_t forDisplay);
  std::optional<EdgeCrossing> androidEdgeCrossing() const;

  // The tap's verdict on one event: the event to pass, or none to swallow it.
  // Runs on the tap's thread; exposed for measurement.
  std::optional<platform::input::Event> handleTapEvent(uint32_t type, platform::input::Event event);

  bool hasEmergencyHotKey() const;
  platform::input::Tap tapPort() const;
  uint64_t currentGeneration() const;

  static std::optional<ExternalControlEventSource> resolveProcessIdentity(platform::SimDesktop& desktop, int32_t pid);

 private:
  struct Watchdog;
  explicit InputCapture(Options options);

  void installOnTapThread();
  // The display under a point, from the desktop (no capture lock held).
  std::optional<DisplayEdgeConfiguration> displayAt(Point at) const;
  void storePositionLocked(Point at, const std::optional<DisplayEdgeConfiguration>& display);
  // The Android edge the stored position has reached, if it fires (under stateLock_).
  std::optional<ScreenEdge> edgeReachedLocked();
  std::optional<platform::input::Event> keyboardRule(uint32_t type, const platform::input::Event& event,
                                                     std::optional<uint64_t> generation);
  void handOnPointer(const input::SemanticPointerEvent& event, uint64_t generation);
  void handOnKey(const input::SemanticKeyEvent& event, uint64_t generation);
  void holdPointerAtEdge(uint64_t generation);
  std::optional<Point> edgeInsetPoint() const;  // under stateLock_

  ExternalControlEventSource externalControlSource(const platform::input::Event& event);
  // The event's source, recorded by the source diagnostics (when they are on).
  ExternalControlEventSource recordSource(uint32_t type, const platform::input::Event& event);
  bool takeOverForExternalControlIfNeeded(const ExternalControlEventSource& source,
                                          std::optional<uint64_t> generation);

  void releaseExpecting(SuppressionReleaseReason reason, std::optional<uint64_t> expected);
  void handOutCleanupKeys(uint64_t generation);
  void restorePointer();
  void startWatchdog(uint64_t generation);
  void scheduleWatchdog(const std::shared_ptr<Watchdog>& dog, Nanos delay);
  void cancelWatchdogLocked();

  platform::input::EventSystem& events_;
  platform::SimDesktop& desktop_;
  Clock& clock_;
  const double suppressionTimeout_;
  const Nanos suppressionTimeoutNanos_;
  ExternalControlEventClassifier externalControlClassifier_;
  SourceIdentityResolver sourceIdentityResolver_;
  ProcessIdentityCache sourceIdentityCache_;
  ExternalControlSourceDiagnostics sourceDiagnostics_;
  std::function<void()> pointerRestoreOverride_;
  std::function<void()> beforeSuppressedEventEmission_;

  mutable std::mutex stateLock_;
  platform::input::Tap tap_;
  std::optional<uint64_t> emergencyHotKey_;
  Point currentPosition_;
  std::optional<DisplayEdgeConfiguration> currentEventDisplay_;
  bool isSuppressing_ = false;
  uint64_t suppressionGeneration_ = 0;
  std::shared_ptr<Watchdog> watchdog_;
  std::map<uint32_t, ScreenEdge> androidEdgeByDisplay_;
  const double edgeThreshold_ = DisplayEdgeResolver::kEdgeThreshold;
  Nanos edgeCooldownUntil_{0};
  bool requireEdgeExit_ = false;
  std::set<input::SemanticKey> keysDown_;
  std::optional<uint64_t> keysDownGeneration_;

  // Declared last: their threads end before the state above goes.
  SerialQueue watchdogQueue_;
  SerialQueue tapQueue_;
};

}  // namespace velmora::share
