// VelmoraWM's entry: the command line, and the configuration check that
// velmora_ui runs before it saves a candidate configuration. The window
// manager's own start comes later; until then a normal start says so.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "common/config_paths.hpp"
#include "common/diagnosis.hpp"
#include "common/heap.hpp"
#include "velmora/json.hpp"
#include "velmora/not_available.hpp"

namespace {

constexpr const char* kCommandName = "quarn";
constexpr const char* kVersion = "quarn 0.6.2+velmora.6829115d0f34";
constexpr int kParseErrorExit = 2;
constexpr int kConfigInvalidExit = 2;

struct Cli {
  std::optional<std::string> check_config;
  bool velmora_diagnose = false;
  std::optional<std::string> velmora_parent_pid;
  bool one = false, default_disable = false, no_animate = false, validate = false, restore = false;
  std::optional<std::string> record;
  std::optional<std::string> config;
  std::string service_action;
};

// An unsigned 32-bit decimal number.
std::string check_u32(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(text) > UINT32_MAX)
    return "Value " + text + " is not an unsigned 32-bit number";
  return {};
}

int print_report(const velmora::json::Value& r) {
  std::string line = velmora::json::write(r);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  const auto* valid = r.find("config_valid");
  return valid && valid->is_bool() && valid->as_bool() ? 0 : kConfigInvalidExit;
}

}  // namespace

int main(int argc, char** argv) {
  quarn_wm::keep_freed_heap();
  std::signal(SIGPIPE, SIG_DFL);
  Cli cli;
  CLI::App app{"", kCommandName};
  app.set_version_flag("-V,--version", kVersion);
  app.add_option("--check-config", cli.check_config, "Velmora: native TOML validation without starting window management")
      ->option_text("<CHECK_CONFIG>");
  app.add_flag("--velmora-diagnose", cli.velmora_diagnose, "Velmora: read-only configuration/permission diagnostics");
  app.add_option("--velmora-parent-pid", cli.velmora_parent_pid, "Velmora: bind the helper lifetime to its app host")
      ->option_text("<VELMORA_PARENT_PID>")
      ->check(CLI::Validator(check_u32, "u32"));
  app.add_flag("--one", cli.one, "Only run the window manager on the current space");
  app.add_flag("--default-disable", cli.default_disable, "Disable new spaces by default");
  app.add_flag("--no-animate", cli.no_animate, "Disable animations");
  app.add_flag("--validate", cli.validate, "Check whether the saved layout snapshot can be loaded");
  app.add_flag("--restore", cli.restore, "Restore the master layout file saved at shutdown");
  app.add_option("--record", cli.record,
                 "Record reactor events to the specified file path. Overwrites the file if exists")
      ->option_text("<RECORD>");
  app.add_option("--config", cli.config, "Path to configuration file to use (overrides default)")
      ->option_text("<PATH>");
  CLI::App* service = app.add_subcommand("service", "Manage the launchd service for quarn");
  service->add_option("action", cli.service_action, "install, uninstall, start, stop or restart")
      ->required()
      ->check(CLI::IsMember({"install", "uninstall", "start", "stop", "restart"}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    (void)app.exit(e);
    return kParseErrorExit;
  }

  // The configuration check starts nothing else, whatever else was asked.
  if (cli.check_config || cli.velmora_diagnose) {
    if (cli.check_config) return print_report(quarn_wm::velmora_host::diagnose(*cli.check_config));
    if (cli.config) return print_report(quarn_wm::velmora_host::diagnose(*cli.config));
    auto path = quarn_wm::config::config_file();
    if (!path) return print_report(quarn_wm::velmora_host::diagnosis_report(path.error()));
    return print_report(quarn_wm::velmora_host::diagnose(*path));
  }
  velmora::exit_not_available("VelmoraWM");
}
