#pragma once
// Strict decoding of standard Base64 (RFC 4648 alphabet with "+" and "/"):
// the length is a multiple of four, "=" only as the last one or two
// characters, the unused bits of the last group are zero, and nothing else —
// no white space, no line breaks, no URL-safe letters. Anything else decodes
// to nothing.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace velmora
