#include "ipc/reply.hpp"

#include <fmt/format.h>

#include "quarn_protocol/response.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::ipc {

std::string finish_reply(std::string json) {
  if (json.empty() || json.back() != '\0') json.push_back('\0');
  return json;
}

namespace {

// {"data": or {"error":, what `body` appends, then the closing brace and the NUL.
template <class Body>
std::string reply_around(bool success, const Body& body) {
  std::string out;
  out.reserve(64);  // most replies are short: one allocation
  out += success ? R"({"data":)" : R"({"error":)";
  body(out);
  out.append("}\0", 2);
  return out;
}

}  // namespace

std::string encode_value_reply(bool success, const velmora::json::Value& value) {
  return reply_around(success, [&](std::string& out) { velmora::json::write_to(out, value); });
}

std::string encode_text_reply(std::string_view text) {
  return reply_around(true, [&](std::string& out) { velmora::json::append_string(out, text); });
}

std::string encode_json_text_reply(std::string_view json) {
  return reply_around(true, [&](std::string& out) { out += json; });
}

std::string encode_error_reply(std::string_view message) {
  velmora::json::Object error;
  error.push_back("message", velmora::json::Value(message));
  return encode_value_reply(false, velmora::json::Value(std::move(error)));
}

std::string encode_failed_reply(std::string_view error) {
  velmora::log::error(kIpcLogTarget, fmt::format("Failed to encode IPC response: {}", error));
  return finish_reply(std::string(quarn_protocol::kEncodeFailedResponse));
}

std::string too_large_reply(std::size_t size) {
  return encode_error_reply(fmt::format(fmt::runtime(kResponseTooLargeText), size, sys::mach::kMaxPayload));
}

bool send_ipc_reply(const sys::mach::mach_msg_header_t& request, std::string_view payload) {
  auto failed = [&] {
    velmora::log::error(kIpcLogTarget, fmt::format("Failed to send mach reply for message id {}", request.msgh_id));
    return false;
  };
  // A request sent without a reply port has been carried out; its answer
  // has nowhere to go.
  if (request.msgh_remote_port == 0) return failed();
  // An answer that one message cannot carry would leave the client waiting
  // for nothing: it gets an error that says why instead.
  std::string replaced;
  if (payload.size() > sys::mach::kMaxPayload) {
    velmora::log::error(kIpcLogTarget, fmt::format("IPC response for message id {} is {} bytes, over the {}-byte "
                                                   "limit; answering with an error instead",
                                                   request.msgh_id, payload.size(), sys::mach::kMaxPayload));
    replaced = too_large_reply(payload.size());
    payload = replaced;
  }
  if (sys::mach::send_mach_reply(&request, payload.data(), payload.size())) return true;
  return failed();
}

bool send_ipc_reply(const sys::mach::OwnedMachReply& reply, std::string_view payload) {
  return send_ipc_reply(reply.header(), payload);
}

}  // namespace quarn_wm::ipc
