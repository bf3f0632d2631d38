#pragma once
// The Dock's Mission Control: the Dock (the scenario application
// "com.apple.dock") posts AXExposeShowAllWindows, AXExposeShowFrontWindows,
// AXExposeShowDesktop or AXExposeExit on its application element when the
// system's own Mission Control is shown or dismissed.
//
//   dockMissionControl(desk, "all");    // "all", "front", "desktop", "exit"
//
// Control command (registered with addDockCommands):
//   {"cmd":"mission_control","show":"all"}   -> {"ok":true}
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "velmora/result.hpp"

namespace velmora::platform {

inline constexpr std::string_view kDockBundleId = "com.apple.dock";

// Posts the notification for `show`; fails for an unknown `show` or when not
// exactly one Dock runs.
Result<void> dockMissionControl(SimDesktop& desktop, std::string_view show);
void addDockCommands(DesktopControl& control, SimDesktop& desktop);

}  // namespace velmora::platform
