#pragma once
// The engine-toggle module's slot: its pod, the paused state and the
// callback the shell installs for its changes.
#include <functional>
#include <memory>

#include "modules/placeholder_module.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class EngineToggleModule : public PlaceholderModule {
 public:
  EngineToggleModule() : PlaceholderModule("engine-toggle", ui::make<ModulePod>()) {}
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }

  bool paused = false;
  std::function<void()> onStateChange;
};

}  // namespace velmora::bar
