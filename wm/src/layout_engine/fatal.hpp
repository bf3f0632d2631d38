#pragma once
// A broken invariant of the layout model (a handle its owner never issued, a
// node without its record) is a programming error: the window manager stops
// with the message rather than compute layouts from corrupt state.
#include <string_view>

namespace quarn_wm::layout {

[[noreturn]] void fatal(std::string_view message);

}  // namespace quarn_wm::layout
