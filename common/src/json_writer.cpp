#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json_bytes.hpp"
#include "velmora/json.hpp"
#include "velmora/number_text.hpp"

namespace velmora::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes the UTF-8 sequence at s[i] (assumed well-formed) for \u output.
uint32_t decode_at(std::string_view s, size_t* i) {
  const auto c = static_cast<unsigned char>(s[*i]);
  auto cont = [&](size_t k) { return static_cast<unsigned char>(s[*i + k]) & 0x3Fu; };
  uint32_t cp;
  size_t len;
  if (c < 0x80)
    cp = c, len = 1;
  else if (c < 0xE0 && *i + 1 < s.size())
    cp = ((c & 0x1Fu) << 6) | cont(1), len = 2;
  else if (c < 0xF0 && *i + 2 < s.size())
    cp = ((c & 0x0Fu) << 12) | (cont(1) << 6) | cont(2), len = 3;
  else if (*i + 3 < s.size())
    cp = ((c & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), len = 4;
  else
    cp = 0xFFFD, len = 1;
  *i += len;
  return cp;
}

// Gathers small pieces of text in a buffer of its own and appends them to
// the string in large steps: a string's append costs more than a few bytes.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { flush(); }

  void put(char c) {
    if (p_ == end()) flush();
    *p_++ = c;
  }
  void put(std::string_view s) {
    if (static_cast<size_t>(end() - p_) < s.size()) {
      flush();
      if (s.size() > sizeof buf_) {
        out_.append(s);
        return;
      }
    }
    copy(p_, s);
    p_ += s.size();
  }
  // s in quotes.
  void quoted(std::string_view s) {
    if (static_cast<size_t>(end() - p_) < s.size() + 2) {
      put('"');
      put(s);
      put('"');
      return;
    }
    *p_ = '"';
    copy(p_ + 1, s);
    p_[s.size() + 1] = '"';
    p_ += s.size() + 2;
  }
  void spaces(size_t n) {
    static constexpr char kSpaces[] = "                                ";
    for (; n > 0;) {
      const size_t k = std::min(n, sizeof kSpaces - 1);
      put(std::string_view(kSpaces, k));
      n -= k;
    }
  }
  template <class I>
  void integer(I i) {
    if (end() - p_ < 24) flush();
    p_ = std::to_chars(p_, end(), i).ptr;
  }
  // The string itself, for writers that append to it.
  std::string& string() {
    flush();
    return out_;
  }
  void flush() {
    out_.append(buf_, static_cast<size_t>(p_ - buf_));
    p_ = buf_;
  }

 private:
  char* end() { return buf_ + sizeof buf_; }
  // Most pieces are a few bytes: copied in two overlapping words, they need
  // no call.
  static void copy(char* to, std::string_view s) {
    const size_t n = s.size();
    if (n >= 8 && n <= 16) {
      std::memcpy(to, s.data(), 8);
      std::memcpy(to + n - 8, s.data() + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, s.data(), 4);
      std::memcpy(to + n - 4, s.data() + n - 4, 4);
    } else if (n < 4) {
      for (size_t k = 0; k < n; ++k) to[k] = s[k];
    } else {
      std::memcpy(to, s.data(), n);
    }
  }
  std::string& out_;
  char buf_[1024];
  char* p_ = buf_;
};

void put_u_escape(Sink& out, unsigned v) {
  const char e[] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  out.put(std::string_view(e, sizeof e));
}

// Whether any of sixteen bytes may need an escape: a control character, a
// quote or a backslash, and "/" or a byte past ASCII when those are escaped.
bool block_needs_look(const char* p, const WriteOptions& o) {
  const bytes::Bytes16 x = bytes::load16(p);
  auto m = bytes::specials(x);
  if (o.escape_slash) m |= x == '/';
  if (o.ascii_only) m |= x >= 0x80;
  return bytes::any_marked(m);
}

// For each byte, whether it may need an escape under each choice of
// escape_slash (bit 0) and ascii_only (bit 1): [choice][byte].
struct LookTable {
  bool look[4][256];
  constexpr LookTable() : look() {
    for (int choice = 0; choice < 4; ++choice)
      for (int c = 0; c < 256; ++c)
        look[choice][c] = c < 0x20 || c == '"' || c == '\\' || (c == '/' && (choice & 1)) || (c >= 0x80 && (choice & 2));
  }
};
constexpr LookTable kLook;

