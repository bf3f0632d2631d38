#pragma once
// What the window-notification actor is asked, in arrival order.
#include <cstdint>
#include <variant>
#include <vector>

#include "sys/skylight.hpp"

namespace quarn_wm::actor::window_notify {

// Start listening to one more window-server event type.
struct Subscribe {
  sys::skylight::CGSEventType type;
};
// Ask the window server for the per-window events of exactly these windows.
struct RequestWindowNotifications {
  std::vector<uint32_t> window_ids;
};
// End the actor's loop.
struct Stop {};

using Request = std::variant<Subscribe, RequestWindowNotifications, Stop>;

}  // namespace quarn_wm::actor::window_notify
