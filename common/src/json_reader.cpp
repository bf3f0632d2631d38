// The strict JSON reader. Error texts and positions follow the conventions the
// suite's JSON peers print: "<message> at line <l> column <c>", the column
// counting the bytes of the line before the point where reading stopped.
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "text_escape.hpp"
#include "velmora/json.hpp"

namespace velmora::json {

namespace msg {
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";
}  // namespace msg

Position position_of(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  Position p{1, 0};
  size_t line_start = 0;
  for (size_t at = text.substr(0, offset).find('\n'); at != std::string_view::npos && at < offset;
       at = text.find('\n', at + 1)) {
    ++p.line;
    line_start = at + 1;
  }
  p.column = static_cast<uint32_t>(offset - line_start);
  return p;
}

std::string ParseError::text() const {
  return message + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

namespace {

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const text_escape::Utf8Lead lead = text_escape::utf8_lead(p[0]);
  const size_t len = lead.length;
  if (len < 2 || static_cast<size_t>(end - p) < len) return 0;
  if (p[1] < lead.lo || p[1] > lead.hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

inline void push_utf8(std::string& out, uint32_t cp) { text_escape::append_utf8(out, cp); }

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& opts)
      : text_(text),
        s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        opts_(opts),
        depth_left_(opts.max_depth) {}

  bool failed() const { return !err_.message.empty(); }
  ParseError take_error() { return std::move(err_); }
  size_t pos() const { return i_; }
  void set_pos(size_t i) { i_ = i; }

  // Skips whitespace; false at the end of the text.
  bool skip_ws() {
    while (i_ < n_) {
      const unsigned char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
        ++i_;
      else
        return true;
    }
    return false;
  }

  // Error at the byte being looked at (its column, counted from 1).
  void peek_error(const char* m) { set_error(m, std::min(n_, i_ + 1)); }
  // Error just behind what was consumed.
  void error_here(const char* m) { set_error(m, i_); }
  void set_error(std::string m, size_t at) {
    if (failed()) return;
    err_.message = std::move(m);
    err_.offset = at;
    err_.position = position_of(text_, at);
  }

  bool parse_value(Value& out) {
    if (!skip_ws()) {
      peek_error(msg::kEofValue);
      return false;
    }
    const size_t begin = i_;
    const unsigned char c = s_[i_];
    switch (c) {
      case 'n':
        ++i_;
        if (!ident("ull")) return false;
        out = Value();
        break;
      case 't':
        ++i_;
        if (!ident("rue")) return false;
        out = Value(true);
        break;
      case 'f':
        ++i_;
        if (!ident("alse")) return false;
        out = Value(false);
        break;
      case '"': {
        ++i_;
        std::string s;
        if (!parse_string(s)) return false;
        out = Value(std::move(s));
        break;
      }
      case '[':
        if (!parse_array(out)) return false;
        break;
      case '{':
        if (!parse_object(out)) return false;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!parse_number(out)) return false;
          break;
        }
        peek_error(msg::kExpectedValue);
        return false;
    }
    out.set_source(static_cast<uint32_t>(begin), static_cast<uint32_t>(i_));
    return true;
  }

 private:
  // Consumes the byte c. At the end of the text the error is `eof`; at
  // another byte it is `mismatch`, just behind that byte.
  bool expect(unsigned char c, const char* eof, const char* mismatch) {
    if (i_ >= n_) {
      error_here(eof);
      return false;
    }
    if (s_[i_] != c) {
      ++i_;
      error_here(mismatch);
      return false;
    }
    ++i_;
    return true;
  }

  bool ident(const char* rest) {
    for (const char* r = rest; *r; ++r)
      if (!expect(static_cast<unsigned char>(*r), msg::kEofValue, msg::kExpectedIdent)) return false;
    return true;
  }

  bool enter() {
    if (--depth_left_ < 0) {
      peek_error(msg::kRecursionLimit);
      return false;
    }
    return true;
  }

  // Behind an element: the closing bracket sets *done; a comma must be
  // followed by another element.
  bool next_element(unsigned char close, const char* eof, const char* comma_or_end, bool* done) {
    if (!skip_ws()) {
      peek_error(eof);
      return false;
    }
    const unsigned char c = s_[i_];
    if (c == close) {
      ++i_;
      *done = true;
      return true;
    }
    if (c != ',') {
      peek_error(comma_or_end);
      return false;
    }
    ++i_;
    if (!skip_ws()) {
      peek_error(msg::kEofValue);
      return false;
    }
    if (s_[i_] == close) {
      peek_error(msg::kTrailingComma);
      return false;
    }
    return true;
  }

