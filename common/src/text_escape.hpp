#pragma once
// Decoding UTF-8 one character at a time and the \u{...} escapes shared by the
// RON writer and the debug texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "unicode_tables.hpp"

namespace velmora::text_escape {

// The character at s[*i] and its length; an ill-formed sequence yields
// U+FFFD for one byte.
char32_t next_char(std::string_view s, size_t* i);

void append_utf8(std::string& out, char32_t c);

// "\u{" lower-case hex without leading zeros "}"
void append_unicode_escape(std::string& out, char32_t c);

// Appends the text as the inside of a quoted literal: the given short
// escapes for NUL, tab, line feed, carriage return, quotes and backslash,
// \u{...} for the characters of unicode_tables::escaped, everything else as
// itself.
void append_quoted_body(std::string& out, std::string_view s, bool escape_apostrophe);

}  // namespace velmora::text_escape
