#include "keyboard/keyboard_command.hpp"

#include "keyboard/keyboard_module.hpp"

namespace velmora_ui::keyboard {

void control_command(commands::Call& c) {
  auto input = c.value<ControlInput>("input");
  if (!c) return;
  auto out = control(c.app(), input);
  if (!out) return c.error_text(out.error());
  c.ok_json(velmora::json::write(out->to_json()));
}

}  // namespace velmora_ui::keyboard
