#include "sys/cursor.hpp"

#include "platform/input/event_system.hpp"

namespace quarn_wm::sys::cursor {

std::optional<velmora::platform::Point> current_cursor_location() {
  return velmora::platform::input::EventSystem::shared().cursor().location;
}

}  // namespace quarn_wm::sys::cursor
