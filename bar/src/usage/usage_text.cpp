#include "usage/usage_text.hpp"

#include <algorithm>

#include "velmora/utf8.hpp"

namespace velmora::bar::usage_text {

std::string trim(std::string_view s) {
  size_t begin = 0, end = 0, i = 0;
  bool seen = false;
  while (i < s.size()) {
    const size_t at = i;
    const char32_t c = utf8::next(s, &i);
    if (utf8::is_space(c)) continue;
    if (!seen) begin = at, seen = true;
    end = i;
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

std::vector<std::string> scalars(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = i;
    utf8::next(s, &i);
    out.emplace_back(s.substr(at, i - at));
  }
  return out;
}

std::string upperFirst(std::string_view scalar) {
  std::string out(scalar);
  if (out.size() == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
  return out;
}

}  // namespace velmora::bar::usage_text
