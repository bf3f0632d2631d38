#include "codec/exchange.hpp"

#include "quarn_protocol/client.hpp"

namespace quarn_cli {

using quarn_protocol::QuarnEvent;
using quarn_protocol::QuarnRequest;
using quarn_protocol::QuarnResponse;

std::expected<QuarnResponse, ClientError> request(const QuarnRequest& request, const SendRequest& send) {
  auto text = quarn_protocol::encode_request(request);
  if (!text) return std::unexpected(ClientError::encode(std::move(text.error())));
  auto reply = send(*text);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return decode_response(*reply);
}

std::expected<QuarnResponse, ClientError> decode_response(std::string_view body) {
  if (body.empty()) return std::unexpected(ClientError::empty_response());
  const auto nul = body.find('\0');
  if (nul == std::string_view::npos) return std::unexpected(ClientError::missing_nul(kResponseLabel));
  auto response = quarn_protocol::read_response(body.substr(0, nul));
  if (!response) return std::unexpected(ClientError::decode(kResponseLabel, std::move(response.error())));
  return std::move(*response);
}

std::expected<QuarnEvent, ClientError> decode_event_payload(std::string_view payload) {
  const auto nul = payload.find('\0');
  if (nul == std::string_view::npos) return std::unexpected(ClientError::missing_nul(kEventLabel));
  auto event = quarn_protocol::read_event(payload.substr(0, nul));
  if (!event) return std::unexpected(ClientError::decode(kEventLabel, std::move(event.error())));
  return std::move(*event);
}

velmora::Result<std::string> event_text(const QuarnEvent& event, bool pretty) {
  return quarn_protocol::write_event_text(event, pretty);
}

}  // namespace quarn_cli
