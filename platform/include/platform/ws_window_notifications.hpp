#pragma once
// SLSRequestNotificationsForWindows of the simulated window server.
//
// A real window server sends per-window events (moves, resizes, closes) only
// for the windows a connection asked about; the simulated one already sends
// them for every window, so a request changes nothing it delivers. Each
// request is recorded, process-wide, so tests can read which windows were
// asked for last and how often.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::platform {

int32_t wsRequestNotificationsForWindows(uint32_t cid, const uint32_t* ids, size_t count);

struct WsNotificationRequests {
  std::vector<uint32_t> last;  // the windows of the latest request, in its order
  uint32_t connection = 0;     // the connection that made it
  size_t calls = 0;            // requests since the last clear
};
WsNotificationRequests wsNotificationRequests();
void wsClearNotificationRequests();

}  // namespace velmora::platform
