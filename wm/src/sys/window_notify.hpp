#pragma once
// Window-server event callbacks, one per event type, each turned into an
// `EventData` record and delivered on that type's own actor channel.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sys/skylight.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::sys::window_notify {

using skylight::CGSEventType;

struct EventData {
  CGSEventType event_type = CGSEventType::Named::All;
  std::optional<uint32_t> window_id;
  std::optional<std::vector<uint32_t>> window_ids;
  std::optional<uint64_t> space_id;
  std::optional<uint32_t> connection_id;
  std::optional<uint32_t> count;
  std::vector<uint8_t> payload;
  size_t len = 0;
  std::string debug_text() const;
};

// 0 when registered now, the window server's error when registration failed,
// 1 when the type was already registered.
int32_t init(CGSEventType type);
// The receiving end of the type's channel; once per successful init. Taking
// it again, or for a type never set up, is fatal.
velmora::Receiver<EventData> take_receiver(CGSEventType type);
// For test worlds that start a window-notification actor each: every type
// may be registered again, as in a new process. Each type's channel so far
// is closed (its forwarding thread ends); the window server keeps the
// callbacks it was given, and they feed the channel of the type's next init.
void forget_registrations();

// What the callback records for one event (the short-payload warnings included).
EventData parse_event(CGSEventType type, const void* data, size_t len);
// The callback handed to the window server.
void connection_callback(uint32_t code, void* data, size_t len, void* context);

}  // namespace quarn_wm::sys::window_notify
