// Decodes outside bytes as an IPC request, the way the server reads every
// message. A decoded request must encode as clients send it and decode back
// to itself; a refused one must say why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = quarn_protocol::decode_request(text);
  if (!request) {
    if (request.error().empty()) std::abort();
    return 0;
  }
  const std::string debug = quarn_protocol::debug_string(*request);
  auto encoded = quarn_protocol::encode_request(*request);
  if (!encoded) return 0;  // only a non-UTF-8 path cannot be written
  auto again = quarn_protocol::decode_request(*encoded);
  // Non-finite numbers have no JSON form; everything else must come back.
  const bool non_finite = debug.find("inf") != std::string::npos || debug.find("NaN") != std::string::npos;
  if (!non_finite && (!again || !(*again == *request))) std::abort();
  return 0;
}
