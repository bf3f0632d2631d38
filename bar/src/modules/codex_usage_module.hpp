#pragma once
// The AI-usage module's slot: its pod and the providers it is told to show.
#include <memory>
#include <string>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "usage/codex_usage_display.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class CodexUsageModule : public PlaceholderModule {
 public:
  CodexUsageModule() : PlaceholderModule("codex-usage", makeItemPod()) {}
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }

  // Resolved to the known providers in their fixed order.
  void configure(const std::vector<std::string>& usageProviders) {
    providers_ = CodexUsageDisplay::resolveProviders(usageProviders);
  }
  const std::vector<std::string>& providers() const { return providers_; }

 private:
  std::vector<std::string> providers_;
};

}  // namespace velmora::bar
