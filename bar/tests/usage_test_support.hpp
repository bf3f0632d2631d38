#pragma once
// What the usage tests share: the vocabulary's names, one fixed "now", and
// the encodings the stored login and its token come in. Test files put their
// cases inside `velmora::bar::usage_test` to see these.
#include <string>
#include <string_view>

#include "usage/codex_usage_display.hpp"
#include "velmora/base64.hpp"

namespace velmora::bar::usage_test {

namespace U = CodexUsageDisplay;
using U::Band;
using U::ProbeOutcome;
using U::Reading;

inline const Instant kNow = *U::parseResetTime("2026-11-11T00:00:00Z");

// Base64url without padding, as a token's pieces are written.
inline std::string urlSafe(std::string_view text) {
  std::string b = base64_encode(text);
  while (!b.empty() && b.back() == '=') b.pop_back();
  for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return b;
}

// Upper-case hex, as sqlite3's hex() prints a value.
inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

}  // namespace velmora::bar::usage_test
