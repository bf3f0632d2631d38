#include <charconv>
#include <cmath>
#include <cstring>

#include "text_escape.hpp"
#include "unicode_tables.hpp"
#include "velmora/ron.hpp"

namespace velmora::ron {

namespace {

// RON text is UTF-8: a string holding an ill-formed sequence is refused, as
// the writer could only give it back as U+FFFD.
constexpr const char* kInvalidUtf8Text = "Invalid UTF-8 in string";

bool well_formed_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    if (text_escape::next_char(s, &i) == 0xFFFD && i - at == 1) return false;
  }
  return true;
}

}  // namespace

bool Option::operator==(const Option& o) const {
  if (!some || !o.some) return !some && !o.some;
  return *some == *o.some;
}

const Value* Value::find(std::string_view key) const {
  const Map* m = get<Map>();
  if (!m) return nullptr;
  for (const auto& [k, v] : *m)
    if (const std::string* s = k.get<std::string>(); s && *s == key) return &v;
  return nullptr;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Unit: return "a unit value";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Char: return "a char";
    case Value::Kind::Int:
    case Value::Kind::UInt: return "an integer";
    case Value::Kind::Float: return "a float";
    case Value::Kind::String: return "a string";
    case Value::Kind::Bytes: return "a byte string";
    case Value::Kind::Option: return "an option";
    case Value::Kind::List: return "a sequence";
    case Value::Kind::Map: return "a map";
  }
  return "a value";
}

std::string Error::text() const {
  std::string out = std::to_string(start.line) + ":" + std::to_string(start.column);
  if (!(start == end)) out += "-" + std::to_string(end.line) + ":" + std::to_string(end.column);
  return out + ": " + message;
}

namespace {

constexpr const char* kExtensionNames[] = {"implicit_some", "unwrap_newtypes", "unwrap_variant_newtypes",
                                           "explicit_struct_names"};

std::string char_shown(char32_t c) {
  std::string out = "'";
  if (c == '\'')
    out += "\\'";
  else {
    std::string one;
    text_escape::append_utf8(one, c);
    text_escape::append_quoted_body(out, one, false);
  }
  return out + "'";
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool is_hex(char c) { return digit_value(c) < 16; }

}  // namespace

TextPos Reader::position_of(size_t offset) const {
  if (offset > text_.size()) offset = text_.size();
  TextPos p;
  size_t line_start = 0;
  for (size_t k = 0; k < offset; ++k)
    if (text_[k] == '\n') ++p.line, line_start = k + 1;
  // Columns count characters: every byte that does not continue a sequence.
  uint32_t col = 1;
  for (size_t k = line_start; k < offset; ++k)
    if ((static_cast<unsigned char>(text_[k]) & 0xC0) != 0x80) ++col;
  p.column = col;
  return p;
}

bool Reader::fail_span(std::string message, size_t start, size_t end) {
  if (failed_) return false;
  failed_ = true;
  error_.message = std::move(message);
  error_.start = position_of(start);
  error_.end = position_of(end);
  return false;
}

bool Reader::fail(std::string message) { return fail_span(std::move(message), token_, i_); }
bool Reader::fail_from(std::string message, size_t start) { return fail_span(std::move(message), start, i_); }

bool Reader::enter() {
  if (--depth_left_ < 0) {
    ++depth_left_;
    mark_token();
    return fail(kDepthText);
  }
  return true;
}

bool Reader::skip_ws() {
  while (i_ < text_.size()) {
    const char c = text_[i_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++i_;
      continue;
    }
    // Other pattern whitespace: U+0085, U+200E, U+200F, U+2028, U+2029.
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t j = i_;
      const char32_t u = text_escape::next_char(text_, &j);
      if (u == 0x85 || u == 0x200E || u == 0x200F || u == 0x2028 || u == 0x2029) {
        i_ = j;
        continue;
      }
      return true;
    }
    if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '/') {
      while (i_ < text_.size() && text_[i_] != '\n') ++i_;
      continue;
    }
    if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '*') {
      const size_t start = i_;
      int level = 0;
      while (true) {
        if (i_ + 1 >= text_.size()) {
          i_ = text_.size();
          return fail_from(kUnclosedCommentText, start);
        }
        if (text_[i_] == '/' && text_[i_ + 1] == '*') {
          ++level;
          i_ += 2;
        } else if (text_[i_] == '*' && text_[i_ + 1] == '/') {
          i_ += 2;
          if (--level == 0) break;
        } else {
          ++i_;
        }
      }
      continue;
    }
    return true;
  }
  return true;
}

