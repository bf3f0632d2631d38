#pragma once
// The keyboard_control row of velmora_ui's command table.
#include "shell/command_table.hpp"

namespace velmora_ui::keyboard {

// Reads `input` (a malformed one is the shell's argument error) and answers
// the operation's output as JSON, or its error text.
void control_command(commands::Call& c);

}  // namespace velmora_ui::keyboard
