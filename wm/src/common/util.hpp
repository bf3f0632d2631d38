#pragma once
// Startup commands (`run_on_start`): split into words with a small quoting
// grammar and run without a shell, each on a thread of its own, outcomes
// logged. And reaping of children that nobody waits for.
//
//   parse_command("echo  \"a b\" 'c d'") == {"echo", "a b", "c d"}
//   execute_startup_commands(config.run_on_start);   // returns at once
//   reap_on_exit_proc(child_pid);                     // no zombie left behind
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn_wm::util {

// Blanks (space, tab) separate words outside quotes; "..." and '...' group,
// and inside them \" \' \\ \n \r \t are escapes (any other backslash stays).
// An unterminated quote ends the last word; an empty pair of quotes is no word.
std::vector<std::string> parse_command(std::string_view text);

void execute_startup_commands(const std::vector<std::string>& commands);

// Arranges for the child to be reaped when it exits; pids below 1 are ignored,
// and registering a pid again keeps one watch.
void reap_on_exit_proc(int32_t pid);

}  // namespace quarn_wm::util
