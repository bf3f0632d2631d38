#pragma once
// The animation manager's inbox message. The reactor keeps a sender of it;
// window animation defines the messages.
#include <variant>

namespace quarn_wm::actor::reactor::animation {

using Message = std::variant<std::monostate>;

}  // namespace quarn_wm::actor::reactor::animation
