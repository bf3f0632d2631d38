#pragma once
// The few desktop questions the application actor asks directly: the
// running-application object, the legacy process record and the bundle of a
// process.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/desktop.hpp"

namespace quarn_wm::actor::app {

std::optional<velmora::platform::RunningApp> running_application(int32_t pid);
// The four-character process type of the legacy process record, or the
// failing call's status.
std::expected<std::string, int32_t> legacy_process_type(int32_t pid);
// The running application's isTerminated.
bool is_terminated(int32_t pid);

struct BundleInfo {
  std::optional<std::string> bundle_id;
  std::optional<std::string> url;  // absoluteString of the bundle URL; bytes as given
};
// None when the process is not a running application.
std::optional<BundleInfo> app_bundle_info(int32_t pid);

}  // namespace quarn_wm::actor::app
