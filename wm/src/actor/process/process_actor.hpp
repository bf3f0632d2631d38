#pragma once
// The process actor: installs the Carbon application-event listener that
// reports launched, terminated and front-switched applications, and keeps it
// alive. Made on the main thread at start-up; dropping it removes the
// listener.
#include <cstdint>
#include <optional>

#include "actor/spaces/spaces.hpp"
#include "actor/wm_event.hpp"
#include "sys/app.hpp"
#include "sys/carbon.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::actor::process {

inline constexpr std::string_view kLogTarget = "quarn_wm::actor::process";
inline constexpr uint32_t kAppLaunched = 5, kAppTerminated = 6, kAppFrontSwitched = 7;

// The application record of a pid; both fields absent (with a warning) when
// no running application has it.
sys::app::AppInfo resolve_app_info(int32_t pid);

// The listener's handler: always 0.
int32_t handle_carbon_event(const sys::carbon::CarbonEvent& event, const velmora::Sender<wm_controller::WmEvent>& wm_tx,
                            const velmora::Sender<spaces::Event>& spaces_tx);

class ProcessActor {
 public:
  // A listener that cannot be installed stops start-up with its error.
  ProcessActor(velmora::Sender<wm_controller::WmEvent> wm_tx, velmora::Sender<spaces::Event> spaces_tx);

 private:
  velmora::Sender<wm_controller::WmEvent> wm_tx_;
  std::optional<sys::carbon::CarbonListener> listener_;
};

}  // namespace quarn_wm::actor::process
