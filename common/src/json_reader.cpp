// The strict JSON reader. Error texts and positions follow the conventions the
// suite's JSON peers print: "<message> at line <l> column <c>", the column
// counting the bytes of the line before the point where reading stopped.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "json_bytes.hpp"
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

// The reader builds each value in its place.
struct ValueAccess {
  template <class T, class... Args>
  static T& emplace(Value& v, Args&&... args) {
    return v.v_.emplace<T>(std::forward<Args>(args)...);
  }
};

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

inline bool plain_byte(unsigned char c) { return c != '"' && c != '\\' && c >= 0x20 && c < 0x80; }

// The length of the run at p of bytes a string takes as they are (ASCII
// other than a quote, a backslash or a control character), sixteen bytes at
// a time while that many are left.
inline size_t plain_run(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  for (; end - q >= 16; q += 16) {
    const bytes::Bytes16 x = bytes::load16(q);
    const size_t first = bytes::first_marked(bytes::specials(x) | (x >= 0x80));
    if (first < 16) return static_cast<size_t>(q - p) + first;
  }
  while (q < end && plain_byte(*q)) ++q;
  return static_cast<size_t>(q - p);
}

// The stacks' room, kept by each thread between parses: a small text would
// otherwise pay for its stacks' allocation as much as for its reading.
struct SpareStacks {
  static constexpr size_t kKeepLimit = 256;  // entries; bigger stacks are let go
  std::vector<Value> elements;
  std::vector<Member> members;
};
thread_local SpareStacks t_spare;

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& opts)
      : text_(text),
        s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        opts_(opts),
        depth_left_(opts.max_depth),
        elements_(std::move(t_spare.elements)),
        members_(std::move(t_spare.members)) {}
  ~Parser() {
    // A failed parse leaves what it had read on the stacks.
    elements_.clear();
    members_.clear();
    if (elements_.capacity() <= SpareStacks::kKeepLimit) t_spare.elements = std::move(elements_);
    if (members_.capacity() <= SpareStacks::kKeepLimit) t_spare.members = std::move(members_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool failed() const { return !err_.message.empty(); }
  ParseError take_error() { return std::move(err_); }
  size_t pos() const { return i_; }
  void set_pos(size_t i) { i_ = i; }

  // Skips whitespace; false at the end of the text.
  bool skip_ws() {
    if (i_ < n_ && s_[i_] > ' ') return true;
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

  // A place a value is read into, looked up again when the value is stored:
  // the places on the stacks below move while a container's elements are read.
  struct Into {
    Value& v;
    Value& operator()() const { return v; }
  };
  struct IntoElement {
    Parser& p;
    Value& operator()() const { return p.elements_.back(); }
  };
  struct IntoMember {
    Parser& p;
    Value& operator()() const { return p.members_.back().value; }
  };

  template <class Slot>
  bool parse_value(Slot slot) {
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
        ValueAccess::emplace<std::monostate>(slot());
        break;
      case 't':
        ++i_;
        if (!ident("rue")) return false;
        ValueAccess::emplace<bool>(slot(), true);
        break;
      case 'f':
        ++i_;
        if (!ident("alse")) return false;
        ValueAccess::emplace<bool>(slot(), false);
        break;
      case '"': {
        ++i_;
        if (!read_string(ValueAccess::emplace<std::string>(slot()))) return false;
        break;
      }
      case '[':
        if (!parse_array(slot)) return false;
        break;
      case '{':
        if (!parse_object(slot)) return false;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!parse_number(slot())) return false;
          break;
        }
        peek_error(msg::kExpectedValue);
        return false;
    }
    slot().set_source(static_cast<uint32_t>(begin), static_cast<uint32_t>(i_));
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

  template <size_t N>
  bool ident(const char (&rest)[N]) {
    constexpr size_t len = N - 1;
    if (n_ - i_ >= len && std::memcmp(s_ + i_, rest, len) == 0) {
      i_ += len;
      return true;
    }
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

  template <class Slot>
  bool parse_array(Slot slot) {
    bool empty = false;
    if (!open_container(']', msg::kEofList, &empty)) return false;
    if (empty) {
      ValueAccess::emplace<Array>(slot());
    } else {
      if (elements_.capacity() == 0) elements_.reserve(kStackStart);
      const size_t base = elements_.size();
      for (bool done = false; !done;) {
        elements_.emplace_back();
        if (!parse_value(IntoElement{*this}) ||
            !next_element(']', msg::kEofList, msg::kExpectedListCommaOrEnd, &done))
          return false;
      }
      const auto first = elements_.begin() + static_cast<ptrdiff_t>(base);
      // Off the stack first: the place may be the stack's top.
      Array arr(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
      elements_.erase(first, elements_.end());
      ValueAccess::emplace<Array>(slot(), std::move(arr));
    }
    ++depth_left_;
    return true;
  }

  template <class Slot>
  bool parse_object(Slot slot) {
    bool empty = false;
    if (!open_container('}', msg::kEofObject, &empty)) return false;
    if (empty) {
      ValueAccess::emplace<Object>(slot());
    } else {
      if (members_.capacity() == 0) members_.reserve(kStackStart);
      const size_t base = members_.size();
      std::unordered_map<std::string, size_t> index;  // only for big objects
      for (bool done = false; !done;) {
        if (s_[i_] != '"') {
          peek_error(msg::kKeyMustBeString);
          return false;
        }
        ++i_;
        members_.emplace_back();
        if (!read_string(members_.back().key)) return false;
        members_.back().key_end = static_cast<uint32_t>(i_);
        if (!skip_ws()) {
          peek_error(msg::kEofObject);
          return false;
        }
        if (s_[i_] != ':') {
          peek_error(msg::kExpectedColon);
          return false;
        }
        ++i_;
        if (!parse_value(IntoMember{*this}) || !keep_member(base, index) ||
            !next_element('}', msg::kEofObject, msg::kExpectedObjectCommaOrEnd, &done))
          return false;
      }
      const auto first = members_.begin() + static_cast<ptrdiff_t>(base);
      // Off the stack first: the place may be the stack's top.
      Object obj;
      obj.members().assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
      members_.erase(first, members_.end());
      ValueAccess::emplace<Object>(slot(), std::move(obj));
    }
    ++depth_left_;
    return true;
  }

  // The member just read, on top of the members of its object from base:
  // under a duplicate rule a repeated key is refused or gives its value to
  // the earlier member.
  bool keep_member(size_t base, std::unordered_map<std::string, size_t>& index) {
    if (opts_.duplicates == DuplicateKeys::kKeepAll) return true;
    Member& added = members_.back();
    const size_t count = members_.size() - 1 - base;  // the members before it
    Member* existing = nullptr;
    constexpr size_t kLinearLimit = 16;
    if (count < kLinearLimit) {
      for (size_t k = base; k < base + count; ++k)
        if (members_[k].key == added.key) existing = &members_[k];
    } else {
      if (index.empty())
        for (size_t k = 0; k < count; ++k) index.emplace(members_[base + k].key, k);
      auto it = index.find(added.key);
      if (it != index.end()) existing = &members_[base + it->second];
    }
    if (existing) {
      if (opts_.duplicates == DuplicateKeys::kRefuse) {
        set_error("duplicate key `" + added.key + "`", added.key_end);
        return false;
      }
      existing->value = std::move(added.value);
      members_.pop_back();
      return true;
    }
    if (!index.empty()) index.emplace(added.key, count);
    return true;
  }

  // At the byte after the opening quote; leaves i_ after the closing quote.
  // Most strings hold no escape and are made at once.
  bool read_string(std::string& out) {
    const size_t run = plain_run(s_ + i_, s_ + n_);
    if (i_ + run < n_ && s_[i_ + run] == '"') {
      out.assign(reinterpret_cast<const char*>(s_ + i_), run);
      i_ += run + 1;
      return true;
    }
    return parse_string(out);
  }

  bool parse_string(std::string& out) {
    size_t run = i_;
    while (true) {
      i_ += plain_run(s_ + i_, s_ + n_);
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
    // The integer part's value, exact up to 19 digits (unsigned, it only
    // wraps past them).
    uint64_t u = 0;
    if (s_[i_] == '0') {
      ++i_;
      if (at_digit()) {
        peek_error(msg::kInvalidNumber);
        return false;
      }
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      for (; at_digit(); ++i_) u = u * 10 + (s_[i_] - '0');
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
        if (!negative) {
          ValueAccess::emplace<uint64_t>(out, u);
          return true;
        }
        if (u == 0) {  // "-0" has no integer form
          ValueAccess::emplace<double>(out, -0.0);
          return true;
        }
        if (u <= static_cast<uint64_t>(INT64_MAX) + 1) {
          ValueAccess::emplace<int64_t>(out, u == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                                      : -static_cast<int64_t>(u));
          return true;
        }
      } else if (digits == 20 && !negative) {
        auto r = std::from_chars(first, last, u);
        if (r.ec == std::errc() && r.ptr == last) {
          ValueAccess::emplace<uint64_t>(out, u);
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
    ValueAccess::emplace<double>(out, d);
    return true;
  }

  std::string_view text_;
  const unsigned char* s_;
  size_t n_;
  size_t i_ = 0;
  const ParseOptions& opts_;
  int depth_left_;
  ParseError err_;
  // The elements and members of the containers being read, innermost last;
  // each container takes its own off the top when it closes.
  static constexpr size_t kStackStart = 16;
  std::vector<Value> elements_;
  std::vector<Member> members_;
};

}  // namespace

std::expected<Value, ParseError> parse_prefix(std::string_view text, size_t* offset,
                                              const ParseOptions& opts) {
  Parser p(text, opts);
  p.set_pos(*offset);
  Value v;
  if (!p.parse_value(Parser::Into{v})) return std::unexpected(p.take_error());
  *offset = p.pos();
  return v;
}

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& opts) {
  Parser p(text, opts);
  Value v;
  if (!p.parse_value(Parser::Into{v})) return std::unexpected(p.take_error());
  if (!opts.allow_trailing && p.skip_ws()) {
    p.peek_error(msg::kTrailingCharacters);
    return std::unexpected(p.take_error());
  }
  return v;
}

}  // namespace velmora::json
