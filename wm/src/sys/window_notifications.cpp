#include "sys/window_notifications.hpp"

#include "platform/ws_window_notifications.hpp"
#include "sys/skylight.hpp"

namespace quarn_wm::sys::window_notifications {

int32_t request_for_windows(const std::vector<uint32_t>& window_ids) {
  return velmora::platform::wsRequestNotificationsForWindows(skylight::main_connection_id(), window_ids.data(),
                                                             window_ids.size());
}

}  // namespace quarn_wm::sys::window_notifications