bool Reader::read_prelude() {
  while (true) {
    if (!skip_ws()) return false;
    if (peek() != '#') return true;
    mark_token();
    auto consume_ws_then = [&](std::string_view s) {
      if (!skip_ws()) return false;
      if (text_.substr(i_, s.size()) != s) return false;
      i_ += s.size();
      return true;
    };
    if (text_.substr(i_, 3) != "#![") {
      return fail(kExpectedAttributeText);
    }
    i_ += 3;
    if (!consume_ws_then("enable")) return failed_ ? false : fail(kExpectedAttributeText);
    if (!consume_ws_then("(")) return failed_ ? false : fail(kExpectedAttributeText);
    while (true) {
      if (!skip_ws()) return false;
      if (peek() == ')') break;
      std::string name;
      if (!read_name(name)) return false;
      bool known = false;
      for (size_t k = 0; k < 4; ++k)
        if (name == kExtensionNames[k]) ext_ |= static_cast<uint8_t>(1u << k), known = true;
      if (!known) return fail("No RON extension named " + std::string("`") + shown_name(name) + "`");
      if (!skip_ws()) return false;
      if (peek() == ',') {
        ++i_;
        continue;
      }
      break;
    }
    mark_token();
    if (!consume_ws_then(")") || !consume_ws_then("]"))
      return failed_ ? false : fail(kExpectedAttributeEndText);
  }
}

bool Reader::finish() {
  if (!skip_ws()) return false;
  if (i_ < text_.size()) {
    mark_token();
    return fail(kTrailingText);
  }
  return true;
}

bool Reader::eat(char c) {
  if (!skip_ws()) return false;
  if (peek() == static_cast<unsigned char>(c)) {
    ++i_;
    return true;
  }
  return false;
}

bool Reader::expect(char c, const char* message) {
  if (!skip_ws()) return false;
  mark_token();
  if (peek() == static_cast<unsigned char>(c)) {
    ++i_;
    return true;
  }
  return fail(i_ >= text_.size() ? kEofText : message);
}

bool Reader::open_bracket(char open, char close, const char* message, Seq& s) {
  if (!skip_ws()) return false;
  mark_token();
  if (peek() != static_cast<unsigned char>(open)) return fail(i_ >= text_.size() ? kEofText : message);
  if (!enter()) return false;
  ++i_;
  s = Seq{close, true};
  return true;
}

bool Reader::open_list(Seq& s) { return open_bracket('[', ']', kExpectedListStartText, s); }
bool Reader::open_map(Seq& s) { return open_bracket('{', '}', kExpectedMapStartText, s); }
bool Reader::open_tuple(Seq& s) { return open_bracket('(', ')', kExpectedTupleStartText, s); }

bool Reader::open_record(std::string_view record, Seq& s) {
  if (!skip_ws()) return false;
  mark_token();
  const size_t start = i_;
  size_t len;
  if (peek() != '(' && (name_char_at(i_, true, &len) || text_.substr(i_, 2) == "r#")) {
    std::string name;
    if (!read_name(name)) return false;
    if (name != record) return fail_from(struct_name_text(record, name), start);
    if (!skip_ws()) return false;
  } else if (has(kExplicitStructNames)) {
    return fail(explicit_struct_name_text(record));
  }
  mark_token();
  if (peek() != '(') return fail(i_ >= text_.size() ? std::string(kEofText) : expected_struct_text(record));
  if (!enter()) return false;
  ++i_;
  s = Seq{')', true};
  return true;
}

bool Reader::has_element(Seq& s, bool* more) {
  if (!skip_ws()) return false;
  mark_token();
  if (i_ >= text_.size()) return fail(kEofText);
  if (peek() == static_cast<unsigned char>(s.close)) {
    ++i_;
    leave();
    *more = false;
    return true;
  }
  if (!s.had_comma) return fail(kExpectedCommaText);
  *more = true;
  return true;
}

