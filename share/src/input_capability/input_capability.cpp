#include "input_capability/input_capability.hpp"

#include <chrono>

#include "platform/input/event_system.hpp"

namespace velmora::share {

SystemInputCapabilitySystem::SystemInputCapabilitySystem() : events_(&platform::input::EventSystem::shared()) {}

bool SystemInputCapabilitySystem::accessibilityTrusted() { return events_->desktop().axIsProcessTrusted(false); }
void SystemInputCapabilitySystem::requestAccessibility() { events_->desktop().axIsProcessTrusted(true); }
bool SystemInputCapabilitySystem::listenEventAccessGranted() { return events_->preflightListenEventAccess(); }
void SystemInputCapabilitySystem::requestListenEventAccess() { events_->requestListenEventAccess(); }

// One polling run: a repeating timer on the loop; cancelled means the timer
// is gone and a late fire does nothing.
struct InputCapabilityController::MonitorTask {
  RunLoop* loop = nullptr;
  RunLoop::TimerId timer = 0;
  bool cancelled = false;
};

std::shared_ptr<InputCapabilityController> InputCapabilityController::create(
    std::shared_ptr<InputCapabilitySystem> system, RunLoop& loop) {
  return std::shared_ptr<InputCapabilityController>(new InputCapabilityController(std::move(system), loop));
}

InputCapabilityController::InputCapabilityController(std::shared_ptr<InputCapabilitySystem> system, RunLoop& loop)
    : system_(std::move(system)), loop_(loop) {
  snapshot_ = read();
}

InputCapabilityController::~InputCapabilityController() { stopMonitoring(); }

InputCapabilitySnapshot InputCapabilityController::read() {
  InputCapabilitySnapshot s;
  s.accessibilityGranted = system_->accessibilityTrusted();
  s.inputMonitoringGranted = system_->listenEventAccessGranted();
  return s;
}

InputCapabilitySnapshot InputCapabilityController::refresh() {
  InputCapabilitySnapshot now = read();
  if (now == snapshot_) return snapshot_;
  snapshot_ = now;
  if (onChange) onChange(now);
  return now;
}

InputCapabilitySnapshot InputCapabilityController::requestAccessibility() {
  InputCapabilitySnapshot s = refresh();
  if (s.accessibilityGranted) return s;
  system_->requestAccessibility();
  return refresh();
}

InputCapabilitySnapshot InputCapabilityController::requestInputMonitoring() {
  InputCapabilitySnapshot s = refresh();
  if (s.inputMonitoringGranted) return s;
  system_->requestListenEventAccess();
  return refresh();
}

void InputCapabilityController::startMonitoring(double interval) {
  if (monitorTask_) return;
  const double seconds = std::max(interval, kMinimumPollInterval);
  const Nanos period(static_cast<int64_t>(seconds * 1e9));
  auto task = std::make_shared<MonitorTask>();
  task->loop = &loop_;
  std::weak_ptr<InputCapabilityController> weak = weak_from_this();
  std::weak_ptr<MonitorTask> weakTask = task;
  task->timer = loop_.add_timer(period, period, [weak, weakTask] {
    auto t = weakTask.lock();
    auto self = weak.lock();
    if (!t || t->cancelled || !self) return;
    self->refresh();
  });
  monitorTask_ = std::move(task);
}

void InputCapabilityController::stopMonitoring() {
  if (!monitorTask_) return;
  monitorTask_->cancelled = true;
  RunLoop* loop = monitorTask_->loop;
  const RunLoop::TimerId timer = monitorTask_->timer;
  // Timers belong to their loop's thread; from elsewhere the cancellation
  // mark already keeps a late fire from doing anything.
  if (RunLoop::current_if_any() == loop)
    loop->cancel_timer(timer);
  else
    loop->post([loop, timer] { loop->cancel_timer(timer); });
  monitorTask_.reset();
}

}  // namespace velmora::share
