#include "bin/startup/command_line.hpp"

#include <cstdio>
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

namespace quarn_wm::startup {

namespace {

constexpr const char* kDefaultDisableHelp = "Disable new spaces by default";
constexpr const char* kDefaultDisableLongHelp = "Disable new spaces by default.\n\nIgnored if --one is used.";

// An unsigned 32-bit decimal number, or the parser's complaint.
std::string check_u32(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(text) > UINT32_MAX)
    return "Value " + text + " is not an unsigned 32-bit number";
  return {};
}

// The help of one command, whatever subcommand was chosen below it.
std::string help_of(CLI::App* app) { return app->get_formatter()->make_help(app, app->get_name(), CLI::AppFormatMode::Normal); }

// The chosen subcommand, the deepest one parsed, or the command itself.
CLI::App* chosen(CLI::App* app) {
  for (std::vector<CLI::App*> below = app->get_subcommands(); !below.empty(); below = app->get_subcommands())
    app = below.back();
  return app;
}

void print_to(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace

std::variant<Cli, int> parse_command_line(int argc, const char* const* argv) {
  Cli cli;
  std::optional<std::string> parent_pid;
  CLI::App app{"", kCommandName};
  // "-h" prints the summary, "--help" and the help subcommand the long help
  // (set before the subcommands, which take the same flags).
  app.set_help_flag("-h", "Print help (see more with '--help')");
  app.set_help_all_flag("--help", "Print help (see a summary with '-h')");
  app.set_version_flag("-V,--version", std::string(kCommandName) + " " + kVersionText);
  app.add_option("--check-config", cli.check_config, "Velmora: native TOML validation without starting window management")
      ->option_text("<CHECK_CONFIG>");
  app.add_flag("--velmora-diagnose", cli.velmora_diagnose, "Velmora: read-only configuration/permission diagnostics");
  app.add_option("--velmora-parent-pid", parent_pid, "Velmora: bind the helper lifetime to its app host")
      ->option_text("<VELMORA_PARENT_PID>")
      ->check(CLI::Validator(check_u32, "u32"));
  app.add_flag("--one", cli.one, "Only run the window manager on the current space");
  CLI::Option* default_disable = app.add_flag("--default-disable", cli.default_disable, kDefaultDisableHelp);
  const auto long_help = [&] { default_disable->description(kDefaultDisableLongHelp); };
  app.add_flag("--no-animate", cli.no_animate, "Disable animations");
  app.add_flag("--validate", cli.validate, "Check whether the saved layout snapshot can be loaded");
  app.add_flag("--restore", cli.restore, "Restore the master layout file saved at shutdown");
  app.add_option("--record", cli.record, "Record reactor events to the specified file path. Overwrites the file if exists")
      ->option_text("<RECORD>");
  app.add_option("--config", cli.config, "Path to configuration file to use (overrides default)")
      ->option_text("<PATH>");
  app.require_subcommand(0, 1);

  CLI::App* service = app.add_subcommand("service", "Manage the launchd service for quarn");
  service->require_subcommand(0, 1);
  std::vector<std::pair<CLI::App*, sys::service::ServiceCommand>> actions;
  for (const auto& info : sys::service::subcommands())
    actions.emplace_back(service->add_subcommand(info.name, info.help), info.command);

  CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  std::vector<std::string> help_path;
  help->add_option("subcommand", help_path, "The subcommand whose help to print");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp&) {
    long_help();
    print_to(stdout, help_of(chosen(&app)));
    return 0;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    (void)app.exit(e);
    return kParseErrorExit;
  }

  if (help->parsed()) {
    long_help();
    CLI::App* target = &app;
    for (const std::string& name : help_path) {
      CLI::App* next = nullptr;
      for (CLI::App* sub : target->get_subcommands({}))
        if (sub->get_name() == name) next = sub;
      if (!next) {
        print_to(stderr, "error: unrecognized subcommand '" + name + "'\n\n" + help_of(target));
        return kParseErrorExit;
      }
      target = next;
    }
    print_to(stdout, help_of(target));
    return 0;
  }
  if (service->parsed()) {
    for (const auto& [sub, command] : actions)
      if (sub->parsed()) cli.command = command;
    if (!cli.command) {
      print_to(stderr, help_of(service));
      return kParseErrorExit;
    }
  }
  if (parent_pid) cli.velmora_parent_pid = static_cast<std::uint32_t>(std::stoull(*parent_pid));
  return cli;
}

}  // namespace quarn_wm::startup
