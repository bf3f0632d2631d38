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

void WindowManagement::reset() {
  std::lock_guard lock(m_);
  separateSpaces_ = true;
  bridgeCleared_ = false;
  axTimeout_.reset();
  suppression_.reset();
  combining_.reset();
}

int WindowManagement::spaceManagementMode() const { return load(separateSpaces_) ? 1 : 0; }

void WindowManagement::setSeparateSpaces(bool on) { store(separateSpaces_, on); }

void WindowManagement::setBridgeDelegate(const void* delegate) { store(bridgeCleared_, delegate == nullptr); }

bool WindowManagement::bridgeDelegateCleared() const { return load(bridgeCleared_); }

void WindowManagement::setAxMessagingTimeout(float seconds) { store(axTimeout_, seconds); }

std::optional<float> WindowManagement::axMessagingTimeout() const { return load(axTimeout_); }

void WindowManagement::setLocalEventsSuppressionInterval(double seconds) { store(suppression_, seconds); }

std::optional<double> WindowManagement::localEventsSuppressionInterval() const { return load(suppression_); }

void WindowManagement::setEventStateCombining(bool on) { store(combining_, on); }

std::optional<bool> WindowManagement::eventStateCombining() const { return load(combining_); }

}  // namespace velmora::platform
