#pragma once
// The event system's commands on the desktop's control socket (key, mouse,
// scroll, taps, cursor, events, set_permissions, session, post_notification;
// format in platform/SIMULATED_DESKTOP.md). They act on EventSystem::shared().
#include <optional>
#include <string_view>

#include "platform/input/event.hpp"
#include "platform/input/event_system.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::platform::input {

// None when `cmd` is not one of these commands; else the reply's members or
// an error naming the field at fault. Input commands answer once the event
// has been handled.
std::optional<Result<json::Object>> runControlCommand(std::string_view cmd, const json::Object& command);

json::Value eventJson(const Event& event);
json::Value deliveryJson(const Delivery& delivery);

}  // namespace velmora::platform::input
