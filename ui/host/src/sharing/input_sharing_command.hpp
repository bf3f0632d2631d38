#pragma once
// The input_sharing_control row of velmora_ui's command table.
#include "shell/command_table.hpp"

namespace velmora_ui::input_sharing {

// Reads `input` (a malformed one is the shell's argument error) and answers
// the operation's ControlOutput; "worker_exited" when the work broke off.
void control_command(commands::Call& c);

}  // namespace velmora_ui::input_sharing
