#pragma once
// The workspace: running applications from the desktop model, application
// paths by name (those the scenario's `applicationPaths` lists), generic
// icons, and the workspace notification centre (notification.hpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/image.hpp"
#include "platform/ui/notification.hpp"

namespace velmora::ui {

struct RunningApplication {
  int pid = 0;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleIdentifier;
  std::shared_ptr<Image> icon;  // a generic application icon
  bool isActive = false;
  bool isHidden = false;
};

class Workspace {
 public:
  static Workspace& shared();
  std::optional<RunningApplication> frontmostApplication() const;
  // None for a process the desktop does not list as an application.
  std::optional<RunningApplication> runningApplication(int pid) const;
  std::optional<std::string> fullPathForApplication(std::string_view name) const;
  // Generic icons (32 × 32), one look for files and another for applications.
  std::shared_ptr<Image> iconForFile(std::string_view path) const;
  std::shared_ptr<Image> iconForContentType(std::string_view type) const;
  NotificationCenter& notificationCenter() const { return NotificationCenter::workspaceCenter(); }
};

}  // namespace velmora::ui
