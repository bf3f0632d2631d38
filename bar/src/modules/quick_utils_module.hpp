#pragma once
// The quickutils module's slot: its pod.
#include <memory>

#include "modules/placeholder_module.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class QuickUtilsModule : public PlaceholderModule {
 public:
  QuickUtilsModule() : PlaceholderModule("quickutils", ui::make<ModulePod>()) {}
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
};

}  // namespace velmora::bar
