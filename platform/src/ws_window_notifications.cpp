#include "platform/ws_window_notifications.hpp"

#include <mutex>

namespace velmora::platform {

namespace {
std::mutex g_mutex;
WsNotificationRequests g_requests;
}  // namespace

int32_t wsRequestNotificationsForWindows(uint32_t cid, const uint32_t* ids, size_t count) {
  std::lock_guard lock(g_mutex);
  g_requests.last.assign(ids, ids + (ids ? count : 0));
  g_requests.connection = cid;
  ++g_requests.calls;
  return 0;
}

WsNotificationRequests wsNotificationRequests() {
  std::lock_guard lock(g_mutex);
  return g_requests;
}

void wsClearNotificationRequests() {
  std::lock_guard lock(g_mutex);
  g_requests = {};
}

}  // namespace velmora::platform