  // At an opening bracket: one level deeper, past the bracket and the white
  // space behind it. A closing bracket right there sets *empty and is consumed.
  bool open_container(unsigned char close, const char* eof, bool* empty) {
    if (!enter()) return false;
    ++i_;
    if (!skip_ws()) {
      peek_error(eof);
      return false;
    }
    *empty = s_[i_] == close;
    if (*empty) ++i_;
    return true;
  }

  bool parse_array(Value& out) {
    bool empty = false;
    if (!open_container(']', msg::kEofList, &empty)) return false;
    Array arr;
    for (bool done = empty; !done;) {
      arr.emplace_back();
      if (!parse_value(arr.back()) || !next_element(']', msg::kEofList, msg::kExpectedListCommaOrEnd, &done))
        return false;
    }
    ++depth_left_;
    out = Value(std::move(arr));
    return true;
  }

  bool parse_object(Value& out) {
    bool empty = false;
    if (!open_container('}', msg::kEofObject, &empty)) return false;
    Object obj;
    if (!empty) {
      std::unordered_map<std::string, size_t> index;  // only for big objects
      for (bool done = false; !done;) {
        if (s_[i_] != '"') {
          peek_error(msg::kKeyMustBeString);
          return false;
        }
        ++i_;
        std::string key;
        if (!parse_string(key)) return false;
        const uint32_t key_end = static_cast<uint32_t>(i_);
        if (!skip_ws()) {
          peek_error(msg::kEofObject);
          return false;
        }
        if (s_[i_] != ':') {
          peek_error(msg::kExpectedColon);
          return false;
        }
        ++i_;
        Value v;
        if (!parse_value(v)) return false;
        if (!add_member(obj, index, std::move(key), std::move(v), key_end) ||
            !next_element('}', msg::kEofObject, msg::kExpectedObjectCommaOrEnd, &done))
          return false;
      }
    }
    ++depth_left_;
    out = Value(std::move(obj));
    return true;
  }

  bool add_member(Object& obj, std::unordered_map<std::string, size_t>& index, std::string key,
                  Value v, uint32_t key_end) {
    auto& members = obj.members();
    if (opts_.duplicates != DuplicateKeys::kKeepAll) {
      Member* existing = nullptr;
      constexpr size_t kLinearLimit = 16;
      if (members.size() < kLinearLimit) {
        for (Member& m : members)
          if (m.key == key) existing = &m;
      } else {
        if (index.empty())
          for (size_t k = 0; k < members.size(); ++k) index.emplace(members[k].key, k);
        auto it = index.find(key);
        if (it != index.end()) existing = &members[it->second];
      }
      if (existing) {
        if (opts_.duplicates == DuplicateKeys::kRefuse) {
          set_error("duplicate key `" + key + "`", key_end);
          return false;
        }
        existing->value = std::move(v);
        return true;
      }
    }
    if (!index.empty()) index.emplace(key, members.size());
    members.push_back(Member{std::move(key), std::move(v), key_end});
    return true;
  }

