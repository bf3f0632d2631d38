#pragma once
// Small synthetic-input helpers: Command-W to one process, and whether a
// mouse button is down.
#include <cstdint>

namespace quarn_wm::sys::event {

// Written into the event-source user data (field 42) of every event the
// window manager synthesises; the input actor's tap lets such events
// through untouched.
inline constexpr int64_t kSyntheticEventMarker = 0x51524E57;  // "QRNW"

enum class MouseState { Up, Down };

// Posts a Command-W key down and key up to the process; true when both
// events were created and posted.
bool post_command_w(int32_t pid);
// Down while the left or the right button is held (hardware state).
MouseState get_mouse_state();

}  // namespace quarn_wm::sys::event
