#pragma once
// What a command event came to, for the caller that sent it, and the exit
// that a successful save-and-exit asks for.
//
//   CommandResult result = reactor.process_event_with_result(Event::Command{cmd});
//   reply(result.ok() ? "ok" : *result.error);     // the IPC answer first
//   reactor.exit_if_requested();                    // then the process may end
//
// A command that was refused or ignored (an unknown window, no display in
// that direction) is a success: it only logs. A failure is a command that
// really failed: a save or a state dump, a restore, the save before exit;
// its text is the one the reactor logs or prints.
#include <functional>
#include <optional>
#include <string>

namespace quarn_wm::actor::reactor {

struct CommandResult {
  std::optional<std::string> error;
  bool ok() const { return !error.has_value(); }
  bool operator==(const CommandResult&) const = default;
};

// Raised once the layout is saved and the log and standard output are
// flushed; whoever called process_event acts on it once it has returned
// (the run loop before any further event, the IPC server after its reply).
struct ExitRequest {
  int status = 0;
  bool operator==(const ExitRequest&) const = default;
};

// Ends the process with the status; std::exit unless a test puts its own.
using ExitFunction = std::function<void(int status)>;

}  // namespace quarn_wm::actor::reactor
