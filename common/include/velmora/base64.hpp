#pragma once
// Standard Base64 (the RFC 4648 alphabet with "+" and "/"), padded with "=",
// without line breaks. The decoder is strict: the length is a multiple of
// four, "=" only as the last one or two characters, the unused bits of the
// last group are zero, and nothing else (no white space, no line breaks, no
// URL-safe letters); anything else decodes to nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

std::string base64_encode(std::span<const uint8_t> bytes);
// The same letters appended to `out`.
void base64_append(std::string& out, std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view text);
// The same decoding written over the letters themselves, `text` cut to the
// bytes (its storage kept); false and `text` emptied where the strict decoder
// gives nothing.
bool base64_decode_in_place(std::string& text);

}  // namespace velmora
