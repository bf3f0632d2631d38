#include "velmora/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmora::number_text {
namespace {

// Lays out shortest digits d1d2...dn with decimal exponent `point` (the value
// is 0.d1d2...dn * 10^point).
void lay_out(std::string& out, bool negative, const char* digits, int n, int point,
             FloatStyle style) {
  if (negative) out += '-';
  const bool positional = style == FloatStyle::kPositional ||
                          (style == FloatStyle::kExponentOutside && point > -5 && point <= 16) ||
                          (style == FloatStyle::kDebug && point > -4 && point <= 16);
  if (positional) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-point), '0');
      out.append(digits, static_cast<size_t>(n));
    } else if (point >= n) {
      out.append(digits, static_cast<size_t>(n));
      out.append(static_cast<size_t>(point - n), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<size_t>(point));
      out += '.';
      out.append(digits + point, static_cast<size_t>(n - point));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<size_t>(n - 1));
  }
  out += 'e';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, point - 1);
  out.append(buf, r.ptr);
}

template <class F>
void append_impl(std::string& out, F v, FloatStyle style) {
  if (std::isnan(v)) {
    out += std::signbit(v) ? "-NaN" : "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  const bool negative = std::signbit(v);
  if (v == 0) {
    out += negative ? "-0.0" : "0.0";
    return;
  }
  // Shortest scientific form: d[.ddd]e[+-]xx, then re-laid out.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, negative ? -v : v, std::chars_format::scientific);
  char digits[40];
  int n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp = 0;
  const char* e = p + 1;
  if (e < r.ptr && *e == '+') ++e;
  std::from_chars(e, r.ptr, exp);
  lay_out(out, negative, digits, n, exp + 1, style);
}

}  // namespace

void append_shortest(std::string& out, double d, FloatStyle style) { append_impl(out, d, style); }
void append_shortest(std::string& out, float f, FloatStyle style) { append_impl(out, f, style); }

std::string shortest(double d, FloatStyle style) {
  std::string s;
  append_shortest(s, d, style);
  return s;
}
std::string shortest(float f, FloatStyle style) {
  std::string s;
  append_shortest(s, f, style);
  return s;
}

}  // namespace velmora::number_text
