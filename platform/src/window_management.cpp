#include "platform/window_management.hpp"

#include "media_fields.hpp"

namespace velmora::platform {

WindowManagement& WindowManagement::shared() {
  static WindowManagement* instance = [] {
    auto* w = new WindowManagement;
    // The desktop has already refused a scenario whose member is not a boolean.
    if (auto v = media_fields::scenarioFileMember("separateSpaces"); v && v->is_bool())
      w->separateSpaces_ = v->as_bool();
    return w;
  }();
  return *instance;
}

int WindowManagement::spaceManagementMode() const {
  std::lock_guard lock(m_);
  return separateSpaces_ ? 1 : 0;
}

void WindowManagement::setSeparateSpaces(bool on) {
  std::lock_guard lock(m_);
  separateSpaces_ = on;
}

void WindowManagement::setBridgeDelegate(const void* delegate) {
  std::lock_guard lock(m_);
  bridgeCleared_ = delegate == nullptr;
}

bool WindowManagement::bridgeDelegateCleared() const {
  std::lock_guard lock(m_);
  return bridgeCleared_;
}

void WindowManagement::setAxMessagingTimeout(float seconds) {
  std::lock_guard lock(m_);
  axTimeout_ = seconds;
}

std::optional<float> WindowManagement::axMessagingTimeout() const {
  std::lock_guard lock(m_);
  return axTimeout_;
}

void WindowManagement::setLocalEventsSuppressionInterval(double seconds) {
  std::lock_guard lock(m_);
  suppression_ = seconds;
}

std::optional<double> WindowManagement::localEventsSuppressionInterval() const {
  std::lock_guard lock(m_);
  return suppression_;
}

void WindowManagement::setEventStateCombining(bool on) {
  std::lock_guard lock(m_);
  combining_ = on;
}

std::optional<bool> WindowManagement::eventStateCombining() const {
  std::lock_guard lock(m_);
  return combining_;
}

}  // namespace velmora::platform