void put_string(Sink& out, std::string_view s, const WriteOptions& o) {
  // Most strings need no escape and go out in one piece.
  const bool* look = kLook.look[(o.escape_slash ? 1 : 0) | (o.ascii_only ? 2 : 0)];
  size_t plain = 0;
  while (s.size() - plain >= 16 && !block_needs_look(s.data() + plain, o)) plain += 16;
  while (plain < s.size() && !look[static_cast<unsigned char>(s[plain])]) ++plain;
  if (plain == s.size()) {
    out.quoted(s);
    return;
  }
  out.put('"');
  size_t run = 0;
  for (size_t i = plain; i < s.size();) {
    if (s.size() - i >= 16 && !block_needs_look(s.data() + i, o)) {
      i += 16;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      case '/':
        if (o.escape_slash) esc = "\\/";
        break;
      default: break;
    }
    if (esc || c < 0x20 || (c >= 0x80 && o.ascii_only)) {
      out.put(s.substr(run, i - run));
      if (esc) {
        out.put(std::string_view(esc, 2));  // every short escape is two bytes
        ++i;
      } else if (c < 0x20) {
        put_u_escape(out, c);
        ++i;
      } else {
        uint32_t cp = decode_at(s, &i);
        if (cp >= 0x10000) {
          cp -= 0x10000;
          put_u_escape(out, 0xD800 + (cp >> 10));
          put_u_escape(out, 0xDC00 + (cp & 0x3FF));
        } else {
          put_u_escape(out, cp);
        }
      }
      run = i;
    } else {
      ++i;
    }
  }
  out.put(s.substr(run));
  out.put('"');
}

void indent(Sink& out, int level) {
  out.put('\n');
  out.spaces(static_cast<size_t>(level) * 2);
}

void write_value(Sink& out, const Value& v, const WriteOptions& o, int level) {
  switch (v.type()) {
    case Type::Null: out.put(std::string_view("null")); return;
    case Type::Bool: out.put(v.as_bool() ? std::string_view("true") : std::string_view("false")); return;
    case Type::Int: {
      int64_t i = 0;
      v.get_i64(&i);
      out.integer(i);
      return;
    }
    case Type::UInt: {
      uint64_t u = 0;
      v.get_u64(&u);
      out.integer(u);
      return;
    }
    case Type::Float: append_double(out.string(), v.as_double()); return;
    case Type::String: put_string(out, v.as_string(), o); return;
    case Type::Array: {
      const Array& a = v.as_array();
      if (a.empty()) {
        out.put(std::string_view("[]"));
        return;
      }
      out.put('[');
      for (size_t k = 0; k < a.size(); ++k) {
        if (k) out.put(',');
        if (o.pretty) indent(out, level + 1);
        write_value(out, a[k], o, level + 1);
      }
      if (o.pretty) indent(out, level);
      out.put(']');
      return;
    }
    case Type::Object: {
      const Object& obj = v.as_object();
      if (obj.empty()) {
        out.put(std::string_view("{}"));
        return;
      }
      out.put('{');
      bool first = true;
      for (const Member& m : obj) {
        if (!first) out.put(',');
        first = false;
        if (o.pretty) indent(out, level + 1);
        put_string(out, m.key, o);
        out.put(o.pretty ? std::string_view(": ") : std::string_view(":"));
        write_value(out, m.value, o, level + 1);
      }
      if (o.pretty) indent(out, level);
      out.put('}');
      return;
    }
  }
}

}  // namespace

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  number_text::append_shortest(out, d, number_text::FloatStyle::kExponentOutside);
}

void append_float(std::string& out, float f) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  number_text::append_shortest(out, f, number_text::FloatStyle::kExponentOutside);
}

void append_string(std::string& out, std::string_view s, const WriteOptions& o) {
  Sink sink(out);
  put_string(sink, s, o);
}

void write_to(std::string& out, const Value& v, const WriteOptions& opts) {
  Sink sink(out);
  write_value(sink, v, opts, 0);
}

std::string write(const Value& v, const WriteOptions& opts) {
  std::string out;
  write_to(out, v, opts);
  return out;
}

}  // namespace velmora::json
