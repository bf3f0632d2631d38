#pragma once
// Decoding UTF-8 one character at a time and the \u{...} escapes shared by the
// RON writer and the debug texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "unicode_tables.hpp"

namespace velmora::text_escape {

// The lead byte rules of well-formed UTF-8: the length of the sequence a
// byte starts (1 for ASCII, 0 for a byte that starts none) and the range
// allowed for its second byte; later bytes are always 80..BF.
struct Utf8Lead {
  size_t length;
  uint8_t lo, hi;
};

inline Utf8Lead utf8_lead(uint8_t c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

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
