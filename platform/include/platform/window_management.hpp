#pragma once
// The window server's window-management side as a window manager meets it
// at start: the space-management mode ("Displays have separate Spaces",
// the scenario member `separateSpaces`, default true), and a record of the
// start-up calls it makes (bridge delegate, accessibility messaging time-out,
// local events suppression interval, event state combining), so tests can
// see that they were made. One store per process; thread-safe.
#include <mutex>
#include <optional>

namespace velmora::platform {

class WindowManagement {
 public:
  // Loads `separateSpaces` from the scenario file on first use.
  static WindowManagement& shared();
  // Back to an empty scenario's: separate Spaces, no call recorded.
  void reset();

  // SLSGetSpaceManagementMode: 1 while displays have separate Spaces, else 0.
  int spaceManagementMode() const;
  void setSeparateSpaces(bool on);

  // SLSWindowManagementBridgeSetDelegate.
  void setBridgeDelegate(const void* delegate);
  // Whether a null delegate was set.
  bool bridgeDelegateCleared() const;
  // AXUIElementSetMessagingTimeout on the system-wide element, in seconds.
  void setAxMessagingTimeout(float seconds);
  std::optional<float> axMessagingTimeout() const;
  // CGSetLocalEventsSuppressionInterval, in seconds.
  void setLocalEventsSuppressionInterval(double seconds);
  std::optional<double> localEventsSuppressionInterval() const;
  // CGEnableEventStateCombining.
  void setEventStateCombining(bool on);
  std::optional<bool> eventStateCombining() const;

 private:
  // Every member is read and written under the one lock.
  template <class T, class V>
  void store(T& member, V value) {
    std::lock_guard lock(m_);
    member = value;
  }
  template <class T>
  T load(const T& member) const {
    std::lock_guard lock(m_);
    return member;
  }

  mutable std::mutex m_;
  bool separateSpaces_ = true;
  bool bridgeCleared_ = false;
  std::optional<float> axTimeout_;
  std::optional<double> suppression_;
  std::optional<bool> combining_;
};

}  // namespace velmora::platform
