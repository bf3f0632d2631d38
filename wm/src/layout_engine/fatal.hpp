#pragma once
// A broken invariant of the layout model (a handle its owner never issued, a
// node without its record) is a programming error: the window manager stops
// with the message rather than compute layouts from corrupt state. Nothing
// from outside reaches one: a layout file is refused by
// persistence::check_layout_state before the engine takes it, and the
// numbers of the configuration are judged by Config::validate (a change,
// a reload) and config::keep_safe_values (the start). Each call names the
// check in front of it.
#include <string_view>

namespace quarn_wm::layout {

[[noreturn]] void fatal(std::string_view message);

}  // namespace quarn_wm::layout
