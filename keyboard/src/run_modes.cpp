#include "run_modes.hpp"

#include "diagnostics.hpp"
#include "velmora/not_available.hpp"

namespace velmora::keyboard {

RunMode runModeFor(const std::vector<std::string>& arguments) {
  if (hasWord(arguments, "--diagnose") || hasWord(arguments, "--check-config")) return RunMode::report;
  if (hasWord(arguments, "--backend")) return RunMode::backend;
  return RunMode::settings;
}

int runMain(const std::vector<std::string>& arguments) {
  // The defaults store of the desktop is not wired yet; nothing is set in it.
  static const MemoryDefaults defaults;
  Diagnostics diagnostics{ConfigurationLocation::forProcess(arguments, &defaults), DiagnosticsProbe::desktop()};
  if (auto code = diagnostics.runIfRequested()) return *code;
  // The backend and the settings window come with the keyboard engine.
  exit_not_available("VelmoraInput");
}

}  // namespace velmora::keyboard
