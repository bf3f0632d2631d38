// Replies and event messages as quarn-cli receives them, from a window
// manager or anything else that holds the service name: decoded or refused
// with a message, never a crash. A reply that decodes keeps its value when
// written and read again; an event that decodes is printed compact, and that
// text decodes to the same event.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/exchange.hpp"
#include "velmora/json.hpp"

namespace {

void check_reply(std::string_view body) {
  auto reply = quarn_cli::decode_response(body);
  if (!reply) {
    if (reply.error().text().empty()) std::abort();
    return;
  }
  const auto* ok = std::get_if<quarn_protocol::QuarnResponse::Success>(&reply->value);
  if (!ok) return;
  const std::string again = R"({"data":)" + velmora::json::write(ok->data) + "}" + '\0';
  auto back = quarn_cli::decode_response(again);
  if (!back || *back != *reply) std::abort();
}

void check_event(std::string_view payload) {
  auto event = quarn_cli::decode_event_payload(payload);
  if (!event) {
    if (event.error().text().empty()) std::abort();
    return;
  }
  auto printed = quarn_cli::event_text(*event, false);
  if (!printed) std::abort();
  auto back = quarn_cli::decode_event_payload(*printed + '\0');
  if (!back || *back != *event) std::abort();
  if (!quarn_cli::event_text(*event, true)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  check_reply(body);
  check_reply(body + '\0');
  check_event(body);
  check_event(body + '\0');
  return 0;
}
