#include "value_kinds.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quarn_protocol/enum_names.hpp"
#include "velmora/utf8.hpp"

namespace quarn_cli {

namespace {

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";
constexpr std::string_view kInvalidFloat = "invalid float literal";
constexpr std::string_view kOutOfRange = "{} is not in {}..={}";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// The signed 64-bit reading under the i32 and u32 kinds.
std::expected<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (!all_digits(digits)) return std::unexpected(std::string(kInvalidDigit));
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
  for (char c : digits) {
    const unsigned d = unsigned(c - '0');
    if (magnitude > (limit - d) / 10) return std::unexpected(std::string(negative ? kTooSmall : kTooLarge));
    magnitude = magnitude * 10 + d;
  }
  if (negative) return magnitude == (std::uint64_t(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                              : -std::int64_t(magnitude);
  return std::int64_t(magnitude);
}

template <class T>
std::expected<T, std::string> in_range(std::string_view text) {
  auto wide = parse_i64(text);
  if (!wide) return std::unexpected(std::move(wide.error()));
  constexpr auto low = std::numeric_limits<T>::min();
  constexpr auto high = std::numeric_limits<T>::max();
  if (*wide < std::int64_t(low) || *wide > std::int64_t(high))
    return std::unexpected(fmt::format(fmt::runtime(kOutOfRange), *wide, low, high));
  return T(*wide);
}

std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (!all_digits(digits)) return std::unexpected(std::string(kInvalidDigit));
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::unexpected(std::string(kTooLarge));
  return v;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == b;
}

// Digits, an optional fraction and an optional exponent, with at least one
// digit before or after the point.
bool decimal_float_syntax(std::string_view s) {
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::expected<double, std::string> parse_float_kind(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0;
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_ascii_case(body, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!decimal_float_syntax(body)) return std::unexpected(std::string(kInvalidFloat));
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Out of range reads as the infinity or zero it rounds to.
    if (ec == std::errc::result_out_of_range) {
      const auto e = body.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && body.substr(e + 1).starts_with('-');
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != body.data() + body.size()) {
      return std::unexpected(std::string(kInvalidFloat));
    }
  }
  return negative ? -value : value;
}

std::expected<std::int32_t, std::string> parse_i32_kind(std::string_view text) { return in_range<std::int32_t>(text); }
std::expected<std::uint32_t, std::string> parse_u32_kind(std::string_view text) { return in_range<std::uint32_t>(text); }
std::expected<std::uint64_t, std::string> parse_u64_kind(std::string_view text) { return parse_unsigned(text); }
std::expected<std::size_t, std::string> parse_usize_kind(std::string_view text) {
  static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
  return parse_unsigned(text);
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!velmora::utf8::is_space(velmora::utf8::next(text, &next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!velmora::utf8::is_space(velmora::utf8::next(text, &probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::expected<quarn_protocol::LayoutMode, std::string> parse_layout_mode(std::string_view text) {
  const std::string word = ascii_lower(trim_unicode_space(text));
  if (auto mode = quarn_protocol::enum_from_name<quarn_protocol::LayoutMode>(word)) return *mode;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidLayoutMode), word));
}

std::expected<bool, std::string> parse_bool_word(std::string_view text) {
  // No character outside ASCII lower-cases to a letter of these four words,
  // so ASCII lower-casing decides exactly as full Unicode lower-casing does.
  const std::string word = ascii_lower(text);
  if (word == "true" || word == "on") return true;
  if (word == "false" || word == "off") return false;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidBooleanWord), text));
}

std::expected<quarn_protocol::AnimationEasing, std::string> parse_animation_easing(std::string_view text) {
  if (auto easing = quarn_protocol::enum_from_name<quarn_protocol::AnimationEasing>(text)) return *easing;
  return std::unexpected(fmt::format(fmt::runtime(kInvalidAnimationEasing), text));
}

}  // namespace quarn_cli
