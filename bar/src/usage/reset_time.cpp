// The reset times of the usage tool: internet date-times such as
// "2026-10-03T10:05:35Z", "2026-10-03T10:05:35.000Z" or "...+09:00".
#include <cctype>

#include "usage/codex_usage_display.hpp"

namespace velmora::bar::CodexUsageDisplay {

namespace {

// Reads exactly n digits at *i.
bool digits(std::string_view s, size_t* i, size_t n, int* out) {
  if (*i + n > s.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = s[*i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *i += n;
  *out = v;
  return true;
}

bool expect(std::string_view s, size_t* i, char c) {
  if (*i >= s.size() || s[*i] != c) return false;
  ++*i;
  return true;
}

}  // namespace

std::optional<Instant> parseResetTime(std::string_view s) {
  using namespace std::chrono;
  size_t i = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, &i, 4, &year) || !expect(s, &i, '-') || !digits(s, &i, 2, &month) || !expect(s, &i, '-') ||
      !digits(s, &i, 2, &day) || !expect(s, &i, 'T') || !digits(s, &i, 2, &hour) || !expect(s, &i, ':') ||
      !digits(s, &i, 2, &minute) || !expect(s, &i, ':') || !digits(s, &i, 2, &second))
    return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                            std::chrono::day(unsigned(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // An Instant counts nanoseconds in 64 bits: the years 1678 to 2261 fit
  // whole, any offset and fraction included; later or earlier ones would overflow.
  if (year < 1678 || year > 2261) return std::nullopt;

  nanoseconds fraction{0};
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t start = i;
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      fraction += nanoseconds((s[i] - '0') * scale);
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }

  minutes offset{0};
  if (expect(s, &i, 'Z')) {
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh = 0, om = 0;
    if (!digits(s, &i, 2, &oh) || !expect(s, &i, ':') || !digits(s, &i, 2, &om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = minutes(sign * (oh * 60 + om));
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  const auto local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  return time_point_cast<Instant::duration>(local - offset + fraction);
}

}  // namespace velmora::bar::CodexUsageDisplay
