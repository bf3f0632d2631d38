#pragma once
// The two grants the capture needs: Accessibility trust and Input Monitoring
// (listen-event access). The controller keeps the last pair it read, reports
// changes, prompts on request and can poll on its run loop.
#include <functional>
#include <memory>

#include "velmora/run_loop.hpp"

namespace velmora::platform::input {
class EventSystem;
}

namespace velmora::share {

struct InputCapabilitySnapshot {
  bool accessibilityGranted = false;
  bool inputMonitoringGranted = false;
  bool operator==(const InputCapabilitySnapshot&) const = default;
};

class InputCapabilitySystem {
 public:
  virtual ~InputCapabilitySystem() = default;
  virtual bool accessibilityTrusted() = 0;
  virtual void requestAccessibility() = 0;
  virtual bool listenEventAccessGranted() = 0;
  virtual void requestListenEventAccess() = 0;
};

// The desktop's own checks and prompts.
class SystemInputCapabilitySystem final : public InputCapabilitySystem {
 public:
  SystemInputCapabilitySystem();  // the process's event system
  explicit SystemInputCapabilitySystem(platform::input::EventSystem& events) : events_(&events) {}

  bool accessibilityTrusted() override;
  void requestAccessibility() override;
  bool listenEventAccessGranted() override;
  void requestListenEventAccess() override;

 private:
  platform::input::EventSystem* events_;
};

class InputCapabilityController : public std::enable_shared_from_this<InputCapabilityController> {
 public:
  static constexpr double kMinimumPollInterval = 0.1;

  // Reads the pair once; nobody is told. Polling runs on `loop`.
  static std::shared_ptr<InputCapabilityController> create(
      std::shared_ptr<InputCapabilitySystem> system = std::make_shared<SystemInputCapabilitySystem>(),
      RunLoop& loop = RunLoop::current());
  ~InputCapabilityController();
  InputCapabilityController(const InputCapabilityController&) = delete;
  InputCapabilityController& operator=(const InputCapabilityController&) = delete;

  std::function<void(const InputCapabilitySnapshot&)> onChange;

  const InputCapabilitySnapshot& snapshot() const { return snapshot_; }
  InputCapabilitySystem& system() const { return *system_; }

  InputCapabilitySnapshot refresh();
  InputCapabilitySnapshot requestAccessibility();
  InputCapabilitySnapshot requestInputMonitoring();
  // The first poll comes one period after the start; a second start while
  // polling keeps the first period. Call on the loop's thread.
  void startMonitoring(double interval);
  void stopMonitoring();
  bool isMonitoring() const { return monitorTask_ != nullptr; }

 private:
  struct MonitorTask;
  InputCapabilityController(std::shared_ptr<InputCapabilitySystem> system, RunLoop& loop);
  InputCapabilitySnapshot read();

  InputCapabilitySnapshot snapshot_;
  std::shared_ptr<InputCapabilitySystem> system_;
  RunLoop& loop_;
  std::shared_ptr<MonitorTask> monitorTask_;
};

}  // namespace velmora::share
