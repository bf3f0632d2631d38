#pragma once
// The window-manager controller's inbox message, reduced to what the
// application observers send today: application launches. The controller
// grows the other variants.
#include <cstdint>
#include <string>
#include <variant>

#include "sys/app.hpp"

namespace quarn_wm::actor::wm_controller {

enum class LaunchSource { Process, WindowServer };

inline const char* debug_text(LaunchSource s) { return s == LaunchSource::Process ? "Process" : "WindowServer"; }

struct AppLaunch {
  int32_t pid = 0;
  sys::app::AppInfo info;
  LaunchSource source = LaunchSource::Process;
};

using WmEvent = std::variant<AppLaunch>;

}  // namespace quarn_wm::actor::wm_controller
