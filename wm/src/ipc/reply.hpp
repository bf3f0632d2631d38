#pragma once
// The IPC server's reply payloads: compact JSON of one object whose only
// key is `data` or `error`, then one NUL byte; and their sending to the
// request's reply port.
//
//   std::string p = encode_text_reply("Command executed successfully");
//   // {"data":"Command executed successfully"}\0
//   send_ipc_reply(header, encode_error_reply("Reactor is busy"));
#include <cstddef>
#include <string>
#include <string_view>

#include "sys/mach.hpp"
#include "velmora/json.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::ipc {

inline constexpr std::string_view kIpcLogTarget = "quarn_wm::ipc";

// Appends the NUL unless the text already ends with a 0 byte.
std::string finish_reply(std::string json);
// {"data":VALUE} or {"error":VALUE}.
std::string encode_value_reply(bool success, const velmora::json::Value& value);
std::string encode_text_reply(std::string_view text);
// {"data":JSON} for a text that is already JSON.
std::string encode_json_text_reply(std::string_view json);
// {"error":{"message":TEXT}}
std::string encode_error_reply(std::string_view message);
// The fixed text, after logging the encoder's error.
std::string encode_failed_reply(std::string_view error);

// {"data":RECORD} with the record's keys in declaration order.
template <class T>
std::string encode_record_reply(const T& record) {
  auto v = velmora::serde::to_json_value(record);
  if (!v) return encode_failed_reply(v.error());
  return encode_value_reply(true, *v);
}

// What a client is answered in place of a reply of `size` bytes (NUL
// included) that is over the 262,144-byte limit of one message.
inline constexpr std::string_view kResponseTooLargeText =
    "The answer is {} bytes, over the {}-byte limit of one IPC message";
std::string too_large_reply(std::size_t size);

// Sends to the reply port with the request's message id; logs a failure. A
// payload over the limit is replaced by too_large_reply; a request without
// a reply port is only logged.
bool send_ipc_reply(const sys::mach::mach_msg_header_t& request, std::string_view payload);
bool send_ipc_reply(const sys::mach::OwnedMachReply& reply, std::string_view payload);

}  // namespace quarn_wm::ipc
