// The outside programs the shell runs: the desktop's browser and zenity.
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

Result<std::optional<std::string>> run_zenity(const DialogRequest& request) {
  auto args = Dialogs::zenity_args(request);
  outside::Options o;
  o.program = {args.front(), {}, outside::environment_path()};
  o.args.assign(args.begin() + 1, args.end());
  auto child = outside::Running::start(std::move(o));
  if (!child) return fail(kNoDialogText);  // zenity is not installed
  auto out = child->wait();
  if (!out) return fail(kDialogFailedText + out.error());
  // zenity: 0 with the path on a line, 1 for a cancel, anything else fails.
  if (out->status.success()) {
    std::string path = out->out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return std::optional<std::string>();
    return std::optional<std::string>(path);
  }
  if (out->status.signal == 0 && out->status.code == 1) return std::optional<std::string>();
  std::string why = out->err;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return fail(kDialogFailedText + (why.empty() ? out->status.describe() : why));
}

}  // namespace velmora::shell