bool Reader::close(Seq& s) {
  if (!skip_ws()) return false;
  mark_token();
  if (peek() == static_cast<unsigned char>(s.close)) {
    ++i_;
    leave();
    return true;
  }
  if (i_ >= text_.size()) return fail(kEofText);
  return fail(s.close == ')' ? kExpectedCloseParenText : s.close == ']' ? kExpectedListEndText : kExpectedMapEndText);
}

bool Reader::after_element(Seq& s) {
  if (!skip_ws()) return false;
  s.had_comma = false;
  if (peek() == ',') {
    ++i_;
    s.had_comma = true;
  }
  return true;
}

bool Reader::name_char_at(size_t at, bool first, size_t* len) const {
  if (at >= text_.size()) return false;
  size_t j = at;
  const char32_t c = text_escape::next_char(text_, &j);
  *len = j - at;
  return first ? unicode_tables::name_start(c) : unicode_tables::name_continue(c);
}

bool Reader::raw_string_ahead(size_t at) const {
  if (at >= text_.size() || text_[at] != 'r') return false;
  size_t j = at + 1;
  while (j < text_.size() && text_[j] == '#') ++j;
  return j < text_.size() && text_[j] == '"';
}

bool Reader::next_is_name(std::string_view n) {
  if (!skip_ws()) return false;
  if (text_.substr(i_, n.size()) != n) return false;
  size_t len;
  return !name_char_at(i_ + n.size(), false, &len);
}

bool Reader::read_name(std::string& out) {
  if (!skip_ws()) return false;
  mark_token();
  size_t len;
  if (text_.substr(i_, 2) == "r#" && !raw_string_ahead(i_)) {
    // Raw names may also hold '.', '+' and '-'.
    size_t j = i_ + 2;
    while (j < text_.size()) {
      const char c = text_[j];
      if (c == '.' || c == '+' || c == '-') {
        ++j;
      } else if (name_char_at(j, false, &len)) {
        j += len;
      } else {
        break;
      }
    }
    if (j == i_ + 2) return fail(kExpectedIdentifierText);
    out.assign(text_.substr(i_ + 2, j - i_ - 2));
    i_ = j;
    return true;
  }
  if (!name_char_at(i_, true, &len)) return fail(i_ >= text_.size() ? kEofText : kExpectedIdentifierText);
  size_t j = i_ + len;
  while (name_char_at(j, false, &len)) j += len;
  out.assign(text_.substr(i_, j - i_));
  i_ = j;
  return true;
}

bool Reader::read_bool(bool& out) {
  if (!skip_ws()) return false;
  mark_token();
  if (next_is_name("true")) {
    i_ += 4;
    out = true;
    return true;
  }
  if (next_is_name("false")) {
    i_ += 5;
    out = false;
    return true;
  }
  return fail(i_ >= text_.size() ? kEofText : kExpectedBooleanText);
}

bool Reader::read_integer_raw(bool* negative, uint64_t* magnitude) {
  if (!skip_ws()) return false;
  mark_token();
  const size_t start = i_;
  *negative = false;
  if (peek() == '+' || peek() == '-') {
    *negative = peek() == '-';
    ++i_;
  }
  unsigned base = 10;
  if (text_.substr(i_, 2) == "0x")
    base = 16, i_ += 2;
  else if (text_.substr(i_, 2) == "0o")
    base = 8, i_ += 2;
  else if (text_.substr(i_, 2) == "0b")
    base = 2, i_ += 2;
  const size_t digits_start = i_;
  while (i_ < text_.size() && (is_hex(text_[i_]) || text_[i_] == '_')) ++i_;
  if (i_ == digits_start) {
    i_ = start;
    return fail(i_ >= text_.size() ? kEofText : kExpectedIntegerText);
  }
  if (text_[digits_start] == '_') return fail_from(kLeadingUnderscoreText, start);
  uint64_t v = 0;
  bool overflow = false;
  for (size_t k = digits_start; k < i_; ++k) {
    const char c = text_[k];
    if (c == '_') continue;
    const int d = digit_value(c);
    if (d >= static_cast<int>(base))
      return fail_from("Invalid digit " + char_shown(static_cast<unsigned char>(c)) + " for base " +
                           std::to_string(base) + " integers",
                       start);
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / base) overflow = true;
    v = v * base + static_cast<uint64_t>(d);
  }
  // A type suffix such as u32 or i64 may follow.
  if (peek() == 'i' || peek() == 'u')
    for (const char* suffix : {"i8", "i16", "i32", "i64", "i128", "u8", "u16", "u32", "u64", "u128", "isize", "usize"}) {
      const size_t n = std::strlen(suffix);
      size_t len;
      if (text_.substr(i_, n) == suffix && !name_char_at(i_ + n, false, &len)) {
        i_ += n;
        break;
      }
    }
  if (overflow) return fail_from(kOutOfBoundsText, start);
  *magnitude = v;
  return true;
}

