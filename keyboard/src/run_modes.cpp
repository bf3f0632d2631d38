#include "run_modes.hpp"

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "backend.hpp"
#include "desktop_defaults.hpp"
#include "diagnostics.hpp"
#include "platform/desktop_control.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/log.hpp"
#include "velmora/log_sinks.hpp"
#include "settings_app.hpp"

namespace velmora::keyboard {

RunMode runModeFor(const std::vector<std::string>& arguments) {
  if (hasWord(arguments, "--diagnose") || hasWord(arguments, "--check-config")) return RunMode::report;
  if (hasWord(arguments, "--backend")) return RunMode::backend;
  return RunMode::settings;
}

void logToStandardError() {
  // One line a record, "<LEVEL> <target>: <text>", where every helper of the
  // suite writes its own; velmora_ui keeps the backend's in its log.
  log::add_sink(std::make_shared<log::TreeSink>(STDERR_FILENO));
  log::set_filter(log::Filter::parse("info"));
}

int runMain(const std::vector<std::string>& arguments) {
  logToStandardError();
  static DesktopDefaults defaults;
  const auto location = ConfigurationLocation::forProcess(arguments, &defaults);
  Diagnostics diagnostics{location, DiagnosticsProbe::desktop()};
  if (auto code = diagnostics.runIfRequested()) return *code;
  if (runModeFor(arguments) == RunMode::backend) {
    end_signals::block();  // before the desktop starts its threads
    RunLoop& loop = RunLoop::current();
    auto control = platform::DesktopControl::startFromEnvironment("VelmoraInput");
    if (!control) log::error(kLogBackend, "control socket: " + control.error());
    int code = 0;
    int endSignal = 0;
    {
      // Its end joins the backend's own reader thread, which _exit would leave.
      Backend backend(EnginePlatform::shared(loop), location.current().string(), Backend::statusDirectory(),
                      STDIN_FILENO, stdout);
      code = backend.run();
      endSignal = backend.endSignal();
    }
    // Threads of the desktop may still run: end without unwinding them. A
    // hang-up, once all is given back, ends the backend by its signal;
    // SIGTERM, SIGINT and the end of input with the code.
    end_signals::finish(endSignal, end_signals::status_unless_hang_up(endSignal, code));
  }
  const auto bundle = location.bundle ? location.bundle->string() : std::string();
  const int code = runSettingsApplication(location.current().string(), &defaults, bundle);
  std::fflush(stdout);
  ::_exit(code);
}

}  // namespace velmora::keyboard