  // At the byte after the opening quote; leaves i_ after the closing quote.
  bool parse_string(std::string& out) {
    size_t run = i_;
    while (true) {
      // Fast scan over plain ASCII.
      while (i_ < n_) {
        const unsigned char c = s_[i_];
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      if (i_ >= n_) {
        error_here(msg::kEofString);
        return false;
      }
      const unsigned char c = s_[i_];
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(s_ + run), i_ - run);
        ++i_;
        return true;
      }
      if (c >= 0x80) {
        const size_t len = utf8_sequence(s_ + i_, s_ + n_);
        if (len == 0) {
          set_error(msg::kInvalidCodePoint, i_);
          return false;
        }
        i_ += len;
        continue;
      }
      if (c < 0x20) {
        ++i_;
        error_here(msg::kControlCharacter);
        return false;
      }
      // Backslash.
      out.append(reinterpret_cast<const char*>(s_ + run), i_ - run);
      ++i_;
      if (i_ >= n_) {
        error_here(msg::kEofString);
        return false;
      }
      const unsigned char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (!unicode_escape(out)) return false;
          break;
        default:
          error_here(msg::kInvalidEscape);
          return false;
      }
      run = i_;
    }
  }

  bool hex4(uint32_t* out) {
    if (n_ - i_ < 4) {
      i_ = n_;
      error_here(msg::kEofString);
      return false;
    }
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = s_[i_++];
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else {
        error_here(msg::kInvalidEscape);
        return false;
      }
      v = v * 16 + d;
    }
    *out = v;
    return true;
  }

  bool unicode_escape(std::string& out) {
    uint32_t n;
    if (!hex4(&n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) {
      error_here(msg::kLoneSurrogate);
      return false;
    }
    if (n < 0xD800 || n > 0xDBFF) {
      push_utf8(out, n);
      return true;
    }
    if (!expect('\\', msg::kEofString, msg::kUnexpectedEndOfHex) ||
        !expect('u', msg::kEofString, msg::kUnexpectedEndOfHex))
      return false;
    uint32_t n2;
    if (!hex4(&n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) {
      error_here(msg::kLoneSurrogate);
      return false;
    }
    push_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  bool at_digit() const { return i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9'; }
  void skip_digits() {
    while (at_digit()) ++i_;
  }
  // The digits behind a decimal point or an exponent: at least one.
  bool fraction_digits() {
    if (!at_digit()) {
      if (i_ >= n_)
        error_here(msg::kEofValue);
      else
        peek_error(msg::kInvalidNumber);
      return false;
    }
    skip_digits();
    return true;
  }

  bool parse_number(Value& out) {
    const size_t start = i_;
    bool negative = false;
    if (s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (i_ >= n_) {
      error_here(msg::kEofValue);
      return false;
    }
    const size_t int_start = i_;
    if (s_[i_] == '0') {
      ++i_;
      if (at_digit()) {
        peek_error(msg::kInvalidNumber);
        return false;
      }
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      skip_digits();
    } else {
      peek_error(msg::kInvalidNumber);
      return false;
    }
    bool is_float = false;
    if (i_ < n_ && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (!fraction_digits()) return false;
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!fraction_digits()) return false;
    }
    const char* first = reinterpret_cast<const char*>(s_ + start);
    const char* last = reinterpret_cast<const char*>(s_ + i_);
    if (!is_float) {
      const size_t digits = i_ - int_start;
      if (digits <= 19) {
        uint64_t u = 0;
        for (size_t k = int_start; k < i_; ++k) u = u * 10 + (s_[k] - '0');
        if (!negative) {
          out = Value(u);
          return true;
        }
        if (u == 0) {  // "-0" has no integer form
          out = Value(-0.0);
          return true;
        }
        if (u <= static_cast<uint64_t>(INT64_MAX) + 1) {
          out = Value(u == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(u));
          return true;
        }
      } else if (digits == 20 && !negative) {
        uint64_t u;
        auto r = std::from_chars(first, last, u);
        if (r.ec == std::errc() && r.ptr == last) {
          out = Value(u);
          return true;
        }
      }
    }
    // Floats, and integers past 64 bits.
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is out of range.
      double probe = std::strtod(std::string(first, last).c_str(), nullptr);
      if (std::isinf(probe)) {
        error_here(msg::kNumberOutOfRange);
        return false;
      }
      d = probe;
    } else if (r.ec != std::errc() || std::isinf(d)) {
      error_here(msg::kNumberOutOfRange);
      return false;
    }
    out = Value(d);
    return true;
  }

  std::string_view text_;
  const unsigned char* s_;
  size_t n_;
  size_t i_ = 0;
  const ParseOptions& opts_;
  int depth_left_;
  ParseError err_;
};

}  // namespace

std::expected<Value, ParseError> parse_prefix(std::string_view text, size_t* offset,
                                              const ParseOptions& opts) {
  Parser p(text, opts);
  p.set_pos(*offset);
  Value v;
  if (!p.parse_value(v)) return std::unexpected(p.take_error());
  *offset = p.pos();
  return v;
}

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& opts) {
  Parser p(text, opts);
  Value v;
  if (!p.parse_value(v)) return std::unexpected(p.take_error());
  if (!opts.allow_trailing && p.skip_ws()) {
    p.peek_error(msg::kTrailingCharacters);
    return std::unexpected(p.take_error());
  }
  return v;
}

}  // namespace velmora::json
