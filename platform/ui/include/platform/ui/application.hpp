#pragma once
// The application: the process as a running application of the simulated
// desktop, its activation policy, appearance and Reduce Motion setting, its
// windows, and the main loop windows and views run on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.hpp"

namespace velmora {
class RunLoop;
}
namespace velmora::platform {
class DesktopControl;
}

namespace velmora::ui {

class Window;

// Activation policies with the platform's raw values.
enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

class Application {
 public:
  static Application& shared();

  // Registers this process with the desktop as a running application (once;
  // later calls update the name). The first order-in of a window does it too.
  void registerProcess(std::string name, std::optional<std::string> bundleId = std::nullopt);
  bool isRegistered() const { return registered_; }
  int pid() const;
  ActivationPolicy activationPolicy() const { return policy_; }
  void setActivationPolicy(ActivationPolicy policy);

  // The appearance the application asks for (none: the system's).
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> appearance);
  Appearance effectiveAppearance() const;
  // The desktop's light or dark setting; a change reaches every view whose
  // effective appearance it changes.
  Appearance systemAppearance() const;
  void setSystemAppearance(const Appearance& appearance);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on) { reduceMotion_ = on; }

  // The loop windows and views belong to: the loop of the thread that first
  // asked for the application, unless set.
  RunLoop& mainLoop() const;
  void setMainLoop(RunLoop& loop) { loop_ = &loop; }

  // Live windows, in creation order.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> windowWithNumber(uint32_t number) const;

  // Adds the snapshot and views commands to a control socket.
  void attachControl(platform::DesktopControl& control);

  // Forgets windows, appearance and registration (tests).
  void resetForTesting();

 private:
  friend class Window;
  Application();
  void addWindow(const std::shared_ptr<Window>& w);
  void propagateAppearance();

  bool registered_ = false;
  std::string name_;
  ActivationPolicy policy_ = ActivationPolicy::regular;
  std::optional<Appearance> appearance_;
  std::string systemAppearance_;
  bool reduceMotion_ = false;
  RunLoop* loop_ = nullptr;
  std::vector<std::weak_ptr<Window>> windows_;
};

}  // namespace velmora::ui
