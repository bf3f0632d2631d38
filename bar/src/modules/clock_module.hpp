#pragma once
// The clock module's slot: its pod and the clock options it takes.
#include <memory>

#include "modules/placeholder_module.hpp"
#include "settings/bar_settings.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class ClockModule : public PlaceholderModule {
 public:
  ClockModule() : PlaceholderModule("clock", makeItemPod()) {}

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  void configure(const BarSettings& s) {
    showDate = s.clockShowDate;
    showSeconds = s.clockShowSeconds;
    use24Hour = s.clockUse24Hour;
  }
  bool showDate = false, showSeconds = false, use24Hour = false;
};

}  // namespace velmora::bar
