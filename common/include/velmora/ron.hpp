#pragma once
// RON text: the compact writer and the tolerant reader of the layout and
// record files.
//
// Writing appends one value at a time; containers track their own commas:
//   ron::Writer w;
//   w.open_record();                 // (
//   w.field("pid"); w.integer(812);  // pid:812
//   w.field("idx"); w.integer(40571);
//   w.close();                       // )   -> "(pid:812,idx:40571)"
//   if (w.failed()) ...              // only past the nesting budget
//
// Reading walks the text with a cursor; every failure is kept with its span:
//   ron::Reader r(text);
//   if (!r.read_prelude()) ...                       // extension attribute
//   ron::Reader::Seq s;
//   if (!r.open_record("WindowId", s)) ...           // optional name, then (
//   std::string key; bool more;
//   while (r.has_element(s, &more) && more) {
//     r.read_field_name(key) && r.expect_colon() && ...read the value...;
//     r.after_element(s);
//   }
//   r.finish();                                      // trailing text check
//   r.error().text()                                 // "1:14: Expected colon"
//
// Records with descriptions read and write through serde (velmora/serde.hpp):
// serde::to_ron_text(x), serde::from_ron_text<T>(text).
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::ron {

inline constexpr int kMaxDepth = 128;

// ---- messages ----
inline constexpr const char* kEofText = "Unexpected end of RON";
inline constexpr const char* kExpectedMapStartText = "Expected opening `{`";
inline constexpr const char* kExpectedMapEndText = "Expected closing `}`";
inline constexpr const char* kExpectedListStartText = "Expected opening `[`";
inline constexpr const char* kExpectedListEndText = "Expected closing `]`";
inline constexpr const char* kExpectedTupleStartText = "Expected opening `(`";
inline constexpr const char* kExpectedCloseParenText = "Expected closing `)`";
inline constexpr const char* kExpectedColonText = "Expected colon";
inline constexpr const char* kExpectedCommaText = "Expected comma";
inline constexpr const char* kExpectedOptionText = "Expected option";
inline constexpr const char* kExpectedStringText = "Expected string";
inline constexpr const char* kExpectedStringEndText = "Expected end of string";
inline constexpr const char* kUnknownEscapeText = "Unknown escape character";
inline constexpr const char* kMissingBraceEscapeText = "Missing { in Unicode escape";
inline constexpr const char* kNoClosingBraceEscapeText = "No } at the end of Unicode escape";
inline constexpr const char* kNonHexText = "Non-hex digit found";
inline constexpr const char* kNoDigitsEscapeText = "Expected 1-6 digits, got 0 digits in Unicode escape";
inline constexpr const char* kInvalidEscapedCharText = "Not a valid Unicode-escaped character";
inline constexpr const char* kExpectedIdentifierText = "Expected identifier";
inline constexpr const char* kExpectedBooleanText = "Expected boolean";
inline constexpr const char* kExpectedIntegerText = "Expected integer";
inline constexpr const char* kExpectedFloatText = "Expected float";
inline constexpr const char* kOutOfBoundsText = "Integer is out of bounds";
inline constexpr const char* kLeadingUnderscoreText = "Unexpected leading underscore in a number";
inline constexpr const char* kUnderscoreInFloatText = "Unexpected underscore in float";
inline constexpr const char* kUnclosedCommentText = "Unclosed block comment";
inline constexpr const char* kTrailingText = "Non-whitespace trailing characters";
inline constexpr const char* kExpectedAttributeText = "Expected an `#![enable(...)]` attribute";
inline constexpr const char* kExpectedAttributeEndText = "Expected closing `)]` after the enable attribute";
// Our wording for the nesting budget.
inline constexpr const char* kDepthText = "Exceeded the nesting limit of 128 levels";

// `name`, or `r#name` when it is not a plain name.
std::string shown_name(std::string_view name);
// "expected `a` instead", "expected either `a` or `b` instead",
// "expected one of `a`, `b`, ..., or `z` instead"
std::string alternatives(const std::vector<std::string_view>& names);
// Whether a name is written bare (a letter or _ first, then letters, digits
// or _, and none of the words RON reserves).
bool plain_name(std::string_view name);

std::string missing_field_text(std::string_view field, std::string_view record);  // record may be empty
std::string duplicate_field_text(std::string_view field, std::string_view record);
std::string unknown_field_text(std::string_view field, std::string_view record,
                               const std::vector<std::string_view>& allowed);
std::string unknown_variant_text(std::string_view name, std::string_view enumeration,
                                 const std::vector<std::string_view>& allowed);
std::string expected_struct_text(std::string_view record);                          // "Expected opening `(` for struct `R`"
std::string struct_name_text(std::string_view record, std::string_view found);      // "Expected struct `R` but found `x`"
std::string explicit_struct_name_text(std::string_view record);
// "Expected <what> but found <n> elements instead" ("zero elements", "one element")
std::string wrong_length_text(std::string_view expected, size_t found);
// "Expected <what> but found <found> instead"
std::string type_error_text(std::string_view expected, std::string_view found);

// ---------------------------------------------------------------------------
// Writer

class Writer {
 public:
  explicit Writer(int max_depth = kMaxDepth) : max_depth_(max_depth) {}

  std::string& text() { return out_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  bool fail(std::string message) {
    if (!failed_) failed_ = true, error_ = std::move(message);
    return false;
  }

  // Scalars, each one value at the current place.
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  template <class I>
    requires std::is_integral_v<I>
  void integer(I i) {
    if constexpr (std::is_signed_v<I>)
      append_signed(static_cast<int64_t>(i));
    else
      append_unsigned(static_cast<uint64_t>(i));
  }
  void float64(double d);
  void float32(float f);
  void string(std::string_view s);
  // A field or variant name, with r# when it is not plain.
  void name(std::string_view n);
  void unit() { out_ += "()"; }
  void none() { out_ += "None"; }

  // Containers; each open fails past the nesting budget (nothing is written then).
  bool open_record() { return open('(', ')'); }
  bool open_tuple() { return open('(', ')'); }
  bool open_list() { return open('[', ']'); }
  bool open_map() { return open('{', '}'); }
  bool open_some();                       // Some(
  bool open_variant(std::string_view n);  // name(
  // Before each field: "," unless first, the name and ":".
  void field(std::string_view n);
  // Before each list or tuple element and each map key.
  void element();
  // Between a map key and its value.
  void map_value() { out_ += ':'; }
  // Closes the innermost open container.
  void close();
  int depth() const { return static_cast<int>(stack_.size()); }

 private:
  struct Level {
    char close;
    bool first;
  };
  bool open(char open, char close);
  void append_signed(int64_t i);
  void append_unsigned(uint64_t u);

  std::string out_;
  std::vector<Level> stack_;
  int max_depth_;
  bool failed_ = false;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Untyped values

class Value;
using List = std::vector<Value>;
using Map = std::vector<std::pair<Value, Value>>;
struct Char {
  char32_t c;
  bool operator==(const Char&) const = default;
};
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};
struct Option {
  std::shared_ptr<Value> some;  // null for None
  bool operator==(const Option& o) const;
};

// Any RON value: tuples are held as lists, records as maps from their field
// names, bare names as the unit.
class Value {
 public:
  enum class Kind : uint8_t { Unit, Bool, Char, Int, UInt, Float, String, Bytes, Option, List, Map };
  Value() = default;
  Value(bool b) : v_(b) {}
  Value(Char c) : v_(c) {}
  Value(int64_t i) : v_(i) {}
  Value(uint64_t u) : v_(u) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(Option o) : v_(std::move(o)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Map m) : v_(std::move(m)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&v_);
  }
  // The value under a string key of a map (a record's field), or null.
  const Value* find(std::string_view key) const;
  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, bool, Char, int64_t, uint64_t, double, std::string, Bytes, Option, List, Map> v_;
};

// How a value's kind is named in type errors ("a boolean", "a map", ...).
std::string describe(const Value& v);

// ---------------------------------------------------------------------------
// Reader

enum Extension : uint8_t {
  kImplicitSome = 1,
  kUnwrapNewtypes = 2,
  kUnwrapVariantNewtypes = 4,
  kExplicitStructNames = 8,
};

struct TextPos {
  uint32_t line = 1, column = 1;  // both from 1; columns in characters
  bool operator==(const TextPos&) const = default;
};

struct Error {
  std::string message;
  TextPos start, end;
  // "line:column: message", or "line:column-line:column: message"
  std::string text() const;
};

class Reader {
 public:
  explicit Reader(std::string_view text, int max_depth = kMaxDepth)
      : text_(text), depth_left_(max_depth) {}

  std::string_view text() const { return text_; }
  size_t offset() const { return i_; }
  uint8_t extensions() const { return ext_; }
  bool has(Extension e) const { return (ext_ & e) != 0; }
  bool failed() const { return failed_; }
  const Error& error() const { return error_; }

  // Reads whitespace, comments and an optional extension attribute at the start.
  bool read_prelude();
  // Whitespace and comments; fails only on an unclosed block comment.
  bool skip_ws();
  // Only whitespace and comments may remain.
  bool finish();
  // The next byte without skipping anything; -1 at the end.
  int peek() const { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : -1; }
  // Skips whitespace, then consumes c when it is next.
  bool eat(char c);
  // Skips whitespace, then requires c (else fails with message).
  bool expect(char c, const char* message);
  bool expect_colon() { return expect(':', kExpectedColonText); }

  // The comma protocol of records, lists, maps and tuples.
  struct Seq {
    char close = ')';
    bool had_comma = true;  // true before the first element
  };
  bool open_list(Seq& s);
  bool open_map(Seq& s);
  bool open_tuple(Seq& s);
  // An optional type name (which must be `record` when given) and then "(".
  bool open_record(std::string_view record, Seq& s);
  // Skips whitespace; *more is false (and the closer consumed) at the closer;
  // fails with "Expected comma" when the previous element had no comma.
  bool has_element(Seq& s, bool* more);
  // Behind an element: consumes a following comma.
  bool after_element(Seq& s);
  // For readers that stop after a fixed number of elements: the closer must
  // come next ("Expected closing `)`", "... `]`", "... `}`").
  bool close(Seq& s);

  // Scalars (whitespace before them is skipped).
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  // A bare or raw name; a quoted one fails with "Expected identifier".
  bool read_name(std::string& out);
  bool read_field_name(std::string& out) { return read_name(out); }
  // Whether the next token is exactly this bare name (nothing consumed).
  bool next_is_name(std::string_view n);
  template <class I>
    requires std::is_integral_v<I>
  bool read_integer(I& out) {
    int64_t s = 0;
    uint64_t u = 0;
    bool negative = false;
    const size_t start = i_;
    if (!read_integer_raw(&negative, &u)) return false;
    if constexpr (std::is_signed_v<I>) {
      if (negative) {
        if (u > static_cast<uint64_t>(std::numeric_limits<I>::max()) + 1) return fail_from(kOutOfBoundsText, start);
        s = static_cast<int64_t>(0 - u);
      } else {
        if (u > static_cast<uint64_t>(std::numeric_limits<I>::max())) return fail_from(kOutOfBoundsText, start);
        s = static_cast<int64_t>(u);
      }
      out = static_cast<I>(s);
    } else {
      if ((negative && u != 0) || u > std::numeric_limits<I>::max()) return fail_from(kOutOfBoundsText, start);
      out = static_cast<I>(u);
    }
    return true;
  }
  bool read_float(double& out);
  bool read_float(float& out);
  // None / Some(...) (or, with implicit_some, a bare value): *some tells which;
  // after a Some( the caller reads the value and calls close_some().
  bool open_option(bool* some, bool* wrapped);
  bool close_some() { return expect(')', kExpectedCloseParenText); }
  // Any value.
  bool read_value(Value& out);
  // Skips one value of any kind.
  bool skip_value();

  // Nesting budget: enter() before reading a nested value, leave() after.
  bool enter();
  void leave() { ++depth_left_; }

  // Failures span from `start` (a byte offset, default: where the current
  // token began) to the cursor.
  bool fail(std::string message);
  bool fail_from(std::string message, size_t start);
  bool fail_span(std::string message, size_t start, size_t end);
  size_t token_start() const { return token_; }
  void mark_token() { token_ = i_; }

  TextPos position_of(size_t offset) const;

 private:
  bool read_integer_raw(bool* negative, uint64_t* magnitude);
  bool read_float_text(std::string& digits, bool* special, double* value);
  template <class F>
  bool read_float_as(F& out);
  bool read_escape(std::string& out);
  bool read_char_literal(char32_t& out);
  bool open_bracket(char open, char close, const char* message, Seq& s);
  bool name_char_at(size_t at, bool first, size_t* len) const;
  bool raw_string_ahead(size_t at) const;

  std::string_view text_;
  size_t i_ = 0;
  size_t token_ = 0;
  uint8_t ext_ = 0;
  int depth_left_;
  bool failed_ = false;
  Error error_;
};

}  // namespace velmora::ron
