#include "actor/process/process_actor.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "platform/desktop.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::process {

namespace {
velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }
}  // namespace

sys::app::AppInfo resolve_app_info(int32_t pid) {
  if (auto app = desk().runningApplication(pid)) return sys::app::AppInfo::from(*app);
  velmora::log::warn(kLogTarget,
                     fmt::format("Carbon event: failed to resolve NSRunningApplication for pid {}, falling back", pid));
  return {};
}

int32_t handle_carbon_event(const sys::carbon::CarbonEvent& event, const velmora::Sender<wm_controller::WmEvent>& wm_tx,
                            const velmora::Sender<spaces::Event>& spaces_tx) {
  if (!event.psn) return 0;
  int pid = 0;
  if (desk().getProcessPid(*event.psn, &pid) != 0 || pid == 0) return 0;
  switch (event.kind) {
    case kAppLaunched: {
      velmora::log::debug(kLogTarget, fmt::format("Carbon: App launched ({})", pid));
      wm_tx.send_and_forget(wm_controller::AppLaunch{pid, resolve_app_info(pid), wm_controller::LaunchSource::Process});
      break;
    }
    case kAppTerminated:
      velmora::log::debug(kLogTarget, fmt::format("Carbon: App terminated ({})", pid));
      wm_tx.send_and_forget(wm_controller::AppTerminated{pid});
      break;
    case kAppFrontSwitched: {
      velmora::log::debug(kLogTarget, fmt::format("Carbon: App front switched ({})", pid));
      auto info = resolve_app_info(pid);
      if (info.bundle_id && *info.bundle_id == sys::app::kLoginWindowBundleId)
        spaces_tx.send_and_forget(spaces::Event::SessionResignedActive{});
      else
        spaces_tx.send_and_forget(spaces::Event::SessionBecameActive{});
      wm_tx.send_and_forget(wm_controller::AppGloballyActivated{pid});
      break;
    }
    default:
      break;
  }
  return 0;
}

ProcessActor::ProcessActor(velmora::Sender<wm_controller::WmEvent> wm_tx, velmora::Sender<spaces::Event> spaces_tx)
    : wm_tx_(wm_tx) {
  constexpr uint32_t kClassApplication = 0x6170706c;  // 'appl'
  auto installed = sys::carbon::CarbonListener::install_impl(
      sys::carbon::Target::application(),
      {{kClassApplication, kAppLaunched}, {kClassApplication, kAppTerminated}, {kClassApplication, kAppFrontSwitched}},
      [wm_tx = std::move(wm_tx), spaces_tx = std::move(spaces_tx)](const sys::carbon::CarbonEvent& e) {
        return handle_carbon_event(e, wm_tx, spaces_tx);
      });
  if (!installed) {
    std::fprintf(stderr, "Failed to create Carbon application event listener: %s\n", installed.error().c_str());
    std::abort();
  }
  listener_.emplace(std::move(*installed));
  velmora::log::debug(kLogTarget, "ProcessActor: Carbon listener installed");
}

}  // namespace quarn_wm::actor::process
