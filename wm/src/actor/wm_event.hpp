#pragma once
// The window-manager controller's inbox message, reduced to what its
// senders so far send: application launches (the application observers, the
// reactor), configuration updates and commands (the reactor), and the end of
// an application thread. The controller grows the other variants.
#include <cstdint>
#include <string>
#include <variant>

#include "actor/app/app_thread_handle.hpp"
#include "common/config.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "sys/app.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::actor::wm_controller {

enum class LaunchSource { Process, WindowServer };

inline const char* debug_text(LaunchSource s) { return s == LaunchSource::Process ? "Process" : "WindowServer"; }

struct AppLaunch {
  int32_t pid = 0;
  sys::app::AppInfo info;
  LaunchSource source = LaunchSource::Process;
};

struct ConfigUpdated {
  config::Config config;
};

struct Command {
  quarn_protocol::WmCommand command;
};

// An application thread has ended, whether or not it ever reported its
// application to the reactor; `handle` tells which of a pid's threads it was.
struct AppExited {
  int32_t pid = 0;
  app::AppThreadHandle handle;
};

using WmEvent = std::variant<AppLaunch, ConfigUpdated, Command, AppExited>;

// The application observers' launch callback: each report becomes an
// `AppLaunch` from the process level in the controller's inbox.
inline sys::app::LaunchCallback launch_callback(velmora::Sender<WmEvent> inbox) {
  return [inbox = std::move(inbox)](int32_t pid, sys::app::AppInfo info) {
    inbox.send_and_forget(AppLaunch{pid, std::move(info), LaunchSource::Process});
  };
}

}  // namespace quarn_wm::actor::wm_controller
