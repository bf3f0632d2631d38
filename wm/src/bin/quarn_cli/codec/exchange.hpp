#pragma once
// One request and its reply, and the bytes of an event message, as quarn-cli
// reads them. The sending itself is the caller's (the Mach client's
// send_request; tests pass a fake).
//
//   auto reply = quarn_cli::request(QuarnRequest{QuarnRequest::GetDisplays{}}, send);
//   if (!reply) print(reply.error().text());
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "codec/client_error.hpp"
#include "quarn_protocol/events.hpp"
#include "quarn_protocol/request.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_cli {

// Takes the payload text of one request; gives the reply's payload bytes (the
// body after the message header: JSON, NUL, padding) or the client's error.
using SendRequest = std::function<std::expected<std::string, ClientError>(std::string_view payload)>;

// Encodes (nothing is sent when that fails: ClientError::encode), sends, and
// decodes the reply. An error reply is a response, not a failure.
std::expected<quarn_protocol::QuarnResponse, ClientError> request(const quarn_protocol::QuarnRequest& request,
                                                                  const SendRequest& send);

// A reply body: empty is empty_response, no NUL is missing_nul("response"),
// and the JSON before the first NUL is read by quarn_protocol::read_response
// (its failure is decode("response", ...)); whatever follows the NUL is ignored.
std::expected<quarn_protocol::QuarnResponse, ClientError> decode_response(std::string_view body);

// An event message's payload: cut at the first NUL (none: missing_nul("event")),
// read by quarn_protocol::read_event (its failure is decode("event", ...)).
std::expected<quarn_protocol::QuarnEvent, ClientError> decode_event_payload(std::string_view payload);

// The event printed again from its fields (not from the text received):
// `type` first, every field in declaration order, compact, or pretty with two
// spaces per level; no line feed at the end.
velmora::Result<std::string> event_text(const quarn_protocol::QuarnEvent& event, bool pretty);

}  // namespace quarn_cli
