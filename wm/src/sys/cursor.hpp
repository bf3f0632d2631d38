#pragma once
// Where the pointer is, as the window server reports it to this process.
#include <optional>

#include "platform/desktop_types.hpp"

namespace quarn_wm::sys::cursor {

// The current cursor location in global top-left coordinates; none when it
// cannot be read.
std::optional<velmora::platform::Point> current_cursor_location();

}  // namespace quarn_wm::sys::cursor
