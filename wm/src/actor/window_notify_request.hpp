#pragma once
// What the window-notification actor is asked. The reactor only holds a
// sender of it for its lifetime; the actor defines its requests.
#include <variant>

namespace quarn_wm::actor::window_notify {

using Request = std::variant<std::monostate>;

}  // namespace quarn_wm::actor::window_notify
