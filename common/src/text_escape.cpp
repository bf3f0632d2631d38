#include "text_escape.hpp"

namespace velmora::text_escape {

char32_t next_char(std::string_view s, size_t* i) {
  const auto c = static_cast<unsigned char>(s[*i]);
  if (c < 0x80) {
    ++*i;
    return c;
  }
  const Utf8Lead lead = utf8_lead(c);
  const size_t len = lead.length;
  const unsigned char lo = lead.lo, hi = lead.hi;
  if (len == 0) {
    ++*i;
    return 0xFFFD;
  }
  // The lead byte's own bits of the code point.
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  if (*i + len > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[*i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_unicode_escape(std::string& out, char32_t c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const unsigned d = (c >> shift) & 0xF;
    if (d || started || shift == 0) {
      out += kHex[d];
      started = true;
    }
  }
  out += '}';
}

void append_quoted_body(std::string& out, std::string_view s, bool escape_apostrophe) {
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    const char32_t c = next_char(s, &i);
    switch (c) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\'':
        out += escape_apostrophe ? "\\'" : "'";
        continue;
      default: break;
    }
    if (unicode_tables::escaped(c) || (c == 0xFFFD && i - at == 1 && static_cast<unsigned char>(s[at]) >= 0x80))
      append_unicode_escape(out, c);
    else
      out.append(s.substr(at, i - at));
  }
}

}  // namespace velmora::text_escape
