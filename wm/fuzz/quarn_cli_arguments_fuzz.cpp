// quarn-cli's command line as anyone may type it (arguments separated by NUL
// bytes): matched into a command or refused with a usage text, then turned
// into its action or a local message, never a crash. Accepted window ids and
// server ids read the same when written back in their canonical form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "value_parsers.hpp"

namespace {

void check_values(std::string_view text) {
  if (auto id = quarn_cli::parse_window_id(text)) {
    const std::string canonical =
        "{\"pid\":" + std::to_string(id->pid) + ",\"idx\":" + std::to_string(id->idx) + "}";
    auto again = quarn_cli::parse_window_id(canonical);
    if (!again || *again != *id) std::abort();
  }
  if (auto server = quarn_cli::parse_window_server_id(text)) {
    auto again = quarn_cli::parse_window_server_id(std::to_string(*server));
    if (!again || *again != *server) std::abort();
  }
  (void)quarn_cli::parse_event_kind(text);
  (void)quarn_cli::parse_focus_direction(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> argv = {"quarn-cli"};
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    argv.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  static const quarn_cli::Command cli = quarn_cli::build_cli();
  auto parsed = quarn_cli::parse_command_line(cli, argv);
  if (auto* exit = std::get_if<quarn_cli::ParseExit>(&parsed)) {
    if (exit->status != 0 && exit->status != 2) std::abort();
    if (exit->out.empty() && exit->err.empty()) std::abort();
  } else {
    auto action = quarn_cli::action_of(std::get<quarn_cli::ParsedCommand>(parsed));
    if (!action && action.error().empty()) std::abort();
  }
  check_values(input);
  return 0;
}
