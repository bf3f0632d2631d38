#pragma once
// The workspace module's slot: its strip and the per-display strips the
// screens ask for.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "workspace/workspace_strip_view.hpp"

namespace velmora::bar {

class WorkspaceModule : public PlaceholderModule {
 public:
  WorkspaceModule() : PlaceholderModule("workspace", ui::make<WorkspaceStripView>()) {}

  std::shared_ptr<WorkspaceStripView> strip() const { return std::static_pointer_cast<WorkspaceStripView>(view()); }
  // A replica of the display's own strip, made on the first call for that
  // display; the main strip's app-icon setting is copied over every time.
  std::shared_ptr<WorkspaceStripView> makeDisplayReplica(const std::string& uuid) {
    auto& display = displayStrips_[uuid];
    if (!display) {
      display = ui::make<WorkspaceStripView>();
      display->setHidden(true);
    }
    display->setShowAppIcons(strip()->showAppIcons());
    return display->makeReplica();
  }

  // The UUIDs of the screens the bar shows, in the screens' order.
  void setDisplays(std::vector<std::string> uuids) { displays_ = std::move(uuids); }
  const std::vector<std::string>& displays() const { return displays_; }
  // Called after the module has refreshed its view of the workspaces.
  std::function<void()> onContextRefresh;

 private:
  std::map<std::string, std::shared_ptr<WorkspaceStripView>> displayStrips_;
  std::vector<std::string> displays_;
};

}  // namespace velmora::bar