// Reads the text of a float (digits, point, exponent, inf, NaN) into digits
// without underscores; *special marks inf/NaN with its value.
bool Reader::read_float_text(std::string& digits, bool* special, double* value) {
  if (!skip_ws()) return false;
  mark_token();
  const size_t start = i_;
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    ++i_;
  }
  *special = false;
  if (peek() == 'i' || peek() == 'N') {
    for (auto [word, v] : {std::pair{"inf", HUGE_VAL}, std::pair{"NaN", std::nan("")}}) {
      if (text_.substr(i_, 3) != word) continue;
      size_t after = i_ + 3;
      if (text_.substr(after, 3) == "f32" || text_.substr(after, 3) == "f64") after += 3;
      size_t len;
      if (name_char_at(after, false, &len)) break;  // a longer name, not a number
      i_ = after;
      *special = true;
      *value = negative ? -v : v;
      return true;
    }
  }
  digits.clear();
  if (negative) digits += '-';
  bool any_digit = false, underscore = false;
  while (i_ < text_.size()) {
    const char c = text_[i_];
    if (c >= '0' && c <= '9') {
      any_digit = true;
    } else if (c == '_') {
      underscore = true;
      ++i_;
      continue;
    } else if (c == '.') {
    } else if ((c == 'e' || c == 'E') && any_digit) {
      digits += c;
      ++i_;
      if (i_ < text_.size() && (text_[i_] == '+' || text_[i_] == '-')) digits += text_[i_++];
      continue;
    } else {
      break;
    }
    digits += c;
    ++i_;
  }
  if (!any_digit) {
    i_ = start;
    return fail(i_ >= text_.size() ? kEofText : kExpectedFloatText);
  }
  if (underscore) return fail_from(kUnderscoreInFloatText, start);
  if (text_.substr(i_, 3) == "f32" || text_.substr(i_, 3) == "f64") i_ += 3;
  return true;
}

template <class F>
bool Reader::read_float_as(F& out) {
  std::string digits;
  bool special;
  double v = 0;
  const size_t start = i_;
  if (!read_float_text(digits, &special, &v)) return false;
  if (special) {
    out = static_cast<F>(v);
    return true;
  }
  const char* end = digits.data() + digits.size();
  auto r = std::from_chars(digits.data(), end, out);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow as infinity.
    out = static_cast<F>(std::strtod(digits.c_str(), nullptr));
  } else if (r.ec != std::errc() || r.ptr != end) {
    return fail_from(kExpectedFloatText, start);
  }
  return true;
}

bool Reader::read_float(double& out) { return read_float_as(out); }
bool Reader::read_float(float& out) { return read_float_as(out); }

bool Reader::read_escape(std::string& out) {
  // At the byte after the backslash.
  if (i_ >= text_.size()) return fail(kExpectedStringEndText);
  const char c = text_[i_++];
  switch (c) {
    case '\'': out += '\''; return true;
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case '0': out += '\0'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case '/': out += '/'; return true;
    case 'x': {
      if (i_ + 2 > text_.size()) return fail(kExpectedStringEndText);
      if (!is_hex(text_[i_]) || !is_hex(text_[i_ + 1])) return fail(kNonHexText);
      const int v = digit_value(text_[i_]) * 16 + digit_value(text_[i_ + 1]);
      i_ += 2;
      if (v >= 0x80) return fail(kInvalidEscapedCharText);
      out += static_cast<char>(v);
      return true;
    }
    case 'u': {
      if (peek() != '{') return fail(kMissingBraceEscapeText);
      ++i_;
      uint32_t v = 0;
      int n = 0;
      while (n < 6) {
        if (i_ >= text_.size()) return fail(kExpectedStringEndText);
        const char h = text_[i_];
        if (h == '}') break;
        ++i_;
        if (h == '_') continue;
        if (!is_hex(h)) return fail(kNonHexText);
        v = v * 16 + static_cast<uint32_t>(digit_value(h));
        ++n;
      }
      if (n == 0) return fail(kNoDigitsEscapeText);
      if (peek() != '}') return fail(kNoClosingBraceEscapeText);
      ++i_;
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return fail(kInvalidEscapedCharText);
      text_escape::append_utf8(out, v);
      return true;
    }
    default: return fail(kUnknownEscapeText);
  }
}

