#include "platform/ws_window_notifications.hpp"

#include <mutex>

namespace velmora::platform {

namespace {
// Never destroyed: the window manager's threads may still ask during exit.
struct Registry {
  std::mutex m;
  WsNotificationRequests requests;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}
}  // namespace

int32_t wsRequestNotificationsForWindows(uint32_t cid, const uint32_t* ids, size_t count) {
  Registry& r = registry();
  std::lock_guard lock(r.m);
  r.requests.last.assign(ids, ids + (ids ? count : 0));
  r.requests.connection = cid;
  ++r.requests.calls;
  return 0;
}

WsNotificationRequests wsNotificationRequests() {
  Registry& r = registry();
  std::lock_guard lock(r.m);
  return r.requests;
}

void wsClearNotificationRequests() {
  Registry& r = registry();
  std::lock_guard lock(r.m);
  r.requests = {};
}

}  // namespace velmora::platform
