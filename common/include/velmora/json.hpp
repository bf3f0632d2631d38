#pragma once
// Strict JSON: a value tree that keeps member order, a reader with positioned
// errors, and a writer whose bytes are fixed (compact or pretty, shortest
// round-trip floats that keep ".0").
//
//   auto v = velmora::json::parse(text);            // Result-like: v->..., v.error().text()
//   if (!v) log(v.error().text());                  // "expected value at line 1 column 1"
//   const json::Value* id = v->find("id");          // objects keep insertion order
//   std::string s = json::write(*v);                // compact
//   std::string p = json::write(*v, {.pretty = true});
//   json::Value o = json::Object{{"a", 1}, {"b", "x"}};
//
// Integers stay integers: 5 is an unsigned integer, -5 a signed one, 5.0 a
// float; an integer past 64 bits reads as a float, as does "-0".
// For records, see velmora/serde.hpp, which reads and writes through this.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <expected>

namespace velmora::json {

class Value;

struct Member;
struct ValueAccess;

// Members in insertion order. Lookups are linear: objects of this suite are small.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<std::pair<std::string, Value>> init);
  // Defined where Member is complete: Value's inline members instantiate
  // these while Member is still only declared.
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // The value under key, or null when absent (the first one when repeated).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces the value of an existing key in place, else appends.
  Value& set(std::string key, Value v);
  // Appends without looking for an existing key (repeated keys stay).
  Value& push_back(std::string key, Value v);
  bool erase(std::string_view key);
  // The value under key, appended as null when absent.
  Value& operator[](std::string_view key);
  // Orders members by key, byte-wise (stable for repeated keys).
  void sort_by_key();

  size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;
  std::vector<Member>::iterator begin();
  std::vector<Member>::iterator end();
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }
  void reserve(size_t n);

  bool operator==(const Object& o) const;

 private:
  std::vector<Member> members_;
};

using Array = std::vector<Value>;

enum class Type : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

// The name of a type as this kit's messages show it ("null", "boolean", ...).
const char* type_name(Type t);

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0)
        v_ = static_cast<int64_t>(i);
      else
        v_ = static_cast<uint64_t>(i);
    } else {
      v_ = static_cast<uint64_t>(i);
    }
  }
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  // An integer in the text (or built from one): Int (negative) or UInt.
  bool is_integer() const { return type() == Type::Int || type() == Type::UInt; }
  bool is_float() const { return type() == Type::Float; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  // Integer accessors: false when not an integer or out of the target's range.
  bool get_i64(int64_t* out) const;
  bool get_u64(uint64_t* out) const;
  // Any number as a double (integers converted).
  double as_double() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Object member lookup; null when this is no object or has no such key.
  const Value* find(std::string_view key) const;

  // Where the value was in the text it was read from (byte offsets, end is one
  // past its last byte); both 0 when it was not read from text.
  uint32_t source_begin() const { return begin_; }
  uint32_t source_end() const { return end_; }
  void set_source(uint32_t begin, uint32_t end) { begin_ = begin, end_ = end; }

  // Equal kind and content (member order counts); Int/UInt compare by value.
  bool operator==(const Value& o) const;

 private:
  friend struct ValueAccess;
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Object> v_;
  uint32_t begin_ = 0, end_ = 0;
};

struct Member {
  std::string key;
  Value value;
  // One past the key's closing quote in the text it was read from (0 otherwise).
  uint32_t key_end = 0;
  bool operator==(const Member& o) const { return key == o.key && value == o.value; }
};

// ---- Reading ----

enum class DuplicateKeys : uint8_t {
  kKeepAll,   // every member stays, in text order (records apply their own rule)
  kLastWins,  // the later value replaces the earlier one, at the earlier place
  kRefuse,    // a repeated key is a syntax error: "duplicate key `<key>`"
};

struct ParseOptions {
  DuplicateKeys duplicates = DuplicateKeys::kKeepAll;
  // Arrays and objects nested deeper than this fail with "recursion limit exceeded".
  int max_depth = 128;
  // Only whitespace may follow the value; otherwise "trailing characters".
  bool allow_trailing = false;
};

struct Position {
  uint32_t line = 0, column = 0;  // line from 1; column in bytes from 1 (0 before the first)
};

// Line and column of a byte offset the way the reader reports them: the column
// counts the bytes of the line before offset.
Position position_of(std::string_view text, size_t offset);

struct ParseError {
  std::string message;  // "expected value"
  Position position;
  size_t offset = 0;    // where reading stopped
  // "<message> at line <l> column <c>"
  std::string text() const;
};

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& opts = {});
// For readers that read a value and want the rest: parses one value starting at
// *offset (leading whitespace skipped) and leaves *offset just behind it.
std::expected<Value, ParseError> parse_prefix(std::string_view text, size_t* offset,
                                              const ParseOptions& opts = {});

// ---- Writing ----

struct WriteOptions {
  bool pretty = false;        // two spaces per level, ": ", one member per line
  bool escape_slash = false;  // write "/" as "\/"
  bool ascii_only = false;    // write non-ASCII as \uXXXX (UTF-16) escapes
};

// The shortest text that reads back as the same double, with ".0" kept on a
// whole number; exponent form ("1e16", "1.5e-7") outside 1e-5..1e16. NaN and
// infinities have no JSON form: they are written as null.
void append_double(std::string& out, double d);
void append_float(std::string& out, float f);
void append_string(std::string& out, std::string_view s, const WriteOptions& opts = {});

void write_to(std::string& out, const Value& v, const WriteOptions& opts = {});
std::string write(const Value& v, const WriteOptions& opts = {});

}  // namespace velmora::json
