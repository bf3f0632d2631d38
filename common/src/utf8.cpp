#include "velmora/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "text_escape.hpp"

namespace velmora::utf8 {
namespace {

// How many bytes from i belong to the sequence started there: the whole
// sequence when well-formed (*ok set), else its maximal valid prefix (at
// least 1), which lossy decoding replaces by one U+FFFD.
size_t scan(std::string_view s, size_t i, bool* ok) {
  const text_escape::Utf8Lead lead = text_escape::utf8_lead(static_cast<uint8_t>(s[i]));
  *ok = lead.length == 1;
  if (lead.length <= 1) return 1;
  size_t n = 1;
  for (; n < lead.length && i + n < s.size(); ++n) {
    const auto b = static_cast<uint8_t>(s[i + n]);
    const uint8_t lo = n == 1 ? lead.lo : 0x80, hi = n == 1 ? lead.hi : 0xBF;
    if (b < lo || b > hi) break;
  }
  *ok = n == lead.length;
  return n;
}

}  // namespace

bool valid(std::string_view bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Most text is plain ASCII: eight bytes at a time while no high bit is set.
    for (uint64_t word; i + 8 <= n; i += 8) {
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    while (i < n && static_cast<uint8_t>(bytes[i]) < 0x80) ++i;
    if (i == n) break;
    bool ok;
    i += scan(bytes, i, &ok);
    if (!ok) return false;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    bool ok;
    const size_t n = scan(bytes, i, &ok);
    if (ok)
      out.append(bytes.substr(i, n));
    else
      out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

char32_t next(std::string_view bytes, size_t* i) { return text_escape::next_char(bytes, i); }

void append(std::string& out, char32_t c) { text_escape::append_utf8(out, c); }

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace velmora::utf8