bool Reader::read_string(std::string& out) {
  if (!skip_ws()) return false;
  mark_token();
  out.clear();
  if (raw_string_ahead(i_)) {
    size_t j = i_ + 1, hashes = 0;
    while (j < text_.size() && text_[j] == '#') ++hashes, ++j;
    if (j >= text_.size() || text_[j] != '"') return fail(kExpectedStringText);
    const std::string closing = "\"" + std::string(hashes, '#');
    const size_t end = text_.find(closing, j + 1);
    if (end == std::string_view::npos) {
      i_ = text_.size();
      return fail(kExpectedStringEndText);
    }
    out.assign(text_.substr(j + 1, end - j - 1));
    i_ = end + closing.size();
    return well_formed_utf8(out) || fail(kInvalidUtf8Text);
  }
  if (peek() != '"') return fail(i_ >= text_.size() ? kEofText : kExpectedStringText);
  ++i_;
  size_t run = i_;
  while (true) {
    if (i_ >= text_.size()) return fail(kExpectedStringEndText);
    const char c = text_[i_];
    if (c == '"' || c == '\\') {
      if (!well_formed_utf8(text_.substr(run, i_ - run))) return fail(kInvalidUtf8Text);
    }
    if (c == '"') {
      out.append(text_.substr(run, i_ - run));
      ++i_;
      return true;
    }
    if (c == '\\') {
      out.append(text_.substr(run, i_ - run));
      ++i_;
      if (!read_escape(out)) return false;
      run = i_;
      continue;
    }
    ++i_;
  }
}

bool Reader::read_char_literal(char32_t& out) {
  // At the opening apostrophe.
  ++i_;
  if (i_ >= text_.size()) return fail(kEofText);
  if (text_[i_] == '\\') {
    ++i_;
    std::string s;
    if (!read_escape(s)) return false;
    size_t k = 0;
    out = text_escape::next_char(s, &k);
  } else {
    out = text_escape::next_char(text_, &i_);
  }
  if (peek() != '\'') return fail("Expected end of character literal");
  ++i_;
  return true;
}

bool Reader::open_option(bool* some, bool* wrapped) {
  if (!skip_ws()) return false;
  mark_token();
  if (next_is_name("None")) {
    i_ += 4;
    *some = false;
    *wrapped = false;
    return true;
  }
  if (next_is_name("Some")) {
    i_ += 4;
    if (!expect('(', kExpectedTupleStartText)) return false;
    *some = true;
    *wrapped = true;
    return true;
  }
  if (has(kImplicitSome)) {
    *some = true;
    *wrapped = false;
    return true;
  }
  return fail(i_ >= text_.size() ? kEofText : kExpectedOptionText);
}

bool Reader::skip_value() {
  Value v;
  return read_value(v);
}

