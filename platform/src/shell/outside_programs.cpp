// The outside program the shell runs: the desktop's browser (zenity, for
// the panels, is run beside their model in dialog.cpp).
#include <cstdlib>
#include <string_view>

#include "platform/shell.hpp"
#include "platform/shell_web.hpp"
#include "velmora/outside.hpp"

namespace velmora::shell {

void App::open_in_browser() const {
  if (const char* no = std::getenv("VELMORA_NO_BROWSER"); no && std::string_view(no) == "1") return;
  WebServer* web = this->web();
  if (!display_present() || !web) return;
  outside::Options o;
  o.program = {"xdg-open", {}, outside::environment_path()};
  o.args = {web->page_url()};
  o.stdout_mode = Stdio::Null;
  o.stderr_mode = Stdio::Null;
  // Not waited for: the background reaper collects it.
  (void)outside::Running::start(std::move(o));
}

}  // namespace velmora::shell
