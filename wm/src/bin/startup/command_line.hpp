#pragma once
// VelmoraWM's command line: the options, the `service` actions and the
// parser's own help, version and error handling.
//
//   auto parsed = quarn_wm::startup::parse_command_line(argc, argv);
//   if (auto* exit = std::get_if<int>(&parsed)) return *exit;   // help, version or an error
//   const Cli& cli = std::get<Cli>(parsed);
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sys/service.hpp"

namespace quarn_wm::startup {

inline constexpr const char* kCommandName = "quarn";
inline constexpr const char* kVersionText = "0.6.2+velmora.6829115d0f34";
inline constexpr int kParseErrorExit = 2;

struct Cli {
  std::optional<std::string> check_config;
  bool velmora_diagnose = false;
  std::optional<std::uint32_t> velmora_parent_pid;
  bool one = false;
  bool default_disable = false;
  bool no_animate = false;
  bool validate = false;
  bool restore = false;
  std::optional<std::string> record;
  std::optional<std::string> config;
  std::optional<sys::service::ServiceCommand> command;  // the `service` action
};

// The parsed options, or the exit status once the parser has printed what
// it had to (0 for help and version, 2 for an error or `service` alone).
std::variant<Cli, int> parse_command_line(int argc, const char* const* argv);

}  // namespace quarn_wm::startup
