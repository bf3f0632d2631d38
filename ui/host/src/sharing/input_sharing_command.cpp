#include "sharing/input_sharing_command.hpp"

#include <exception>

#include "platform/shell_args.hpp"
#include "sharing/input_sharing_module.hpp"

namespace velmora_ui::input_sharing {

void control_command(commands::Call& c) {
  // The record in either of its forms: an object, or its ten values in order.
  velmora::json::Value value = c.any("input");
  if (c && !value.is_array()) value = c.record("input", "struct ControlInput");
  if (!c) return;
  auto input = ControlInput::read(value);
  if (!input) return c.error_text(velmora::shell::invalid_args_text(c.name(), "input", input.error()));
  try {
    c.ok_json(output_json(control(c.app(), *input)));
  } catch (const std::exception&) {
    c.error_text(words::kWorkerExited);
  }
}

}  // namespace velmora_ui::input_sharing
