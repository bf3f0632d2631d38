#pragma once
// The clients' side of the messages (quarn-cli, the bar's workspace module),
// beside the shared readers and writers:
//
// - read_response (response.hpp): the text up to its first NUL; an object
//   naming `data` once is a success (whatever else it holds), else one naming
//   `error` once an error; the value is held as a generic value
//   (generic_value.hpp), nested within the client's budget; only white space
//   may follow, judged after the forms.
// - read_event (events.hpp): an object whose `type` key (anywhere, once)
//   selects the variant, or an array of the tag and every field in
//   declaration order; within the budget; only white space may follow.
//   Errors met while the text is read (syntax, the top-level shape, the tag,
//   the budget, left-over text) end with " at line L column C"; those of the
//   fields, read once the kind is known, carry no position.
// - encode_request (request.hpp): keys in declaration order, every optional
//   field written (null when none), floats in their shortest text keeping
//   ".0" (null when not finite), and the value of a `set` command as a
//   generic value.
#include <string>

#include "quarn_protocol/events.hpp"
#include "quarn_protocol/request.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {

// The command of execute_command alone, by encode_request's rules:
// `{"layout":"next_window"}`.
velmora::Result<std::string> encode_command(const CommandInput& command);

// An event printed again from its fields, as write_event writes it, compact
// or pretty (two spaces per level, ": ").
velmora::Result<std::string> write_event_text(const QuarnEvent& event, bool pretty);

// quarn-cli's reading of a command value that its mapper built (a generic
// value): a null is found as "null", a window-id pair or swap_windows with
// elements left over is "fewer elements in array", an empty swap_windows a
// unit value, and a struct variant's payload must be a map. For
// LayoutCommand, ReactorCommand and ConfigCommand.
template <class T>
velmora::Result<T> from_command_value(const velmora::json::Value& v);

}  // namespace quarn_protocol