bool Reader::read_value(Value& out) {
  if (!skip_ws()) return false;
  mark_token();
  if (i_ >= text_.size()) return fail(kEofText);
  const char c = text_[i_];
  Seq s;
  bool more = false;
  auto read_list = [&](List& list) {
    while (has_element(s, &more) && more) {
      list.emplace_back();
      if (!read_value(list.back()) || !after_element(s)) return false;
    }
    return !failed_;
  };
  // A record's body "(name:value,...)" or a tuple's "(a,b)", behind the "(".
  auto read_parenthesised = [&]() {
    if (!enter()) return false;
    ++i_;
    s = Seq{')', true};
    if (!skip_ws()) return false;
    // name ':' makes it a record.
    const size_t save = i_;
    bool is_record = false;
    std::string probe;
    size_t len;
    if (name_char_at(i_, true, &len) || text_.substr(i_, 2) == "r#") {
      if (read_name(probe) && skip_ws() && peek() == ':') is_record = true;
      failed_ = false;
      error_ = Error{};
      i_ = save;
    }
    if (is_record) {
      Map m;
      while (has_element(s, &more) && more) {
        std::string key;
        Value v;
        if (!read_name(key) || !expect_colon() || !read_value(v) || !after_element(s)) return false;
        m.emplace_back(Value(std::move(key)), std::move(v));
      }
      if (failed_) return false;
      out = Value(std::move(m));
      return true;
    }
    List list;
    if (!read_list(list)) return false;
    out = list.empty() ? Value() : Value(std::move(list));
    return true;
  };
  if (c == '(') return read_parenthesised();
  if (c == '[') {
    if (!open_list(s)) return false;
    List list;
    if (!read_list(list)) return false;
    out = Value(std::move(list));
    return true;
  }
  if (c == '{') {
    if (!open_map(s)) return false;
    Map m;
    while (has_element(s, &more) && more) {
      Value k, v;
      if (!read_value(k) || !expect_colon() || !read_value(v) || !after_element(s)) return false;
      m.emplace_back(std::move(k), std::move(v));
    }
    if (failed_) return false;
    out = Value(std::move(m));
    return true;
  }
  if (c == '"' || raw_string_ahead(i_)) {
    std::string str;
    if (!read_string(str)) return false;
    out = Value(std::move(str));
    return true;
  }
  if (c == 'b' && i_ + 1 < text_.size() && (text_[i_ + 1] == '"' || raw_string_ahead(i_ + 1))) {
    ++i_;
    std::string str;
    if (!read_string(str)) return false;
    out = Value(Bytes{std::move(str)});
    return true;
  }
  if (c == '\'') {
    char32_t ch;
    if (!read_char_literal(ch)) return false;
    out = Value(Char{ch});
    return true;
  }
  if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
    // A float when a point, exponent or inf/NaN follows the digits.
    size_t j = i_;
    if (text_[j] == '+' || text_[j] == '-') ++j;
    bool is_float = text_.substr(j, 3) == "inf" || text_.substr(j, 3) == "NaN";
    const bool prefixed = text_.substr(j, 2) == "0x" || text_.substr(j, 2) == "0o" || text_.substr(j, 2) == "0b";
    if (!prefixed)
      for (; j < text_.size() && !is_float; ++j) {
        const char d = text_[j];
        if (d == '.' || d == 'e' || d == 'E')
          is_float = true;
        else if (!((d >= '0' && d <= '9') || d == '_'))
          break;
      }
    if (is_float) {
      double d;
      if (!read_float(d)) return false;
      out = Value(d);
      return true;
    }
    bool negative;
    uint64_t u;
    const size_t start = i_;
    if (!read_integer_raw(&negative, &u)) return false;
    if (negative) {
      if (u > static_cast<uint64_t>(INT64_MAX) + 1) return fail_from(kOutOfBoundsText, start);
      out = Value(u == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(u));
    } else {
      out = Value(u);
    }
    return true;
  }
  size_t len;
  if (name_char_at(i_, true, &len) || text_.substr(i_, 2) == "r#") {
    if (next_is_name("true") || next_is_name("false")) {
      bool b;
      if (!read_bool(b)) return false;
      out = Value(b);
      return true;
    }
    if (next_is_name("inf") || next_is_name("NaN")) {
      double d;
      if (!read_float(d)) return false;
      out = Value(d);
      return true;
    }
    if (next_is_name("None")) {
      i_ += 4;
      out = Value(Option{});
      return true;
    }
    if (next_is_name("Some")) {
      i_ += 4;
      if (!expect('(', kExpectedTupleStartText) || !enter()) return false;
      auto inner = std::make_shared<Value>();
      if (!read_value(*inner)) return false;
      if (!skip_ws()) return false;
      if (peek() == ',') ++i_;  // trailing comma
      if (!expect(')', kExpectedCloseParenText)) return false;
      leave();
      out = Value(Option{std::move(inner)});
      return true;
    }
    // A name: read over, and over a record or tuple behind it.
    std::string name;
    if (!read_name(name) || !skip_ws()) return false;
    if (peek() == '(') return read_parenthesised();
    out = Value();
    return true;
  }
  size_t j = i_;
  const char32_t ch = text_escape::next_char(text_, &j);
  i_ = j;
  return fail("Unexpected char " + char_shown(ch));
}

}  // namespace velmora::ron
