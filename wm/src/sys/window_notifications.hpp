#pragma once
// Asks the window server for the per-window events of a set of windows.
#include <cstdint>
#include <vector>

namespace quarn_wm::sys::window_notifications {

// SLSRequestNotificationsForWindows on the main connection; the window
// server's error code, 0 on success.
int32_t request_for_windows(const std::vector<uint32_t>& window_ids);

}  // namespace quarn_wm::sys::window_notifications
