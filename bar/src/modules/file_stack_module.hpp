#pragma once
// The filestack module's slot: its pod.
#include <memory>

#include "modules/placeholder_module.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class FileStackModule : public PlaceholderModule {
 public:
  FileStackModule() : PlaceholderModule("filestack", ui::make<ModulePod>()) {}
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
};

}  // namespace velmora::bar
