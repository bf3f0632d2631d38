#include "platform/dock_mission_control.hpp"

namespace velmora::platform {

Result<void> dockMissionControl(SimDesktop& desktop, std::string_view show) {
  std::string notification;
  if (show == "all")
    notification = "AXExposeShowAllWindows";
  else if (show == "front")
    notification = "AXExposeShowFrontWindows";
  else if (show == "desktop")
    notification = "AXExposeShowDesktop";
  else if (show == "exit")
    notification = "AXExposeExit";
  else
    return std::unexpected("show must be one of all, front, desktop, exit");
  auto docks = desktop.runningApplicationsWithBundleId(kDockBundleId);
  if (docks.size() != 1) return std::unexpected("no single Dock application (com.apple.dock) is running");
  desktop.postAxNotification(desktop.axCreateApplication(docks.front().pid), notification);
  return {};
}

void addDockCommands(DesktopControl& control, SimDesktop& desktop) {
  control.add_command("mission_control", [&desktop](const json::Object& o) -> Result<json::Object> {
    const json::Value* show = o.find("show");
    if (!show || !show->is_string()) return std::unexpected("mission_control needs a string \"show\"");
    if (auto done = dockMissionControl(desktop, show->as_string()); !done) return std::unexpected(done.error());
    return json::Object{};
  });
}

}  // namespace velmora::platform
