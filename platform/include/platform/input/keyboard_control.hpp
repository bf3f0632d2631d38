#pragma once
// The physical keyboards' and input sources' commands on the desktop's
// control socket (keyboards, add_keyboard, remove_keyboard, input_sources,
// select_input_source, set_secure_input, and the `keyboard` member of key;
// format in platform/SIMULATED_DESKTOP.md). They act on HidSystem::shared()
// and InputSources::shared().
#include <cstdint>

#include "platform/desktop_types.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::platform {
class DesktopControl;
}

namespace velmora::platform::input {

// Registers the commands on a control socket.
void addKeyboardCommands(DesktopControl& control);

// The `keyboard` member of a key command: 0 (the first keyboard) when
// absent, else a connected keyboard's identity, or an error naming it.
Result<uint64_t> keyboardArgument(const json::Object& command);

// Puts a scenario's keyboards and input sources (the defaults when it has
// none) into the process's HID system and input sources.
void loadKeyboardScenario(const Scenario& scenario);

}  // namespace velmora::platform::input
