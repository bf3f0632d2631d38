#pragma once
// Standard Base64 (the RFC 4648 alphabet with "+" and "/"), padded with "=",
// without line breaks.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

std::string base64_encode(std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

}  // namespace velmora
