// The shell's own commands: event listening and the window theme.
#include <cstdlib>

#include <fmt/format.h>

#include "platform/shell.hpp"
#include "platform/shell_web.hpp"
#include "velmora/json.hpp"

namespace velmora::shell {

bool App::run_shell_command(InvokeCall& call) {
  if (call.command == "plugin:event|listen") {
    call.responder.ok(fmt::format("{}", next_listener_++));
    return true;
  }
  if (call.command == "plugin:event|unlisten") {
    call.responder.ok("null");
    return true;
  }
  if (call.command == "plugin:window|set_theme") {
    auto args = json::parse(call.body);
    const json::Value* theme = args ? args->find("theme") : nullptr;
    auto w = windows_.get(call.window);
    if (!args || !args->is_object()) {
      call.responder.error(json_quote("invalid args for command plugin:window|set_theme"));
    } else if (!w) {
      call.responder.error(json_quote(fmt::format("window not found: {}", call.window)));
    } else if (!theme || theme->is_null()) {
      w->set_theme(std::nullopt);
      call.responder.ok("null");
    } else if (theme->is_string() && (theme->as_string() == "light" || theme->as_string() == "dark")) {
      w->set_theme(theme->as_string() == "light" ? Theme::light : Theme::dark);
      call.responder.ok("null");
    } else {
      call.responder.error(json_quote("invalid args `theme` for command `set_theme`: unknown variant"));
    }
    return true;
  }
  return false;
}

}  // namespace velmora::shell
