#pragma once
// What a parsed `execute` subcommand becomes, in two steps: the local checks
// and conversions pick the command's family and build its value in the
// vocabulary's JSON form; that value is then read back with the family's
// command reader, which refuses what the window manager would (a float that
// is not finite travels as null and is refused there).
//
//   auto built = build_execute_command(parsed, {});
//   if (auto* family = std::get_if<FamilyCommand>(&*built)) auto typed = convert_command(*family);
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "command_line.hpp"
#include "quarn_protocol/request.hpp"
#include "value_parsers.hpp"
#include "velmora/json.hpp"

namespace quarn_cli {

inline constexpr std::string_view kFocusNeedsATarget = "window focus requires a direction or --window-id";
inline constexpr std::string_view kFocusTakesOneTarget =
    "window focus accepts either a direction or --window-id, not both";
inline constexpr std::string_view kDisplaySelectionNeedsOne =
    "display selection requires exactly one of --direction, --index, or --uuid";
inline constexpr std::string_view kLayoutFileDoesNotLoad = "could not load layout file at {}: {}";
inline constexpr std::string_view kToggleSpaceActivatedDeprecated =
    "this command is deprecated, use quarn-cli execute space toggle-activated";
inline constexpr std::string_view kStackDefaultOrientationKey = "settings.layout.stack.default_orientation";

enum class CommandFamily { layout, metrics, reactor, config };

// One command of a family, as its JSON value: a variant's name as a string,
// or a one-key object naming the variant and holding its data.
struct FamilyCommand {
  CommandFamily family{};
  velmora::json::Value value;
};
// `config get` asks with get_config instead of execute_command.
struct GetConfigRequest {};
using BuiltCommand = std::variant<FamilyCommand, GetConfigRequest>;

struct ExecuteContext {
  WorkingDirectory cwd = current_directory;
  // Gets each line meant for standard error (with its line feed); none
  // writes to standard error itself.
  std::function<void(std::string_view)> notice;
};

// `parsed` is a command line under `execute`. The error is the message the
// command ends with; nothing has been sent then.
std::expected<BuiltCommand, std::string> build_execute_command(const ParsedCommand& parsed,
                                                               const ExecuteContext& context);

// The typed command, or the family reader's error text.
std::expected<quarn_protocol::CommandInput, std::string> convert_command(const FamilyCommand& command);

}  // namespace quarn_cli
