#pragma once
// The focused-application module's slot: its pod and the per-display pods.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "design/design_tokens.hpp"
#include "modules/placeholder_module.hpp"
#include "platform/ui/window_list.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class FocusedAppModule : public PlaceholderModule {
 public:
  FocusedAppModule() : PlaceholderModule("focused-app", makeItemPod()) {}

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  // A new hidden pod with one item capped at the focused-app name width,
  // kept weakly for that display.
  std::shared_ptr<ModulePod> makeDisplayPod(uint32_t displayId) {
    auto item = ui::make<ModuleItemView>();
    item->setTextCapWidth(DesignTokens::focusedAppNameWidth);
    auto pod = ui::make<ModulePod>(std::vector<ui::ViewRef>{item});
    pod->setHidden(true);
    auto& pods = displayPods_[displayId];
    dropDead(pods);
    pods.emplace_back(pod);
    return pod;
  }
  // Window rows of the desktop's window list (none: the module reads the
  // list itself); nothing is picked from them yet.
  void refreshDisplays(const std::optional<std::vector<ui::WindowInfo>>& rows = std::nullopt) {
    ++refreshCount;
    lastRowCount = rows ? rows->size() : 0;
  }
  int refreshCount = 0;
  size_t lastRowCount = 0;

 private:
  std::map<uint32_t, std::vector<WeakPresentation<ModulePod>>> displayPods_;
};

}  // namespace velmora::bar
