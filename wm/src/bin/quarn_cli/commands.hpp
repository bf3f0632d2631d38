#pragma once
// quarn-cli's command tree and what each parsed command does: a request for
// the window manager, the event stream, or the local message of `service`.
#include <expected>
#include <string>
#include <variant>

#include "command_line.hpp"
#include "execute_mapping.hpp"
#include "quarn_protocol/request.hpp"

namespace quarn_cli {

inline constexpr std::string_view kProgramName = "quarn-cli";
inline constexpr std::string_view kProgramVersion = "0.6.2+velmora.6829115d0f34";
inline constexpr std::string_view kProgramAbout = "Command-line interface for quarn window manager";
inline constexpr std::string_view kServiceMovedMessage =
    "service commands have been moved to the `quarn` binary. (ie `quarn service install`)";

// The whole tree: query, execute, subscribe, service.
Command build_cli();

struct PrintServiceMessage {};
struct FollowEvents {
  std::string event;  // as typed; parsed when the stream starts
};
struct SendToWm {
  quarn_protocol::QuarnRequest request;
};
using CliAction = std::variant<PrintServiceMessage, FollowEvents, SendToWm>;

// The action of a parsed command line, or the message of a local check that
// refused it (nothing is sent then).
std::expected<CliAction, std::string> action_of(const ParsedCommand& parsed, const ExecuteContext& context = {});

}  // namespace quarn_cli
