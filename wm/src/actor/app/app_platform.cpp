#include "actor/app/app_platform.hpp"

namespace quarn_wm::actor::app {

namespace {
velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }
}  // namespace

std::optional<velmora::platform::RunningApp> running_application(int32_t pid) {
  return desk().runningApplication(pid);
}

std::expected<std::string, int32_t> legacy_process_type(int32_t pid) {
  velmora::platform::Psn psn;
  if (int32_t err = desk().getProcessForPid(pid, &psn)) return std::unexpected(err);
  velmora::platform::SimDesktop::ProcessInformation info;
  if (int32_t err = desk().getProcessInformation(psn, &info)) return std::unexpected(err);
  return info.processType;
}

bool is_terminated(int32_t pid) { return desk().isTerminated(pid); }

std::optional<BundleInfo> app_bundle_info(int32_t pid) {
  auto app = desk().runningApplication(pid);
  if (!app) return std::nullopt;
  return BundleInfo{app->bundleId, desk().runningApplicationBundleUrl(pid)};
}

}  // namespace quarn_wm::actor::app
