#include <charconv>
#include <cmath>
#include <cstring>

#include "velmora/json.hpp"
#include "velmora/number_text.hpp"

namespace velmora::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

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

template <class I>
void append_integer(std::string& out, I i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// Whether any of sixteen bytes may need an escape: a control character, a
// quote or a backslash, and "/" or a byte past ASCII when those are escaped.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
bool block_needs_look(const char* p, const WriteOptions& o) {
  Bytes16 x;
  std::memcpy(&x, p, sizeof x);
  auto m = (x < 0x20) | (x == '"') | (x == '\\');
  if (o.escape_slash) m |= x == '/';
  if (o.ascii_only) m |= x >= 0x80;
  uint64_t halves[2];
  std::memcpy(halves, &m, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

void indent(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<size_t>(level) * 2, ' ');
}

void write_value(std::string& out, const Value& v, const WriteOptions& o, int level) {
  switch (v.type()) {
    case Type::Null: out += "null"; return;
    case Type::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Type::Int: {
      int64_t i = 0;
      v.get_i64(&i);
      append_integer(out, i);
      return;
    }
    case Type::UInt: {
      uint64_t u = 0;
      v.get_u64(&u);
      append_integer(out, u);
      return;
    }
    case Type::Float: append_double(out, v.as_double()); return;
    case Type::String: append_string(out, v.as_string(), o); return;
    case Type::Array: {
      const Array& a = v.as_array();
      if (a.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (size_t k = 0; k < a.size(); ++k) {
        if (k) out += ',';
        if (o.pretty) indent(out, level + 1);
        write_value(out, a[k], o, level + 1);
      }
      if (o.pretty) indent(out, level);
      out += ']';
      return;
    }
    case Type::Object: {
      const Object& obj = v.as_object();
      if (obj.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const Member& m : obj) {
        if (!first) out += ',';
        first = false;
        if (o.pretty) indent(out, level + 1);
        append_string(out, m.key, o);
        out += o.pretty ? ": " : ":";
        write_value(out, m.value, o, level + 1);
      }
      if (o.pretty) indent(out, level);
      out += '}';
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
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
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
      out.append(s.data() + run, i - run);
      if (esc) {
        out += esc;
        ++i;
      } else if (c < 0x20) {
        append_u_escape(out, c);
        ++i;
      } else {
        uint32_t cp = decode_at(s, &i);
        if (cp >= 0x10000) {
          cp -= 0x10000;
          append_u_escape(out, 0xD800 + (cp >> 10));
          append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        } else {
          append_u_escape(out, cp);
        }
      }
      run = i;
    } else {
      ++i;
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_to(std::string& out, const Value& v, const WriteOptions& opts) { write_value(out, v, opts, 0); }

std::string write(const Value& v, const WriteOptions& opts) {
  std::string out;
  write_to(out, v, opts);
  return out;
}

}  // namespace velmora::json
