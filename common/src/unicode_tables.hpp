#pragma once
// Code point classes the text writers and readers need (tables generated from
// the Unicode character database into unicode_tables.cpp).
#include <cstddef>

namespace velmora::unicode_tables {

struct CodeRange {
  char32_t first, last;
};

// Control, format, surrogate, private-use, unassigned, separator (except the
// space) and grapheme-extending characters: written as \u{...} escapes.
extern const CodeRange kEscaped[];
extern const size_t kEscapedCount;
// Characters that may start a plain name; a name continues with these and
// with the characters that may continue it but not start it.
extern const CodeRange kNameStart[];
extern const size_t kNameStartCount;
extern const CodeRange kNameContinueOnly[];
extern const size_t kNameContinueOnlyCount;

inline bool contains(const CodeRange* table, size_t n, char32_t c) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (c < table[mid].first)
      hi = mid;
    else if (c > table[mid].last)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

inline bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool escaped(char32_t c) {
  if (c < 0x7F) return c < 0x20;
  return contains(kEscaped, kEscapedCount, c);
}
inline bool name_start(char32_t c) {
  if (c < 0x80) return c == '_' || ascii_letter(c);
  return contains(kNameStart, kNameStartCount, c);
}
inline bool name_continue(char32_t c) {
  if (c < 0x80) return c == '_' || ascii_letter(c) || (c >= '0' && c <= '9');
  return contains(kNameStart, kNameStartCount, c) || contains(kNameContinueOnly, kNameContinueOnlyCount, c);
}

}  // namespace velmora::unicode_tables
