#pragma once
#include <string>
#include <string_view>

namespace velmora::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points past U+10FFFF).
bool valid(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The character starting at bytes[*i], moving *i past it; an ill-formed
// sequence gives U+FFFD for its first byte.
char32_t next(std::string_view bytes, size_t* i);

// Unicode white space (the White_Space property).
bool is_space(char32_t c);

// Appends the UTF-8 bytes of one code point.
void append(std::string& out, char32_t c);

}  // namespace velmora::utf8
