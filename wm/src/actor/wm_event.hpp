#pragma once
// The window-manager controller's inbox message. Many actors send it long
// before the controller exists: application actors (their end), the
// application observers and the process actor (launches), the spaces actor
// (the space state), the notification centre (deactivation, power, keyboard
// layout), the input actor and the reactor (commands, configuration).
#include <cstdint>
#include <string>
#include <variant>

#include "actor/app/app_thread_handle.hpp"
#include "actor/spaces/forwarded_space_state.hpp"
#include "common/config.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "sys/app.hpp"
#include "sys/screen.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::actor::wm_controller {

// Where a launch report came from: process-level reports (the process actor,
// the application observers), or the controller's own finished-launching
// callback for an application first seen through the window server.
enum class LaunchSource { Process, WindowServer };

inline const char* debug_text(LaunchSource s) { return s == LaunchSource::Process ? "Process" : "WindowServer"; }

// The controller's own follow-up, 250 ms after AppEventsRegistered.
struct DiscoverRunningApps {};
// Process start-up, once the platform observers are installed.
struct AppEventsRegistered {};

struct AppLaunch {
  int32_t pid = 0;
  sys::app::AppInfo info;
  LaunchSource source = LaunchSource::Process;
};

struct AppGloballyActivated {
  int32_t pid = 0;
};
struct AppGloballyDeactivated {
  int32_t pid = 0;
};
struct AppTerminated {
  int32_t pid = 0;
};

// An application thread has ended, whether or not it ever reported its
// application to the reactor; `handle` tells which of a pid's threads it was.
struct AppExited {
  int32_t pid = 0;
  app::AppThreadHandle handle;
};

struct SpaceStateUpdated {
  spaces::ForwardedSpaceState state;
  sys::screen::CoordinateConverter converter;
};

struct PowerStateChanged {
  bool low_power = false;
};
struct KeyboardLayoutChanged {};

struct ConfigUpdated {
  config::Config config;
};

struct Command {
  quarn_protocol::WmCommand command;
};

using WmEvent = std::variant<DiscoverRunningApps, AppEventsRegistered, AppLaunch, AppGloballyActivated,
                             AppGloballyDeactivated, AppTerminated, AppExited, SpaceStateUpdated,
                             PowerStateChanged, KeyboardLayoutChanged, ConfigUpdated, Command>;

// The variant's name: "AppLaunch".
const char* event_name(const WmEvent& event);

// The application observers' launch callback: each report becomes an
// `AppLaunch` from the process level in the controller's inbox.
sys::app::LaunchCallback launch_callback(velmora::Sender<WmEvent> inbox);

}  // namespace quarn_wm::actor::wm_controller
